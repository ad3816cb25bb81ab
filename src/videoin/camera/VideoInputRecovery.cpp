// What keeps the virtual camera useful around its registration: restoring
// the operator's meeting camera after the SDK switched it off, reopening
// the send gate after a reset, the watchdog, the health lines, and the
// SDK's suggested size and rate passed on to the inputs.

#include "videoin/camera/MISOVideoInputManager.h"

#include "core/MainThread.h"
#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKUserInfo.h"

#include <QStringList>

#include <optional>

namespace mivo::videoin {

// Returns false on the main thread, so the caller carries on. Elsewhere it queues the same method
// and returns true, so the caller must return at once; the queued call then passes this check and
// does the work.
bool MISOVideoInputManager::hopToMainThread(void (MISOVideoInputManager::*fn)())
{
    if (isMainThread())
        return false;
    // Timers and their deadlines are the main thread's.
    runOnMainThread([this, fn, alive = std::weak_ptr<bool>(alive_)] {
        // The lambda holds a bare this, so the weak token decides whether the manager still exists
        // when the queued call finally runs.
        if (!alive.expired())
            (this->*fn)();
    });
    return true;
}

// ---------------------------------------------------------------- camera restore

void MISOVideoInputManager::armCameraRestoreForReason(const QString& reason)
{
    if (!sink_->enabled() || activeVideoSource() == MISOVideoInputSourceNone)
        return;
    bool wasPending;
    {
        std::lock_guard lock(mutex_);
        // Only the first arming stamps the time. Arming again while one is pending keeps the old
        // stamp, so repeated calls cannot postpone the stale limit.
        wasPending = std::exchange(pendingCameraRestore_, true);
        if (!wasPending)
            cameraRestoreArmedAt_ = now();
    }
    if (!wasPending) {
        trace("VID", QStringLiteral("camera restore ARMED (%1)").arg(reason));
        logInfo(QStringLiteral("Meeting camera restore armed (%1)").arg(reason));
    }
    // Runs even when a restore was already pending, since that one may have been armed outside a
    // meeting and have no poll yet.
    startRestorePollIfInMeeting();
}

void MISOVideoInputManager::startRestorePollIfInMeeting()
{
    if (hopToMainThread(&MISOVideoInputManager::startRestorePollIfInMeeting))
        return;
    if (restorePoll_.isActive())
        return;
    bool pending;
    double armedAt;
    {
        // Both values are copied so that the lock is free again below: cancelPendingCameraRestore
        // takes the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        pending = pendingCameraRestore_;
        armedAt = cameraRestoreArmedAt_;
    }
    if (!pending)
        return;
    // Armed at 100 s, a restore is still accepted at 700 s and discarded just after that. This
    // keeps a request from long ago from switching on video in a later meeting.
    if (now() - armedAt > kRestoreStale) {
        trace("VID", QStringLiteral("camera restore STALE (%1s old) — discarding").arg(qRound(now() - armedAt)));
        cancelPendingCameraRestore();
        return;
    }
    // The pending flag and its stamp stay set, so a later call can still start the poll.
    if (!isActuallyInMeeting())
        return; // meeting start starts the poll
    // The window counts from the start of the poll, not from the arming: a restore armed a minute
    // before the meeting still gets its full 5 seconds, about 20 ticks.
    restorePollDeadline_ = now() + kRestoreWindow;
    restorePoll_.start(kPollInterval, true, [this] { restorePollTick(); });
}

// Ends only the polling. The pending flag is left alone, so a caller that gives the restore up
// clears it separately.
void MISOVideoInputManager::stopRestorePoll()
{
    if (hopToMainThread(&MISOVideoInputManager::stopRestorePoll))
        return;
    restorePoll_.stop();
    restorePollDeadline_ = 0;
}

// Conditions that end the restore come first and stop the poll; those after the deadline check
// merely return, leaving the next tick to try again.
void MISOVideoInputManager::restorePollTick()
{
    if (!cameraRestorePending()) {
        stopRestorePoll();
        return;
    }
    if (!sink_->enabled() || activeVideoSource() == MISOVideoInputSourceNone) {
        cancelPendingCameraRestore();
        return;
    }
    // Tested before the readiness checks, so a teardown or missing sender that outlasts the window
    // cannot keep the poll running.
    if (now() > restorePollDeadline_) {
        trace("VID", QStringLiteral("camera restore EXPIRED (no unsolicited mute within %1ms)").arg(qRound(kRestoreWindow * 1000)));
        {
            std::lock_guard lock(mutex_);
            pendingCameraRestore_ = false;
        }
        stopRestorePoll();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Wait until registration has settled and the sender is at least 0.3 s old. With a sender
        // ready at 10.0 s, a tick at 10.25 s waits and one at 10.5 s goes on.
        if (teardownInProgress_ || sink_->reregistering() || deregisterInFlight_ || !sink_->hasSender() ||
            now() - senderReadyAt_ < 0.3)
            return;
    }
    // Video that is still on does not finish the restore, because the SDK's mute may arrive later
    // in the window.
    if (isMyVideoOn() || !isActuallyInMeeting())
        return;
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    auto* actions = ms ? ms->getMeetingActionController() : nullptr;
    const auto me = actions ? actions->getMyself() : nullptr;
    // Looked up before the flag is cleared: without an own participant the restore stays pending
    // and the next tick retries.
    if (!me)
        return;
    {
        std::lock_guard lock(mutex_);
        // Cleared before the request goes out, so one arming leads to at most one unmute from this
        // poll, even if the SDK answers with an error.
        pendingCameraRestore_ = false;
    }
    stopRestorePoll();
    turnMyVideoOn(QStringLiteral("Restored meeting camera after SDK muted it"));
}

// True means that the request was made, not that it succeeded; the SDK's error code only selects
// between an info and a warning line.
bool MISOVideoInputManager::turnMyVideoOn(const QString& what)
{
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    auto* actions = ms ? ms->getMeetingActionController() : nullptr;
    const auto me = actions ? actions->getMyself() : nullptr;
    if (!me)
        return false;
    const MivoSDKError err = actions->actionMeetingWithCmd(ActionMeetingCmd_UnMuteVideo, me->getUserID(), false);
    const QString line = QStringLiteral("%1 (err=%2)").arg(what, QString::number(int(err)));
    if (err == MivoSDKError_Success)
        logInfo(line);
    else
        logWarning(line);
    return true;
}

void MISOVideoInputManager::keepVideoOnAfterHandBack()
{
    // Set before both checks, so that cancelPendingCameraRestore can call off the delayed one
    // during the half second between them.
    handBackPending_ = true;
    handBackCheck(false);
    later(kRegisterDelay, [this] { handBackCheck(true); });
}

void MISOVideoInputManager::handBackCheck(bool last)
{
    if (!handBackPending_)
        return;
    // The last check ends the hand-back whatever it finds below; the first leaves the flag set for
    // the second.
    if (last)
        handBackPending_ = false;
    // An enabled sink means the virtual camera is in use again, so there is no webcam hand-back
    // left to complete.
    if (sink_->enabled() || !isActuallyInMeeting() || isMyVideoOn())
        return;
    turnMyVideoOn(QStringLiteral("Turned the meeting camera back on after handing it back to the webcam"));
}

void MISOVideoInputManager::cancelPendingCameraRestore()
{
    bool was;
    {
        std::lock_guard lock(mutex_);
        // The previous value decides only about the console line; the poll is stopped in either
        // case.
        was = std::exchange(pendingCameraRestore_, false);
        cameraRestoreArmedAt_ = 0;
    }
    // The operator's own mute comes through here first: it ends a hand-back too.
    handBackPending_ = false;
    stopRestorePoll();
    if (was)
        console(QStringLiteral("Meeting camera restore cancelled"));
}

// ---------------------------------------------------------------- send-gate reassert

void MISOVideoInputManager::armSendGateReassert()
{
    {
        std::lock_guard lock(mutex_);
        pendingSendGateReassert_ = true;
        // Unlike the camera restore, each arming renews the stamp, because the tick accepts only a
        // registration call made after the latest one.
        sendGateReassertArmedAt_ = now();
    }
    startSendGateReassertPoll();
}

void MISOVideoInputManager::startSendGateReassertPoll()
{
    if (hopToMainThread(&MISOVideoInputManager::startSendGateReassertPoll))
        return;
    // A poll already running is replaced, which gives the new arming a full window instead of the
    // rest of the old one.
    stopSendGateReassertPoll();
    reassertDeadline_ = now() + kReassertWindow;
    reassertPoll_.start(kPollInterval, true, [this] { sendGateReassertTick(); });
    trace("VID", QStringLiteral("send-gate reassert POLL started every 250ms, deadline +6000ms"));
}

void MISOVideoInputManager::stopSendGateReassertPoll()
{
    if (hopToMainThread(&MISOVideoInputManager::stopSendGateReassertPoll))
        return;
    reassertPoll_.stop();
    reassertDeadline_ = 0;
}

void MISOVideoInputManager::disarmSendGateReassertForReason(const QString& reason)
{
    {
        std::lock_guard lock(mutex_);
        pendingSendGateReassert_ = false;
        sendGateReassertArmedAt_ = 0;
    }
    stopSendGateReassertPoll();
    trace("VID", QStringLiteral("send-gate reassert DISARMED (%1)").arg(reason));
}

void MISOVideoInputManager::sendGateReassertTick()
{
    if (!sendGateReassertPending()) {
        stopSendGateReassertPoll();
        return;
    }
    if (!sink_->enabled() || activeVideoSource() == MISOVideoInputSourceNone) {
        disarmSendGateReassertForReason(QStringLiteral("raw input no longer active"));
        return;
    }
    // The gate is already open, so there is nothing left to force.
    if (sink_->sendActive()) {
        disarmSendGateReassertForReason(QStringLiteral("onStartSend arrived"));
        return;
    }
    if (now() > reassertDeadline_) {
        trace("VID", QStringLiteral("send-gate reassert EXPIRED (gate never reopened within %1ms)").arg(qRound(kReassertWindow * 1000)));
        disarmSendGateReassertForReason(QStringLiteral("deadline"));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // The registration call must be later than the arming, so a sender left from before the
        // reset does not count. Armed at 50.0 s, a call at 49.8 s keeps waiting; a call at 50.4 s
        // with a sender ready at 50.6 s passes from about 50.9 s.
        if (teardownInProgress_ || sink_->reregistering() || deregisterInFlight_ ||
            lastRegisterCallAt_ <= sendGateReassertArmedAt_ || !sink_->hasSender() || now() - senderReadyAt_ < 0.3)
            return;
    }
    // The gate stays shut while the operator's video is off. Turning it on before the deadline
    // still lets a later tick reopen it.
    if (!isActuallyInMeeting() || !isMyVideoOn())
        return;
    bool raced;
    {
        std::lock_guard lock(mutex_);
        // Checked again under the lock: the meeting queries above ran without it, and SDK
        // callbacks on other threads may have changed the sender, gate or teardown state
        // meanwhile.
        raced = !sink_->hasSender() || sink_->sendActive() || teardownInProgress_;
        if (!raced)
            sink_->setSendActive(true);
        // Cleared in the raced case too, so a lost race ends this reassert rather than retrying
        // it.
        pendingSendGateReassert_ = false;
    }
    stopSendGateReassertPoll();
    if (raced)
        trace("VID", QStringLiteral("send-gate reassert SKIPPED (raced)"));
    else
        logInfo(QStringLiteral("Reopened the send gate after a reset (SDK did not re-issue onStartSend)"));
}

// ---------------------------------------------------------------- watchdog

void MISOVideoInputManager::startWatchdog()
{
    if (hopToMainThread(&MISOVideoInputManager::startWatchdog))
        return;
    // A repeated start keeps the running timer and its count of missed ticks, so it does not delay
    // a recovery already under way.
    if (watchdog_.isActive())
        return;
    watchdog_.start(kWatchdogInterval, true, [this] { watchdogTick(); });
    console(QStringLiteral("Watchdog started (5s)"));
}

void MISOVideoInputManager::stopWatchdog()
{
    if (hopToMainThread(&MISOVideoInputManager::stopWatchdog))
        return;
    watchdog_.stop();
    // The next run must again see two ticks without a sender before it acts.
    consecutiveMissingSenderTicks_ = 0;
    console(QStringLiteral("Watchdog stopped"));
}

void MISOVideoInputManager::watchdogTick()
{
    if (!sink_->enabled() || !isActuallyInMeeting())
        return;
    {
        std::lock_guard lock(mutex_);
        // A tick during teardown or re-registration leaves the count unchanged, since a missing
        // sender is expected then.
        if (teardownInProgress_ || sink_->reregistering())
            return;
    }
    emitVideoHealthForReason(QStringLiteral("watchdog"), false);
    if (sink_->hasSender()) {
        consecutiveMissingSenderTicks_ = 0;
        return;
    }
    // The first tick without a sender may catch a registration on its way.
    if (++consecutiveMissingSenderTicks_ < 2)
        return;
    logWarning(QStringLiteral("In a meeting with no sender — re-asserting registration"));
    // Counting starts over after each attempt. With the sender gone throughout, misses at 5 s and
    // 10 s register at 10 s, and the next attempt comes at 20 s.
    consecutiveMissingSenderTicks_ = 0;
    scheduleRegisterAfter(0, QStringLiteral("watchdog"));
}

// ---------------------------------------------------------------- health

void MISOVideoInputManager::beginVideoHealthObservation()
{
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // Each new observation outdates the snapshot still scheduled by an earlier one.
        generation = ++healthGeneration_;
        // Zero stands for no warning yet, so the 30-second spacing does not hold back the first
        // warning of this observation.
        healthLastWarningAt_ = 0;
    }
    sink_->resetHealth();
    later(3.0, [this, generation] {
        bool current;
        {
            std::lock_guard lock(mutex_);
            // Only the comparison happens under the lock, because emitVideoHealthForReason locks
            // the same mutex itself.
            current = healthGeneration_ == generation;
        }
        if (current)
            emitVideoHealthForReason(QStringLiteral("join snapshot"), true);
    });
}

