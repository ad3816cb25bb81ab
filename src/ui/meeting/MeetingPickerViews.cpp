/*
 * Binds the picker widgets to a MeetingPickersModel in both directions: layouts and captions
 * published by the model redraw the widgets, and a choice goes back to the model as the entry's
 * key. Small helpers assemble the widgets into labelled rows, creating labels and pickers without
 * a parent and letting the layouts adopt them. The input source row and the device rows each own a
 * separate model instance. The device rows are thrown away and built again whenever their model
 * publishes an input source mode.
 */
#include "MeetingPickerViews.h"

#include "LabelColumn.h"
#include "ViewBindings.h"

#include "ui/controls/HoverHint.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {

// Converts model entries to picker items in the same order, section headers included. The entry's
// key travels in the item and is what the choice handler later receives.
std::vector<CustomPickerItem> itemsOf(const videoin::PickerLayout& layout)
{
    std::vector<CustomPickerItem> items;
    items.reserve(layout.entries.size());
    for (const auto& e : layout.entries)
        items.push_back({e.title, e.isEnabled, e.isSectionHeader, std::nullopt, e.key});
    return items;
}

// Object names by picker. A value outside the listed cases falls through to the empty name at the
// end.
const char* objectNameOf(MeetingPicker picker)
{
    switch (picker) {
    case MeetingPicker::inputSource: return "inputSourcePicker";
    case MeetingPicker::ndiSource: return "ndiSourcePicker";
    case MeetingPicker::sdiChannel: return "sdiSourcePicker";
    case MeetingPicker::ajaChannel: return "ajaSourcePicker";
    case MeetingPicker::camera: return "cameraPicker";
    case MeetingPicker::speaker: return "speakerPicker";
    case MeetingPicker::microphone: return "microphonePicker";
    }
    return "";
}

} // namespace

MeetingPickerView::MeetingPickerView(MeetingPickersModel& model, MeetingPicker picker, PickerControlSize size,
                                     CustomPickerFillType fill, QWidget* parent)
    : CustomPicker(fill, size, parent), model_(model), picker_(picker)
{
    setObjectName(QString::fromLatin1(objectNameOf(picker)));
    // The row index is ignored and only the key is passed on, so the model needs no knowledge of
    // the position in the popup.
    setChoiceHandler([this](int, const QVariant& key) { model_.choose(picker_, key); });
    follow<videoin::PickerLayout>(this, model.layout(picker), [this](const videoin::PickerLayout& layout) {
        // Items, selection and the not-found text are set together from one layout. When nothing
        // is missing, the text is an empty string.
        setItems(itemsOf(layout), layout.selected, layout.missing.isEmpty() ? QString() : notFound(layout.missing));
        setEnabled(layout.controlEnabled);
    });
    if (picker == MeetingPicker::microphone) {
        hint_ = new HoverHint(this, kIsoManagedHintWidth);
        // An empty hint text goes with the state in which the program does not manage the audio.
        // On return to that state a visible picker re-reads the devices at once; a hidden one
        // leaves it to showEvent.
        follow<bool>(this, model.isoManagedAudio, [this](bool iso) {
            hint_->setText(iso ? QString::fromUtf8(videoin::kIsoManagedMicHint) : QString());
            if (!iso && isVisible())
                model_.refreshDevices();
        });
    }
}

void MeetingPickerView::showEvent(QShowEvent* event)
{
    CustomPicker::showEvent(event);
    // No re-read while the program manages the audio. If that ends while the picker is on screen,
    // the binding in the constructor does the refresh instead.
    if (picker_ == MeetingPicker::microphone && !model_.isoManagedAudio.get())
        model_.refreshDevices();
}

SelectionCaptionLabel::SelectionCaptionLabel(Observable<videoin::SelectionCaption>& caption, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    text_ = new QLabel(this);
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("warningIcon"));
    // The icon is as tall as a line of the widget's font, so it scales with the caption text.
    const int size = fontMetrics().height();
    icon_->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), size, Theme::color(colors::fillGlobalWarning)));
    row->addWidget(text_);
    row->addWidget(icon_);
    row->addStretch(1);
    follow<videoin::SelectionCaption>(this, caption, [this](const videoin::SelectionCaption& c) {
        text_->setText(c.text);
        icon_->setToolTip(c.warning);
        // The warning text alone decides: an empty one hides the icon, any other shows it with
        // that text as its tooltip.
        icon_->setVisible(!c.warning.isEmpty());
    });
}

RawVideoInputResetButton::RawVideoInputResetButton(MeetingPickersModel& model, QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("rawVideoInputReset"));
    setAutoRaise(true);
    // The circular arrow stands for the platform's two-arrow reset symbol.
    setIcon(symbolIcon(QStringLiteral("arrow.clockwise"), Qt::white, 14));
    setToolTip(QString::fromUtf8(videoin::kResetRawInputHelp));
    connect(this, &QToolButton::clicked, this, [&model] { model.resetRawVideoInput(); });
    follow<bool>(this, model.resetEnabled, [this](bool on) { setEnabled(on); });
}

