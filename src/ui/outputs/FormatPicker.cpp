#include "ui/outputs/FormatPicker.h"

#include "ui/controls/InfoPopover.h"
#include "ui/shell/ViewGuard.h"

#include "streams/OutputEngine.h"
#include "recording/RecordingManager.h"
#include "streams/MISOStream.h"

#include "core/NotificationCenter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mivo::ui {

FormatLayout formatLayout(const MISOLibStreamOutput& output, bool recording)
{
    FormatLayout layout;
    const MISOLibStreamResolution current = output.model().resolution.get();
    for (const auto& f : output.availableResolutions()) {
        FormatEntry e;
        e.format = f;
        e.reason = output.unavailabilityReasonForResolution(f);
        e.enabled = !e.reason && !recording;
        if (layout.tableSelected < 0 && f == current)
            layout.tableSelected = int(layout.entries.size());
        layout.entries.push_back(std::move(e));
    }
    layout.cardSelected = std::max(0, layout.tableSelected);
    if (layout.tableSelected < 0 && current.isUsable())
        layout.unlisted = current.displayName.isEmpty()
                              ? QStringLiteral("%1\u00d7%2").arg(current.width).arg(current.height)
                              : current.displayName;
    return layout;
}

QVariant formatKey(const MISOLibStreamResolution& f)
{
    return QStringLiteral("%1|%2|%3|%4").arg(f.displayName, QString::number(f.width), QString::number(f.height),
                                              QString::number(f.targetFramerate));
}

namespace {
// Sets the object's format, then the stream's.
void chooseFormat(const std::shared_ptr<MISOStream>& stream, const std::shared_ptr<MISOLibStreamOutput>& output,
                  const MISOLibStreamResolution& format)
{
    if (!stream || !output)
        return;
    output->model().resolution.set(format);
    stream->resolution.set(format);
}
} // namespace

FormatPickerBinding::FormatPickerBinding(std::shared_ptr<MISOStream> stream, QObject* context,
                                         std::function<void()> changed,
                                         std::function<void(const MISOLibStreamResolution&)> objectFormatChanged)
    : stream_(stream), context_(context), changed_(std::move(changed)), objectFormatChanged_(std::move(objectFormatChanged))
{
    auto redraw = whileAlive(context, [this](const auto&...) { changed_(); });
    if (stream)
        fixed_.push_back(stream->outputStreamChanges.observe(whileAlive(context, [this](const auto&...) {
            bind();
            changed_();
        })));
    fixed_.push_back(RecordingManager::shared().activeStreamIDs.observe(redraw));
    for (Subscription& s : outputengine::observeDestinations(redraw))
        fixed_.push_back(std::move(s));
    bind();
}

std::shared_ptr<MISOLibStreamOutput> FormatPickerBinding::output() const
{
    const auto s = stream_.lock();
    return s ? s->outputStream() : nullptr;
}

void FormatPickerBinding::bind()
{
    objectFormat_.reset();
    if (const auto out = output())
        objectFormat_ = out->model().resolution.observe(
            whileAlive(context_, [this](const MISOLibStreamResolution& now, const auto&) {
                if (objectFormatChanged_)
                    objectFormatChanged_(now);
                changed_();
            }));
}

// ---- the table's picker ----

FormatPicker::FormatPicker(std::shared_ptr<MISOStream> stream, bool showLabel, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FormatPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    picker_ = new TablePicker(QStringLiteral("Format"), this);
    column->addWidget(withCaption(picker_, QStringLiteral("Format"), showLabel, this));
    // Whoever changes the object's format, the stream follows.
    binding_ = std::make_unique<FormatPickerBinding>(stream, this, [this] { refresh(); },
                                                     [this](const MISOLibStreamResolution& f) {
                                                         if (const auto s = binding_->stream())
                                                             s->resolution.set(f);
                                                     });
    connect(picker_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        if (i >= 0 && i < int(layout_.entries.size()))
            if (const auto out = binding_->output()) {
                const MISOLibStreamResolution chosen = layout_.entries[std::size_t(i)].format;
                out->model().resolution.set(chosen);
            }
        refresh();
    });
    refresh();
}

FormatPicker::~FormatPicker() = default;

void FormatPicker::refresh()
{
    const auto s = binding_->stream();
    const auto out = binding_->output();
    // Formats with a reason are disabled here too; the whole picker is locked while recording.
    layout_ = out ? formatLayout(*out, false) : FormatLayout{};
    std::vector<TablePickerEntry> entries;
    for (const auto& e : layout_.entries)
    {
        TablePickerEntry t = tableEntry(e.format.displayName, e.enabled);
        t.toolTip = e.reason;
        entries.push_back(std::move(t));
    }
    // A format the list lacks is named, as on the card, with no entry chosen.
    picker_->setPlaceholderText(layout_.unlisted.value_or(QString()));
    picker_->setEntries(entries, layout_.tableSelected);
    const bool locked = s && isStreamRecording(*s);
    picker_->setEnabled(!locked);
    picker_->setToolTip(locked ? kRecordingLockTooltip : QString());
}

// ---- the card's popup ----

FillingFormatPicker::FillingFormatPicker(std::shared_ptr<MISOStream> stream, bool showLabel, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FillingFormatPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    picker_ = new CustomPicker(CustomPickerFillType::fill, PickerControlSize::regular, this);
    column->addWidget(picker_);
    if (showLabel) {
        auto* caption = new QWidget(this);
        auto* row = new QHBoxLayout(caption);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addStretch(1);
        row->addWidget(pickerCaption(QStringLiteral("Format"), caption));
        hint_ = new InfoPopoverIcon(kHardwareFormatsNotice, 320, 12, caption);
        hint_->setObjectName(QStringLiteral("formatHint"));
        row->addWidget(hint_);
        row->addStretch(1);
        column->addWidget(caption);
    }
    binding_ = std::make_unique<FormatPickerBinding>(stream, this, [this] { refresh(); }, nullptr);
    picker_->setChoiceHandler([this](int, const QVariant& key) {
        std::optional<MISOLibStreamResolution> chosen;
        for (const auto& e : layout_.entries)
            if (formatKey(e.format) == key && e.enabled)
                chosen = e.format;
        // A copy: the choice redraws the picker, which replaces its layout.
        if (chosen)
            chooseFormat(binding_->stream(), binding_->output(), *chosen);
        refresh();
    });
    refresh();
}

FillingFormatPicker::~FillingFormatPicker() = default;

void FillingFormatPicker::refresh()
{
    const auto s = binding_->stream();
    const auto out = binding_->output();
    layout_ = out ? formatLayout(*out, s && isStreamRecording(*s)) : FormatLayout{};
    std::vector<CustomPickerItem> items;
    for (const auto& e : layout_.entries)
        items.push_back({e.format.displayName, e.enabled, false, e.reason, formatKey(e.format)});
    if (layout_.unlisted)
        picker_->setItems(std::move(items), -1, *layout_.unlisted);
    else
        picker_->setItems(std::move(items), layout_.cardSelected);
    if (hint_)
        hint_->setVisible(out && out->availableResolutionsConstrainedByHardware());
}

} // namespace mivo::ui
