// The virtual camera's registration with the meeting SDK: registering and
// deregistering (with the 1 s guard after a register), delayed
// registrations under the epoch with bounded retries and one escalation,
// turning on and off, the capture engine's teardown bracket, the operator
// reset and the re-registration after a hot-plug.

#include "videoin/camera/MISOVideoInputManager.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingService.h"

namespace mivo::videoin {

namespace {

// A null return comes with a code other than Success, even when the SDK reports success but hands
// back no helper, so a caller can pass the code straight on as its error.
MivoSDKRawDataVideoSourceHelper* videoHelper(MivoSDKError* code)
{
    auto* rdc = MivoSDK::sharedSDK().getRawDataController();
    if (!rdc) {
        *code = MivoSDKError_Failed;
        return nullptr;
    }
    MivoSDKRawDataVideoSourceHelper* helper = nullptr;
    *code = rdc->getRawDataVideoSourceHelper(&helper);
    if (*code == MivoSDKError_Success && !helper)
        *code = MivoSDKError_Failed;
    return *code == MivoSDKError_Success ? helper : nullptr;
}

} // namespace

// Makes the SDK call whatever isRegistered_ says; callers that want to avoid a second registration
// test the flag first. The mutex is released around the SDK call and taken again to store the
// outcome.
int MISOVideoInputManager::registerVideo()
{
    if (!MivoSDK::sharedSDK().getRawDataController())
        return MivoSDKError_Failed;
    MivoSDKError code;
    MivoSDKRawDataVideoSourceHelper* helper = videoHelper(&code);
    if (!helper)
        return code;
    double remembered;
    {
        std::lock_guard lock(mutex_);
        remembered = lastRegisterAttempt_;
        // Stamped before the call, so the deregistration guard already holds while the SDK is
        // still working on it. Returns above this point leave the guard untouched.
        lastRegisterAttempt_ = lastRegisterCallAt_ = now();
    }
    const MivoSDKError result = helper->setExternalVideoSource(this, sink_->dataFormat());
    {
        std::lock_guard lock(mutex_);
        if (result == MivoSDKError_WrongUsage)
            lastRegisterAttempt_ = remembered; // a wrong-usage answer does not start the deregistration guard
        // WrongUsage counts as registered: updateRegistration then skips, and the escalation in
        // runScheduledRegister gets past the flag test in deregisterVideoForReason. Other failures
        // leave the flag as it was.
        if (result == MivoSDKError_Success || result == MivoSDKError_WrongUsage)
            isRegistered_ = true;
    }
    if (result == MivoSDKError_Success)
        logInfo(QStringLiteral("Registration successful"));
    else if (result == MivoSDKError_WrongUsage)
        logInfo(QStringLiteral("Registration answered WrongUsage — already registered with the SDK, treating as registered"));
    else
        logWarning(QStringLiteral("Registration failed: %1").arg(int(result)));
    return result;
}

bool MISOVideoInputManager::mayDeregisterNow() const
{
    std::lock_guard lock(mutex_);
    if (teardownInProgress_)
        return false;
    // Zero means no attempt is remembered. With an attempt at 10.0, a call at 10.6 is refused and
    // one at 11.0 is allowed.
    return lastRegisterAttempt_ == 0 || now() - lastRegisterAttempt_ >= 1.0;
}

// Returns true only when the withdrawing call was made; the SDK's answer to it is ignored. With
// force, both the 1 s guard and an open teardown bracket are passed over.
bool MISOVideoInputManager::deregisterVideoForReason(const QString& reason, bool force)
{
    {
        std::lock_guard lock(mutex_);
        if (!isRegistered_)
            return false;
        // Test and clear share one lock, so of two callers arriving together only one goes on to
        // deregister. A refusal by the guard below puts the flag back.
        isRegistered_ = false;
    }
    if (!force && !mayDeregisterNow()) {
        {
            std::lock_guard lock(mutex_);
            isRegistered_ = true;
        }
        console(QStringLiteral("Deregister refused (%1) — SDK still acknowledging a recent register").arg(reason));
        return false;
    }
    if (!MivoSDK::sharedSDK().getRawDataController())
        return false;
    MivoSDKError code;
    MivoSDKRawDataVideoSourceHelper* helper = videoHelper(&code);
    if (!helper) {
        console(QStringLiteral("Failed to get video controller for deregister: %1").arg(int(code)));
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        // Raised before the SDK call and lowered by a timer after kRegisterDelay, not by an answer
        // from the SDK.
        deregisterInFlight_ = true;
    }
    (void)helper->setExternalVideoSource(nullptr, sink_->dataFormat());
    logInfo(QStringLiteral("Deregistered, waiting for SDK cleanup"));
    later(kRegisterDelay, [this] {
        std::lock_guard lock(mutex_);
        deregisterInFlight_ = false;
    });
    return true;
}

// Cancels pending registrations without touching their timers: one scheduled under epoch 4 finds 5
// when it fires and returns without registering.
void MISOVideoInputManager::bumpEpochForReason(const QString& reason)
{
    std::uint64_t epoch;
    {
        std::lock_guard lock(mutex_);
        epoch = ++registerEpoch_;
    }
    trace("VID", QStringLiteral("epoch -> %1 (%2)").arg(QString::number(epoch), reason));
}

void MISOVideoInputManager::scheduleRegisterAfter(double delay, const QString& reason, bool allowEscalation,
                                                  int uninitRetriesRemaining)
{
    std::uint64_t epoch;
    {
        std::lock_guard lock(mutex_);
        // Read when scheduling, not when the timer fires; reading it later would make the
        // comparison in runScheduledRegister match every time.
        epoch = registerEpoch_;
    }
    later(delay, [this, epoch, reason, allowEscalation, uninitRetriesRemaining] {
        runScheduledRegister(epoch, reason, allowEscalation, uninitRetriesRemaining);
    });
}

void MISOVideoInputManager::runScheduledRegister(std::uint64_t epoch, const QString& reason, bool allowEscalation,
                                                 int retries)
{
    // The reason text also acts as a switch here, so its prefix must match the one the scheduler
    // passes. Retries keep the reason unchanged and still match; the escalated attempt puts its
    // own prefix in front and no longer does.
    const bool postMeeting = reason.startsWith(QStringLiteral("post-meeting-end preview re-arm"));
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    const bool disconnecting = ms && ms->getMeetingStatus() == MivoSDKMeetingStatus_Disconnecting;
    bool stale, teardown;
    {
        std::lock_guard lock(mutex_);
        stale = registerEpoch_ != epoch;
        teardown = teardownInProgress_;
        if (!stale && !teardown && !disconnecting)
            isRegistered_ = false; // so that the call below is really made
    }
    if (stale) {
        console(QStringLiteral("Desired state changed (%1) — skipping re-register").arg(reason));
        return;
    }
    // Nothing is rescheduled here, because finishRawDataTeardown schedules its own registration
    // when it closes the bracket.
    if (teardown) {
        console(QStringLiteral("Teardown in progress (%1) — endRawDataTeardown owns the re-arm").arg(reason));
        return;
    }
    if (disconnecting) {
        console(QStringLiteral("SDK is disconnecting (%1) — meeting end owns the preview re-arm").arg(reason));
        logInfo(QStringLiteral("Registration deferred while SDK disconnects (reason=%1); meeting end owns preview re-arm")
                    .arg(reason));
        return;
    }
    // Checked when the timer fires, since the input may have been disabled during the delay
    // without the epoch moving.
    if (!sink_->enabled()) {
        console(QStringLiteral("No longer enabled (%1) — skipping re-register").arg(reason));
        return;
    }
    const int result = registerVideo();
    if (result == MivoSDKError_Uninitialize) {
        // The count is of retries, not attempts: starting with 2, registerVideo runs up to three
        // times (2, 1, 0 left) before giving up. Each retry is a new scheduled run, so it repeats
        // the checks above.
        if (retries > 0) {
            console(QStringLiteral("SDK uninitialized during registration (%1) — retrying in %2s (%3 remaining)")
                        .arg(reason, QString::number(kRegisterDelay, 'f', 1), QString::number(retries - 1)));
            scheduleRegisterAfter(kRegisterDelay, reason, allowEscalation, retries - 1);
        } else {
            console(QStringLiteral("SDK still uninitialized after bounded registration retries (%1)").arg(reason));
            if (postMeeting)
                logWarning(QStringLiteral("Post-meeting preview re-arm failed: SDK stayed uninitialized after bounded retries"));
        }
        return;
    }
    if (postMeeting) {
        const QString line = QStringLiteral("Post-meeting preview re-arm registration completed (err=%1)").arg(result);
        if (result == MivoSDKError_Success || result == MivoSDKError_WrongUsage)
            logInfo(line);
        else
            logWarning(line);
    }
    // Only WrongUsage goes further; success and other errors end here with no new attempt.
    if (result != MivoSDKError_WrongUsage)
        return;
    if (allowEscalation) {
        console(QStringLiteral("Stale SDK registration (%1) — forcing full deregister/register cycle").arg(reason));
        // Not forced, yet usually let through: registerVideo put the earlier attempt time back on
        // WrongUsage, so only a previous registration less than 1 s old, or a teardown, refuses
        // it. The new registration is scheduled either way.
        deregisterVideoForReason(QStringLiteral("WrongUsage escalation: ") + reason);
        // Passing false limits the cycle to one: a second WrongUsage takes the else branch instead
        // of deregistering again. The retry count falls back to its declared default.
        scheduleRegisterAfter(kRegisterDelay, QStringLiteral("post-escalation: ") + reason, false);
    } else {
        console(QStringLiteral("Still WrongUsage after escalation (%1) — giving up, watchdog owns recovery").arg(reason));
    }
}

void MISOVideoInputManager::updateRegistration()
{
    // Tested before the meeting check so that disabling also deregisters outside a meeting. It is
    // forced, because a refusal by the guard would leave a disabled input registered.
    if (!sink_->enabled()) {
        deregisterVideoForReason(QStringLiteral("raw input disabled"), true);
        return;
    }
    if (!isInMeeting()) {
        console(QStringLiteral("Not in meeting, deferring registration"));
        return;
    }
    if (isRegistered()) {
        console(QStringLiteral("Already registered, skipping"));
        return;
    }
    registerVideo();
}

// ---------------------------------------------------------------- the teardown bracket

void MISOVideoInputManager::beginRawDataTeardown()
{
    bool wasOpen;
    {
        std::lock_guard lock(mutex_);
        // The old value tells a first opening from a repeated one. A repeated begin shuts the gate
        // and bumps the epoch again but keeps the generation, so an end already being held still
        // closes the bracket.
        wasOpen = std::exchange(teardownInProgress_, true);
        sink_->setSendActive(false);
        if (!wasOpen)
            ++teardownGeneration_;
    }
    if (isMyVideoOn())
        armCameraRestoreForReason(QStringLiteral("capture engine teardown"));
    // Makes registrations scheduled before the teardown stale, so they cannot fire after the
    // bracket closes alongside the one finishRawDataTeardown schedules.
    bumpEpochForReason(QStringLiteral("beginRawDataTeardown"));
    if (!wasOpen)
        console(QStringLiteral("Raw-data teardown starting — suspending sends"));
}

// Zero or a negative delay closes the bracket at once; otherwise it stays open until the timer
// fires.
void MISOVideoInputManager::endRawDataTeardownAfter(double seconds)
{
    if (seconds <= 0) {
        finishRawDataTeardown();
        return;
    }
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // Ties the timer to this bracket. If generation 3 is held, then closed by another path and
        // reopened as 4, the timer sees 4 and leaves the new bracket alone. If it was closed and
        // not reopened, the generation still matches and finishRawDataTeardown returns early.
        generation = teardownGeneration_;
    }
    trace("VID", QStringLiteral("HOLD teardown bracket +%1ms (async SDK stop) gen=%2").arg(
            QString::number(qRound(seconds * 1000)), QString::number(generation)));
    later(seconds, [this, generation] {
        bool current;
        {
            std::lock_guard lock(mutex_);
            current = teardownGeneration_ == generation;
        }
        if (current)
            finishRawDataTeardown();
        else
            console(QStringLiteral("Held teardown superseded by a newer one — it owns the bracket"));
    });
}

