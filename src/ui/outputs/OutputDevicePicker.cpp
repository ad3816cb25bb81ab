/*
 * Shows the output devices of one stream in two widgets, a combo box for the table and a filling
 * popup for the card. Both follow the same cycle: `selection_` supplies the rows, `refresh` copies
 * them into the picker, and a choice goes back through `chooseKey`, followed by another `refresh`.
 * A `DevicePickerWatcher` starts the same refresh when the lists, the recordings or the stream's
 * output change.
 */
#include "ui/outputs/OutputDevicePicker.h"

#include "ui/shell/ViewGuard.h"

#include "recording/RecordingManager.h"
#include "streams/StreamManagerModel.h"

#include <QVBoxLayout>

namespace mivo::ui {

// One callback serves the three list sources. The recording IDs are among them because `refresh`
// locks the picker while the stream records. A replaced output has its own callback, since the
// selection must then be matched again before the rows are read.
DevicePickerWatcher::DevicePickerWatcher(MISOStream& stream, StreamManagerModel& model, QObject* context,
                                         std::function<void()> listChanged, std::function<void()> outputChanged)
{
    auto list = whileAlive(context, [listChanged](const auto&...) { listChanged(); });
    subscriptions_.push_back(model.streamOutputList.observe(list));
    subscriptions_.push_back(model.availableStreamOutputsDict.observe(list));
    subscriptions_.push_back(RecordingManager::shared().activeStreamIDs.observe(list));
    subscriptions_.push_back(
        stream.outputStreamChanges.observe(whileAlive(context, [outputChanged](const auto&...) { outputChanged(); })));
}

// ---- the table's picker ----

OutputDevicePicker::OutputDevicePicker(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, bool showLabel,
                                       QWidget* parent)
    : QWidget(parent), selection_(stream, model)
{
    setObjectName(QStringLiteral("OutputDevicePicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    picker_ = new TablePicker(QStringLiteral("Output Device"), this);
    column->addWidget(withCaption(picker_, QStringLiteral("Output Device"), showLabel, this));
    // `activated` is sent for the user's choices only, so filling the list in `refresh` does not
    // come back here.
    connect(picker_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        if (i >= 0 && i < int(shownKeys_.size())) {
            // Taken as a copy: if the choice sets off a refresh through the watcher, `shownKeys_`
            // is cleared while `chooseKey` is still at work.
            const QVariant chosen = shownKeys_[std::size_t(i)];
            selection_.chooseKey(chosen);
        }
        // Runs even for an index out of range, so the box goes back to showing what `selection_`
        // holds rather than the entry just clicked.
        refresh();
    });
    if (stream)
        watcher_ = std::make_unique<DevicePickerWatcher>(
            *stream, model, this, [this] { refresh(); },
            [this] {
                // The order matters: `refresh` reads the selected row from `selection_`, which
                // `match` has to bring up to date first.
                selection_.match();
                refresh();
            });
    refresh();
}

OutputDevicePicker::~OutputDevicePicker() = default;

// Rebuilds everything from `selection_`. `shownKeys_` and the entries are filled in step, so an
// entry's index also finds its key.
void OutputDevicePicker::refresh()
{
    picker_->setVisible(selection_.hasSelection());
    shownKeys_.clear();
    std::vector<TablePickerEntry> entries;
    int position = -1;
    for (auto& row : selection_.rows()) {
        TablePickerEntry t = tableEntry(row.title, row.available);
        t.toolTip = row.reason;
        // The size before the entry is added is its index: if the second row is the selected one,
        // the position is 1. With no selected row it stays -1 and the placeholder text shows
        // instead.
        if (row.selected)
            position = int(entries.size());
        shownKeys_.push_back(std::move(row.key));
        entries.push_back(std::move(t));
    }
    picker_->setPlaceholderText(selection_.unlistedTitle());
    picker_->setEntries(entries, position);
    const auto stream = selection_.stream();
    // While the stream records, the whole box is disabled and the tooltip gives the reason.
    const bool locked = stream && isStreamRecording(*stream);
    picker_->setEnabled(!locked);
    picker_->setToolTip(locked ? kRecordingLockTooltip : QString());
}

// ---- the card's popup ----

FillingOutputDevicePicker::FillingOutputDevicePicker(std::shared_ptr<MISOStream> stream, StreamManagerModel& model,
                                                     bool showLabel, QWidget* parent)
    : QWidget(parent), selection_(stream, model)
{
    setObjectName(QStringLiteral("FillingOutputDevicePicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    picker_ = new CustomPicker(CustomPickerFillType::fill, PickerControlSize::regular, this);
    column->addWidget(withCaption(picker_, QStringLiteral("Output Device"), showLabel, this));
    // Each item carries its own key, so this widget needs no separate key list and ignores the
    // index.
    picker_->setChoiceHandler([this](int, const QVariant& key) {
        // The entry clicked, if the list still holds it.
        selection_.chooseKey(key);
        refresh();
    });
    if (stream)
        watcher_ = std::make_unique<DevicePickerWatcher>(
            *stream, model, this, [this] { refresh(); },
            [this] {
                selection_.match();
                refresh();
            });
    refresh();
}

FillingOutputDevicePicker::~FillingOutputDevicePicker() = default;

void FillingOutputDevicePicker::refresh()
{
    picker_->setVisible(selection_.hasSelection());
    const auto stream = selection_.stream();
    const bool locked = stream && isStreamRecording(*stream);
    std::vector<CustomPickerItem> items;
    int position = -1;
    for (auto& row : selection_.rows()) {
        if (row.selected)
            position = int(items.size());
        // A recording disables each entry here rather than the popup as a whole, and an
        // unavailable device stays disabled in either case. The key is moved out of the row, so
        // the row must not be used for it afterwards.
        items.push_back({row.title, !locked && row.available, false, row.reason, std::move(row.key)});
    }
    picker_->setItems(std::move(items), position, selection_.unlistedTitle());
}

} // namespace mivo::ui
