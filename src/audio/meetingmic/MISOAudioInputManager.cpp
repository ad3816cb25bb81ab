/*
 * Keeps a virtual microphone registered with the meeting SDK as its external audio source and
 * controls the gate that lets its packets through. Enabling, by the model or by a route, leads
 * through updateRegistration to registerAudio; the SDK answers through the onMic callbacks, which
 * pass the sender and gate state on to the sink. senderMutex_ guards the sender, the flags and the
 * generation number they share. Delayed registration work carries the generation it was scheduled
 * under and is dropped once that number moves on. When the uplink stays shut while the user is
 * unmuted, a later check forces a deregister/register cycle.
 */
#include "audio/meetingmic/MISOAudioInputManager.h"

#include "core/ConsoleLines.h"
#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/MeetingObservers.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKUserInfo.h"

#include <cmath>

namespace mivo::meetingmic {

namespace {

const QString kPrefix = QStringLiteral("[AudioInputMgr] ");

// A function-local static is built on first use, so it is ready whichever file's start-up code
// asks first. While it is empty, systemLog writes to the console's error stream.
std::function<void(const QString&)>& systemLogWriter()
{
    static std::function<void(const QString&)> writer;
    return writer;
}

const char* yesNo(bool v) { return v ? "YES" : "NO"; }

double nowSeconds() { return std::chrono::duration<double>(Clock::currentTime().time_since_epoch()).count(); }

MivoSDKMeetingActionController* actions()
{
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    return ms ? ms->getMeetingActionController() : nullptr;
}

MivoSDKUserInfoPtr myUserInfo()
{
    auto* a = actions();
    return a ? a->getMyself() : nullptr;
}

// True needs both a Success code and a helper. The code can thus be Success while the result is
// false, so test the return value and not the code.
bool sdkHelper(MivoSDKRawDataAudioSourceHelper** helper, MivoSDKError* code)
{
    *helper = nullptr;
    auto* rdc = MivoSDK::sharedSDK().getRawDataController();
    if (!rdc) {
        *code = MivoSDKError_Failed;
        return false;
    }
    *code = rdc->getRawDataAudioSourceHelper(helper);
    return *code == MivoSDKError_Success && *helper;
}

} // namespace

// ---------------------------------------------------------------- logging

void MISOAudioInputManager::setSystemLogWriter(std::function<void(const QString&)> writer)
{
    systemLogWriter() = std::move(writer);
}

void MISOAudioInputManager::systemLog(const QString& text)
{
    if (systemLogWriter())
        systemLogWriter()(kPrefix + text);
    else
        writeConsoleLine(ConsoleStream::error, (kPrefix + text).toStdString());
}

void MISOAudioInputManager::logInfo(const QString& text)
{
    systemLog(text);
    logMessage(MISOLibLogLevelInfo, kPrefix + text);
}

void MISOAudioInputManager::logWarning(const QString& text)
{
    systemLog(text);
    logMessage(MISOLibLogLevelWarning, kPrefix + text);
}

// Goes to the application log only, whereas info and warning lines are written to the system log
// as well.
void MISOAudioInputManager::logVerbose(const QString& text) { logMessage(MISOLibLogLevelVerbose, kPrefix + text); }

// ---------------------------------------------------------------- life

MISOAudioInputManager::MISOAudioInputManager() : core_(media::MediaCore::sharedPtr())
{
    // The members are built in order of need: the sink takes the drain's queue, the endpoint takes
    // the sink and the route takes the endpoint. The meeting observers come last, so a meeting
    // event finds everything in place.
    drain_ = std::make_unique<MediaEventDrain>([this](const media::MediaEvent& e) { onSinkEvent(e); },
                                                QStringLiteral("Meeting microphone"));
    sink_ = std::make_shared<VirtualMicSink>(drain_->queue());
    // The sink registers with the SDK while a route feeds it.
    sink_->routedChanged = [this, alive = std::weak_ptr<bool>(alive_)](bool routed) {
        if (!alive.expired())
            routeChanged(routed);
    };
    endpoint_ = core_->addSink({"meeting-mic", media::Medium::Audio, media::Role::Sink, "Meeting microphone",
                                media::AcceptsAudio | media::Network},
                               sink_);
    sink_->setEndpoint(endpoint_);
    route_ = std::make_unique<MeetingMicRoute>(core_, endpoint_);
    observers_ = observeMeetingStartAndEnd([this] { handleMeetingStartNotification(); },
                                           [this] { handleMeetingEndNotification(); });
    logInfo(QStringLiteral("Initialized"));
}

MISOAudioInputManager::~MISOAudioInputManager()
{
    *alive_ = false;
    // Timers and main-thread hops hold alive_ weakly. Once it is reset they find it expired and
    // return without touching this object.
    alive_.reset();
    observers_.clear();
    watchdog_.stop();
    // Emptied before the endpoint is removed, so a route change at that point calls nothing here.
    sink_->routedChanged = nullptr;
    // No callback reaches this object once the SDK has let it go.
    if (auto* rdc = MivoSDK::sharedSDK().getRawDataController()) {
        // Goes to the SDK directly, because deregisterAudio would skip the call when isRegistered_
        // is false, and the SDK can still hold a registration then.
        MivoSDKRawDataAudioSourceHelper* helper = nullptr;
        if (rdc->getRawDataAudioSourceHelper(&helper) == MivoSDKError_Success && helper)
            helper->setExternalAudioSource(nullptr);
    }
    sink_->publishSender(nullptr);
    core_->remove(endpoint_);
    drain_.reset(); // its last events still find the sink
}

// Everything but 2, 4 and 6 counts as muted, including the 0 that myAudioStatus returns when there
// is no user info.
bool MISOAudioInputManager::audioStatusMeansUnmuted(std::int64_t status)
{
    return status == 2 || status == 4 || status == 6;
}

// A weaker test than isActuallyInMeeting: the service only has to exist. updateRegistration asks
// no more than this, which lets registration go ahead before the meeting is joined.
bool MISOAudioInputManager::sdkHasMeetingService() { return MivoSDK::sharedSDK().getMeetingService() != nullptr; }

bool MISOAudioInputManager::isActuallyInMeeting()
{
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    return ms && ms->getMeetingStatus() == MivoSDKMeetingStatus_InMeeting;
}

std::int64_t MISOAudioInputManager::myAudioStatus()
{
    auto me = myUserInfo();
    return me ? std::int64_t(me->getAudioStatus()) : 0;
}

// Makes delayed work scheduled earlier stale. It takes senderMutex_, so code that already holds
// the mutex raises registerGeneration_ itself.
std::uint64_t MISOAudioInputManager::raiseGeneration()
{
    std::lock_guard lock(senderMutex_);
    return ++registerGeneration_;
}

std::uint64_t MISOAudioInputManager::generation() const
{
    std::lock_guard lock(senderMutex_);
    return registerGeneration_;
}

// Runs fn after the delay if the manager still exists and the generation is still gen. fn runs
// with the mutex released, so it may lock it again.
void MISOAudioInputManager::afterIfCurrent(Duration delay, std::uint64_t gen, std::function<void()> fn)
{
    singleShot(delay, [this, gen, alive = std::weak_ptr<bool>(alive_), fn = std::move(fn)]() {
        // alive is tested first, since generation() reads members that are gone once it has
        // expired.
        if (!alive.expired() && generation() == gen)
            fn();
    });
}

bool MISOAudioInputManager::isRegistered() const
{
    std::lock_guard lock(senderMutex_);
    return isRegistered_;
}
bool MISOAudioInputManager::hasSender() const
{
    std::lock_guard lock(senderMutex_);
    return sender_ != nullptr;
}
bool MISOAudioInputManager::sendActive() const
{
    std::lock_guard lock(senderMutex_);
    return audioSendActive_;
}
bool MISOAudioInputManager::teardownInProgress() const
{
    std::lock_guard lock(senderMutex_);
    return teardownInProgress_;
}

// ---------------------------------------------------------------- properties

void MISOAudioInputManager::setEnabled(bool enabled)
{
    // Remembers the model's wish apart from the effective state. After setEnabled(true), a route
    // that ends leaves the microphone enabled; after setEnabled(false), the next route to start
    // enables it again.
    heldByModel_ = enabled;
    applyEnabled(enabled);
}

void MISOAudioInputManager::routeChanged(bool routed)
{
    if (routed || !heldByModel_)
        applyEnabled(routed);
}

void MISOAudioInputManager::applyEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    // Set before updateRegistration, which reads it to choose between registering and
    // deregistering.
    enabled_ = enabled;
    logInfo(QStringLiteral("enabled=%1 activeSource=%2").arg(yesNo(enabled), QString::number(activeAudioSource())));
    // Retries and re-arms left from the previous setting end here.
    raiseGeneration();
    updateRegistration();
    if (enabled) {
        startWatchdog();
        // Outside a meeting this is left to handleMeetingStartNotification, which does the same
        // resets.
        if (isActuallyInMeeting()) {
            setDropReporting(true);
            audioHealthBaselineLogged_ = false;
            audioHealthIssue_.reset();
        }
    } else {
        stopWatchdog();
        setDropReporting(false);
        audioHealthBaselineLogged_ = false;
        audioHealthIssue_.reset();
    }
}