void MISOVideoInputManager::finishRawDataTeardown()
{
    bool wasOpen;
    {
        std::lock_guard lock(mutex_);
        // Swapping under the lock lets only one of several finishes schedule the re-arm; the
        // others see false and return.
        wasOpen = std::exchange(teardownInProgress_, false);
    }
    if (!wasOpen)
        return;
    // The flag is already down here, and the registration takes the epoch left by the last bump,
    // so neither check stops it unless something changes during the delay.
    if (sink_->enabled())
        scheduleRegisterAfter(kRegisterDelay, QStringLiteral("raw-data teardown re-arm"));
    else
        console(QStringLiteral("Raw-data teardown finished but not enabled — nothing to re-arm"));
}

// ---------------------------------------------------------------- reset and hot-plug

bool MISOVideoInputManager::restartVideoInputForReason(const QString& reason, const std::function<void()>& rebuildInput)
{
    // True means the reset was carried out, not that registration succeeded, as that follows later
    // on a timer.
    if (!sink_->enabled() || activeVideoSource() == MISOVideoInputSourceNone) {
        console(QStringLiteral("Reset ignored (%1) — raw video input is not active").arg(reason));
        return false;
    }
    // Refusing here keeps a reset from closing a bracket that another caller opened and still
    // needs.
    if (teardownInProgress()) {
        console(QStringLiteral("Reset ignored (%1) — a teardown is already in flight").arg(reason));
        return false;
    }
    logInfo(QStringLiteral("Resetting raw video input (%1)").arg(reason));
    armSendGateReassert();
    beginRawDataTeardown();
    // Runs after the send gate is shut and before the bracket is ended, so the input is rebuilt
    // with sends suspended. An empty function is allowed and skipped.
    if (rebuildInput)
        rebuildInput();
    endRawDataTeardown();
    return true;
}

