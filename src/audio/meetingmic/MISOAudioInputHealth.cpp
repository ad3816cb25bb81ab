// The meeting microphone's upkeep: the watchdog, the raw-data teardown
// bracket, the meeting's start and end, the mute mirror, and the send path's
// health and drop lines.

#include "audio/meetingmic/MISOAudioInputManager.h"

#include "core/Logging.h"
#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKUserInfo.h"

namespace mivo::meetingmic {

namespace {

// Yields a C string, so it fits straight into the QString arg() calls of the log lines below.
const char* healthYesNo(bool v) { return v ? "YES" : "NO"; }

double healthNowSeconds() { return std::chrono::duration<double>(Clock::currentTime().time_since_epoch()).count(); }

} // namespace

// ---------------------------------------------------------------- watchdog

void MISOAudioInputManager::startWatchdog()
{
    // Both applyEnabled and the meeting start call this, so a timer that is already running is
    // left alone and keeps its rhythm.
    if (watchdog_.isActive())
        return;
    // The lambda holds a bare this with no alive_ check. The destructor stops the timer, and that
    // keeps a tick from reaching a destroyed manager.
    watchdog_.start(kWatchdogInterval, true, [this]() { verifyRegistration(); });
    systemLog(QStringLiteral("Watchdog started (%1s)").arg(std::chrono::duration_cast<std::chrono::seconds>(kWatchdogInterval).count()));
}

void MISOAudioInputManager::stopWatchdog()
{
    if (!watchdog_.isActive())
        return;
    watchdog_.stop();
    systemLog(QStringLiteral("Watchdog stopped"));
}

// One watchdog tick, also run directly by setActiveAudioSource. The mute copy is corrected first,
// because the health line that follows judges the send path against it. Registration is touched
// only when no teardown is open and no sender has arrived.
void MISOAudioInputManager::verifyRegistration()
{
    if (!enabled_ || !isActuallyInMeeting())
        return;
    resyncMeetingMicMuteFromSDK();
    logSendPathHealthIfNeeded();
    {
        // The lock ends with this block because registerAudio takes senderMutex_ itself. During a
        // teardown the tick stands back, since finishRawDataTeardown schedules the registration.
        std::lock_guard lock(senderMutex_);
        if (teardownInProgress_)
            return;
        if (sender_) {
            consecutiveMissingSenderTicks_ = 0;
            return;
        }
    }
    // Counts the checks in a row that found no sender; it serves the log lines only. From the
    // second miss on, nothing is logged here unless the SDK answers WrongUsage.
    ++consecutiveMissingSenderTicks_;
    const int result = registerAudio();
    if (result == MivoSDKError_WrongUsage) {
        // The SDK holds the registration but never handed over a sender.
        logWarning(QStringLiteral("SDK reports us registered but never handed over a sender (%1 checks) — forcing full "
                                  "deregister/register cycle")
                       .arg(consecutiveMissingSenderTicks_));
        // registerAudio sets isRegistered_ on WrongUsage too, so the deregisterAudio inside
        // forceCycle gets past its guard and asks the SDK to let go.
        forceCycle();
        return;
    }
    if (consecutiveMissingSenderTicks_ == 1)
        logInfo(QStringLiteral("Enabled in a meeting with no sender yet — re-asserting registration"));
}

// ---------------------------------------------------------------- teardown bracket

void MISOAudioInputManager::beginRawDataTeardown()
{
    {
        // These fields change in one locked step, so a callback sees them either all before or all
        // after the teardown began. From here on onMicStartSend refuses to open the gate and
        // onMicUninitialized counts as intentional.
        std::lock_guard lock(senderMutex_);
        const bool wasOpen = teardownInProgress_;
        teardownInProgress_ = true;
        audioSendActive_ = false;
        sdkRequestedSend_ = false;
        sink_->setSendActive(false);
        // Raised on nested calls as well: retries and re-arms waiting under the old number find it
        // changed and do nothing.
        ++registerGeneration_;
        if (wasOpen)
            return;
        // Counts openings, not calls, as a begin inside an open bracket has already returned.
        // endRawDataTeardownAfter compares this number to tell whether its own bracket is still
        // the latest.
        ++teardownGeneration_;
    }
    logInfo(QStringLiteral("Raw-data teardown starting — suspending sends"));
}

// Closes the bracket at once for zero or negative seconds, otherwise after a hold. Example: a hold
// is taken at generation 7, that bracket is closed early and another is opened, making 8; the
// timer for 7 then leaves the new bracket alone.
void MISOAudioInputManager::endRawDataTeardownAfter(double seconds)
{
    if (seconds <= 0) {
        finishRawDataTeardown();
        return;
    }
    std::uint64_t gen;
    {
        std::lock_guard lock(senderMutex_);
        gen = teardownGeneration_;
    }
    MISODiag("AUD", "HOLD teardown bracket +%.0fms (async SDK stop) gen=%llu", seconds * 1000,
             static_cast<unsigned long long>(gen));
    const auto delay = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
    singleShot(delay, [this, gen, alive = std::weak_ptr<bool>(alive_)]() {
        if (alive.expired())
            return;
        std::uint64_t now;
        {
            std::lock_guard lock(senderMutex_);
            now = teardownGeneration_;
        }
        // If the bracket was closed early and none opened since, the numbers still match, and
        // finishRawDataTeardown returns because its flag is already down.
        if (now == gen)
            finishRawDataTeardown();
        else
            systemLog(QStringLiteral("Held teardown superseded by a newer one — it owns the bracket"));
    });
}

// Lowers the flag and, while enabled, schedules a fresh registration. Ending a bracket that is not
// open does nothing, so a second end does not schedule a second re-arm.
void MISOAudioInputManager::finishRawDataTeardown()
{
    std::uint64_t gen;
    {
        std::lock_guard lock(senderMutex_);
        const bool was = teardownInProgress_;
        teardownInProgress_ = false;
        if (!was)
            return;
        // Read in the same locked step that lowers the flag, so a later disable, meeting end or
        // new teardown shows up as a changed number when the timer fires.
        gen = registerGeneration_;
    }
    if (!enabled_) {
        systemLog(QStringLiteral("Raw-data teardown finished but not enabled — nothing to re-arm"));
        return;
    }
    MISODiag("AUD", "SCHEDULE re-arm +500ms gen=%llu", static_cast<unsigned long long>(gen));
    singleShot(kRearmDelay, [this, gen, alive = std::weak_ptr<bool>(alive_)]() {
        if (alive.expired())
            return;
        bool teardown;
        std::uint64_t now;
        {
            // The checks and the clearing share one lock, so no teardown can start between them. A
            // stale re-arm must leave isRegistered_ alone, as newer work may have set it.
            std::lock_guard lock(senderMutex_);
            teardown = teardownInProgress_;
            now = registerGeneration_;
            if (!teardown && now == gen)
                isRegistered_ = false;
        }
        MISODiag("AUD", "REARM-FIRE gen=%llu now=%llu stale=%d teardownRestarted=%d inMtgReal=%d",
                 static_cast<unsigned long long>(gen), static_cast<unsigned long long>(now), int(now != gen),
                 int(teardown), int(isActuallyInMeeting()));
        if (teardown) {
            systemLog(QStringLiteral("Another raw-data teardown started — skipping re-arm"));
            return;
        }
        if (now != gen) {
            systemLog(QStringLiteral("Desired state changed during teardown (meeting ended / disabled) — skipping re-arm"));
            return;
        }
        if (!enabled_) {
            systemLog(QStringLiteral("No longer enabled — skipping re-arm"));
            return;
        }
        logInfo(QStringLiteral("Re-arming external audio source after raw-data teardown"));
        // This variant hands back the first result, so WrongUsage can be told from success. For
        // other failures it has already scheduled the retry.
        if (registerAudioWithRetryReturning(0) != MivoSDKError_WrongUsage)
            return;
        // The SDK still holds the old registration: a full cycle, under the generation scheduled.
        logInfo(QStringLiteral("Stale SDK registration — forcing full deregister/register cycle"));
        deregisterAudio();
        // deregisterAudio does not raise the generation, so gen stays current unless something
        // else steps in during the delay, and then this second half of the cycle is dropped.
        afterIfCurrent(kRearmDelay, gen, [this]() {
            if (enabled_)
                registerAudioWithRetry(0);
        });
    });
}

// ---------------------------------------------------------------- the meeting

void MISOAudioInputManager::handleMeetingStartNotification()
{
    // The counters are reset before the enabled_ check, so a microphone enabled midway through the
    // meeting also starts fresh: applyEnabled resets neither the repair count nor the drop counts.
    logInfo(QStringLiteral("Meeting started | enabled=%1").arg(healthYesNo(enabled_)));
    diagNoteSelfAudioStatus(myAudioStatus());
    setDropReporting(true);
    sink_->rearmFirstPacket();
    uplinkRepairAttempts_ = 0;
    audioHealthBaselineLogged_ = false;
    audioHealthIssue_.reset();
    resetDropDiagnostics();
    if (!enabled_)
        return;
    startWatchdog();
    bool sender, active;
    {
        std::lock_guard lock(senderMutex_);
        sender = sender_ != nullptr;
        active = audioSendActive_;
    }
    // updateRegistration registers unless isRegistered_ is already set; in that case the watchdog
    // deals with the missing sender.
    if (!sender) {
        updateRegistration();
        return;
    }
    logInfo(QStringLiteral("Already registered (sender exists), nothing to do | sendActive=%1").arg(int(active)));
    // A sender that arrived before the meeting had its uplink check turned away, because
    // scheduleMicUplinkCheck wants a meeting in progress. This call makes up for it.
    scheduleMicUplinkCheck(QStringLiteral("MEETING_START, sender already live"));
}

// The order matters: the generation goes up first so that waiting timers cannot register again,
// then deregisterAudio runs while isRegistered_ still tells it whether there is anything to undo,
// and the fields are cleared last.
void MISOAudioInputManager::handleMeetingEndNotification()
{
    logInfo(QStringLiteral("Meeting ended — deregistering and clearing state"));
    MISODiag("AUD", "ENTER handleMeetingEnd gen=%llu", static_cast<unsigned long long>(generation()));
    setDropReporting(false);
    stopWatchdog();
    // Both are reset so that the next meeting's first status is logged even if it is 0 or equals
    // the last one.
    lastLoggedMyAudioStatus_ = 0;
    loggedSelfAudioOnce_ = false;
    audioHealthBaselineLogged_ = false;
    audioHealthIssue_.reset();
    raiseGeneration();
    deregisterAudio();
    {
        // onMicUninitialized clears the sender and gate too, but the state after a meeting must
        // not depend on whether or when that callback comes.
        std::lock_guard lock(senderMutex_);
        sender_ = nullptr;
        audioSendActive_ = false;
        sdkRequestedSend_ = false;
        isRegistered_ = false;
        sink_->setSendActive(false);
        sink_->publishSender(nullptr);
    }
    sink_->requestClear();
}

// ---------------------------------------------------------------- mute mirror

void MISOAudioInputManager::resyncMeetingMicMuteFromSDK()
{
    if (!enabled_ || !isActuallyInMeeting())
        return;
    const std::int64_t status = myAudioStatus();
    const bool unmuted = audioStatusMeansUnmuted(status);
    const bool muted = meetingMicMuted();
    // The flags are opposites when the copy is right, so equal values mean it is wrong. Status 2
    // gives unmuted = true; if muted is also true, the copy is set to false.
    if (muted != unmuted)
        return; // the copy agrees with the SDK
    setMeetingMicMuted(!unmuted);
    MISODiag("MIC", "mirror RESYNC muted=%d->%d status=%lld", int(muted), int(!unmuted), static_cast<long long>(status));
    logInfo(QStringLiteral("Meeting mic mute mirror corrected from the SDK: muted=%1 (status=%2)").arg(
            healthYesNo(!unmuted), QString::number(status)));
}

// Logs a status only when it differs from the last one logged. As 0 is also the reset value,
// loggedSelfAudioOnce_ is needed for a first status of 0 to get its line.
void MISOAudioInputManager::diagNoteSelfAudioStatus(std::int64_t status)
{
    if (status == lastLoggedMyAudioStatus_ && loggedSelfAudioOnce_)
        return;
    lastLoggedMyAudioStatus_ = status;
    loggedSelfAudioOnce_ = true;
    // If the service, the controller or the user is missing, the line still goes out, with
    // type=n/a and myself=NIL.
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    auto* a = ms ? ms->getMeetingActionController() : nullptr;
    auto me = a ? a->getMyself() : nullptr;
    const QString text = QStringLiteral("%1 status=%2 type=%3 myself=%4")
                             .arg(audioStatusMeansUnmuted(status) ? QStringLiteral("UNMUTED") : QStringLiteral("MUTED"),
                                  QString::number(status),
                                  me ? QString::number(int(me->getAudioType())) : QStringLiteral("n/a"),
                                  me ? QStringLiteral("yes") : QStringLiteral("NIL"));
    MISODiag("MIC", "SELF audio -> %s", qPrintable(text));
    logVerbose(QStringLiteral("SELF audio -> %1").arg(text));
}

// ---------------------------------------------------------------- health and drops

void MISOAudioInputManager::setDropReporting(bool on)
{
    dropReportingActive_ = on;
    sink_->setDropReporting(on);
}

void MISOAudioInputManager::resetDropDiagnostics() { sink_->resetDrops(); }

QString MISOAudioInputManager::diagDropSummary() const
{
    const MicDrop last = sink_->lastDrop();
    // Count is no real reason; here it marks that no drop is on record.
    if (last == MicDrop::Count)
        return QStringLiteral("lastDrop=none");
    return QStringLiteral("lastDrop=%1(%2)").arg(QString::fromLatin1(micDropText(last)),
                                                 QString::number(sink_->dropCount(last)));
}

// Turns two kinds of sink event into log lines. A first delivery carries the rate in key and the
// channels in value; a drop carries the source in key and packs reason and count into value.
void MISOAudioInputManager::onSinkEvent(const media::MediaEvent& e)
{
    if (e.kind == media::MediaEventKind::FirstDelivery) {
        const int rate = int(e.key), channels = int(e.value);
        // The chunker counts samples while the line reports bytes, at two bytes a sample.
        logMessage(MISOLibLogLevelInfo,
                   QStringLiteral("[AudioInputMgr] first packet handed to the SDK sender: rate=%1 ch=%2 bytes=%3")
                       .arg(QString::number(rate), QString::number(channels),
                            QString::number(MicPacketChunker::packetSamples(rate, channels) * 2)));
        return;
    }
    // The low 8 bits hold the reason and the bits above them the running total: 0x302 gives reason
    // 2 and total 3.
    const std::int64_t code = e.value & 0xff;
    // A negative value is turned away before the shift and an unknown code before the cast, so
    // micDropText gets only reasons below MicDrop::Count.
    if (e.kind != media::MediaEventKind::Dropped || e.value < 0 || code >= std::int64_t(MicDrop::Count))
        return;
    const auto reason = MicDrop(code);
    const auto total = static_cast<unsigned long long>(e.value >> 8); // the count when it was dropped
    const QString text = QStringLiteral("%1 src=%2 active=%3 total=%4")
                             .arg(QString::fromLatin1(micDropText(reason)), QString::number(e.key),
                                  QString::number(activeAudioSource()), QString::number(total));
    MISODiag("MIC", "%s", qPrintable(text));
    const QString line = QStringLiteral("MIC drop %1 | src=%2 active=%3 total=%4")
                             .arg(QString::fromLatin1(micDropText(reason)), QString::number(e.key),
                                  QString::number(activeAudioSource()), QString::number(total));
    // Drops while muted are expected, so they stay at verbose level and out of the system log.
    if (reason == MicDrop::Muted)
        logVerbose(line);
    else
        logInfo(line);
}

// Writes a line only when the verdict changes. Checks that find no sender, no sender, healthy,
// healthy log a warning, nothing, recovered, nothing.
void MISOAudioInputManager::logSendPathHealthIfNeeded()
{
    bool sender, gate, asked, registered, teardown;
    double since;
    {
        // Copied under one lock, so the verdict and the printed flags describe the same moment.
        std::lock_guard lock(senderMutex_);
        sender = sender_ != nullptr;
        gate = audioSendActive_;
        asked = sdkRequestedSend_;
        registered = isRegistered_;
        teardown = teardownInProgress_;
        since = lastRegisterAt_;
    }
    const bool muted = meetingMicMuted();
    // Being muted excuses a shut gate and a missing SDK request, but not a missing sender. With a
    // sender and a shut gate the path is healthy while muted and turns into a warning on unmuting.
    const bool healthy = sender && (gate || muted) && (asked || muted);
    QString label, detail;
    if (healthy) {
        if (audioHealthIssue_) {
            audioHealthIssue_.reset();
            label = QStringLiteral("recovered");
        } else if (!audioHealthBaselineLogged_) {
            label = QStringLiteral("baseline");
        }
        // Set after a recovery too, so a meeting that opened with a warning gets no baseline line
        // later.
        audioHealthBaselineLogged_ = true;
    } else {
        const QString issue = !sender ? QStringLiteral("no sender")
                              : (!gate && !muted) ? QStringLiteral("send gate shut while unmuted")
                                                  : QStringLiteral("SDK uplink not requested while unmuted");
        // An empty optional differs from every string, so the first issue passes as well as a
        // change from one issue to another.
        if (audioHealthIssue_ != issue) {
            audioHealthIssue_ = issue;
            label = QStringLiteral("warning");
            detail = QStringLiteral(" (%1)").arg(issue);
        }
    }
    if (label.isEmpty())
        return;
    const QString text =
        QStringLiteral("send path %1%2 | enabled=%3 registered=%4 sender=%5 sendActive=%6 sdkAsked=%7 muted=%8 suppress=%9 "
                       "teardown=%10 src=%11 pktsSent=%12 %13 sinceReg=%14")
            .arg(label, detail, QString::number(int(enabled_)), QString::number(int(registered)),
                 QString::number(int(sender)), QString::number(int(gate)), QString::number(int(asked)),
                 QString::number(int(muted)), QString::number(int(suppressAudio())), QString::number(int(teardown)),
                 QString::number(activeAudioSource()), QString::number(sink_->packetsSent()), diagDropSummary(),
                 since > 0 ? QString::asprintf("%.1fs", healthNowSeconds() - since) : QStringLiteral("n/a"));
    if (label == QLatin1String("warning"))
        logWarning(text);
    else
        logInfo(text);
}

} // namespace mivo::meetingmic