void MISOAudioInputManager::setActiveAudioSource(std::uint64_t source)
{
    const std::uint64_t old = activeAudioSource();
    if (source == old)
        return;
    route_->setActive(source);
    logInfo(QStringLiteral("activeAudioSource changed: %1 → %2").arg(QString::number(old), QString::number(source)));
    // Checks the registration at once and does not wait for the next tick. Outside a meeting the
    // call returns straight away.
    if (enabled_)
        verifyRegistration();
}

// ---------------------------------------------------------------- registering

int MISOAudioInputManager::registerAudio()
{
    // Makes a single attempt and returns the SDK's code. It tests neither enabled_ nor a running
    // teardown; that is up to the callers.
    auto* rdc = MivoSDK::sharedSDK().getRawDataController();
    if (!rdc) {
        systemLog(QStringLiteral("WARN: No raw data controller, SDK not ready"));
        return MivoSDKError_Failed;
    }
    MivoSDKRawDataAudioSourceHelper* helper = nullptr;
    const MivoSDKError got = rdc->getRawDataAudioSourceHelper(&helper);
    if (got != MivoSDKError_Success || !helper) {
        systemLog(QStringLiteral("ERROR: getRawDataAudioSourceHelper failed: %1").arg(int(got)));
        // A Success that brings no helper is turned into Failed, so callers do not take it for a
        // registration.
        return got != MivoSDKError_Success ? int(got) : int(MivoSDKError_Failed);
    }
    // senderMutex_ is not held across this call, because the onMic callbacks take it too.
    const MivoSDKError result = helper->setExternalAudioSource(this);
    // WrongUsage counts as registered but is returned unchanged: registerAudioWithRetry is content
    // with it, while the watchdog and the re-arm answer it with a full cycle.
    if (result == MivoSDKError_Success || result == MivoSDKError_WrongUsage) {
        {
            std::lock_guard lock(senderMutex_);
            isRegistered_ = true;
            lastRegisterAt_ = nowSeconds();
        }
        logInfo(result == MivoSDKError_Success
                    ? QStringLiteral("setExternalAudioSource = 0 (registered)")
                    : QStringLiteral("WrongUsage — already registered with the SDK, treating as registered"));
        schedulePostRegistrationSendCheck();
        return int(result);
    }
    systemLog(QStringLiteral("setExternalAudioSource failed: %1").arg(int(result)));
    return int(result);
}

