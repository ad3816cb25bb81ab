/*
 * Lets the operator switch an output's input mode from a table combo box or a card popup. Both
 * build their entries from the shared list of picker cases and redraw when the stream's mode
 * changes. A pick is reduced to a position in that list and handed to the stream manager model,
 * which makes the change; the widgets never write the mode themselves. A current mode that isn't
 * in the list has position -1, meaning nothing is selected.
 */
#include "ui/outputs/ModePicker.h"

#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include "streams/StreamManagerModel.h"

namespace mivo::ui {

namespace {
// Keeps what follows the first colon: "a:b" gives "b", and a name without a colon gives an empty
// string.
QString symbolOf(MISOStreamInputMode mode) { return streamInputModeImageIcon(mode).section(QLatin1Char(':'), 1); }

void choose(const std::weak_ptr<MISOStream>& stream, StreamManagerModel& model, int position)
{
    const auto& modes = streamInputModePickerCases();
    // The range check also absorbs the -1 that the card's handler passes for an unknown mode.
    if (const auto s = stream.lock(); s && position >= 0 && position < int(modes.size()))
        model.chooseMode(s, modes[std::size_t(position)]);
}
} // namespace

// The position counts within the picker's list and is not the enum's value. The third listed mode
// gives 2, whatever its number.
int modePickerPosition(const MISOStream& stream)
{
    const auto& modes = streamInputModePickerCases();
    const auto it = std::find(modes.begin(), modes.end(), stream.mode.get());
    return it == modes.end() ? -1 : int(it - modes.begin());
}

ModePicker::ModePicker(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, QWidget* parent)
    : TablePicker(QStringLiteral("Mode"), parent), stream_(stream), model_(model)
{
    setObjectName(QStringLiteral("ModePicker"));
    // A null stream is allowed: nothing is observed, and the entries appear with none selected.
    if (stream)
        mode_ = stream->mode.observe(whileAlive(this, [this](const auto&...) { refresh(); }));
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int i) { choose(stream_, model_, i); });
    refresh();
}

void ModePicker::refresh()
{
    const auto s = stream_.lock();
    std::vector<TablePickerEntry> entries;
    // Entries follow the list's order, since `choose` reads the combo box index as a position in
    // that same list.
    for (MISOStreamInputMode m : streamInputModePickerCases()) {
        TablePickerEntry e = tableEntry(streamInputModeLabel(m));
        e.icon = symbolIcon(symbolOf(m), Theme::primaryLabel(), 16);
        entries.push_back(std::move(e));
    }
    setEntries(entries, s ? modePickerPosition(*s) : -1);
}

FillingModePicker::FillingModePicker(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, QWidget* parent)
    : CustomPicker(CustomPickerFillType::fill, PickerControlSize::regular, parent), stream_(stream), model_(model)
{
    setObjectName(QStringLiteral("FillingModePicker"));
    if (stream)
        mode_ = stream->mode.observe(whileAlive(this, [this](const auto&...) { refresh(); }));
    setChoiceHandler([this](int, const QVariant& key) {
        const auto& modes = streamInputModePickerCases();
        // The key holds the mode's enum value, unlike the table's index, so it is translated to a
        // list position first.
        const auto it = std::find(modes.begin(), modes.end(), MISOStreamInputMode(key.toInt()));
        choose(stream_, model_, it == modes.end() ? -1 : int(it - modes.begin()));
        // Brings the popup back to the stream's actual mode, also when the pick had no effect.
        refresh();
    });
    refresh();
}

void FillingModePicker::refresh()
{
    const auto s = stream_.lock();
    std::vector<CustomPickerItem> items;
    for (MISOStreamInputMode m : streamInputModePickerCases())
        items.push_back({streamInputModeLabel(m), true, false, std::nullopt, int(m)});
    // A mode the list does not offer (Gallery Index, set over OSC or stored)
    // is named, with no entry chosen: never "Participant" in its place.
    const int position = s ? modePickerPosition(*s) : -1;
    // The extra text needs a live stream with an unlisted mode. If the stream has gone the
    // position is also -1, but the text stays empty.
    setItems(std::move(items), position, position < 0 && s ? streamInputModeLabel(s->mode.get()) : QString());
}

} // namespace mivo::ui
