/*
 * Plays the client's side of an external camera. setExternalVideoSource registers a delegate and
 * schedules handOver, which gives the delegate this object as its sender and then, through open,
 * asks for frames. sendRawData accepts pictures while asking_ is set and passes them to
 * SimMedia::showLocalCamera. Callbacks leave through slot_, directly or as jobs of worker_. A
 * pending hand-over, or a teardown waiting after raw data ends, compares epoch_ and does nothing
 * when the registration has changed since.
 */
#include "mivosdk/sim/media/SimCameraSource.h"

#include "mivosdk/sim/SimCore.h"
#include "mivosdk/sim/SimMeeting.h"
#include "mivosdk/sim/media/SimMedia.h"

#include <algorithm>
#include <utility>

namespace mivosdk::sim {

SimCameraSource::SimCameraSource(SimMeeting& meeting, SimMedia& media) : m_(meeting), media_(media) {}

SimCameraSource::~SimCameraSource() { shutdown(); }

void SimCameraSource::shutdown()
{
    // The worker goes first: once it has stopped, no posted callback can run against the state
    // cleared below.
    worker_.stop();
    slot_.set(nullptr);
    source_ = nullptr;
    registered_ = handedOver_ = withheld_ = false;
    ++epoch_;
    asking_ = false;
    inUse_ = false;
}

std::vector<MivoSDKVideoCapabilityItem> SimCameraSource::capabilities()
{
    return {{1920, 1080, 30}, {1280, 720, 30}, {640, 360, 30}, {320, 180, 15}};
}

void SimCameraSource::deliverNow(const std::function<void(MivoSDKVirtualVideoSourceDelegate&)>& fn)
{
    slot_.deliver([&](MivoSDKVirtualVideoSourceDelegate& d) {
        {
            // The lock ends before fn runs, because a delegate may call sendRawData from inside
            // its callback, and that takes mutex_ too.
            std::lock_guard lock(mutex_);
            threads_.push_back(std::this_thread::get_id());
        }
        fn(d);
    });
}

void SimCameraSource::deliver(std::function<void(MivoSDKVirtualVideoSourceDelegate&)> fn)
{
    if (onSimThread_)
        worker_.post([this, fn = std::move(fn)]() { deliverNow(fn); }); // never waits for the main thread
    else
        deliverNow(fn);
}

MivoSDKError SimCameraSource::setExternalVideoSource(MivoSDKVirtualVideoSourceDelegate* source, int videoDataFormat)
{
    auto answer = [&](const char* what, MivoSDKError code) {
        calls_ << (source ? QStringLiteral("%1 %2 format %3").arg(what, QString::number(int(code)),
                                                                  QString::number(videoDataFormat))
                          : QStringLiteral("%1 %2").arg(what, QString::number(int(code))));
        return code;
    };
    if (!m_.core().initialized)
        return answer(source ? "register" : "deregister", MivoSDKError_Uninitialize);
    if (!source) {
        // The sender is taken back inside the call; when it returns no
        // callback to the source runs or will start.
        registered_ = false;
        ++epoch_;
        inUse_ = false;
        // Asking ends before the callbacks, so a frame sent from here on is answered WrongUsage;
        // the old value decides whether onStopSend is owed.
        const bool wasAsking = asking_.exchange(false);
        if (std::exchange(handedOver_, false)) {
            if (wasAsking)
                deliverNow([](MivoSDKVirtualVideoSourceDelegate& d) { d.onStopSend(); });
            deliverNow([](MivoSDKVirtualVideoSourceDelegate& d) { d.onUninitialize(); });
        }
        slot_.set(nullptr);
        source_ = nullptr;
        muteLocalVideo();
        return answer("deregister", MivoSDKError_Success);
    }
    if (videoDataFormat != 0 && videoDataFormat != 1)
        return answer("register", MivoSDKError_InvalidParameter);
    // A call with a bad format has returned by now, so it uses up no scripted refusal.
    if (const auto refused = faults_.takeRefusal())
        return answer("register", *refused);
    if (registered_ && source == source_)
        return answer("register", MivoSDKError_WrongUsage);
    auto take = [&] {
        registered_ = true;
        source_ = source;
        format_ = videoDataFormat;
        slot_.set(source);
        inUse_ = true;
    };
    if (faults_.takeWrongUsage()) {
        // The client believes it holds this source already, and hands over nothing.
        take();
        return answer("register", MivoSDKError_WrongUsage);
    }
    take();
    ++epoch_;
    withheld_ = faults_.takeWithhold();
    // The task keeps the epoch just raised: if that is 4 and the source is deregistered before the
    // task runs, epoch_ is 5 and nothing is handed over.
    m_.scheduleScript(callbackDelay_, [this, epoch = epoch_]() {
        if (epoch == epoch_)
            handOver();
    });
    return answer("register", MivoSDKError_Success);
}

void SimCameraSource::handOver()
{
    handedOver_ = true;
    // Copied here, so a job on the worker thread does not read suggest_ while the main thread
    // changes it.
    const MivoSDKVideoCapabilityItem suggest = suggest_;
    deliver([this, suggest](MivoSDKVirtualVideoSourceDelegate& d) { d.onInitialize(this, capabilities(), &suggest); });
    if (!withheld_)
        open();
}

void SimCameraSource::open()
{
    if (!handedOver_ || asking_)
        return;
    // Set before the callback, so a delegate that sends its first frame from inside onStartSend is
    // accepted.
    asking_ = true;
    deliver([](MivoSDKVirtualVideoSourceDelegate& d) { d.onStartSend(); });
}

void SimCameraSource::muteLocalVideo()
{
    // The client switches the local user's camera off when its source goes
    // away in a meeting, as a side effect the program repairs.
    if (m_.status() == MivoSDKMeetingStatus_InMeeting)
        m_.setVideoOn(m_.myUserID(), false);
}

void SimCameraSource::tearDown()
{
    const bool wasAsking = asking_.exchange(false);
    if (!handedOver_)
        return;
    // The flag drops now and the callbacks follow after callbackDelay_. registered_ is not
    // touched: uninitialize has cleared it beforehand, while the teardown after raw data ends
    // leaves it set.
    handedOver_ = false;
    muteLocalVideo();
    m_.scheduleScript(callbackDelay_, [this, wasAsking]() {
        if (wasAsking)
            deliver([](MivoSDKVirtualVideoSourceDelegate& d) { d.onStopSend(); });
        deliver([](MivoSDKVirtualVideoSourceDelegate& d) { d.onUninitialize(); });
    });
}

void SimCameraSource::rawDataRightChanged(bool held)
{
    if (held || !handedOver_)
        return;
    // The client stops its raw session asynchronously: the sender goes a
    // moment later and the registration it leaves behind is stale.
    m_.scheduleScript(teardownDelay_, [this, epoch = epoch_]() {
        if (epoch == epoch_)
            tearDown();
    });
}

void SimCameraSource::uninitialize()
{
    registered_ = false;
    ++epoch_;
    inUse_ = false;
    tearDown();
}

void SimCameraSource::startSend()
{
    // Lifts a scripted withhold as well. If the sender is not handed over yet, open returns at
    // once and handOver asks for frames later.
    withheld_ = false;
    open();
}

void SimCameraSource::stopSend()
{
    // The exchange lets one caller see true, so a second stop sends no second onStopSend.
    if (asking_.exchange(false))
        deliver([](MivoSDKVirtualVideoSourceDelegate& d) { d.onStopSend(); });
}

void SimCameraSource::suggest(const MivoSDKVideoCapabilityItem& item)
{
    suggest_ = item;
    if (handedOver_)
        deliver([item](MivoSDKVirtualVideoSourceDelegate& d) { d.onPropertyChange(capabilities(), &item); });
}

SimCameraRecord SimCameraSource::record() const
{
    std::lock_guard lock(mutex_);
    return record_;
}

std::vector<std::thread::id> SimCameraSource::callbackThreads() const
{
    std::lock_guard lock(mutex_);
    return threads_;
}

std::uint64_t SimCameraSource::checksumOf(const std::uint8_t* data, std::uint64_t bytes)
{
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint64_t i = 0; i < bytes; ++i) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}