void MISOAudioInputManager::scheduleRetry(int attempt, std::uint64_t gen)
{
    afterIfCurrent(kRetryDelay, gen, [this, attempt]() {
        if (enabled_)
            registerAudioWithRetry(attempt + 1);
    });
}

void MISOAudioInputManager::registerAudioWithRetry(int attempt)
{
    if (!enabled_)
        return;
    std::uint64_t gen;
    {
        std::lock_guard lock(senderMutex_);
        // Read before the SDK call, so a change of state during the call makes the retry stale.
        // During a teardown no retry is scheduled at all, as the re-arm at its end registers
        // afresh.
        gen = registerGeneration_;
        if (teardownInProgress_) {
            systemLog(QStringLiteral("Raw-data teardown in progress — deferring registration to endRawDataTeardown"));
            return;
        }
    }
    const int result = registerAudio();
    if (result == MivoSDKError_Success || result == MivoSDKError_WrongUsage)
        return;
    // attempt counts from 0 and names the try that has just failed: after attempt 0 the log
    // announces attempt 2, and the last try is kRegisterAttempts - 1.
    if (attempt < kRegisterAttempts - 1) {
        systemLog(QStringLiteral("Registration failed (%1) — retrying in %2ms (attempt %3/%4)")
                      .arg(QString::number(result),
                           QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(kRetryDelay).count()),
                           QString::number(attempt + 2), QString::number(kRegisterAttempts)));
        scheduleRetry(attempt, gen);
        return;
    }
    // Before a meeting a failure is expected and stays out of the warnings; the meeting start
    // registers again.
    if (isActuallyInMeeting())
        logWarning(QStringLiteral("Registration failed after %1 attempts in a meeting (last error %2) — meeting mic "
                                  "will fall back to the hardware device until the watchdog recovers it")
                       .arg(QString::number(attempt + 1), QString::number(result)));
    else
        systemLog(QStringLiteral("Registration deferred — SDK not ready yet (last error %1); will register at meeting start")
                      .arg(result));
}

