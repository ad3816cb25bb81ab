/*
 * Shows and changes an output's video format in a table combo box and a card popup. Each widget
 * owns an `OutputFormatChoice`, asks it for a layout on every refresh, and keeps that layout so
 * that a later pick can be matched to a format key. Picks go back through the choice object, and
 * its changes, like those of the set of recording streams, lead to another refresh. The widgets
 * differ in how they lock: the table disables the whole control, while the card passes the lock
 * into the layout. The choice object must exist before the first refresh, which dereferences it.
 */
#include "ui/outputs/FormatPicker.h"

#include "ui/controls/InfoPopover.h"
#include "ui/shell/ViewGuard.h"

#include "recording/RecordingManager.h"
#include "streams/MISOStream.h"


#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mivo::ui {

// Builds the choice and adds the recording watch to the caller's `watches`, which must be kept for
// as long as the picker should react to recordings starting and stopping. Both sources share one
// guarded callback, so neither reaches a dead `context`.
std::unique_ptr<OutputFormatChoice> formatChoiceFor(std::shared_ptr<MISOStream> stream, QObject* context,
                                                    std::function<void()> changed, bool streamFollowsObject,
                                                    std::vector<Subscription>& watches)
{
    auto redraw = whileAlive(context, [changed](const auto&...) { changed(); });
    watches.push_back(RecordingManager::shared().activeStreamIDs.observe(redraw));
    return std::make_unique<OutputFormatChoice>(std::move(stream), [redraw] { redraw(); }, streamFollowsObject);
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
    choice_ = formatChoiceFor(stream, this, [this] { refresh(); }, true, watches_);
    // The index from the combo box is valid for `layout_.entries` because `refresh` fills both in
    // the same order. It must stay one entry per format, with no separators or skipped items.
    connect(picker_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        if (i >= 0 && i < int(layout_.entries.size())) {
            const QString chosen = layout_.entries[std::size_t(i)].key; // a copy: choosing redraws
            choice_->choose(chosen);
        }
        // Shows the format really in force if the pick was refused or changed nothing.
        refresh();
    });
    refresh();
}

FormatPicker::~FormatPicker() = default;

void FormatPicker::refresh()
{
    const auto s = choice_->stream();
    // Formats with a reason are disabled here too; the whole picker is locked while recording.
    layout_ = choice_->layout(false);
    std::vector<TablePickerEntry> entries;
    for (const auto& e : layout_.entries)
    {
        TablePickerEntry t = tableEntry(e.name, e.enabled);
        // The reason a format is unavailable becomes its tooltip.
        t.toolTip = e.reason;
        entries.push_back(std::move(t));
    }
    // A format the list lacks is named, as on the card, with no entry chosen.
    picker_->setPlaceholderText(layout_.unlisted.value_or(QString()));
    picker_->setEntries(entries, layout_.tableSelected);
    // A stream that has gone never counts as locked.
    const bool locked = s && isStreamRecording(*s);
    picker_->setEnabled(!locked);
    // The empty text clears the lock's tooltip once recording stops.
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
    // Without a label there is no hint either: `hint_` stays null and `refresh` tests for that.
    if (showLabel) {
        auto* caption = new QWidget(this);
        auto* row = new QHBoxLayout(caption);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        // This stretch and the one after the hint keep the caption and its symbol centred
        // together.
        row->addStretch(1);
        row->addWidget(pickerCaption(QStringLiteral("Format"), caption));
        hint_ = new InfoPopoverIcon(kHardwareFormatsNotice, 320, 12, caption);
        hint_->setObjectName(QStringLiteral("formatHint"));
        row->addWidget(hint_);
        row->addStretch(1);
        column->addWidget(caption);
    }
    choice_ = formatChoiceFor(stream, this, [this] { refresh(); }, false, watches_);
    picker_->setChoiceHandler([this](int, const QVariant& key) {
        // The key is looked up in the present layout, not the one the menu opened with. A format
        // that was removed or disabled in the meantime finds no match, and the pick is dropped.
        std::optional<QString> chosen;
        for (const auto& e : layout_.entries)
            if (e.key == key.toString() && e.enabled)
                chosen = e.key;
        // A copy: the choice redraws the picker, which replaces its layout.
        if (chosen)
            choice_->choose(*chosen);
        refresh();
    });
    refresh();
}

FillingFormatPicker::~FillingFormatPicker() = default;

void FillingFormatPicker::refresh()
{
    const auto s = choice_->stream();
    // The recording state goes into the layout here, so the lock shows in the entries' own enabled
    // flags and reasons, and the choice handler respects it through `enabled`.
    layout_ = choice_->layout(s && isStreamRecording(*s));
    std::vector<CustomPickerItem> items;
    // The format's key travels with the item and comes back to the choice handler, so a pick
    // doesn't depend on list positions.
    for (const auto& e : layout_.entries)
        items.push_back({e.name, e.enabled, false, e.reason, e.key});
    // A format the list lacks is named, with no entry chosen; never the first entry in its place.
    picker_->setItems(std::move(items), layout_.tableSelected, layout_.unlisted.value_or(QString()));
    if (hint_)
        hint_->setVisible(layout_.restrictedByHardware);
}

} // namespace mivo::ui
