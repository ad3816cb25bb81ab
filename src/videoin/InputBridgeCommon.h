#pragma once
// What the three input bridges (NDI, Blackmagic, AJA) share: their state and
// its change notification, the preview consumers, the picture as a video
// source of the media core with its preview tap, and the audio callback.
//
//   BridgeState state("MISONDIInputBridgeStateDidChangeNotification", this);
//   state.update(MISOInputBridgeState::Active);   // any thread; posted on the main thread
//   BridgePicture picture(core, {"ndi-input", ...});
//   picture.deliver(view);                        // the library's video thread
//   picture.setPreviewWanted(consumers > 0);      // main thread: routes the preview feed or not
//   if (picture.previewSerial() != shown) ...     // main thread, a view's tick: a new picture?
//   QImage image = picture.previewImage();        // main thread, in the view's paint
//
// Threads. The audio callback is replaced on the main thread while a
// delivery thread may be inside it: it is an immutable object swapped
// atomically; the running call keeps the one it took, and the replaced one
// is freed on the main thread. The stored state is one atomic word. The
// preview picture is read and dropped on the main thread only: a library
// thread that wants it dropped hands that to the main thread.

#include "core/media/MediaCore.h"
#include "core/rt/AtomicSharedPtr.h"
#include "core/rt/MediaClock.h"
#include "core/rt/ReleasePool.h"
#include "misolib/CardInputs.h"
#include "misolib/Frame.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace mivo {

class MISOLibPreviewFeed;
class MISOLibStreamVideoView;

// A console line of a bridge (standard output, any thread).
void bridgeConsole(const QString& line);
inline QString bridgeYesNo(bool b)
{
    return b ? QStringLiteral("YES") : QStringLiteral("NO");
}
// The clock of bridges made on first use: the system's.
rt::MediaClock& systemBridgeClock();

// The bridge state, shared by the three bridges.
enum class MISOInputBridgeState : std::uint64_t { Inactive = 0, Active = 1, VideoOnly = 2, AudioOnly = 3, VideoAndAudio = 4 };

// Media type argument of the connect operations.
inline constexpr unsigned kMISOMediaTypeVideo = 0;
inline constexpr unsigned kMISOMediaTypeAudio = 1;

// The stored state and its notification, posted on the main thread once
// for every change of the stored value, with the bridge as object.
class BridgeState {
public:
    BridgeState(QString notification, const void* bridge) : notification_(std::move(notification)), bridge_(bridge) {}
    ~BridgeState() { alive_.reset(); }
    MISOInputBridgeState get() const { return value_.load(std::memory_order_acquire); }
    // Any thread. An unchanged value is ignored.
    void update(MISOInputBridgeState next);

private:
    QString notification_;
    const void* bridge_;
    std::atomic<MISOInputBridgeState> value_{MISOInputBridgeState::Inactive};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The preview consumers: a count never below 0, under its own lock held
// for the read-modify-write alone.
class PreviewConsumers {
public:
    std::int64_t add();
    std::int64_t remove();
    std::int64_t count() const;

private:
    mutable std::mutex lock_;
    std::int64_t count_ = 0;
};

// The installed audio callback: replaced on the main thread, called on delivery threads.
template <class... Args>
class AudioCallbackSlot {
public:
    using Callback = std::function<void(Args...)>;
    // Main thread. An empty callback removes it.
    void set(Callback cb)
    {
        auto next = cb ? std::make_shared<const Callback>(std::move(cb)) : nullptr;
        ReleasePool::shared().retire(slot_.exchange(std::move(next)));
    }
    bool installed() const { return slot_.load() != nullptr; }
    // Delivery thread: false (the packet dropped) without a callback. No allocation.
    bool call(Args... args) const
    {
        const auto cb = slot_.load();
        if (!cb)
            return false;
        (*cb)(args...);
        return true;
    }

private:
    AtomicSharedPtr<const Callback> slot_;
};

// A bridge's picture: a video source of the media core, and the preview
// feed routed from it only while someone wants the preview. The feed
// scales and converts on the delivering thread, at most one picture every
// 33 ms, into RGB buffers the main thread made (misolib/PreviewSource.h);
// while the preview is not wanted no route names it and nothing converts.
class BridgePicture {
public:
    // `clock` (which must outlive it) stamps the pictures.
    BridgePicture(std::shared_ptr<media::MediaCore> core, media::EndpointDescriptor descriptor, rt::MediaClock& clock);
    ~BridgePicture();
    BridgePicture(const BridgePicture&) = delete;
    BridgePicture& operator=(const BridgePicture&) = delete;

    // The library's video thread: the picture as delivered, to every routed sink.
    void deliver(const I420View& picture, bool fullRange = false) noexcept;
    media::EndpointId endpoint() const { return port_->id(); }
    // Main thread.
    void setPreviewWanted(bool wanted);
    bool previewRouted() const { return bool(view_); }
    // The newest preview picture (null before the first, or once dropped).
    // It points into the feed's buffers: take it where it is drawn, and
    // take it again for the next paint.
    QImage previewImage();
    // Moves with each new preview picture; 0 while there is none.
    std::uint64_t previewSerial() const;
    // Pictures converted for the preview over the bridge's life.
    std::uint64_t previewConversions() const;
    void dropPreview();
    // Any thread: the preview is dropped on the main thread.
    void dropPreviewLater();

private:
    std::shared_ptr<media::MediaCore> core_;
    rt::MediaClock& clock_;
    std::shared_ptr<media::VideoSourcePort> port_;
    std::shared_ptr<MISOLibPreviewFeed> feed_;
    std::shared_ptr<MISOLibStreamVideoView> view_;
    std::string previewName_;
    std::uint64_t openedAt_ = 0;  // conversions when the feed was routed
    std::uint64_t droppedAt_ = 0; // conversions when the picture was dropped
    bool dropped_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The preview demand of a card bridge: its consumers and its switch decide
// whether the video capture wants a preview, and the tap is routed from
// the bridge's picture while it does. `video` is the capture holding the
// video role (null for none). Main thread.
class CardPreviewDemand {
public:
    explicit CardPreviewDemand(BridgePicture& picture) : picture_(picture) {}
    // Whether a capture taking the video role wants a preview.
    bool wantedOnConnect(bool active) const { return consumers_.count() > 0 || active; }
    std::int64_t consumers() const { return consumers_.count(); }
    void setActive(MISOLibCardInput* video, bool active);
    // A consumer starts a connected capture that is not running.
    void add(MISOLibCardInput* video);
    void remove(MISOLibCardInput* video);
    // Converted only while a view shows it (the capture may want it for more).
    void route(MISOLibCardInput* video)
    {
        picture_.setPreviewWanted(consumers_.count() > 0 && video && video->wantsPreview());
    }

private:
    BridgePicture& picture_;
    PreviewConsumers consumers_;
};

} // namespace mivo