// Makes the first try without checking enabled_ or the teardown flag, so the caller must have done
// so. Later tries go through registerAudioWithRetry, which makes those checks.
int MISOAudioInputManager::registerAudioWithRetryReturning(int attempt)
{
    const std::uint64_t gen = generation();
    const int result = registerAudio();
    if (result != MivoSDKError_Success && result != MivoSDKError_WrongUsage)
        scheduleRetry(attempt, gen);
    return result;
}

void MISOAudioInputManager::deregisterAudio()
{
    {
        std::lock_guard lock(senderMutex_);
        if (!isRegistered_) {
            systemLog(QStringLiteral("Not registered, skipping deregister"));
            return;
        }
        // Cleared before the SDK is called, so an onMicUninitialized that follows counts as
        // intentional and does not register again. It stays cleared even if the SDK call fails.
        isRegistered_ = false;
    }
    systemLog(QStringLiteral("Deregistering external audio source"));
    MivoSDKRawDataAudioSourceHelper* helper = nullptr;
    MivoSDKError code;
    if (sdkHelper(&helper, &code) && helper->setExternalAudioSource(nullptr) == MivoSDKError_Success)
        logInfo(QStringLiteral("Deregistered (hardware mic active)"));
}

void MISOAudioInputManager::updateRegistration()
{
    if (!enabled_) {
        deregisterAudio();
        return;
    }
    if (!sdkHasMeetingService()) {
        systemLog(QStringLiteral("Not in meeting, deferring registration"));
        return;
    }
    {
        std::unique_lock lock(senderMutex_);
        if (isRegistered_) {
            const bool sender = sender_ != nullptr, active = audioSendActive_;
            // Released by hand so that the log line is written outside the lock.
            lock.unlock();
            logInfo(QStringLiteral("Already registered, skipping | sender=%1 sendActive=%2").arg(
                    QString::number(int(sender)), QString::number(int(active))));
            return;
        }
    }
    // Starts a new chain of attempts. Raising the number ends an older chain, so two do not run
    // side by side.
    raiseGeneration();
    registerAudioWithRetry(0);
}

void MISOAudioInputManager::schedulePostRegistrationSendCheck()
{
    // Taken after registering, so the check belongs to this registration and a newer generation
    // discards it.
    const std::uint64_t gen = generation();
    singleShot(kRearmDelay, [this, gen, alive = std::weak_ptr<bool>(alive_)]() {
        if (alive.expired() || isActuallyInMeeting())
            return; // in a meeting the uplink check takes this role
        QString line;
        {
            std::lock_guard lock(senderMutex_);
            if (gen != registerGeneration_ || teardownInProgress_) {
                line = QStringLiteral("send-check dropped (%1)")
                           .arg(gen != registerGeneration_ ? QStringLiteral("superseded by a newer registration")
                                                           : QStringLiteral("raw-data teardown"));
            } else if (!sender_) {
                line = QStringLiteral("send-check: no sender yet 500ms after register");
            } else if (audioSendActive_) {
                line = QStringLiteral("send-check: gate already open");
            } else {
                // Opens the gate before joining, but sdkRequestedSend_ stays false: the SDK has
                // not asked, and the uplink check in the meeting must still be able to see that.
                audioSendActive_ = true;
                sink_->setSendActive(true);
                line = QStringLiteral("Forced send-active pre-join (SDK never called onMicStartSend)");
            }
        }
        logInfo(line);
    });
}

// Deregisters, waits kRearmDelay and registers again. The generation is raised first, so older
// delayed work cannot cut in and a disable or teardown during the wait cancels the second half.
void MISOAudioInputManager::forceCycle(bool onlyRaw)
{
    const std::uint64_t gen = raiseGeneration();
    deregisterAudio();
    afterIfCurrent(kRearmDelay, gen, [this, onlyRaw]() {
        {
            std::lock_guard lock(senderMutex_);
            // Cleared again because a watchdog tick during the wait can have called registerAudio,
            // which sets the flag without raising the generation.
            isRegistered_ = false;
        }
        // Read after the wait, as the source may have changed meanwhile. With onlyRaw,
        // registration follows only for values from NDI to AJA, both ends included.
        const std::uint64_t src = activeAudioSource();
        if (enabled_ && (!onlyRaw || (src >= MISOAudioInputSourceNDI && src <= MISOAudioInputSourceAJA)))
            registerAudioWithRetry(0);
    });
}

