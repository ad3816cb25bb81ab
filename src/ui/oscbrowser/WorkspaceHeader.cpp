/*
 * Draws the browser's top band and ties its controls to the view model's observables in both
 * directions. What the operator types or picks is written to an observable, and that observable's
 * watcher calls `follow()`, which brings the widgets into line. The watchers also react to
 * assignments made elsewhere, so the view model stays the one source of the state. `follow()`
 * writes to a widget only where it differs, which ends the round trip and leaves the caret alone.
 * The view model is held by reference and must outlive these widgets.
 */
#include "WorkspaceHeader.h"

#include "BrowserControls.h"
#include "BrowserTheme.h"

#include "ui/shell/FocusRing.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace mivo::oscbrowser {

namespace T = BrowserTheme;

namespace {

// A box drawn behind a control: rounded, filled, optionally outlined.
class BoxFrame : public QWidget {
public:
    BoxFrame(QColor fill, bool outlined, QWidget* parent) : QWidget(parent), fill_(std::move(fill)), outlined_(outlined) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(fill_);
        p.setPen(outlined_ ? QPen(T::border(), 1) : Qt::NoPen);
        // The half-pixel inset puts the centre of the 1 px pen inside the widget: on a box 100
        // wide the path runs from 0.5 to 99.5 and the stroke fills pixels 0 and 99 exactly.
        // Without it the outer half of the line would be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }

private:
    QColor fill_;
    bool outlined_;
};

// Makes a line edit see-through, so that the box painted behind it supplies fill and outline. The
// style sheet names no text colour, which leaves the palette's text and placeholder colours in
// force.
void setTextColors(QLineEdit* field, const QColor& text, const QColor& placeholder)
{
    QPalette pal = field->palette();
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::PlaceholderText, placeholder);
    field->setPalette(pal);
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
}

} // namespace

// ---------------------------------------------------------------- search field

SearchField::SearchField(Observable<QString>& text, QWidget* parent) : QWidget(parent), text_(text)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 0, 11, 0);
    row->setSpacing(8);
    row->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 14, T::secondaryText(), QSize(14, 14), this));
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Search name, description, or OSC address"));
    field_->setFont(T::font(13));
    field_->setAccessibleName(QStringLiteral("Search"));
    setTextColors(field_, T::primaryText(), T::secondaryText());
    row->addWidget(field_, 1);
    // The field draws no frame: the search box's outline shows its focus.
    field_->installEventFilter(this);
    clear_ = new SymbolButton(QStringLiteral("xmark.circle.fill"), 14, QSize(16, 16), this);
    clear_->setSymbol(QStringLiteral("xmark.circle.fill"), T::secondaryText());
    clear_->setAccessibleName(QStringLiteral("Clear search"));
    row->addWidget(clear_);
    // The same height as the 30 the header passes to the simulator, so the boxes line up when both
    // are aligned to the bottom.
    setFixedHeight(30);
    // `textChanged` fires for typing and for `setText` alike, so the clear button is right
    // whichever way the text came in.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& t) {
        text_ = t;
        clear_->setVisible(!t.isEmpty());
    });
    // Clears the observable, not the field: `follow()` then empties the field, as for a change
    // from elsewhere.
    connect(clear_, &QAbstractButton::clicked, this, [this] { text_ = QString(); });
    watch_ = text_.observe([this](const QString&, const QString&) { follow(); });
    follow();
}

void SearchField::follow()
{
    // `setText` moves the caret to the end and drops the undo history, so it must not run for text
    // the field itself has just reported. The comparison also stops the field and the observable
    // from setting each other in a loop.
    if (field_->text() != text_.get())
        field_->setText(text_.get());
    clear_->setVisible(!text_.get().isEmpty());
}

