/*
 * Provides the small widgets that several views share: an experimental notice, two segmented
 * pickers, a clear button for text fields, a footer and a beta badge. The notice and
 * ViewArrangementSelection are tied to an Observable through a BoundControl; a click goes to
 * operatorChanged, and the widget then reads the value back and shows what is held.
 * CustomSegmentedTabPicker works through callbacks instead: it reports a click to onClicked_ and
 * asks current_ what to show. Labels, margins and sizes are fixed in code, so the size hints and
 * the paint methods must agree.
 */
#include "SharedViews.h"

#include "FocusRing.h"
#include "ShellConfig.h"
#include "Symbols.h"
#include "Theme.h"

#include "core/UserDefaults.h"
#include "core/Version.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

namespace mivo::ui {

// Hands out one process-wide value by reference, starting as true, for notices with no state of
// their own. An assignment of false would reach every notice bound to it.
Observable<bool>& alwaysPresented()
{
    static Observable<bool> shown{true};
    return shown;
}

// --- ExperimentalWarning --------------------------------------------------

ExperimentalWarning::ExperimentalWarning(bool showCloseWarning, bool showSeeDocumentation,
                                         Observable<bool>& isPresented, QWidget* parent)
    : QWidget(parent), showCloseWarning_(showCloseWarning)
{
    build(showSeeDocumentation, isPresented);
}

void ExperimentalWarning::build(bool showSeeDocumentation, Observable<bool>& isPresented)
{
    const bool showCloseWarning = showCloseWarning_;
    // Made before the rest, because the refresh at the end of build reads it and the close
    // button's handler writes through it.
    isPresented_ = new BoundControl<bool>(this, isPresented, QStringLiteral("Experimental notice"),
                                          [this](const bool& shown) { setVisible(shown); });
    setObjectName(QStringLiteral("ExperimentalWarning"));
    auto* row = new QHBoxLayout(this);
    // The padding belongs to the variant with a close button, the only one for which paintEvent
    // draws a plate.
    const int pad = showCloseWarning ? 6 : 0;
    row->setContentsMargins(pad, pad, pad, pad);
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 16,
                                 Theme::color(colors::fillGlobalWarning)));
    row->addWidget(icon);
    label_ = new QLabel(showSeeDocumentation ? QStringLiteral("This feature is experimental. See documentation for details.")
                                             : QStringLiteral("This feature is experimental"),
                        this);
    label_->setObjectName(QStringLiteral("experimentalText"));
    row->addWidget(label_);
    if (showCloseWarning) {
        close_ = new QToolButton(this);
        close_->setObjectName(QStringLiteral("experimentalClose"));
        close_->setAutoRaise(true);
        close_->setIcon(symbolIcon(QStringLiteral("xmark"), Qt::white, 12));
        close_->setIconSize(QSize(12, 12));
        close_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; background: transparent; }"));
        close_->setCursor(Qt::PointingHandCursor);
        showFocusRingOver(close_, 4);
        connect(close_, &QToolButton::clicked, this, [this]() {
            // The click asks for false, and refresh then reads the value back, so the notice
            // disappears only if the value did change.
            isPresented_->operatorChanged(false);
            refresh();
        });
        row->addWidget(close_);
    }
    // The notice may shrink but is not stretched beyond its size hint, so the black plate stays
    // close round its text.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    refresh();
}

QString ExperimentalWarning::text() const { return label_->text(); }

void ExperimentalWarning::refresh()
{
    // Hidden widgets take no room in their layout.
    setVisible(isPresented_->get());
}

void ExperimentalWarning::paintEvent(QPaintEvent*)
{
    if (!showCloseWarning_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, Qt::black);
}

// --- ViewArrangementSelection ---------------------------------------------

std::vector<ArrangementOption> videoOutputArrangementOptions()
{
    // The number is what a click writes to the bound value, and the position in the list only sets
    // the order on screen. Entries can be moved, but each number must keep its meaning for those
    // who read the value.
    return {{0, QStringLiteral("Previews"), QStringLiteral("rectangle.split.2x2")},
            {1, QStringLiteral("Grid"), QStringLiteral("square.grid.2x2.fill")},
            {2, QStringLiteral("List"), QStringLiteral("line.3.horizontal")}};
}

std::vector<ArrangementOption> audioTabViewsOptions()
{
    return {{0, QStringLiteral("Inputs"), QStringLiteral("microphone.badge.ellipsis")},
            {1, QStringLiteral("Outputs"), QStringLiteral("speaker.wave.2")}};
}

SegmentedPickerButton::SegmentedPickerButton(const ArrangementOption& option, double cornerRadius, QWidget* parent)
    : QAbstractButton(parent), option_(option), cornerRadius_(cornerRadius)
{
    setText(option.label);
    setIcon(symbolIcon(option.image, Qt::white, 14));
    setObjectName(QStringLiteral("segment_%1").arg(option.rawValue));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus); // a click chooses; Tab and Space choose too
}