void MISOVideoInputManager::forceReregister()
{
    logInfo(QStringLiteral("Force re-registration to reset SDK state"));
    if (!sink_->enabled()) {
        console(QStringLiteral("Not enabled, skipping force reregister"));
        return;
    }
    const bool registered = isRegistered();
    if (!registered) {
        console(QStringLiteral("Not registered, skipping force reregister"));
        return;
    }
    // With a sender, the source is withdrawn and registered again after kRegisterDelay; without
    // one, it is registered at once and nothing is withdrawn.
    if (sink_->hasSender()) {
        const QString reason = QStringLiteral("hot-plug forceReregister");
        // The SDK switches the operator's video off with the deregistration;
        // the new sender turns it back on.
        if (isMyVideoOn())
            armCameraRestoreForReason(reason);
        deregisterVideoForReason(reason);
        // Scheduled even when the deregistration was refused; a WrongUsage answer to it can then
        // still lead to the escalation.
        scheduleRegisterAfter(kRegisterDelay, reason);
        return;
    }
    console(QStringLiteral("SDK not initialized, re-registering without deregister"));
    {
        std::lock_guard lock(mutex_);
        // Cleared first so that a failed registration leaves the flag false, not at its old value.
        isRegistered_ = false;
    }
    registerVideo();
}

} // namespace mivo::videoin