void MISOVideoInputManager::invalidateVideoHealthObservation()
{
    std::lock_guard lock(mutex_);
    // Moving the number on is enough to cancel: a snapshot scheduled with generation 4 finds 5 and
    // writes nothing.
    ++healthGeneration_;
}

void MISOVideoInputManager::emitVideoHealthForReason(const QString& reason, bool force)
{
    if (!isActuallyInMeeting())
        return;
    // The frame thread stamps each frame in and out on the program's clock.
    const double t = now();
    const std::uint64_t input = sink_->inputFrames(), sent = sink_->sendAttempts();
    const auto ageMs = [t](std::optional<TimePoint> at) {
        // A frame stamped at 12.25 s and read at 12.5 s gives 250 ms. No stamp gives -1, which
        // keeps "never" apart from an age of zero.
        return at ? long(qRound((t - std::chrono::duration<double>(at->time_since_epoch()).count()) * 1000)) : -1L;
    };
    const long inputAge = ageMs(sink_->lastInputAt()), sendAge = ageMs(sink_->lastSendAt());
    bool registered, busy;
    {
        std::lock_guard lock(mutex_);
        registered = isRegistered_;
        busy = teardownInProgress_ || sink_->reregistering();
    }
    const bool sender = sink_->hasSender(), gate = sink_->sendActive();
    const bool camera = isMyVideoOn();
    const auto stale = [](long age) { return age < 0 || age > 3000; };
    // Missing frames count as a problem only while the operator's video is on. An age of -1 is
    // stale, as is one above 3000 ms.
    const bool unhealthy = camera && (!sender || !gate || stale(inputAge) || stale(sendAge));
    const QString line =
        QStringLiteral("Video health%1 (%2) | camera=%3 reg=%4 sender=%5 gate=%6 source=%7 inputAgeMs=%8 sendAgeMs=%9 "
                       "inputFrames=%10 sendAttempts=%11 closedGateFrames=%12");
    auto text = [&](const QString& label) {
        // All values go in with a single arg call, so a percent sign inside the reason is not
        // taken for another placeholder.
        return line.arg(label, reason, camera ? QStringLiteral("ON") : QStringLiteral("OFF"),
                        QString::number(int(registered)), QString::number(int(sender)),
                        gate ? QStringLiteral("OPEN") : QStringLiteral("SHUT"), QString::number(activeVideoSource()),
                        QString::number(inputAge), QString::number(sendAge), QString::number(input),
                        QString::number(sent), QString::number(sink_->dropCount(CameraDrop::GateShut)));
    };
    // A forced snapshot is written whatever the state, and it does not touch the warning time, so
    // it cannot silence a warning that follows.
    if (force) {
        logInfo(text(QStringLiteral(" snapshot")));
        return;
    }
    if (!unhealthy || busy)
        return;
    {
        std::lock_guard lock(mutex_);
        // After a warning at 100 s, further ones are held back until 130 s, although the watchdog
        // asks every 5 seconds.
        if (healthLastWarningAt_ != 0 && t - healthLastWarningAt_ < 30.0)
            return;
        healthLastWarningAt_ = t;
    }
    logWarning(text(QStringLiteral(" warning")));
}