void SegmentedPickerButton::setSelected(bool s)
{
    // showSelected calls this on every segment each time, so the test limits repainting to the
    // ones that change.
    if (selected_ != s) {
        selected_ = s;
        update();
    }
}

QSize SegmentedPickerButton::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // Margin 8, icon 14, gap 6, text, margin 8, with 3 above and below. A text 50 wide and 16 high
    // gives 86 by 22. paintEvent repeats these numbers, its text offset of 20 being icon plus gap,
    // so change both together.
    return {8 + 14 + 6 + fm.horizontalAdvance(text()) + 8, std::max(14, fm.height()) + 6};
}

void SegmentedPickerButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_, cornerRadius_);
    // An unselected segment draws no background, and the plate painted by the parent shows
    // through.
    if (selected_) {
        p.fillPath(shape, Theme::color(colors::pickerSelectedBg));
        p.setPen(QPen(Theme::color(colors::buttonBottomBevel), 1));
        p.drawPath(shape);
    }
    const QRect content = rect().adjusted(8, 3, -8, -3);
    icon().paint(&p, QRect(content.left(), content.center().y() - 7, 14, 14));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(content.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    paintFocusMark(p, *this, rect(), cornerRadius_);
}

ViewArrangementSelection::ViewArrangementSelection(std::vector<ArrangementOption> options,
                                                   Observable<int>& selectedArrangement, double cornerRadius,
                                                   QWidget* parent)
    : QWidget(parent), options_(std::move(options)), cornerRadius_(cornerRadius)
{
    build(selectedArrangement);
}

void ViewArrangementSelection::build(Observable<int>& selected)
{
    setObjectName(QStringLiteral("ViewArrangementSelection"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (std::size_t i = 0; i < options_.size(); ++i) {
        auto* b = new SegmentedPickerButton(options_[i], cornerRadius_, this);
        const int raw = options_[i].rawValue;
        connect(b, &QAbstractButton::clicked, this, [this, raw]() {
            selected_->operatorChanged(raw);
            // Reads the value back instead of assuming raw was taken, so the highlight follows
            // what is held.
            showSelected(selected_->get());
        });
        segments_.push_back(b);
        row->addWidget(b);
        // Divider i stands between segments i and i + 1, which showSelected relies on. Three
        // options give two dividers, a single option none.
        if (i + 1 < options_.size()) {
            auto* divider = new QWidget(this);
            divider->setFixedSize(1, 14);
            divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,50);"));
            dividers_.push_back(divider);
            row->addWidget(divider, 0, Qt::AlignVCenter);
        }
    }
    // Bound after the segments exist, because its callback goes through them.
    selected_ = new BoundControl<int>(this, selected, QStringLiteral("View arrangement"),
                                      [this](const int& raw) { showSelected(raw); });
}

// A value that matches no option leaves every segment unselected and every divider visible. With
// three segments, choosing the middle one hides both dividers, and choosing the first leaves only
// the second divider.
void ViewArrangementSelection::showSelected(int current)
{
    for (std::size_t i = 0; i < segments_.size(); ++i)
        segments_[i]->setSelected(options_[i].rawValue == current);
    // A divider only between two unselected neighbours; none leaves no gap.
    for (std::size_t i = 0; i < dividers_.size(); ++i)
        dividers_[i]->setVisible(!segments_[i]->isSelected() && !segments_[i + 1]->isSelected());
}

// A parent paints before its children, so this plate lies under the segments and dividers.
void ViewArrangementSelection::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_, cornerRadius_);
    p.fillPath(plate, Theme::color(colors::pickerBg));
    p.setPen(QPen(Theme::color(colors::buttonBottomBevel), 1));
    p.drawPath(plate);
}

// --- CustomSegmentedTabPicker ---------------------------------------------

QString segmentStyleSheet(bool first, bool last)
{
    // Only the outer ends are rounded. A middle segment gets radius 0 on both sides, and a single
    // option, being both first and last, gets 6 on both. name() gives the colour without its
    // alpha, so the backgrounds come out opaque.
    return QStringLiteral("QPushButton { padding: 3px 14px; border: 1px solid rgba(255,255,255,46);"
                          " background: %1; border-top-left-radius: %2px; border-bottom-left-radius: %2px;"
                          " border-top-right-radius: %3px; border-bottom-right-radius: %3px; }"
                          " QPushButton:checked { background: %4; }")
        .arg(Theme::color(colors::pickerBg).name(), QString::number(first ? 6 : 0), QString::number(last ? 6 : 0),
             Theme::color(colors::pickerSelectedBg).name());
}

