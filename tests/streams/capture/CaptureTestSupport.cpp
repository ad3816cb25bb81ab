/*
 * Sets up a simulated meeting with the capture services attached and records what they do, so that
 * tests can check the outcome. SetUp wires everything, after which a test joins in a role, acts,
 * and calls settle to let queued work and timers run. Hooks and observers collect calls, states
 * and notification counts along the way. Log lines are gathered only when a test asks for them and
 * stay searchable until clearLog.
 */
#include "CaptureTestSupport.h"

#include "meeting/session/MeetingManager.h"
#include "meeting/session/MeetingUIManager.h"
#include "participants/ParticipantManager.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"

#include "mivosdk/MivoSDKMeetingService.h"

namespace mivo::test {

using mivosdk::sim::SimConfig;
using mivosdk::sim::SimMeeting;

// The simulator becomes the shared SDK before the managers and capture services are created, so
// any of them that looks up the shared SDK from then on finds the simulator.
void CaptureFixture::SetUp()
{
    StreamsFixture::SetUp();
    SimConfig config;
    config.requireAuthorization = false;
    config.authOnWorkerThread = false;
    sim = std::make_shared<SimMeeting>(config);
    MivoSDK::setSharedSDK(sim);
    sim->initSDKWithParams(MivoSDKInitParams{});
    // join() sends this same number and password; change them together.
    sim->setMeetingInfo(QStringLiteral("123456789"), QStringLiteral("pw"), QStringLiteral("Board"));
    sim->getMeetingService()->setDelegate(&MOSCMeetingManager::shared());
    MOSCMeetingUIManager::create();
    MOSCParticipantManager::create();
    createCaptureServices();
    installCaptureEngine();

    // Each hook appends a line to calls, so a test can check the order of events across video,
    // audio and renderers as well as their presence.
    auto& hooks = CaptureNeighbours::shared();
    hooks.videoInputs.onBegin = [this] { calls << QStringLiteral("video begin"); };
    hooks.audioInputs.onBegin = [this] { calls << QStringLiteral("audio begin"); };
    hooks.videoInputs.onEnd = [this] { calls << QStringLiteral("video end"); };
    hooks.audioInputs.onEnd = [this] { calls << QStringLiteral("audio end"); };
    hooks.destroyRenderer = [this](MISOStream& s) { calls << QStringLiteral("destroyRenderer ") + s.name.get(); };
    hooks.userUpdated = [this](MISOStream& s) { calls << QStringLiteral("userUpdated ") + s.name.get(); };
    hooks.enterExpectedVideoLoss = [this](MISOStream& s, const QString& reason) {
        calls << QStringLiteral("videoLoss ") + s.name.get() + QStringLiteral(": ") + reason;
    };
    hooks.stopAudio = [this] { calls << QStringLiteral("stopAudio"); };

    // The watch and the two observers below start after the engine is installed, so what
    // installing it causes is not recorded. Their handles are members because TearDown has to
    // release them.
    stateWatch_ = engine().model().state.observe([this](const MISOStreamManagerState& s, const auto&) { states.push_back(s); });
    stateNote_ = NotificationCenter::shared().addObserver(QString::fromLatin1(MISOStreamManagerStateChangedNotification),
                                                          [this](const Notification&) { ++stateNotifications; });
    abilityNote_ = NotificationCenter::shared().addObserver(QString::fromLatin1(MOSCCaptureAbilityChangedNotification),
                                                            [this](const Notification&) { ++abilityNotifications; });
}

// Releases the watchers before the SDK is shut down, so the shutdown adds nothing to the recorded
// states and counts. The base fixture, set up first, is torn down last.
void CaptureFixture::TearDown()
{
    stateWatch_.reset();
    stateNote_.reset();
    abilityNote_.reset();
    MivoSDK::sharedSDK().unInitSDK();
    StreamsFixture::TearDown();
}

// Sets the local user's role before joining. A failed assertion here returns from this helper
// only; the calling test carries on.
void CaptureFixture::join(UserRole role)
{
    sim->setLocalUser(QStringLiteral("Op"), role);
    MivoSDKJoinMeetingElements e;
    e.meetingNumber = 123456789;
    e.password = QStringLiteral("pw");
    e.displayName = QStringLiteral("Op");
    ASSERT_EQ(sim->getMeetingService()->joinMeeting(e), MivoSDKError_Success);
    settle(2s);
    ASSERT_TRUE(MOSCMeetingUIManager::shared().inMeeting.get());
}

// Moves time forward in steps of at most 10ms and runs the main thread's queue before each one, so
// work posted by one timer can start another within the same call. For 25ms the steps are 10, 10
// and 5.
void CaptureFixture::settle(Duration d)
{
    const Duration step = 10ms;
    for (Duration t{0}; t < d; t += step) {
        drainMainThread();
        advance(std::min(step, d - t));
    }
    // Runs what the last step posted, then anything due at this very moment, then what that posted
    // in turn. This happens even for a duration of zero.
    drainMainThread();
    advance(0ms);
    drainMainThread();
}

bool CaptureFixture::logged(int level, const QString& text) { return loggedCount(level, text) > 0; }

// Moves new lines into log_ and counts exact matches of level and text over everything since the
// last clearLog, so asking twice for the same line finds it both times.
int CaptureFixture::loggedCount(int level, const QString& text)
{
    for (auto& line : takeLog())
        log_.push_back(std::move(line));
    int n = 0;
    for (const auto& [l, t] : log_)
        n += (l == level && t == text) ? 1 : 0;
    return n;
}

} // namespace mivo::test

namespace mivo::test {

// Drops the lines not yet collected as well as those in log_; clearing log_ alone would let older
// lines turn up at the next query.
void CaptureFixture::clearLog()
{
    takeLog();
    log_.clear();
}

} // namespace mivo::test

namespace mivo::test {

// Matches part of the text, unlike logged, and returns the full lines in the order they were
// collected.
QStringList CaptureFixture::linesWith(int level, const QString& part)
{
    loggedCount(level, part); // collects the new lines
    QStringList out;
    for (const auto& [l, t] : log_)
        if (l == level && t.contains(part))
            out << t;
    return out;
}

} // namespace mivo::test
