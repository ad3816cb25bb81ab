#pragma once
// What the Audio tab's outputs pane lists above the device tables: the ISO
// video outputs that carry embedded audio (their output object accepts audio
// and their embedded audio mode is not Off), in the stream list's order.
// The list is worked out again 50 ms after the last change of the stream
// list or of any listed stream's mode, object or audio flag, so a burst of
// changes costs one rebuild. Main thread only; the timer runs on the
// program's clock.

#include "streams/MISOStream.h"

#include "core/Clock.h"
#include "core/Observable.h"

#include <memory>
#include <vector>

namespace mivo {

class StreamManagerModel;

class AudioOutputsViewModel {
public:
    static constexpr Duration kDebounce = std::chrono::milliseconds(50);

    // Watches `streams` (null: no outputs) from now on.
    explicit AudioOutputsViewModel(StreamManagerModel* streams);

    Observable<std::vector<MISOStreamPtr>> streamsSupportingEmbeddedAudio{std::vector<MISOStreamPtr>{}};

    // Whether a stream belongs to the list.
    static bool supportsEmbeddedAudio(const MISOStream& stream);
    // Whether the streams' own changes are being watched (there are streams).
    bool isSubscribed() const { return !streamWatches_.empty(); }
    bool rebuildPending() const { return debounce_.isActive(); }
    // Works the list out now.
    void rebuild();

private:
    void subscribeToStreamChanges();
    void streamChanged();

    StreamManagerModel* streams_;
    Subscription listWatch_;
    std::vector<Subscription> streamWatches_;
    Timer debounce_;
};

} // namespace mivo
