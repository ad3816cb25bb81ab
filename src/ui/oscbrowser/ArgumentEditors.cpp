/*
 * Builds the small editor rows for message arguments and for a card's target value, on top of
 * getter and setter bindings instead of stored values. A user edit travels from the line edit to
 * the binding's setter, then the binding is read back and the box shows what it kept. Choosing
 * another kind in the badge menu goes through a wrapped setter that also refreshes the whole
 * argument row, because quotes, value, placeholder and caption depend on the kind. The getters
 * must be callable from construction on, since the constructors already read them.
 */
#include "ArgumentEditors.h"

#include "BrowserControls.h"
#include "BrowserTheme.h"

#include "model/CommandCardState.h"

#include "ui/shell/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace mivo::oscbrowser {

namespace T = BrowserTheme;

namespace {
// A caption that wraps within the width the editor row gives it and never widens it.
QLabel* captionLabel(const QString& text, QWidget* parent)
{
    // The left margin of 6 equals the inner margin of EditorBox, so the caption starts level with
    // the box's content.
    QLabel* caption = makeLabel(text, T::font(9), T::secondaryText(), parent, true);
    caption->setContentsMargins(6, 0, 0, 0);
    // Ignored drops the label's own width hint, so a long caption cannot stretch the row. This
    // fresh policy replaces the one word wrap had set up, so height-for-width has to be switched
    // on again or wrapped lines would not get their height.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    caption->setSizePolicy(policy);
    return caption;
}
} // namespace

// ---------------------------------------------------------------- type control

ArgumentTypeControl::ArgumentTypeControl(std::vector<OSCArgumentKind> supportedKinds, KindBinding selection, QWidget* parent)
    : QToolButton(parent), kinds_(std::move(supportedKinds)), selection_(std::move(selection))
{
    // An empty list becomes one string kind, so kinds_ has at least one entry and the control is
    // then a plain badge.
    if (kinds_.empty())
        kinds_ = {OSCArgumentKind::string};
    setFixedSize(40, 26);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    if (isMenu()) {
        auto* menu = new QMenu(this);
        // Each action captures its kind by value, as the loop variable is gone by the time the
        // menu is used.
        for (OSCArgumentKind k : kinds_)
            menu->addAction(kindName(k), this, [this, k] { choose(k); });
        setMenu(menu);
        setPopupMode(QToolButton::InstantPopup);
    }
    refresh();
}

// The setter is optional: a fixed badge passes none, and the call then just redraws. The kind is
// not checked against kinds_. Refreshing reads the binding again, so the badge shows the kind the
// binding holds, not the one asked for.
void ArgumentTypeControl::choose(OSCArgumentKind kind)
{
    if (selection_.set)
        selection_.set(kind);
    refresh();
}

// Call this after the bound kind changes elsewhere; the control gets no notice of it. Tooltip and
// accessible name offer a choice only when there is a menu.
void ArgumentTypeControl::refresh()
{
    const QString name = kindName(selected());
    setToolTip(isMenu() ? QStringLiteral("Choose argument type") : name);
    setAccessibleName(QStringLiteral("Argument type, ") + name + (isMenu() ? QStringLiteral(". Choose type") : QString()));
    setText(kindBadge(selected()));
    update();
}

void ArgumentTypeControl::enterEvent(QEnterEvent* e)
{
    hovering_ = true;
    update();
    QToolButton::enterEvent(e);
}

void ArgumentTypeControl::leaveEvent(QEvent* e)
{
    hovering_ = false;
    update();
    QToolButton::leaveEvent(e);
}

