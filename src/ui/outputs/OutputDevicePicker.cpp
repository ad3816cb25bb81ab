#include "ui/outputs/OutputDevicePicker.h"

#include "ui/shell/ViewGuard.h"

#include "recording/RecordingManager.h"
#include "streams/OutputEngine.h"
#include "streams/StreamManagerModel.h"

#include <QVBoxLayout>

namespace mivo::ui {

namespace {

QVariant entryKey(const MISOLibStreamOutputPtr& e) { return QVariant::fromValue(quintptr(e.get())); }

} // namespace

OutputDeviceSelection::OutputDeviceSelection(std::shared_ptr<MISOStream> stream, StreamManagerModel& model)
    : stream_(stream), model_(model)
{
    match();
}

const std::vector<MISOLibStreamOutputPtr>& OutputDeviceSelection::entries() const
{
    return model_.streamOutputList.get();
}

QString OutputDeviceSelection::displayName(const MISOLibStreamOutputPtr& entry,
                                           const std::vector<MISOLibStreamOutputPtr>& list)
{
    const QString name = entry->deviceName();
    if (entry->persistentID() == 0)
        return name;
    const auto sharing = std::count_if(list.begin(), list.end(), [&](const MISOLibStreamOutputPtr& e) {
        return e->persistentID() != 0 && e->deviceName() == name;
    });
    return sharing >= 2 ? name + QStringLiteral(" #") + QString::number(entry->outputIndex()) : name;
}

MISOLibStreamOutputPtr OutputDeviceSelection::matchFor(const MISOLibStreamOutputPtr& current,
                                                       const std::vector<MISOLibStreamOutputPtr>& list)
{
    // Nothing stands for an object on no entry: the pickers show it as it is
    // (or "None"), never as another destination, and choosing any entry,
    // the first one too, makes an object for it.
    if (!current)
        return nullptr;
    // An unconnected object (a new output's) sends nowhere: no entry is its.
    if (!outputHasDestination(*current))
        return list.empty() ? nullptr : current;
    if (current->amAbstractNamedType()) {
        if (list.empty())
            return nullptr;
        for (const auto& e : list)
            if (outputsShareKind(*e, *current))
                return e;
        for (const auto& e : list)
            if (outputengine::isVariantOnEntry(*e, *current))
                return e;
        return current;
    }
    if (std::find(list.begin(), list.end(), current) != list.end())
        return current;
    if (current->persistentID() != 0) {
        for (const auto& e : list)
            if (e->persistentID() == current->persistentID())
                return e;
        return current;
    }
    for (const auto& e : list)
        if (outputsShareKind(*e, *current) && e->deviceName() == current->deviceName())
            return e;
    return current;
}

void OutputDeviceSelection::match()
{
    const auto s = stream_.lock();
    selected_ = s ? matchFor(s->outputStream(), entries()) : nullptr;
}

void OutputDeviceSelection::choose(MISOLibStreamOutputPtr entry)
{
    const auto s = stream_.lock();
    if (!s || !entry || entry == selected_)
        return;
    const MISOLibStreamResolution resolution = s->outputStream()->model().resolution.get();
    MISOLibStreamOutputPtr made = outputengine::makeOutputWith(entry, resolution, s->name.get());
    if (made) {
        ++made_;
        s->setOutputStream(made);
    }
    // The selection follows the stream's object; nothing more is made.
    match();
}

QString OutputDeviceSelection::unlistedTitle() const
{
    if (!selected_)
        return QString();
    const auto& list = entries();
    if (std::find(list.begin(), list.end(), selected_) != list.end())
        return QString();
    const QString t = title(selected_);
    return t.isEmpty() ? QStringLiteral("None") : t;
}

QString OutputDeviceSelection::title(const MISOLibStreamOutputPtr& entry) const
{
    QString t = displayName(entry, entries());
    if (entry->amOrphaned())
        t += QStringLiteral(" (Offline)");
    return t;
}

bool OutputDeviceSelection::isAvailable(const MISOLibStreamOutputPtr& entry) const
{
    if (entry == selected_)
        return true;
    const auto& dict = model_.availableStreamOutputsDict.get();
    const auto it = dict.find(entry);
    return it == dict.end() || it->second;
}

std::optional<QString> OutputDeviceSelection::reason(const MISOLibStreamOutputPtr& entry) const
{
    if (entry == selected_ || entry->pickerTooltip().isEmpty())
        return std::nullopt;
    return entry->pickerTooltip();
}

bool OutputDeviceSelection::isLocked() const
{
    const auto s = stream_.lock();
    return s && isStreamRecording(*s);
}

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
    connect(picker_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        if (i >= 0 && i < int(shownEntries_.size())) {
            const MISOLibStreamOutputPtr chosen = shownEntries_[std::size_t(i)];
            selection_.choose(chosen);
        }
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

OutputDevicePicker::~OutputDevicePicker() = default;

void OutputDevicePicker::refresh()
{
    const auto& selected = selection_.selected();
    picker_->setVisible(selected != nullptr);
    shownEntries_ = selection_.entries();
    std::vector<TablePickerEntry> entries;
    int position = -1;
    for (std::size_t i = 0; i < shownEntries_.size(); ++i) {
        const auto& e = shownEntries_[i];
        TablePickerEntry t = tableEntry(selection_.title(e), selection_.isAvailable(e));
        t.toolTip = selection_.reason(e);
        if (e == selected)
            position = int(i);
        entries.push_back(std::move(t));
    }
    picker_->setPlaceholderText(selection_.unlistedTitle());
    picker_->setEntries(entries, position);
    const bool locked = selection_.isLocked();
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
    picker_->setChoiceHandler([this](int, const QVariant& key) {
        // The entry clicked, if the list still holds it (a copy: the list may be replaced meanwhile).
        MISOLibStreamOutputPtr chosen;
        for (const auto& e : selection_.entries())
            if (entryKey(e) == key)
                chosen = e;
        if (chosen)
            selection_.choose(chosen);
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
    const auto& selected = selection_.selected();
    picker_->setVisible(selected != nullptr);
    const bool locked = selection_.isLocked();
    std::vector<CustomPickerItem> items;
    int position = -1;
    const auto& entries = selection_.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        items.push_back(
            {selection_.title(e), !locked && selection_.isAvailable(e), false, selection_.reason(e), entryKey(e)});
        if (e == selected)
            position = int(i);
    }
    picker_->setItems(std::move(items), position, selection_.unlistedTitle());
}

} // namespace mivo::ui
