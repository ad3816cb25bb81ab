// The meeting microphone's registration with the meeting SDK, driven by the
// simulated meeting's scripted faults on the test's clock: retries, the
// watchdog, the uplink repair, the teardown bracket and the health lines.

#include "MeetingMicTestSupport.h"

#include "mivosdk/MivoSDKMeetingRecordController.h"
#include "mivosdk/MivoSDKMeetingService.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// Drives the meeting microphone through registration, loss and recovery against a simulated
// meeting, mostly on a clock that the test moves by hand. The main test is a table: a row scripts
// the simulator's faults, turns the route on, then steps through points in time and checks the log
// lines and the microphone's state. The other two tests cover callbacks from a second thread with
// the end of the meeting, and the send gate outside a meeting. The fixture supplies the
// microphone, the simulator and the clock, and faults have to be set before the route because
// turning it on registers at once.
class MeetingMicRegistrationTest : public MeetingMicFixture {};

// The script runs after the microphone is made and before the route is turned on, so its faults
// already meet the first registration.
struct Row {
    const char* name;
    std::function<void()> script; // before the route
    std::vector<ClockStep> steps;
};

} // namespace

// Neighbouring steps often sit 1 ms apart, such as 5499 and 5500 ms, to pin a delay from both
// sides: nothing yet at the first, done at the second.
TEST_F(MeetingMicRegistrationTest, ScriptedFaultsOnTheClock)
{
    // The state of a working path: registered, given a sender, and asked to send. The faults below
    // break it at different stages, so the three are checked separately.
    auto sending = [this] {
        EXPECT_TRUE(mic->isRegistered());
        EXPECT_TRUE(mic->hasSender());
        EXPECT_TRUE(mic->sendActive());
    };
    // Asks the SDK anew at each call, since the fixture is rebuilt between rows. The row that uses
    // it captures this lambda by reference, which holds because the rows run inside this function.
    auto record = [] { return MivoSDK::sharedSDK().getMeetingService()->getRecordController(); };
    // The number is that of the attempt to come: the first refusal, at 0 ms, announces attempt 2.
    const QString retry = QStringLiteral("[sys] [AudioInputMgr] Registration failed (3) — retrying in 300ms (attempt %1/6)");
    // A step holds the time since the route was turned on, an action, lines that must have been
    // logged since the step before, lines that must not, and a check of the state. In the row of
    // six refusals the attempts fall at 0, 300, 600, 900, 1200 and 1500 ms; the sixth gives up,
    // and the watchdog's tick at 5 s registers again. A forced cycle deregisters at once and
    // registers 500 ms later, so one begun at 5 s ends at 5500 ms.
    const std::vector<Row> rows = {
        {"registers at once and sends", [this] { setMyAudio(true); },
         {{0ms, {}, {"[3] [AudioInputMgr] enabled=YES activeSource=1", "[3] [AudioInputMgr] setExternalAudioSource = 0 (registered)",
                     "[3] [AudioInputMgr] onMicInitialize | SDK handed over the audio sender (#1 +0ms since register)",
                     "[3] [AudioInputMgr] onMicStartSend | SDK wants audio frames (#2 +0ms since register)"},
           {}, sending},
          // The first watchdog tick finds a healthy path: the baseline, once.
          {5s, {}, {"[3] [AudioInputMgr] send path baseline | enabled=1 registered=1 sender=1 sendActive=1 sdkAsked=1 muted=0"}},
          {10s, {}, {}, {"send path"}}}},
        {"six refusals 300 ms apart, then the watchdog", [this] { simMic().refuseRegistrations(6, MivoSDKError_ServiceFailed); },
         {{0ms, {}, {retry.arg(2)}, {retry.arg(3)}},
          {1199ms, {}, {retry.arg(3), retry.arg(4), retry.arg(5)}, {retry.arg(6)}},
          {1500ms, {}, {retry.arg(6),
                        "[2] [AudioInputMgr] Registration failed after 6 attempts in a meeting (last error 3) — meeting mic will "
                        "fall back to the hardware device until the watchdog recovers it"},
           {}, [this] { EXPECT_EQ(simMic().calls().size(), 6); EXPECT_FALSE(mic->isRegistered()); }},
          {5s, {}, {"[3] [AudioInputMgr] setExternalAudioSource = 0 (registered)",
                    "[3] [AudioInputMgr] Enabled in a meeting with no sender yet — re-asserting registration", "onMicStartSend"},
           {}, sending}}},
        {"registered without a sender: the watchdog forces a cycle", [this] { simMic().answerRegisteredWithoutSender(1); },
         {{0ms, {}, {"WrongUsage — already registered with the SDK, treating as registered"}, {"onMicInitialize"}},
          {5s, {}, {"[2] [AudioInputMgr] send path warning (no sender)",
                    "[2] [AudioInputMgr] SDK reports us registered but never handed over a sender (1 checks) — forcing full "
                    "deregister/register cycle",
                    "[3] [AudioInputMgr] Deregistered (hardware mic active)"},
           {"setExternalAudioSource = 0"}},
          {5499ms, {}, {}, {"setExternalAudioSource = 0"}},
          {5500ms, {}, {"setExternalAudioSource = 0 (registered)", "onMicStartSend"}, {}, sending},
          {10s, {}, {"[3] [AudioInputMgr] send path recovered"}}}},
        {"a sender never asked for audio: two repairs, then the warning", [this] {
             // Three withheld starts cover the first registration and both repairs. The sender
             // arrives at 0 ms and is checked at 350; the cycle registers again at 850, checked at
             // 1200; the next at 1700, checked at 2050, when the repairs are used up. The audio
             // has to be on, because a muted operator is not repaired, as the next row shows.
             simMic().withholdStartSend(3);
             // With the operator on phone audio the first repair also joins VoIP; the second must
             // not do so again.
             sim().user(sim().myUserID())->audioType = MivoSDKAudioType_Phone;
             setMyAudio(true);
         },
         {{349ms, {}, {"onMicInitialize"}, {"uplink"}},
          {350ms, {}, {"[3] [AudioInputMgr] uplink repair: JoinVoip = 0",
                       "[2] [AudioInputMgr] mic uplink not opened 350ms after onMicInitialize (onMicInitialize) — forcing "
                       "deregister/register cycle (attempt 1/2)"}},
          {1200ms, {}, {"uplink not opened", "(attempt 2/2)"}, {"JoinVoip"}},
          {2050ms, {}, {"[2] [AudioInputMgr] mic uplink never opened after 2 repair attempts — the meeting mic is silent and "
                        "only a manual mute/unmute will recover it"},
           {}, [this] { EXPECT_EQ(mic->uplinkRepairAttempts(), 2u); EXPECT_FALSE(mic->sendActive()); }},
          {5s, {}, {"[2] [AudioInputMgr] send path warning (send gate shut while unmuted)"}},
          {5100ms, [this] { simMic().startSend(); }, {"onMicStartSend"}},
          {10s, {}, {"send path recovered"}}}},
        {"a muted operator is not repaired", [this] { simMic().withholdStartSend(1); },
         {{350ms, {}, {"[4] [AudioInputMgr] uplink check (onMicInitialize) skipped — operator is muted (status=1)"},
           {"uplink repair", "forcing"}}}},
        {"the client takes the sender back unasked", [] {},
         {{100ms, [this] { simMic().uninitialize(); },
           {"onMicStopSend", "[3] [AudioInputMgr] onMicUninitialized | audio pipeline torn down intentional=0",
            "[3] [AudioInputMgr] Unsolicited onMicUninitialized — re-asserting registration"}},
          {599ms, {}, {}, {"registered)"}},
          {600ms, {}, {"setExternalAudioSource = 0 (registered)", "onMicStartSend"}, {}, sending}}},
        {"a raw live stream stops: bracket held 0.35 s, re-armed 500 ms later over a stale registration",
         [&record] { ASSERT_EQ(record()->startRawRecording(), MivoSDKError_Success); },
         {{0ms, {}, {"onMicStartSend"}, {}, sending},
          {1s, [&, this] {
               // The bracket opens before the recording stops, so the client's own teardown is
               // logged as intentional and sets off no new registration. It is held from 1000 to
               // 1350 ms, the re-arm follows 500 ms later at 1850, finds the stale registration,
               // and its forced cycle registers at 2350.
               mic->beginRawDataTeardown();
               ASSERT_EQ(record()->stopRawRecording(), MivoSDKError_Success);
               mic->endRawDataTeardownAfter(0.35);
           },
           {"[3] [AudioInputMgr] Raw-data teardown starting — suspending sends"}, {}, [this] { EXPECT_TRUE(mic->teardownInProgress()); }},
          // The client's asynchronous stop inside the bracket: expected, nothing re-registers.
          {1200ms, {}, {"onMicStopSend", "onMicUninitialized | audio pipeline torn down intentional=1"}, {"Unsolicited"}},
          {1349ms, {}, {}, {"Re-arming"}, [this] { EXPECT_TRUE(mic->teardownInProgress()); }},
          {1850ms, {}, {"[3] [AudioInputMgr] Re-arming external audio source after raw-data teardown",
                        "WrongUsage — already registered", "[3] [AudioInputMgr] Stale SDK registration — forcing full "
                        "deregister/register cycle", "Deregistered (hardware mic active)"}},
          {2350ms, {}, {"setExternalAudioSource = 0 (registered)", "onMicStartSend"}, {}, sending}}},
        {"a held end superseded by a second bracket", [] {},
         {{1s, [this] {
               // This held end falls due at 1350 ms. The direct end at 1100 plans a re-arm for
               // 1600, but a second bracket opens at 1200, so both must leave it alone. Its own
               // end at 1700 brings the one re-arm, at 2200.
               mic->beginRawDataTeardown();
               mic->endRawDataTeardownAfter(0.35);
           },
           {"Raw-data teardown starting"}},
          {1100ms, [this] { mic->endRawDataTeardown(); }, {}},
          {1200ms, [this] { mic->beginRawDataTeardown(); }, {"Raw-data teardown starting"}},
          {1350ms, {}, {"[sys] [AudioInputMgr] Held teardown superseded by a newer one — it owns the bracket"}, {"Re-arming"},
           [this] { EXPECT_TRUE(mic->teardownInProgress()); }},
          // The first end's re-arm finds a newer bracket.
          {1600ms, {}, {"[sys] [AudioInputMgr] Another raw-data teardown started — skipping re-arm"}},
          {1700ms, [this] { mic->endRawDataTeardown(); }, {}},
          {2200ms, {}, {"Re-arming external audio source after raw-data teardown"}}}},
        {"a stopped uplink gives the health warning and the recovery", [this] { setMyAudio(true); },
         {{5s, {}, {"send path baseline"}},
          {6s, [this] { simMic().stopSend(); }, {"onMicStopSend | SDK stopping audio"}},
          {10s, {}, {"[2] [AudioInputMgr] send path warning (send gate shut while unmuted) | enabled=1 registered=1 sender=1 "
                     "sendActive=0"}},
          {11s, [this] { simMic().startSend(); }, {}},
          {15s, {}, {"[3] [AudioInputMgr] send path recovered |"}}}},
    };
    // Each row needs a fresh microphone and simulator. TearDown and SetUp at the bottom leave a
    // fixture that is set up, for the next row or for GoogleTest's own TearDown.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        makeMic();
        row.script();
        // Drops the lines logged while the row was prepared, so the step at 0 ms sees what the
        // route caused.
        takeLines();
        route();
        runClockScript(row.steps, [this](Duration d) { advance(d); }, [this] { settle(); }, [this] { return takeLines(); });
        TearDown();
        SetUp();
    }
}