// Paints the whole button without the base class, so hover and the menu arrow are handled here.
// Hover lights up only a control that has a menu.
void ArgumentTypeControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool lit = isMenu() && hovering_;
    // The inset is half the 0.75 pen width, which keeps the outline inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375);
    p.setBrush(lit ? T::editableHover() : T::editable());
    p.setPen(QPen(lit ? T::withOpacity(T::blue(), 0.4) : T::withOpacity(T::border(), 0.65), 0.75));
    p.drawRoundedRect(r, 4, 4);
    const QColor color = lit ? T::primaryText() : T::secondaryText();
    const QFont f = T::font(9, QFont::Bold, true);
    const QString badge = kindBadge(selected());
    const int textWidth = QFontMetrics(f).horizontalAdvance(badge);
    // Badge and arrow are centred as one group: a gap of 2 plus a 6 wide chevron. With a 14 wide
    // badge in the 40 wide control, total is 22, the text starts at 9 and the chevron at 25.
    const int total = textWidth + (isMenu() ? 2 + 6 : 0);
    const double x = (width() - total) / 2.0;
    p.setFont(f);
    p.setPen(color);
    p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, badge);
    if (isMenu())
        p.drawPixmap(QPointF(x + textWidth + 2, (height() - 6) / 2.0),
                     cachedSymbol(QStringLiteral("chevron.down"), 6, color, devicePixelRatioF()));
}

// ---------------------------------------------------------------- editor box

EditorBox::EditorBox(const QColor& textColor, const QColor& quoteColor, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(0);
    const QFont f = T::font(12, QFont::Medium, true);
    open_ = makeLabel(QStringLiteral("\""), f, quoteColor, this);
    close_ = makeLabel(QStringLiteral("\""), f, quoteColor, this);
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setFont(f);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = field_->palette();
    pal.setColor(QPalette::Text, textColor);
    // The field stays transparent because paintEvent of the box draws the background and border,
    // hover colour included.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::PlaceholderText, T::withOpacity(textColor, 0.45));
    field_->setPalette(pal);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    row->addWidget(open_);
    row->addWidget(field_);
    row->addWidget(close_);
    setFixedHeight(26);
    // textChanged fires for typing and for setText alike, so the width follows both. The direct
    // call below covers the initial empty text, for which no signal comes.
    connect(field_, &QLineEdit::textChanged, this, [this] { fitWidth(); });
    fitWidth();
}

// A hidden quote label takes no room in the layout, so an unquoted field begins right at the box's
// margin.
void EditorBox::setQuoted(bool quoted)
{
    open_->setVisible(quoted);
    close_->setVisible(quoted);
}

// Asks isHidden and not isVisible, which would also be false while the box or a parent is not on
// screen yet.
bool EditorBox::isQuoted() const { return !open_->isHidden(); }

// Equal text returns early and so leaves cursor and selection alone while typing. Otherwise
// setText would put the cursor at the end, so the old position is restored, limited to the new
// length: "12a" with the cursor at 3, cut to "12", leaves it at 2.
void EditorBox::setValue(const QString& value)
{
    if (field_->text() == value)
        return;
    const int cursor = field_->cursorPosition();
    field_->setText(value);
    field_->setCursorPosition(std::min<int>(cursor, int(value.size())));
}

void EditorBox::fitWidth()
{
    field_->setFixedWidth(int(std::round(editorFieldWidth(field_->text()))));
    updateGeometry();
}

void EditorBox::enterEvent(QEnterEvent*)
{
    hovering_ = true;
    update();
}

void EditorBox::leaveEvent(QEvent*)
{
    hovering_ = false;
    update();
}

void EditorBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375);
    p.setBrush(hovering_ ? T::editableHover() : T::editable());
    p.setPen(QPen(hovering_ ? T::withOpacity(T::blue(), 0.35) : T::withOpacity(T::border(), 0.65), 0.75));
    p.drawRoundedRect(r, 4, 4);
}

// ---------------------------------------------------------------- argument editor

