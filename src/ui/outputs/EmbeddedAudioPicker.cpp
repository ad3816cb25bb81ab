/*
 * Offers the three embedded-audio modes of an output in two widgets, a table combo box and a card
 * popup. Both hold the stream weakly, redraw when its audio acceptance, audio mode or input mode
 * changes, and send a pick through the same `choose` helper. The modes are addressed by position
 * in one shared array, so the entries, the selection and the pick all depend on its order. After a
 * pick each widget refreshes itself, whether or not the pick was applied.
 */
#include "ui/outputs/EmbeddedAudioPicker.h"

#include "ui/shell/ViewGuard.h"

#include "streams/MISOStream.h"
#include "streams/presentation/StreamPresentation.h"

#include <QVBoxLayout>

namespace mivo::ui {

namespace {

// The order must match the enum's numeric values: both `refresh` methods pass `int(audioMode)` as
// the selected position, while `choose` turns a position back into a mode through this array.
constexpr MISOAudioMode kModes[] = {MISOAudioMode::Off, MISOAudioMode::ISO, MISOAudioMode::Mix};

QString title(MISOAudioMode mode) { return MISOStream::getISOAudioModeStrings().value(int(mode)); }

void choose(const std::weak_ptr<MISOStream>& stream, int position)
{
    // A pick for a stream that has gone, or a position outside 0 to 2, is ignored.
    if (const auto s = stream.lock(); s && position >= 0 && position < 3)
        applyEmbeddedAudioModeChoice(*s, kModes[position]);
}

std::vector<Subscription> watch(MISOStream& s, QObject* context, std::function<void()> fn)
{
    // The redraw is tied to `context`, so a change arriving after the widget has died doesn't call
    // into it. The three properties watched are exactly those the entries, the selection and the
    // enabled state are computed from.
    auto redraw = whileAlive(context, [fn](const auto&...) { fn(); });
    std::vector<Subscription> subs;
    subs.push_back(s.acceptsAudio.observe(redraw));
    subs.push_back(s.audioMode.observe(redraw));
    subs.push_back(s.mode.observe(redraw));
    return subs;
}

} // namespace

bool isIllegalEmbeddedAudioChoice(const MISOStream& stream, MISOAudioMode mode)
{
    const auto input = stream.mode.get();
    // Off and Mix pass for every input mode; only ISO depends on it.
    return mode == MISOAudioMode::ISO &&
           (input == MISOStreamInputMode::ActiveSpeaker || input == MISOStreamInputMode::UniqueSpeaker);
}

bool embeddedAudioEntryEnabled(const MISOStream& stream, MISOAudioMode mode)
{
    return stream.acceptsAudio.get() && !isIllegalEmbeddedAudioChoice(stream, mode);
}

EmbeddedAudioPicker::EmbeddedAudioPicker(std::shared_ptr<MISOStream> stream, bool showLabel, QWidget* parent)
    : QWidget(parent), stream_(stream)
{
    setObjectName(QStringLiteral("EmbeddedAudioPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    picker_ = new TablePicker(QStringLiteral("Embedded Audio"), this);
    column->addWidget(withCaption(picker_, QStringLiteral("Embedded Audio"), showLabel, this));
    connect(picker_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        choose(stream_, i);
        // The combo box already shows the picked entry by now. Redrawing puts it back to the
        // stream's real mode if the pick was not taken.
        refresh();
    });
    if (stream)
        subscriptions_ = watch(*stream, this, [this] { refresh(); });
    refresh();
}

void EmbeddedAudioPicker::refresh()
{
    const auto s = stream_.lock();
    std::vector<TablePickerEntry> entries;
    // Only the input mode disables single entries here; a destination without audio disables the
    // whole picker below.
    for (MISOAudioMode m : kModes)
        entries.push_back(tableEntry(title(m), s && !isIllegalEmbeddedAudioChoice(*s, m)));
    // With the stream gone, -1 leaves no entry selected.
    picker_->setEntries(entries, s ? int(s->audioMode.get()) : -1);
    picker_->setEnabled(s && s->acceptsAudio.get());
}

FillingEmbeddedAudioPicker::FillingEmbeddedAudioPicker(std::shared_ptr<MISOStream> stream, bool showLabel,
                                                       QWidget* parent)
    : QWidget(parent), stream_(stream)
{
    setObjectName(QStringLiteral("FillingEmbeddedAudioPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    picker_ = new CustomPicker(CustomPickerFillType::fill, PickerControlSize::regular, this);
    column->addWidget(withCaption(picker_, QStringLiteral("Embedded Audio"), showLabel, this));
    // The key is the array position that `refresh` stored with the item.
    picker_->setChoiceHandler([this](int, const QVariant& key) {
        const auto s = stream_.lock();
        const int position = key.toInt();
        // Legal still? The destination or the mode may have changed while the menu was open.
        if (s && position >= 0 && position < 3 && embeddedAudioEntryEnabled(*s, kModes[position]))
            choose(stream_, position);
        refresh();
    });
    if (stream)
        subscriptions_ = watch(*stream, this, [this] { refresh(); });
    refresh();
}

void FillingEmbeddedAudioPicker::refresh()
{
    const auto s = stream_.lock();
    std::vector<CustomPickerItem> items;
    // Acceptance of audio is part of each entry's test, because this picker itself is never
    // disabled. With the stream gone all three entries are disabled.
    for (int i = 0; i < 3; ++i)
        items.push_back({title(kModes[i]), s && embeddedAudioEntryEnabled(*s, kModes[i]), false, std::nullopt, i});
    picker_->setItems(std::move(items), s ? int(s->audioMode.get()) : 0);
}

} // namespace mivo::ui