// ---------------------------------------------------------------- size and rate to the inputs

void MISOVideoInputManager::applySuggestedResolutionToInputs(unsigned width, unsigned height)
{
    // The limits themselves are accepted. A size of 0x0 is rejected here, before any input is
    // asked to change.
    if (width < 320 || width > 3840 || height < 180 || height > 2160) {
        console(QStringLiteral("WARN: Suggested resolution %1x%2 out of range, ignoring").arg(
                QString::number(width), QString::number(height)));
        return;
    }
    QStringList set = hooks_.applyTargetSize ? hooks_.applyTargetSize(width, height) : QStringList{};
    // An empty hook or a short answer is padded to three entries, because the line below reads
    // indexes 0 to 2.
    while (set.size() < 3)
        set << QStringLiteral("nil(SKIPPED)");
    console(QStringLiteral("Applied suggested resolution=%1x%2 — ndi=%3 bmd=%4 aja=%5")
                .arg(QString::number(width), QString::number(height), set[0], set[1], set[2]));
}

// The suggested rate is only reported, never passed on; a value of 0 is logged as not yet
// available.
void MISOVideoInputManager::followSourceFPSToInputs()
{
    if (hooks_.followSourceCadence)
        hooks_.followSourceCadence();
    const unsigned fps = suggestedFPS_;
    logVerbose(QStringLiteral("FPS mode: ignoring MSDK request %1; NDI/SDI raw-video delivery uses source cadence (AJA "
                              "already follows signal)")
                   .arg(fps ? QStringLiteral("%1fps").arg(fps) : QStringLiteral("not yet available")));
}