void SearchField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(T::background());
    p.setPen(QPen(T::border(), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    ui::paintFocusMark(p, *field_, rect(), 7);
}

// A focus change repaints the line edit, not this parent, so the outline would keep its old focus
// look without the `update()`. The event is only watched and still goes on to the field.
bool SearchField::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == field_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------- simulator

QLabel* TargetSimulatorView::simulatorLabel(const QString& text, QWidget* parent)
{
    QLabel* label = makeLabel(text, T::font(9, QFont::Bold, false, 0.8), T::secondaryText(), parent);
    label->setFixedHeight(11);
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    return label;
}

TargetSimulatorView::TargetSimulatorView(CommandBrowserViewModel& viewModel, int controlHeight, QWidget* parent)
    : QWidget(parent), vm_(viewModel)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Stacks a caption over a control and aligns the column to the bottom of the row, so controls
    // stay level. The value column is built by hand further down, because it has to stretch while
    // these controls keep their own width.
    auto column = [&](const QString& caption, QWidget* control, QLabel** captionOut = nullptr) {
        auto* c = new QVBoxLayout();
        c->setSpacing(5);
        QLabel* label = simulatorLabel(caption, this);
        if (captionOut)
            *captionOut = label;
        c->addWidget(label);
        c->addWidget(control, 0, Qt::AlignLeft);
        row->addLayout(c);
        row->setAlignment(c, Qt::AlignBottom);
    };

    menu_ = new QComboBox(this);
    // `galleryPosition` is not offered here. Each item carries the kind's raw value as its data,
    // which is used to read the choice back and to find the item again, so neither depends on the
    // visible title or the row number.
    for (SimulatorTarget t : kAllSimulatorTargets)
        if (t != SimulatorTarget::galleryPosition)
            menu_->addItem(title(t), rawValue(t));
    menu_->setFixedSize(175, controlHeight);
    menu_->setFont(T::font(11));
    menu_->setAccessibleName(QStringLiteral("Simulate target"));
    // `activated` fires only for a choice by the operator, also when the current item is picked
    // again. That repeat matters: the view model then resets the target value to the kind's
    // sample.
    connect(menu_, &QComboBox::activated, this, [this](int index) {
        if (const auto t = simulatorTargetFromText(menu_->itemData(index).toString()))
            vm_.simulatorTarget = *t;
    });
    column(QStringLiteral("SIMULATE TARGET"), menu_);

    auto* previewBox = new BoxFrame(T::withOpacity(T::background(), 0.7), false, this);
    auto* previewRow = new QHBoxLayout(previewBox);
    previewRow->setContentsMargins(9, 0, 9, 0);
    preview_ = new WrappingText(previewBox);
    preview_->setSingleLine(true);
    previewRow->addWidget(preview_, 0, Qt::AlignVCenter);
    previewBox->setFixedHeight(controlHeight);
    previewBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column(QStringLiteral("OSC ADDRESS"), previewBox);

    // Holds two boxes in the same place: an editable field for kinds that carry a value and a
    // plain note for the others. `follow()` shows exactly one of them.
    auto* valueBox = new QWidget(this);
    auto* valueStack = new QHBoxLayout(valueBox);
    valueStack->setContentsMargins(0, 0, 0, 0);
    auto* fieldBox = new BoxFrame(T::background(), true, valueBox);
    auto* fieldRow = new QHBoxLayout(fieldBox);
    fieldRow->setContentsMargins(9, 0, 9, 0);
    valueField_ = new QLineEdit(fieldBox);
    valueField_->setFont(T::font(12, QFont::Medium, true));
    valueField_->setAccessibleName(QStringLiteral("Target value"));
    setTextColors(valueField_, T::amber(), T::withOpacity(T::amber(), 0.45));
    fieldRow->addWidget(valueField_);
    fieldBox->setFixedHeight(controlHeight);
    fieldBox->setMinimumWidth(120);
    auto* noteBox = new BoxFrame(T::withOpacity(T::background(), 0.45), false, valueBox);
    auto* noteRow = new QHBoxLayout(noteBox);
    noteRow->setContentsMargins(9, 0, 9, 0);
    valueNote_ = makeLabel({}, T::font(11), T::secondaryText(), noteBox);
    noteRow->addWidget(valueNote_);
    noteBox->setFixedHeight(controlHeight);
    valueStack->addWidget(fieldBox, 1);
    valueStack->addWidget(noteBox, 1);
    // `textEdited` reports typing only, so the `setText` in `follow()` is not written back as if
    // the operator had entered it.
    connect(valueField_, &QLineEdit::textEdited, this, [this](const QString& t) { vm_.simulatorTargetValue = t; });
    auto* valueColumn = new QVBoxLayout();
    valueColumn->setSpacing(5);
    valueCaption_ = simulatorLabel({}, this);
    valueColumn->addWidget(valueCaption_);
    valueColumn->addWidget(valueBox);
    row->addLayout(valueColumn, 1);
    row->setAlignment(valueColumn, Qt::AlignBottom);
    row->addStretch(0);

    // Both are watched because a new kind also makes the view model assign a new value. If this
    // view hears of the kind first, it shows the old value for a moment, and the value's own
    // notice corrects it.
    targetWatch_ = vm_.simulatorTarget.observe([this](const auto&, const auto&) { follow(); });
    valueWatch_ = vm_.simulatorTargetValue.observe([this](const auto&, const auto&) { follow(); });
    follow();
}

