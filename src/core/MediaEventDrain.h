#pragma once
// Brings one producer's media events (MediaEvents.h) to the main thread.
// The producer posts into `queue()`; each post wakes the main thread, which
// hands the events to the handler in order in a later turn of its event
// loop (at most one queue's worth per turn, so a flood cannot hold it).
// Events lost to a full queue are logged, at most one line a second.
//
// Create and destroy on the main thread. The producer must have stopped
// posting (its endpoint removed from the core, its thread joined) before
// the drain goes; what is left in the queue is handed over by the
// destructor.

#include "core/Clock.h"
#include "core/MainThreadWake.h"
#include "core/media/MediaEvents.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace mivo {

class MediaEventDrain final : private media::MediaEventWake {
public:
    static constexpr Duration kDroppedLineGap = std::chrono::seconds(1);
    using Handler = std::function<void(const media::MediaEvent&)>;

    MediaEventDrain(Handler handler, QString name);
    ~MediaEventDrain() override;
    MediaEventDrain(const MediaEventDrain&) = delete;
    MediaEventDrain& operator=(const MediaEventDrain&) = delete;

    const std::shared_ptr<media::MediaEventQueue>& queue() const { return queue_; }
    // Hands over what waits now (main thread); returns how many.
    std::size_t drainNow();
    std::uint64_t delivered() const { return delivered_; }

private:
    void poke() noexcept override { wake_.poke(); }
    void reportDrops(bool final);

    Handler handler_;
    QString name_;
    MainThreadWake wake_;
    std::shared_ptr<media::MediaEventQueue> queue_;
    std::uint64_t delivered_ = 0;
    std::uint64_t droppedReported_ = 0;
    std::optional<TimePoint> lastDroppedLine_;
    Timer dropsLater_;
};

} // namespace mivo