void MISOVideoInputManager::logCapabilityList(const std::vector<MivoSDKVideoCapabilityItem>& list, const QString& reason,
                                              const MivoSDKVideoCapabilityItem* suggest)
{
    // Without a suggestion the line shows 0x0@0fps and no entry gets a star.
    const unsigned sw = suggest ? suggest->getWidth() : 0, sh = suggest ? suggest->getHeight() : 0,
                   sf = suggest ? suggest->getFrame() : 0;
    if (list.empty()) {
        logVerbose(QStringLiteral("MSDK capability list (%1): empty (count=0, suggest=%2x%3@%4fps)").arg(
                reason, QString::number(sw), QString::number(sh), QString::number(sf)));
        return;
    }
    QStringList entries;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& c = list[i];
        // The null test must precede the comparison, which dereferences suggest. A suggested first
        // entry reads like "[0]=1280x720@30fps*".
        entries << QStringLiteral("[%1]=%2x%3@%4fps%5")
                       .arg(QString::number(i), QString::number(c.getWidth()), QString::number(c.getHeight()),
                            QString::number(c.getFrame()), suggest && c == *suggest ? QStringLiteral("*") : QString());
    }
    logVerbose(QStringLiteral("MSDK capability list (%1, %2 items, suggest=%3x%4@%5fps, *=suggest): %6")
                   .arg(reason, QString::number(list.size()), QString::number(sw), QString::number(sh),
                        QString::number(sf), entries.join(QStringLiteral(", "))));
}

} // namespace mivo::videoin