QString TargetSimulatorView::previewText() const { return preview_->text(); }

void TargetSimulatorView::follow()
{
    const SimulatorTarget t = vm_.simulatorTarget.get();
    const int index = menu_->findData(rawValue(t));
    // A kind that is not in the menu gives index -1 and leaves the selection as it was. Setting
    // the index from code does not emit `activated`, so the kind is not assigned again and a typed
    // value is not reset.
    if (index >= 0 && menu_->currentIndex() != index)
        menu_->setCurrentIndex(index);
    const QFont f = T::font(12, QFont::DemiBold, true);
    preview_->setRuns({{QStringLiteral("/mivo/"), T::blue(), f},
                       {path(t) + QStringLiteral("/") + QChar(0x2026), T::green(), f}});
    // The box has a fixed size policy, so it is resized here to fit the new path.
    preview_->parentWidget()->adjustSize();
    const bool needsValue = carriesValue(t);
    valueCaption_->setText(needsValue ? valueLabel(t).toUpper() : QStringLiteral("TARGET VALUE"));
    // The parents are the painted boxes. Hiding only the field or the label would leave an empty
    // box standing.
    valueField_->parentWidget()->setVisible(needsValue);
    valueNote_->parentWidget()->setVisible(!needsValue);
    valueNote_->setText(valueLabel(t));
    // An emptied field shows the kind's sample value as its placeholder.
    valueField_->setPlaceholderText(defaultValue(t));
    // Rewriting equal text would throw the caret to the end while the operator types in the middle
    // of the value.
    if (valueField_->text() != vm_.simulatorTargetValue.get())
        valueField_->setText(vm_.simulatorTargetValue.get());
}

// ---------------------------------------------------------------- header

CommandWorkspaceHeader::CommandWorkspaceHeader(CommandBrowserViewModel& viewModel, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // it fills itself: nothing under it is painted
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 13, 18, 13);
    row->setSpacing(20);
    search_ = new SearchField(viewModel.searchText, this);
    // Never so narrow that its placeholder is cut: the magnifier, the
    // placeholder, the clear button and the field's margins.
    QLineEdit* field = search_->field();
    // The fixed parts add up to 76. A placeholder 250 px wide gives 326, so the field may range
    // from 326 to 390. One 330 px wide gives 406 for both limits, so the minimum cannot exceed the
    // maximum.
    const int placeholder = 11 + 14 + 8 + field->fontMetrics().horizontalAdvance(field->placeholderText()) + 8 + 8 + 16 + 11;
    search_->setMinimumWidth(std::max(260, placeholder));
    search_->setMaximumWidth(std::max(390, placeholder));
    search_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(search_, 1, Qt::AlignBottom);
    row->addSpacing(8);
    simulator_ = new TargetSimulatorView(viewModel, 30, this);
    // Takes two shares of spare width to the search field's one, and the search field stops
    // growing at its maximum.
    row->addWidget(simulator_, 2, Qt::AlignBottom);
}

void CommandWorkspaceHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Must cover the whole rectangle: with `WA_OpaquePaintEvent` set, Qt does not clear the
    // background first, and unfilled pixels would show stale content.
    p.fillRect(rect(), T::raised());
}

} // namespace mivo::oscbrowser