// ---------------------------------------------------------------- SDK callbacks

QString MISOAudioInputManager::micCallbackContext()
{
    // Takes senderMutex_ itself, so the callbacks call it after their own locked block. A callback
    // 0.25 s after registering gives "+250ms" behind its running number.
    std::lock_guard lock(senderMutex_);
    const std::uint64_t seq = ++micCallbackSeq_;
    if (lastRegisterAt_ <= 0)
        return QStringLiteral("#%1 +n/a").arg(seq);
    return QStringLiteral("#%1 +%2ms since register").arg(QString::number(seq),
                                                          QString::number(std::llround((nowSeconds() - lastRegisterAt_) * 1000)));
}

void MISOAudioInputManager::onMicInitialize(MivoSDKAudioRawDataSender* sender)
{
    {
        std::lock_guard lock(senderMutex_);
        sender_ = sender;
        // A request belongs to the sender it was made for, so a new sender starts without one.
        // Only onMicStartSend sets this flag.
        sdkRequestedSend_ = false;
        sink_->publishSender(sender);
    }
    logInfo(QStringLiteral("onMicInitialize | SDK handed over the audio sender (%1)").arg(micCallbackContext()));
    // The check reads enabled_ and starts a timer, so it is moved to the main thread.
    runOnMainThreadOrNow([this, alive = std::weak_ptr<bool>(alive_)]() {
        if (!alive.expired())
            scheduleMicUplinkCheck(QStringLiteral("onMicInitialize"));
    });
}

void MISOAudioInputManager::onMicStartSend()
{
    {
        std::lock_guard lock(senderMutex_);
        // Opening the gate here would undo the suspension, so neither the gate nor the request is
        // recorded.
        if (teardownInProgress_) {
            systemLog(QStringLiteral("onMicStartSend during raw-data teardown — keeping sends suspended"));
            return;
        }
        audioSendActive_ = true;
        sdkRequestedSend_ = true;
        sink_->setSendActive(true);
    }
    logInfo(QStringLiteral("onMicStartSend | SDK wants audio frames (%1)").arg(micCallbackContext()));
}

// Shuts the gate but leaves sdkRequestedSend_ set: the flag means that this sender's uplink has
// been opened once, which is what the uplink check wants to know.
void MISOAudioInputManager::onMicStopSend()
{
    {
        std::lock_guard lock(senderMutex_);
        audioSendActive_ = false;
        sink_->setSendActive(false);
    }
    logInfo(QStringLiteral("onMicStopSend | SDK stopping audio (%1)").arg(micCallbackContext()));
}

// Drops the sender before returning to the SDK, then decides whether to register again. A teardown
// or an earlier deregistration explains the loss; otherwise the registration is renewed.
void MISOAudioInputManager::onMicUninitialized()
{
    bool teardown, registered;
    {
        std::lock_guard lock(senderMutex_);
        sender_ = nullptr;
        audioSendActive_ = false;
        sdkRequestedSend_ = false;
        sink_->setSendActive(false);
        sink_->publishSender(nullptr); // returns once no packet is being handed over
        teardown = teardownInProgress_;
        registered = isRegistered_;
    }
    const bool intentional = teardown || !registered;
    logInfo(QStringLiteral("onMicUninitialized | audio pipeline torn down intentional=%1 (%2)")
                .arg(QString::number(int(intentional)), micCallbackContext()));
    MISODiag("AUD", "onMicUninitialized intentional=%d", int(intentional));
    if (intentional)
        return;
    runOnMainThreadOrNow([this, alive = std::weak_ptr<bool>(alive_)]() {
        if (alive.expired() || !enabled_)
            return;
        std::uint64_t gen;
        {
            // Time may have passed before the main thread got here, so the state is checked again.
            // The number is raised directly because raiseGeneration would lock the mutex a second
            // time.
            std::lock_guard lock(senderMutex_);
            if (!isRegistered_ || teardownInProgress_)
                return; // something else already took this in hand
            isRegistered_ = false;
            gen = ++registerGeneration_;
        }
        logInfo(QStringLiteral("Unsolicited onMicUninitialized — re-asserting registration"));
        afterIfCurrent(kRearmDelay, gen, [this]() {
            if (enabled_)
                registerAudioWithRetry(0);
        });
    });
}