MivoSDKError SimCameraSource::sendRawData(const std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                                          std::uint64_t dataLength, std::uint32_t rotation)
{
    // Chroma sizes round up: a 5 x 3 picture has 3 x 2 chroma planes and needs 15 + 2 * 6 = 27
    // bytes. The 64-bit types keep the products from overflowing before the size limits are
    // tested.
    const std::uint64_t w = width, h = height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    if (!data || width == 0 || height == 0 || width > 8192 || height > 8192 || rotation > 3 ||
        dataLength != w * h + 2 * cw * ch) {
        std::lock_guard lock(mutex_);
        ++record_.refusedFrames;
        return MivoSDKError_InvalidParameter;
    }
    if (!asking_.load()) {
        std::lock_guard lock(mutex_);
        ++record_.unaskedFrames;
        return MivoSDKError_WrongUsage;
    }
    // Computed before taking the lock, so walking a whole picture does not hold up record().
    const std::uint64_t sum = checksums_.load(std::memory_order_relaxed) ? checksumOf(data, dataLength) : 0;
    {
        std::lock_guard lock(mutex_);
        ++record_.frames;
        record_.width = width;
        record_.height = height;
        record_.rotation = rotation;
        record_.checksum = sum;
    }
    const std::uint32_t turn = ((rotation + 3) % 4) * 90;
    // Renderer callbacks run inside this call, so mutex_ is not held. A frame that no renderer
    // took still answers Success and only leaves shownFrames as it was.
    if (media_.showLocalCamera(data, width, height, turn)) {
        std::lock_guard lock(mutex_);
        ++record_.shownFrames;
    }
    return MivoSDKError_Success;
}

} // namespace mivosdk::sim