CustomSegmentedTabPicker::CustomSegmentedTabPicker(const QString& title, std::vector<Option> options, QWidget* parent)
    : QWidget(parent), options_(std::move(options))
{
    setObjectName(QStringLiteral("CustomSegmentedTabPicker"));
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (std::size_t i = 0; i < options_.size(); ++i) {
        auto* b = new QPushButton(options_[i].label, this);
        b->setCheckable(true);
        b->setStyleSheet(segmentStyleSheet(i == 0, i + 1 == options_.size()));
        // The id is the position in options_, not the option's value. The click handler turns it
        // back into the value, and showSelected and segment() look buttons up by it.
        group_->addButton(b, int(i));
        row->addWidget(b);
    }
    // A click is the operator's; checking a segment to show the value is not.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        // The callback may be unset, and the id is checked before it is used as an index.
        if (onClicked_ && id >= 0 && std::size_t(id) < options_.size())
            onClicked_(options_[std::size_t(id)].value);
        // The click has already checked the pressed segment. Refreshing puts the check back where
        // current_ says it belongs, in case the choice was not taken.
        refresh();
    });
}

// Null when no segment has this index.
QAbstractButton* CustomSegmentedTabPicker::segment(int index) const { return group_->button(index); }

// Without a current_ callback the value shown is -1, which leaves all segments unchecked unless an
// option uses that value.
void CustomSegmentedTabPicker::refresh() { showSelected(current_ ? current_() : -1); }

void CustomSegmentedTabPicker::showSelected(int current)
{
    // An exclusive group keeps one segment checked: none checked needs it lifted.
    group_->setExclusive(false);
    for (std::size_t i = 0; i < options_.size(); ++i)
        if (auto* b = group_->button(int(i)))
            b->setChecked(options_[i].value == current);
    // Restored so that the next click again unchecks the segment chosen before.
    group_->setExclusive(true);
}

// --- textFieldCancel ------------------------------------------------------

void textFieldCancel(QLineEdit* field)
{
    field->setTextMargins(10, 0, 10, 0);
    QAction* clear = field->addAction(symbolIcon(QStringLiteral("multiply.circle.fill"), Theme::systemGray(), 14),
                                      QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("textFieldCancel"));
    clear->setToolTip(QStringLiteral("Clear"));
    // Emptiness, not blankness: a text of spaces shows the button.
    auto sync = [field, clear]() { clear->setVisible(!field->text().isEmpty()); };
    QObject::connect(clear, &QAction::triggered, field, [field]() {
        field->clear();
        // QLineEdit emits textEdited for typing but not for clear(), so it is sent by hand for
        // listeners that follow only the user's edits. The field is already empty when they run.
        emit field->textEdited(QString());
    });
    QObject::connect(field, &QLineEdit::textChanged, clear, sync);
    // textChanged reports only later changes, so the first state is set here: hidden for an empty
    // field, visible for one already filled.
    sync();
}

// --- Footer and BetaBadge -------------------------------------------------

Footer::Footer(bool minimize, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Footer"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    const ShellConfig& config = ShellConfig::current();
    link_ = new QLabel(this);
    link_->setObjectName(QStringLiteral("footerLink"));
    link_->setTextFormat(Qt::RichText);
    // The label does not open links by itself unless told to, so the activated link is passed on
    // here.
    QObject::connect(link_, &QLabel::linkActivated, link_, [](const QString& href) { openExternalUrl(QUrl(href)); });
    // Escaping keeps an ampersand or quote in either value from breaking the markup. Both values
    // go into one arg call, so a sequence such as %20 in the address is not mistaken for a
    // placeholder.
    link_->setText(QStringLiteral("<a href=\"%1\" style=\"color:#64aaff;text-decoration:none\">%2</a>")
                       .arg(config.websiteUrl.toString().toHtmlEscaped(), config.websiteTitle().toHtmlEscaped()));
    row->addWidget(link_);
    // The stretch pushes the version to the far end. The minimised footer leaves it out, and the
    // version follows the link directly.
    if (!minimize)
        row->addStretch(1);
    const QString version = QString::fromLatin1(kShortVersion);
    // With an empty version no label is made, so the footer then shows the link alone.
    if (!version.isEmpty()) {
        version_ = new QLabel(QStringLiteral("v%1 (beta)").arg(version), this);
        version_->setObjectName(QStringLiteral("footerVersion"));
        row->addWidget(version_);
    }
}

BetaBadge::BetaBadge(QWidget* parent) : QLabel(QStringLiteral("BETA"), parent)
{
    setObjectName(QStringLiteral("BetaBadge"));
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    setFont(f);
    // The fixed policy holds the badge at its size hint, since a layout that stretched it would
    // stretch the capsule too.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor BetaBadge::background() { return darker(darker(Theme::color(colors::fillGlobalSuccess), 0.2), 0.2); }

QSize BetaBadge::sizeHint() const
{
    const QFontMetrics fm(font());
    // The extra 16 leaves 8 on each side of the centred text and the 4 leaves 2 above and below:
    // text of 30 by 14 gives 46 by 18.
    return {fm.horizontalAdvance(text()) + 16, fm.height() + 4};
}

void BetaBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF r(rect());
    // A radius of half the height makes each end a semicircle, 9 for a badge 18 high.
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, background());
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, text());
}

} // namespace mivo::ui
