// A stream's SDK renderer: the capture gate, subscription with its retries,
// and teardown. Main thread; the frame callbacks are the receiver's.

#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKASController.h"
#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/MivoSDKMeetingService.h"

#include "core/Logging.h"

namespace mivo {

namespace {

// An id outside 1 to 0xFFFFFFFF answers false before the cast to MivoSDKUserID, so it is never
// looked up as some other number. A missing meeting service, share controller or source list also
// reads as not sharing.
bool userIsSharing(std::int64_t mivoID)
{
    auto* service = MivoSDK::sharedSDK().getMeetingService();
    auto* share = service ? service->getASController() : nullptr;
    return share && mivoID > 0 && mivoID <= 0xFFFFFFFFll && share->getSharingSourceInfoList(MivoSDKUserID(mivoID));
}

} // namespace

void MISOStream::streamManagerStatusChanged()
{
    if (destroyed_)
        return;
    // A model that is gone counts as OFF, so a running output then loses its renderer and a
    // stopped one is left alone.
    const auto model = model_.lock();
    const auto state = model ? model->state.get() : MISOStreamManagerState::OFF;
    const bool running = outputStream_ && outputStream_->amRunning();
    if (running && state == MISOStreamManagerState::OFF) {
        destroyRenderer();
    } else if (!running && outputStream_ && state != MISOStreamManagerState::OFF) {
        logMessage(4, QStringLiteral("[Stream] streamManagerStatusChanged: output not running for '%1', restarting stream")
                          .arg(name.get()));
        // The subscription here does not look at the capture gate. The userUpdated call at the end
        // does, and takes the renderer down again if the state is not RUNNING or capture is not
        // allowed.
        outputStream_->restartStream();
        doRendererSubscribe();
    }
    userUpdated();
}

// ---- the renderer ----

void MISOStream::userUpdated()
{
    if (destroyed_)
        return;
    const auto model = model_.lock();
    const bool running = model && model->state.get() == MISOStreamManagerState::RUNNING;
    const bool canCapture = model && model->canCapture();
    const bool sdkAllows = model && model->sdkAllowsCapture();
    // The gate: all four conditions must hold for a renderer to exist. Whatever changes one of
    // them has to end in a call to this method.
    if (!enabled.get() || !running || !sdkAllows || !canCapture) {
        // Logged only when there is a renderer to lose, so repeated calls behind a shut gate stay
        // silent. The reason is the first that fits; with both permissions missing it is the
        // capture permission.
        if (renderer_) {
            const QString reason = !enabled.get()              ? QStringLiteral("stream not enabled")
                                   : !running                  ? QStringLiteral("engine not running")
                                   : canCapture && !sdkAllows ? QStringLiteral("SDK permission check failed")
                                                               : QStringLiteral("no capture permission");
            logMessage(4, QStringLiteral("[CaptureEngine] userUpdated '%1': destroying renderer - %2").arg(name.get(), reason));
        }
        // Called even without a renderer, because it also stops a pending retry.
        destroyRenderer();
        return;
    }
    const MOSCParticipantPtr p = participant.get();
    if (!p) {
        if (renderer_)
            logMessage(4, QStringLiteral("[Stream] userUpdated '%1': destroying renderer - no participant assigned").arg(name.get()));
        destroyRenderer();
        return;
    }
    // Cleared before each new try; a licence refusal in doRendererSubscribe sets it again.
    tooManySharesError_ = false;
    // A share output's renderer is subscribed to the share's source, not to the sharer.
    const std::int64_t source = amShareType() ? std::int64_t(p->shareSourceID.get()) : p->mivoID.get();
    // If the share moves from source 16 to 17, the renderer still reports 16, served is false and
    // the code below subscribes again on the same renderer object. An unchanged source leaves the
    // subscription alone.
    const bool served = renderer_ && std::int64_t(renderer_->getSubscribeID()) == source;
    if (p->isOnline.get() && !served) {
        if (!amShareType() || userIsSharing(p->mivoID.get()))
            doRendererSubscribe();
    } else if (renderer_ && !p->isOnline.get()) {
        destroyRenderer();
    }
    // A sharer can stop sharing and stay online, which the branches above do not catch.
    if (amShareType() && renderer_ && !userIsSharing(p->mivoID.get()))
        destroyRenderer();
}

// Subscribes the renderer to the current source, making it first if there is none. Refusals for
// wrong usage are retried through the timer, which calls this method again; any other failure ends
// in destroyRenderer.
void MISOStream::doRendererSubscribe()
{
    if (destroyed_)
        return;
    // This call replaces a waiting retry, so the two cannot both subscribe.
    retryTimer_.stop();
    if (renderer_)
        renderer_->unSubscribe();
    std::unique_lock lock(rawDataLock_);
    if (!renderer_) {
        // Held as long as the renderer, since destroyRenderer needs the controller of the same SDK
        // object to destroy it.
        rendererSDK_ = MivoSDK::sharedSDKPtr();
        if (auto* controller = rendererSDK_ ? rendererSDK_->getRawDataController() : nullptr) {
            MivoSDKRenderer* made = nullptr;
            if (controller->createRender(&made, receiver_.get()) == MivoSDKError_Success)
                renderer_ = made;
        }
    }
    // The share source may have changed since the participant was chosen.
    publishFrameSettings();
    receiver_->resetForSubscription();

    const MOSCParticipantPtr p = participant.get();
    const bool share = amShareType();
    const std::int64_t id = !p ? 0 : share ? std::int64_t(p->shareSourceID.get()) : p->mivoID.get();
    // No participant gives id 0 and leaves here, so p is not null in the failure messages further
    // down.
    if (id <= 0 || id > 0xFFFFFFFFll) {
        lock.unlock();
        logMessage(1, QStringLiteral("attempted to share a user with no user id"));
        return;
    }

    // Stays empty if no renderer could be made. An empty optional equals no error code, so that
    // case falls through to the last branch and is logged as "nil".
    std::optional<MivoSDKError> result;
    if (renderer_)
        result = renderer_->subscribe(MivoSDKUserID(id), share ? MivoSDKRawDataType_Share : MivoSDKRawDataType_Video);
    if (result == MivoSDKError_Success) {
        tooManySharesError_ = false;
        retryAttempts_ = 0;
        logMessage(4, QStringLiteral("Video Subscribe succeeded"));
        // Read from the output's model, which resolutionChanged writes before it drops the
        // renderer and calls userUpdated to come back here.
        const int tier = mivoResolutionFrom(outputStream_->model().resolution.get());
        renderer_->setResolution(MivoSDKResolution(tier));
        return;
    }
    // The count returns to 0 on success. With a limit of 3, say, the first three refusals each
    // start the timer and the fourth gives up.
    if (result == MivoSDKError_WrongUsage && retryAttempts_ < kMaxResubscribeAttempts) {
        ++retryAttempts_;
        std::weak_ptr<MISOStream> weak = weak_from_this();
        retryTimer_.start(kResubscribeDelay, false, [weak] {
            if (auto self = weak.lock())
                self->doRendererSubscribe();
        });
        return;
    }
    // destroyRenderer takes rawDataLock_ itself, so it must be free by then.
    lock.unlock();
    if (result == MivoSDKError_WrongUsage) {
        logMessage(1, QStringLiteral("too many resubscribe attempts - I give up"));
    } else if (result == MivoSDKError_NoLicense && share) {
        // destroyRenderer leaves this flag set, so the status texts show it until the next
        // userUpdated.
        tooManySharesError_ = true;
        logMessage(1, QStringLiteral("[Stream] '%1': the share ingestion limit was exceeded; the share is not received")
                          .arg(name.get()));
    } else {
        const QString code = result ? MivoSDKErrorDescription(*result) : QStringLiteral("nil");
        const QString who = p->userName.get().value_or(QStringLiteral("NO NAME"));
        logMessage(1, QStringLiteral("Subscribe to raw data failed with error ") + code + QStringLiteral(" for user {E}") + who +
                          QStringLiteral("{/E}"));
    }
    destroyRenderer();
}

// With no renderer this still stops the retry and resets the receiver. Otherwise the order
// matters: unsubscribe, detach the receiver, destroy through the controller, and only then let go
// of the SDK that supplied it.
void MISOStream::destroyRenderer()
{
    // A pending resubscription would bring the renderer back after the
    // engine stopped or the stream was disabled.
    retryTimer_.stop();
    if (renderer_)
        renderer_->unSubscribe();
    if (renderer_) {
        std::lock_guard lock(rawDataLock_);
        // Quiescent: once these return no callback runs in the receiver.
        renderer_->setDelegate(nullptr);
        if (auto* controller = rendererSDK_ ? rendererSDK_->getRawDataController() : nullptr)
            controller->destroyRender(renderer_);
        renderer_ = nullptr;
        rendererSDK_.reset();
        receiver_->resetForTeardown();
        if (!quiet_)
            logMessage(4, QStringLiteral("[Stream] destroyRenderer '%1': renderer unsubscribed and destroyed").arg(name.get()));
    }
    receiver_->resetForTeardown();
}
} // namespace mivo