QBoxLayout* makeBox(QBoxLayout::Direction direction, int spacing, QWidget* parent)
{
    // Constructing the layout on the new widget installs it there, so the widget owns the layout
    // and callers get the widget back through parentWidget(). With a null `parent` the widget
    // stays unowned until it is added to another layout.
    auto* layout = new QBoxLayout(direction, new QWidget(parent));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Both widgets are reparented to the new row. Only the content has a stretch factor, so it takes
// the spare width.
QWidget* makeLabeledPickerRow(QWidget* label, QWidget* content, QWidget* parent)
{
    QBoxLayout* row = makeBox(QBoxLayout::LeftToRight, 8, parent);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addWidget(content, 1, Qt::AlignVCenter);
    return row->parentWidget();
}

QWidget* makeRawSourceRow(MeetingPickersModel& model, QWidget* picker, QWidget* parent)
{
    QBoxLayout* row = makeBox(QBoxLayout::LeftToRight, 6, parent);
    row->addWidget(picker, 1, Qt::AlignVCenter);
    row->addWidget(new RawVideoInputResetButton(model, row->parentWidget()), 0, Qt::AlignVCenter);
    return row->parentWidget();
}

// Picks the widgets for the mode. An empty caption in the source row selects the camera's live
// caption; otherwise the fixed text is used. Both returned widgets have no parent yet, so the
// caller must lay them out or delete them.
SourcePicker makeSourcePicker(MeetingPickersModel& m, videoin::InputSourceMode mode)
{
    const videoin::SourceRow source = videoin::sourceRowFor(mode);
    QWidget* label = source.caption.isEmpty() ? static_cast<QWidget*>(new SelectionCaptionLabel(m.cameraCaption))
                                              : new QLabel(source.caption);
    QWidget* picker = new MeetingPickerView(m, source.picker);
    // The picker is wrapped together with its reset button, and from here `picker` means the
    // wrapping row.
    if (source.rawSource)
        picker = makeRawSourceRow(m, picker, nullptr);
    return {label, picker};
}

InputSourceRow::InputSourceRow(QWidget* parent, LabelColumn* labels)
    : QWidget(parent), model_(std::make_unique<MeetingPickersModel>())
{
    setObjectName(QStringLiteral("InputSourceRow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Input Source"));
    QWidget* row = makeLabeledPickerRow(label, new MeetingPickerView(*model_, MeetingPicker::inputSource), this);
    layout->addWidget(row);
    if (labels)
        labels->add(label, row);
}

DeviceSelectionPickers::DeviceSelectionPickers(QWidget* parent, LabelColumn* labels)
    : QWidget(parent), model_(std::make_unique<MeetingPickersModel>()), labels_(labels)
{
    setObjectName(QStringLiteral("DeviceSelectionPickers"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The rows are made only through this binding, never directly in the constructor.
    follow<videoin::InputSourceMode>(this, model_->inputSourceMode, [this](videoin::InputSourceMode mode) { build(mode); });
}

DeviceSelectionPickers::~DeviceSelectionPickers() = default;

// Replaces all three rows, including the speaker's, which doesn't depend on the mode. The new
// pickers bind to the same model, so they take their contents from its current layouts.
void DeviceSelectionPickers::build(videoin::InputSourceMode mode)
{
    // The old rows may be inside a choice of their own: they go once it returns.
    if (rows_) {
        // Hiding takes the old rows out of the layout at once, since deleteLater() keeps them
        // alive until control is back in the event loop.
        rows_->hide();
        rows_->deleteLater();
    }
    rows_ = new QWidget(this);
    auto* column = new QVBoxLayout(rows_);
    column->setContentsMargins(0, 0, 0, 0);
    MeetingPickersModel& m = *model_;
    QWidget* micLabel = videoin::panelMicrophoneRowHasWarningCaption(mode)
                            ? static_cast<QWidget*>(new SelectionCaptionLabel(m.microphoneCaption))
                            : new QLabel(QStringLiteral("Microphone"));
    const SourcePicker source = makeSourcePicker(m, mode);
    auto* speakerLabel = new QLabel(QStringLiteral("Speaker"));
    // Each label is paired with its finished row because the label column needs both. The order
    // here is the order on screen: source, microphone, speaker.
    const std::pair<QWidget*, QWidget*> rows[] = {
        {source.label, makeLabeledPickerRow(source.label, source.control, rows_)},
        {micLabel, makeLabeledPickerRow(micLabel, new MeetingPickerView(m, MeetingPicker::microphone), rows_)},
        {speakerLabel, makeLabeledPickerRow(speakerLabel, new MeetingPickerView(m, MeetingPicker::speaker), rows_)}};
    for (const auto& [label, row] : rows) {
        column->addWidget(row);
        // The column is not owned here and is held in a QPointer, so a rebuild after its deletion
        // simply skips the alignment.
        if (labels_)
            labels_->add(label, row);
    }
    layout()->addWidget(rows_);
}

} // namespace mivo::ui