// With callbacks on another thread the moment of their arrival is not set by the test's clock, so
// the test polls for each state and calls settle on every try.
TEST_F(MeetingMicRegistrationTest, CallbacksFromTheClientsOwnThreadAndTheMeetingsEnd)
{
    makeMic();
    simMic().setCallbacksOnSimThread(true);
    route();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return mic->sendActive();
    }));
    // Unasked, on the client's thread: the re-registration is scheduled on the main thread, 500 ms on.
    simMic().uninitialize();
    // The loss has to be handled before the clock moves: the 500 ms run from the scheduling on the
    // main thread, and an earlier advance could pass before there is anything to wait for.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !mic->hasSender() && !mic->isRegistered();
    }));
    advance(500ms);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return mic->sendActive();
    }));
    // Proves that the callbacks really came from elsewhere; on the test's own thread the rest
    // would show nothing about the hand-over.
    for (auto id : simMic().callbackThreads())
        EXPECT_NE(id, std::this_thread::get_id());

    // The meeting ends: deregistered, the queue and the send path cleared, the watchdog stopped.
    takeLines();
    // Both sides are checked afterwards, the microphone's own state and the simulator's view of
    // the registration.
    meetingEnded();
    const auto lines = takeLines();
    EXPECT_EQ(countOf(lines, QStringLiteral("[3] [AudioInputMgr] Meeting ended — deregistering and clearing state")), 1);
    EXPECT_FALSE(mic->isRegistered());
    EXPECT_FALSE(mic->hasSender());
    EXPECT_FALSE(mic->watchdogRunning());
    EXPECT_FALSE(simMic().registered());
    // The route going away disables the microphone.
    route(false);
    EXPECT_FALSE(mic->enabled());
    EXPECT_EQ(countOf(takeLines(), QStringLiteral("[3] [AudioInputMgr] enabled=NO")), 1);
}

// The start is withheld, so the microphone has a sender that nobody asks for audio; the gate must
// stay shut at 499 ms and open at 500. The loop at the end tries status codes on both sides of the
// three that mean unmuted, 2, 4 and 6.
TEST_F(MeetingMicRegistrationTest, OutsideAMeetingTheGateOpensBySelfAfterHalfASecond)
{
    makeMic(false);
    simMic().withholdStartSend(1);
    route();
    EXPECT_TRUE(mic->hasSender());
    EXPECT_FALSE(mic->sendActive());
    advance(499ms);
    EXPECT_FALSE(mic->sendActive());
    advance(1ms);
    EXPECT_TRUE(mic->sendActive());
    EXPECT_EQ(countOf(takeLines(), QStringLiteral("[3] [AudioInputMgr] Forced send-active pre-join (SDK never called onMicStartSend)")), 1);
    // A status helper shared with the meeting side.
    for (int s = -1; s <= 8; ++s)
        EXPECT_EQ(MeetingMicFixture::Mic::audioStatusMeansUnmuted(s), s == 2 || s == 4 || s == 6) << s;
}