ArgumentEditor::ArgumentEditor(const OSCArgumentDescriptor& descriptor, TextBinding value, KindBinding kind, QWidget* parent)
    : QWidget(parent), descriptor_(descriptor), value_(std::move(value)), kind_(std::move(kind))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    box_ = new EditorBox(T::primaryText(), T::primaryText(), this);
    // Wraps the caller's setter so that a choice updates the whole row and not just the badge. It
    // captures this, which is sound as the control is a child of the editor.
    KindBinding chosen{kind_.get, [this](OSCArgumentKind k) {
                           kind_.set(k);
                           refresh();
                       }};
    type_ = new ArgumentTypeControl(descriptor_.supportedKinds, chosen, this);
    row->addWidget(box_, 0, Qt::AlignVCenter);
    row->addWidget(type_, 0, Qt::AlignVCenter);
    row->addStretch(0);
    column->addLayout(row);
    caption_ = captionLabel({}, this);
    column->addWidget(caption_);
    // textEdited comes from user edits only, so the setValue below, which uses setText, does not
    // write to the binding again.
    connect(box_->field(), &QLineEdit::textEdited, this, [this](const QString& text) {
        value_.set(text);
        box_->setValue(value_.get()); // what the binding kept
    });
    // Must come last: it uses the box, the badge and the caption created above.
    refresh();
}

QString ArgumentEditor::caption() const { return caption_->text(); }

// Reads kind and value anew from the bindings, so a value the binding replaced on a change of kind
// appears at once. It calls no setter and therefore cannot loop back through the wrapped one.
void ArgumentEditor::refresh()
{
    const OSCArgumentKind kind = kind_.get();
    const QString label = descriptor_.labelFor(kind);
    box_->setQuoted(kind == OSCArgumentKind::string);
    box_->setValue(value_.get());
    box_->field()->setPlaceholderText(label);
    box_->setToolTip(QStringLiteral("Edit ") + label + QStringLiteral(" as ") + kindName(kind).toLower());
    box_->field()->setAccessibleName(label);
    caption_->setText(descriptor_.isOptional ? label + QStringLiteral(" (optional)") : label);
    type_->refresh();
}

// ---------------------------------------------------------------- target editor

OSCArgumentKind InteractiveTargetEditor::badgeKind(SimulatorTarget target)
{
    switch (target) {
    case SimulatorTarget::galleryIndex:
    case SimulatorTarget::mivoID:
    case SimulatorTarget::usersByGalleryIndex:
    case SimulatorTarget::usersByMivoID:
        return OSCArgumentKind::integer;
    default:
        return OSCArgumentKind::string;
    }
}

// Separate from badgeKind: a target listed in neither switch has the string badge but no quotes.
// mivoID gets the integer badge without quotes, pID the string badge with them.
bool InteractiveTargetEditor::quoted(SimulatorTarget target)
{
    switch (target) {
    case SimulatorTarget::userName:
    case SimulatorTarget::galleryPosition:
    case SimulatorTarget::allExceptUserName:
    case SimulatorTarget::panelistsExceptUserName:
    case SimulatorTarget::attendeesExceptUserName:
    case SimulatorTarget::usersByName:
    case SimulatorTarget::pID:
        return true;
    default:
        return false;
    }
}

// The target is used here but not kept, so quotes, labels and badge stay fixed for the editor's
// life; another target needs a new editor.
InteractiveTargetEditor::InteractiveTargetEditor(SimulatorTarget target, TextBinding value, QWidget* parent)
    : QWidget(parent), value_(std::move(value))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    box_ = new EditorBox(T::amber(), T::amber(), this);
    box_->setQuoted(quoted(target));
    box_->field()->setPlaceholderText(valueLabel(target));
    box_->field()->setAccessibleName(valueLabel(target));
    box_->setToolTip(QStringLiteral("Edit ") + valueLabel(target));
    box_->setValue(value_.get());
    const OSCArgumentKind kind = badgeKind(target);
    // One kind means no menu, and the empty setter is what choose tests for.
    type_ = new ArgumentTypeControl({kind}, KindBinding{[kind] { return kind; }, {}}, this);
    row->addWidget(box_, 0, Qt::AlignVCenter);
    row->addWidget(type_, 0, Qt::AlignVCenter);
    row->addStretch(0);
    column->addLayout(row);
    column->addWidget(captionLabel(valueLabel(target), this));
    connect(box_->field(), &QLineEdit::textEdited, this, [this](const QString& text) {
        value_.set(text);
        box_->setValue(value_.get());
    });
}

} // namespace mivo::oscbrowser