// ---------------------------------------------------------------- uplink

void MISOAudioInputManager::scheduleMicUplinkCheck(const QString& reason)
{
    // Outside a meeting no check is scheduled; the meeting start asks again for a sender that is
    // already there.
    if (!enabled_ || !isActuallyInMeeting())
        return;
    std::uint64_t gen;
    {
        std::lock_guard lock(senderMutex_);
        if (sdkRequestedSend_)
            return;
        gen = registerGeneration_;
    }
    singleShot(kUplinkCheckDelay, [this, reason, gen, alive = std::weak_ptr<bool>(alive_)]() {
        if (!alive.expired())
            performMicUplinkCheck(reason, gen);
    });
}

// Decides whether an uplink that has not opened needs repair. A cycle brings a new sender, whose
// onMicInitialize schedules another check, so repairs can follow one another until
// kMaxUplinkRepairs is reached.
void MISOAudioInputManager::performMicUplinkCheck(const QString& reason, std::uint64_t gen)
{
    if (!enabled_ || !isActuallyInMeeting())
        return;
    bool asked, sender;
    {
        std::lock_guard lock(senderMutex_);
        // When two checks are waiting, the first to force a cycle raises the generation and the
        // second ends here.
        if (gen != registerGeneration_ || teardownInProgress_)
            return;
        asked = sdkRequestedSend_;
        sender = sender_ != nullptr;
    }
    if (asked) {
        logInfo(QStringLiteral("uplink OK (%1) — SDK opened the mic uplink").arg(reason));
        return;
    }
    // Without a sender there is nothing to repair; the watchdog renews the registration.
    if (!sender)
        return;
    const std::int64_t status = myAudioStatus();
    // A muted user gives the SDK no reason to open the uplink, so this uses up no attempt.
    if (!audioStatusMeansUnmuted(status)) {
        logVerbose(QStringLiteral("uplink check (%1) skipped — operator is muted (status=%2)").arg(
                reason, QString::number(status)));
        return;
    }
    // The count goes back to 0 at a meeting start, not after a successful repair, so the limit
    // holds for the whole meeting.
    if (uplinkRepairAttempts_ >= kMaxUplinkRepairs) {
        logWarning(QStringLiteral("mic uplink never opened after %1 repair attempts — the meeting mic is silent and only "
                                  "a manual mute/unmute will recover it")
                       .arg(uplinkRepairAttempts_));
        return;
    }
    ++uplinkRepairAttempts_;
    auto me = myUserInfo();
    // Audio that is not on VoIP is joined first. The cycle below follows whatever this returns.
    if (auto* a = actions(); a && me && me->getAudioType() != MivoSDKAudioType_VoIP) {
        const MivoSDKError r = a->actionMeetingWithCmd(ActionMeetingCmd_JoinVoip, 0, false);
        logInfo(QStringLiteral("uplink repair: JoinVoip = %1").arg(int(r)));
    }
    logWarning(QStringLiteral("mic uplink not opened %1ms after onMicInitialize (%2) — forcing deregister/register cycle "
                              "(attempt %3/%4)")
                   .arg(QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(kUplinkCheckDelay).count()),
                        reason, QString::number(uplinkRepairAttempts_), QString::number(kMaxUplinkRepairs)));
    MISODiag("AUD", "uplink repair attempt=%llu status=%lld", static_cast<unsigned long long>(uplinkRepairAttempts_),
             static_cast<long long>(status));
    forceCycle();
}

void MISOAudioInputManager::reopenMicUplinkForRawSource()
{
    if (!enabled_ || !isActuallyInMeeting())
        return;
    {
        // With no sender there is no uplink to reopen, and during a teardown the re-arm registers
        // anyway.
        std::lock_guard lock(senderMutex_);
        if (teardownInProgress_ || !sender_)
            return;
    }
    logInfo(QStringLiteral("raw meeting mic selected on a live sender — reopening uplink so Original Sound applies"));
    // onlyRaw makes the cycle look at the source again after the wait. This does not count towards
    // the uplink repairs.
    forceCycle(true);
}

} // namespace mivo::meetingmic
