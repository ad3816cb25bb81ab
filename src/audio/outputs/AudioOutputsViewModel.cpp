/*
 * Keeps the list of streams that carry embedded audio in step with the stream manager. A change of
 * the stream list rebuilds at once and renews the watches on the single streams. A change inside a
 * stream goes through a timer instead, which each further change starts again.
 */
#include "audio/outputs/AudioOutputsViewModel.h"

#include "streams/StreamManagerModel.h"

#include "core/media/MediaTypes.h"

namespace mivo {

AudioOutputsViewModel::AudioOutputsViewModel(StreamManagerModel* streams) : streams_(streams)
{
    if (streams_)
        listWatch_ = streams_->streams.observe([this](auto&, auto&) {
            rebuild();
            subscribeToStreamChanges();
        });
    subscribeToStreamChanges();
    rebuild();
}

bool AudioOutputsViewModel::supportsEmbeddedAudio(const MISOStream& stream)
{
    const auto& out = stream.outputStream();
    return out && out->destination().has(media::AcceptsAudio) && stream.audioMode.get() != MISOAudioMode::Off;
}

void AudioOutputsViewModel::rebuild()
{
    std::vector<MISOStreamPtr> list;
    if (streams_)
        for (const auto& s : streams_->streams.get())
            if (s && supportsEmbeddedAudio(*s))
                list.push_back(s);
    // The list is built aside and assigned once, so observers do not see it half filled.
    streamsSupportingEmbeddedAudio = std::move(list);
}

void AudioOutputsViewModel::subscribeToStreamChanges()
{
    streamWatches_.clear();
    // A pending rebuild can be dropped because both callers rebuild themselves: the list observer
    // just before this call, the constructor right after it.
    debounce_.stop();
    if (!streams_)
        return;
    for (const auto& s : streams_->streams.get()) {
        if (!s)
            continue;
        streamWatches_.push_back(s->audioMode.observe([this](auto, auto) { streamChanged(); }));
        streamWatches_.push_back(s->acceptsAudio.observe([this](auto, auto) { streamChanged(); }));
        streamWatches_.push_back(s->outputStreamChanges.observe([this](auto, auto) { streamChanged(); }));
    }
}

void AudioOutputsViewModel::streamChanged()
{
    // Once, 50 ms after the last change of a burst.
    debounce_.start(kDebounce, false, [this] { rebuild(); });
}

} // namespace mivo
