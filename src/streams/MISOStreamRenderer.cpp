// A stream's output object, its SDK renderer, its expected video loss and
// its status texts. Main thread, except the frame receiver's callbacks.

#include "streams/MISOStream.h"
#include "streams/ProcAmpLink.h"
#include "streams/StreamManagerModel.h"

#include "misolib/MISOLib.h"
#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKASController.h"
#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/MivoSDKMeetingService.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"

namespace mivo {

namespace {

bool isShareMode(MISOStreamInputMode m)
{
    return m == MISOStreamInputMode::ScreenShare || m == MISOStreamInputMode::ActiveScreenshare;
}

bool userIsSharing(std::int64_t mivoID)
{
    auto* service = MivoSDK::sharedSDK().getMeetingService();
    auto* share = service ? service->getASController() : nullptr;
    return share && mivoID > 0 && mivoID <= 0xFFFFFFFFll && share->getSharingSourceInfoList(MivoSDKUserID(mivoID));
}

} // namespace

bool MISOStream::amShareType() const { return isShareMode(mode.get()); }

void MISOStream::attachModel(const std::shared_ptr<StreamManagerModel>& model) { model_ = model; }

// Every notification and property this stream reacts to, set up once.
void MISOStream::wire()
{
    auto& center = NotificationCenter::shared();
    const auto reevaluate = [this](const Notification&) { streamManagerStatusChanged(); };
    notificationObservers_.push_back(center.addObserver(QLatin1String(MISOStreamManagerStateChangedNotification), reevaluate));
    notificationObservers_.push_back(center.addObserver(QLatin1String(MOSCRecordingStatusStartedNotification), reevaluate));
    notificationObservers_.push_back(center.addObserver(QStringLiteral("MISOLibScreenOutputReconnected"), [this](const Notification& n) {
        const auto* object = std::any_cast<MISOLibStreamOutputPtr>(&n.object);
        if (!object || *object != outputStream_)
            return;
        logMessage(4, QStringLiteral("[Stream] screenOutputReconnected: display restored for '%1'").arg(name.get()));
        if (!outputStream_->amRunning())
            outputStream_->restartStream();
        acceptsAudio.set(outputStream_->acceptsAudio());
        userUpdated();
    }));
    for (const char* device : {"MISOLibBMDDeviceReconnected", "MISOLibAJADeviceReconnected"}) {
        const bool aja = QLatin1String(device) == QLatin1String("MISOLibAJADeviceReconnected");
        notificationObservers_.push_back(center.addObserver(QLatin1String(device), [this, aja](const Notification& n) {
            const auto* object = std::any_cast<MISOLibStreamOutputPtr>(&n.object);
            if (!object || *object != outputStream_ || outputStream_->amRunning())
                return;
            if (aja)
                logMessage(3, QStringLiteral("[Stream] ajaDeviceReconnected: AJA card returned for '%1' \u2014 restarting stream")
                                  .arg(name.get()));
            outputStream_->restartStream();
        }));
    }
    auto& props = MISOLib::sharedManager().propertiesModel();
    notificationObservers_.push_back(props.displayShareCursor.observe([this](bool on, bool) {
        publishRoute();
        if (!on)
            receiver_->hideShareCursor();
    }));
    observers_.push_back(enabled.observe([this](bool v, bool) { enabledWritten(v); }));
    observers_.push_back(resolution.observe([this](const MISOLibStreamResolution& v, const auto&) { resolutionChanged(v); }));
    observers_.push_back(name.observe([this](const QString& v, const QString&) {
        if (outputStream_ && outputStream_->amAbstractNamedType())
            outputStream_->setName(v);
    }));
    // Source following proper belongs to the input modes; the renderer
    // follows the shown participant and the share mode.
    observers_.push_back(mode.observe([this](MISOStreamInputMode, MISOStreamInputMode) {
        publishRoute();
        userUpdated();
    }));
    observers_.push_back(participant.observe([this](const MOSCParticipantPtr&, const MOSCParticipantPtr&) {
        publishRoute();
        userUpdated();
    }));
    publishRoute();
}

void MISOStream::publishRoute()
{
    StreamFrameRoute r;
    r.output = outputStream_;
    r.shareMode = amShareType();
    r.displayShareCursor = MISOLib::sharedManager().propertiesModel().displayShareCursor.get();
    if (const auto& p = participant.get())
        r.shareSourceID = p->shareSourceID.get();
    receiver_->publish(std::move(r));
}

// ---- the output object ----

void MISOStream::setUpOutput()
{
    if (!outputStream_)
        return;
    logMessage(4, QStringLiteral("[Stream] setUpOutput '%1': configuring %2").arg(name.get(), outputStream_->className()));
    std::weak_ptr<MISOStream> weak = weak_from_this();
    runOnMainThread([weak] {
        if (auto self = weak.lock(); self && !self->destroyed_)
            self->runSetUpOutput();
    });
}

void MISOStream::runSetUpOutput()
{
    MISOLibStreamOutput& out = *outputStream_;
    if (out.amAbstractNamedType() && out.name() != name.get())
        out.setName(name.get());
    acceptsAudio.set(out.acceptsAudio());
    if (!acceptsAudio.get())
        audioMode.set(MISOAudioMode::Off);
    resolution.set(out.model().resolution.get());
}

void MISOStream::resolutionChanged(const MISOLibStreamResolution& value)
{
    if (!outputStream_)
        return;
    if (outputStream_->model().resolution.get() != value)
        outputStream_->model().resolution.set(value);
    if (outputStream_->amRunning()) {
        destroyRenderer();
        userUpdated();
    }
    if (const auto model = model_.lock(); model && model->recordingResolutionChanged)
        model->recordingResolutionChanged(shared_from_this());
}

void MISOStream::setOutputStream(MISOLibStreamOutputPtr output)
{
    if (!output || output == outputStream_)
        return;
    MISOLibStreamOutputPtr old = std::exchange(outputStream_, std::move(output));
    logMessage(4, QStringLiteral("[Stream] outputStream changed for '%1': %2 -> %3")
                      .arg(name.get(), old ? old->className() : QStringLiteral("none"), outputStream_->className()));
    if (old) {
        ProcAmpSettingsWindowController::copyCommittedEffectValues(*old, *outputStream_);
        ProcAmpSettingsWindowController::reattachPreviewToCurrentOutputIfOpen(*this, old);
    }
    // Frames go to the new object before the old one stops; the frame
    // thread may still be inside the old one, which the retired route keeps.
    publishRoute();
    outputStreamChanges.set(outputStreamChanges.get() + 1);
    if (old) {
        old->destroy();
        const auto model = model_.lock();
        if (model && !old->amAbstractNamedType() && model->availableStreamOutputsDict.get().count(old)) {
            auto map = model->availableStreamOutputsDict.get();
            map[old] = old->canAssign() && !old->amOrphaned();
            model->availableStreamOutputsDict.set(std::move(map));
        }
        const bool card = old->persistentID() != 0 || old->className() == QLatin1String("MISOLibAJAOutput");
        if (card && old->amOrphaned()) {
            std::vector<MISOLibStreamOutputPtr> used;
            if (model)
                for (const auto& s : model->streams.get())
                    if (s->outputStream() && (s->outputStream()->persistentID() != 0 ||
                                              s->outputStream()->className() == QLatin1String("MISOLibAJAOutput")))
                        used.push_back(s->outputStream());
            MISOLib::sharedManager().removeUnreferencedBMDOrphansExcluding(used);
            MISOLib::sharedManager().removeUnreferencedAJAOrphansExcluding(used);
        } else if (old->amOrphaned() && !old->amAbstractNamedType() && model) {
            model->updateStreamOutputList();
        }
        // The last reference may be the frame thread's: the pool frees it here.
        ReleasePool::shared().retire(std::move(old));
        if (model && model->recordingOutputTypeChanged)
            model->recordingOutputTypeChanged(shared_from_this());
    }
    setUpOutput();
    if (outputStream_->acceptsAudio()) {
        const auto model = model_.lock();
        const MISOAudioMode fallback = model ? model->embeddedAudioDefaultMode() : MISOAudioMode::Off;
        audioMode.set(!useDefaultAudioMode.get() && lastManuallySelectedAudioMode.get() ? *lastManuallySelectedAudioMode.get()
                                                                                         : fallback);
    } else {
        if (!useDefaultAudioMode.get() && audioMode.get() != MISOAudioMode::Off)
            lastManuallySelectedAudioMode.set(audioMode.get());
        audioMode.set(MISOAudioMode::Off);
    }
}

void MISOStream::enabledWritten(bool value)
{
    if (value) {
        userUpdated();
    } else {
        destroyRenderer();
        if (outputStream_)
            outputStream_->forceVideoLossMode();
        enterExpectedVideoLoss(QStringLiteral("stream disabled"));
    }
    const auto model = model_.lock();
    if (model && model->recordingStreamEnabledWritten && !quiet_)
        model->recordingStreamEnabledWritten(shared_from_this());
}

void MISOStream::streamManagerStatusChanged()
{
    if (destroyed_)
        return;
    const auto model = model_.lock();
    const auto state = model ? model->state.get() : MISOStreamManagerState::OFF;
    const bool running = outputStream_ && outputStream_->amRunning();
    if (running && state == MISOStreamManagerState::OFF) {
        destroyRenderer();
    } else if (!running && outputStream_ && state != MISOStreamManagerState::OFF) {
        logMessage(4, QStringLiteral("[Stream] streamManagerStatusChanged: output not running for '%1', restarting stream")
                          .arg(name.get()));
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
    if (!enabled.get() || !running || !sdkAllows || !canCapture) {
        if (renderer_) {
            const QString reason = !enabled.get()              ? QStringLiteral("stream not enabled")
                                   : !running                  ? QStringLiteral("engine not running")
                                   : canCapture && !sdkAllows ? QStringLiteral("SDK permission check failed")
                                                               : QStringLiteral("no capture permission");
            logMessage(4, QStringLiteral("[CaptureEngine] userUpdated '%1': destroying renderer - %2").arg(name.get(), reason));
        }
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
    tooManySharesError_ = false;
    const bool served = renderer_ && std::int64_t(renderer_->getSubscribeID()) == p->mivoID.get();
    if (p->isOnline.get() && !served) {
        if (!amShareType() || userIsSharing(p->mivoID.get()))
            doRendererSubscribe();
    } else if (renderer_ && !p->isOnline.get()) {
        destroyRenderer();
    }
    if (amShareType() && renderer_ && !userIsSharing(p->mivoID.get()))
        destroyRenderer();
}

void MISOStream::doRendererSubscribe()
{
    if (destroyed_)
        return;
    retryTimer_.stop();
    if (renderer_)
        renderer_->unSubscribe();
    std::unique_lock lock(rawDataLock_);
    if (!renderer_) {
        rendererSDK_ = MivoSDK::sharedSDKPtr();
        if (auto* controller = rendererSDK_ ? rendererSDK_->getRawDataController() : nullptr) {
            MivoSDKRenderer* made = nullptr;
            if (controller->createRender(&made, receiver_.get()) == MivoSDKError_Success)
                renderer_ = made;
        }
    }
    // The share source may have changed since the participant was chosen.
    publishRoute();
    receiver_->resetForSubscription();

    const MOSCParticipantPtr p = participant.get();
    const bool share = amShareType();
    const std::int64_t id = !p ? 0 : share ? std::int64_t(p->shareSourceID.get()) : p->mivoID.get();
    if (id <= 0 || id > 0xFFFFFFFFll) {
        lock.unlock();
        logMessage(1, QStringLiteral("attempted to share a user with no user id"));
        return;
    }

    std::optional<MivoSDKError> result;
    if (renderer_)
        result = renderer_->subscribe(MivoSDKUserID(id), share ? MivoSDKRawDataType_Share : MivoSDKRawDataType_Video);
    if (result == MivoSDKError_Success) {
        tooManySharesError_ = false;
        retryAttempts_ = 0;
        logMessage(4, QStringLiteral("Video Subscribe succeeded"));
        const int tier = mivoResolutionFrom(outputStream_->model().resolution.get());
        renderer_->setResolution(MivoSDKResolution(tier));
        return;
    }
    if (result == MivoSDKError_WrongUsage && retryAttempts_ < kMaxResubscribeAttempts) {
        ++retryAttempts_;
        std::weak_ptr<MISOStream> weak = weak_from_this();
        retryTimer_.start(kResubscribeDelay, false, [weak] {
            if (auto self = weak.lock())
                self->doRendererSubscribe();
        });
        return;
    }
    lock.unlock();
    if (result == MivoSDKError_WrongUsage) {
        logMessage(1, QStringLiteral("too many resubscribe attempts - I give up"));
    } else if (result == MivoSDKError_NoLicense && share) {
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

void MISOStream::destroyRenderer()
{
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

// ---- expected video loss ----

QString MISOStream::partTag() const
{
    const auto& p = participant.get();
    return p ? QStringLiteral("{E}%1{/E}").arg(p->mivoID.get()) : QStringLiteral("none");
}

void MISOStream::enterExpectedVideoLoss(const QString& reason)
{
    if (quiet_)
        return;
    const bool active = receiver_->expectedLossActive();
    logMessage(3, QStringLiteral("[VideoLoss] TRIGGER '%1' part=%2 reason=%3 newEpisode=%4")
                      .arg(name.get(), partTag(), reason, active ? QStringLiteral("false") : QStringLiteral("true")));
    if (active)
        return;
    expectedLossReason_ = reason;
    receiver_->armExpectedLoss();
    logMessage(3, QStringLiteral("[VideoLoss] EXPECTED ENTER '%1' part=%2 reason=%3 mode=%4")
                      .arg(name.get(), partTag(), reason, streamInputModeLabel(mode.get())));
}

void MISOStream::exitExpectedVideoLoss(const QString& reason)
{
    if (!receiver_->disarmExpectedLoss())
        return;
    logMessage(3, QStringLiteral("[VideoLoss] EXPECTED RECOVER '%1' part=%2 reason=%3 (was: %4)")
                      .arg(name.get(), partTag(), reason, std::exchange(expectedLossReason_, QString())));
}

// ---- status ----

bool MISOStream::recieveIsInError() const
{
    const auto model = model_.lock();
    if (!model || !model->canCapture() || model->state.get() != MISOStreamManagerState::RUNNING)
        return true;
    return tooManySharesError_;
}

QString MISOStream::recieveStatus() const
{
    const auto model = model_.lock();
    if (!model || !model->canCapture())
        return QStringLiteral("No capture permission");
    if (model->state.get() != MISOStreamManagerState::RUNNING)
        return QStringLiteral("ENGINE PAUSED OR STOPPED");
    if (tooManySharesError_)
        return QStringLiteral("Too many shares");
    return QStringLiteral("%1 x %2 - %3 fps in")
        .arg(currentWidth())
        .arg(currentHeight())
        .arg(QString::asprintf("%.1f", double(rcvdFPS())));
}

QString MISOStream::sendStatus() const
{
    return QString::asprintf("%.1f", double(outputStream_ ? outputStream_->sentFPS() : 0.0f)) + QStringLiteral(" ms/cyc");
}

void MISOStream::publishFrameStatistics()
{
    if (receiver_->takeLossRecovered() && !quiet_) {
        logMessage(3, QStringLiteral("[VideoLoss] EXPECTED RECOVER '%1' part=%2 reason=video resumed (was: %3)")
                          .arg(name.get(), partTag(), std::exchange(expectedLossReason_, QString())));
    }
    if (receiver_->takeDataOn())
        exitExpectedVideoLoss(QStringLiteral("video resumed"));
    // One line when frames start or stop reaching the output object.
    const std::uint64_t handed = receiver_->framesHandedOver();
    const bool receiving = handed != framesAtLastTick_;
    framesAtLastTick_ = handed;
    if (receiving != receivingAtLastTick_ && !quiet_) {
        receivingAtLastTick_ = receiving;
        logMessage(3, receiving ? QStringLiteral("[Stream] '%1': frames arriving in its output (%2)").arg(name.get(), recieveStatus())
                                : QStringLiteral("[Stream] '%1': no frames arriving").arg(name.get()));
    }
    if (const auto& p = participant.get()) {
        p->frameRate.store(double(rcvdFPS()), std::memory_order_relaxed);
        p->rcvdWidth.store(currentWidth(), std::memory_order_relaxed);
        p->rcvdHeight.store(currentHeight(), std::memory_order_relaxed);
    }
}

} // namespace mivo
