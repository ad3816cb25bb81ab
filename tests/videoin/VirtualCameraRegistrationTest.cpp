// The virtual camera's registration with the meeting SDK, driven by the
// simulated meeting's scripted faults on the test's clock: the watchdog's
// second tick, a colour-range change, the teardown bracket and a second one
// superseding its held close, the camera restore and its 600 s staleness,
// and the send-gate reassert after an operator reset.

#include "VirtualCameraTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// Drives the virtual camera through a simulated meeting and checks its registration, send gate and
// camera restore by log lines and by state. The first test builds a fresh meeting and camera for
// each table row, sets up the row's fault, picks the NDI source and then moves a simulated clock
// from step to step, so delays are checked without real waiting. The second test leaves the table
// and lets SDK callbacks and picture delivery run on threads of their own. Both rely on the
// fixture's order: makeCamera first, then any fault, then choose, which starts the registration.
class VirtualCameraRegistrationTest : public VirtualCameraFixture {
protected:
    // A small grey picture, limited range unless asked.
    void feedOne(bool fullRange = false)
    {
        // Holds 64x36 luma (2304 bytes) and two 32x18 chroma planes (576 each), 3456 bytes in all,
        // so U starts at 2304 and V at 2880. Being static and never written after its
        // initialization, the buffer outlives each call and can be read while another thread
        // feeds.
        static std::vector<std::uint8_t> bytes(64 * 36 * 3 / 2, 128);
        const auto* y = bytes.data();
        feed(I420View::packed(y, y + 64 * 36, y + 64 * 36 + 32 * 18, 64, 36), fullRange);
    }
    // Reads the simulated meeting's own state, not the manager's view of it, so it shows what a
    // mute or a restore really did. The local user must exist, since the result is dereferenced
    // unchecked.
    bool myVideoOn() { return sim().user(sim().myUserID())->videoOn; }
};

// One scenario. With inMeeting false, makeCamera neither enters the meeting nor posts its start,
// so a step has to do both.
struct Row {
    const char* name;
    bool inMeeting;
    std::function<void()> script; // before the source is chosen
    // Times count from the start of the script, not from the previous step. After the time come
    // the action, the log lines expected, the lines that must not appear and a check of state.
    std::vector<ClockStep> steps;
};

} // namespace

TEST_F(VirtualCameraRegistrationTest, ScriptedFaultsOnTheClock)
{
    // The full sending state needs all three: a camera can be registered and hold a sender while
    // its gate is still shut, as in the withheld onStartSend row. It goes through the fixture's
    // camera member at each call because every row makes a new camera.
    auto sending = [this] {
        EXPECT_TRUE(camera->isRegistered());
        EXPECT_TRUE(camera->hasSender());
        EXPECT_TRUE(camera->sendActive());
    };
    // Looked up when called, not once up front: the table is built before the first makeCamera,
    // and each row gets its own meeting.
    auto record = [] { return MivoSDK::sharedSDK().getMeetingService()->getRecordController(); };
    // Shared by the expected and the forbidden lists, so that a step just before a deadline and
    // the step on it look for the same text.
    const QString registered = QStringLiteral("[3] [VideoInputMgr] Registration successful");
    const std::vector<Row> rows = {
        {"registers at once, the SDK hands over its sender and asks for frames", true, [] {},
         {{0ms, {}, {"[sys] [VideoInputMgr] activeVideoSource changed: 0 → 1", registered,
                     "[4] [VideoInputMgr] SDK initialized: 1280x720@30fps",
                     "[4] [VideoInputMgr] MSDK capability list (onInitialize, 4 items, suggest=1280x720@30fps, *=suggest): "
                     "[0]=1920x1080@30fps, [1]=1280x720@30fps*, [2]=640x360@30fps, [3]=320x180@15fps",
                     "[sys] [VideoInputMgr] Applied suggested resolution=1280x720 — ndi=nil(SKIPPED) bmd=nil(SKIPPED) aja=nil(SKIPPED)",
                     "[3] [VideoInputMgr] Send gate opened (SDK onStartSend)"},
           {}, sending},
          {3s, {}, {"[3] [VideoInputMgr] Video health snapshot (join snapshot) | camera=ON reg=1 sender=1 gate=OPEN source=1"}},
          {4s, [this] { simCam().suggest({3841, 2160, 30}); },
           {"[4] [VideoInputMgr] MSDK capability changed: 3841x2160@30fps (previous=1280x720@30fps)",
            "[sys] [VideoInputMgr] WARN: Suggested resolution 3841x2160 out of range, ignoring"}}}},
        {"the watchdog re-registers on its second tick without a sender, never on the first", true,
         [this] { simCam().refuseRegistrations(1, MivoSDKError_ServiceFailed); },
         {{0ms, {}, {"[2] [VideoInputMgr] Registration failed: 3"}, {registered}},
          {5s, {}, {"[2] [VideoInputMgr] Video health warning (watchdog) | camera=ON reg=0 sender=0 gate=SHUT"},
           {registered, "re-asserting"}},
          {10s, {}, {"[2] [VideoInputMgr] In a meeting with no sender — re-asserting registration", registered, "onStartSend"},
           {}, sending}}},
        {"a full-range frame re-registers in format 1 after 0.5 s; frames meanwhile do not schedule again", true, [] {},
         {{2s, [this] {
               // Two frames on purpose: the first finds the range changed and starts the
               // re-registration, the second arrives while that is pending and must not start
               // another.
               feedOne(true);
               feedOne(true);
               drainMainThread(); // the sink's event reaches the manager
           },
           {"[sys] [VideoInputMgr] YUV format changed: 0 -> 1 (isLimitedRange=0), re-registering",
            "[3] [VideoInputMgr] Deregistered, waiting for SDK cleanup"},
           {}, [this] {
               // One drop for two frames shows that only the first was counted as a range change.
               // The deregistration is immediate, while the registration waits 500 ms: absent at
               // 2499 ms, present at 2500 ms.
               EXPECT_EQ(camera->sink().dropCount(videoin::CameraDrop::RangeChange), 1u);
               EXPECT_FALSE(camera->isRegistered());
           }},
          {2499ms, {}, {}, {registered}},
          {2500ms, {}, {registered, "Send gate opened"}, {}, [&, this] {
               sending();
               EXPECT_EQ(simCam().registeredFormat(), 1);
               // Counted from here so that earlier frames don't matter. The next full-range frame
               // now matches format 1 and must reach the SDK within the feedOne call, as nothing
               // is drained or advanced before the comparison.
               const auto before = simCam().record().frames;
               feedOne(true);
               EXPECT_EQ(simCam().record().frames, before + 1);
           }}}},
        {"a held close superseded by a second bracket; the second close re-arms", true, [] {},
         {{1s, [this] {
               camera->beginRawDataTeardown();
               // Held for 0.35 s, this close falls due at 1350 ms. The plain close at 1100 ms
               // schedules a re-arm for 1600 ms, but the begin at 1200 ms makes both of them
               // stale. Only the close at 1700 ms takes effect: re-arm at 2200 ms, registration at
               // 2700 ms.
               camera->endRawDataTeardownAfter(0.35);
           },
           {"[sys] [VideoInputMgr] Raw-data teardown starting — suspending sends"}, {}, [this] {
               EXPECT_TRUE(camera->teardownInProgress());
               // Sends stop as soon as the bracket opens, without waiting for its close.
               EXPECT_FALSE(camera->sendActive());
           }},
          {1100ms, [this] { camera->endRawDataTeardown(); }, {}},
          {1200ms, [this] { camera->beginRawDataTeardown(); }, {"Raw-data teardown starting"}},
          {1350ms, {}, {"[sys] [VideoInputMgr] Held teardown superseded by a newer one — it owns the bracket"}, {registered},
           [this] { EXPECT_TRUE(camera->teardownInProgress()); }},
          // The first close's re-arm carries an epoch the second begin moved on.
          {1600ms, {}, {"[sys] [VideoInputMgr] Desired state changed (raw-data teardown re-arm) — skipping re-register"}},
          {1700ms, [this] { camera->endRawDataTeardown(); }, {}},
          {2200ms, {}, {"[sys] [VideoInputMgr] Stale SDK registration (raw-data teardown re-arm) — forcing full "
                        "deregister/register cycle",
                        "Deregistered, waiting for SDK cleanup"}},
          {2700ms, {}, {registered, "Send gate opened"}, {}, sending}}},
        {"a raw recording stops: the SDK mutes the camera and the restore turns it back on", true,
         [&record] { ASSERT_EQ(record()->startRawRecording(), MivoSDKError_Success); },
         {{1s, [&, this] {
               // The bracket opens before the recording stops, so sends are already suspended when
               // the SDK clears the pipeline. The held close comes at 1350 ms, the re-arm at 1850
               // ms and the registration at 2350 ms; the restore must come after that, by 2750 ms.
               camera->beginRawDataTeardown();
               // A failed ASSERT returns from this lambda only, so the close below would not be
               // requested and the later steps would still run.
               ASSERT_EQ(record()->stopRawRecording(), MivoSDKError_Success);
               camera->endRawDataTeardownAfter(0.35);
           },
           {"[3] [VideoInputMgr] Meeting camera restore armed (capture engine teardown)"}},
          {1200ms, {}, {"[3] [VideoInputMgr] SDK uninitialized, pipeline cleared"}, {"Restored"},
           [this] { EXPECT_FALSE(myVideoOn()); }},
          {1850ms, {}, {"[3] [VideoInputMgr] Registration answered WrongUsage", "Stale SDK registration"}},
          {2350ms, {}, {registered}, {"Restored"}},
          {2750ms, {}, {"[3] [VideoInputMgr] Restored meeting camera after SDK muted it (err=0)"}, {}, [this] {
               EXPECT_TRUE(myVideoOn());
               // The restore is used up once it has turned the camera on.
               EXPECT_FALSE(camera->cameraRestorePending());
           }}}},
        {"the health line measures the frames' ages between its looks", true, [] {},
         {{1s, [this] { feedOne(); }, {}},
          {3s, {}, {"[3] [VideoInputMgr] Video health snapshot (join snapshot) | camera=ON reg=1 sender=1 gate=OPEN source=1 "
                    "inputAgeMs=2000 sendAgeMs=2000 inputFrames=1 sendAttempts=1"}},
          {5s, {}, {"[2] [VideoInputMgr] Video health warning (watchdog) | camera=ON reg=1 sender=1 gate=OPEN source=1 "
                    "inputAgeMs=4000 sendAgeMs=4000"}}}},
        {"a device re-plug re-registers: the SDK mutes the camera and the restore turns it back on", true, [] {},
         {{1s, [this] { camera->forceReregister(); },
           {"[3] [VideoInputMgr] Force re-registration to reset SDK state",
            "[3] [VideoInputMgr] Meeting camera restore armed (hot-plug forceReregister)",
            "[3] [VideoInputMgr] Deregistered, waiting for SDK cleanup"},
           {}, [this] { EXPECT_FALSE(myVideoOn()); }},
          {4s, {}, {registered, "[3] [VideoInputMgr] Restored meeting camera after SDK muted it (err=0)"}, {}, [&, this] {
               // Registration and the meeting camera recover separately, so a working sender does
               // not prove that the camera is on again; both are checked.
               sending();
               EXPECT_TRUE(myVideoOn());
           }}}},
        {"back to the webcam: the deregistration mutes the camera, which is turned on again", true, [] {},
         {{1s, [this] { choose(videoin::MISOVideoInputSourceNone); },
           {"[3] [VideoInputMgr] Deregistered, waiting for SDK cleanup",
            "[3] [VideoInputMgr] Turned the meeting camera back on after handing it back to the webcam (err=0)"},
           {}, [this] { EXPECT_TRUE(myVideoOn()); }},
          {2s, {}, {}, {"Turned the meeting camera back on"}, [this] {
               // A second later, past the 500 ms that a re-registration takes, nothing has
               // registered again and the camera has not been turned on twice.
               EXPECT_FALSE(camera->isRegistered());
               EXPECT_TRUE(myVideoOn());
           }}}},
        {"back to the webcam with the camera off: it stays off", true,
         [this] { ASSERT_TRUE(sim().setVideoOn(sim().myUserID(), false)); },
         {{1s, [this] { choose(videoin::MISOVideoInputSourceNone); }, {"Deregistered"}, {"Turned the meeting camera"},
           [this] { EXPECT_FALSE(myVideoOn()); }},
          {2s, {}, {}, {"Turned the meeting camera"}, [this] { EXPECT_FALSE(myVideoOn()); }}}},
        {"a restore nobody needed expires after 5 s", true, [] {},
         {{1s, [this] { camera->armCameraRestoreForReason(QStringLiteral("test")); }, {"restore armed (test)"}},
          {5999ms, {}, {}, {}, [this] { EXPECT_TRUE(camera->cameraRestorePending()); }},
          {6250ms, {}, {}, {"Restored"}, [this] { EXPECT_FALSE(camera->cameraRestorePending()); }}}},
        {"a restore armed 601 s before the meeting starts is discarded", false, [] {},
         {{0ms, [this] { camera->armCameraRestoreForReason(QStringLiteral("pre-join")); }, {"restore armed (pre-join)"}},
          {601s, [this] {
               // The meeting is entered before its start is posted, the same order as in
               // makeCamera. At 601 s the restore armed at 0 s is one second over its 600 s limit.
               enter(true);
               meetingStarted();
           },
           // Then the meeting start's own re-registration arms a fresh one.
           {"[3] [VideoInputMgr] Meeting started, enabled=YES", "[sys] [VideoInputMgr] Meeting camera restore cancelled",
            "[3] [VideoInputMgr] Meeting camera restore armed (meeting-start suggestCap refresh)"}}}},
        {"an operator reset whose new sender is never asked: the reassert opens the gate", true,
         [this] { ASSERT_TRUE(sim().setVideoOn(sim().myUserID(), true)); },
         {{1s, [this] {
               // Set before the restart so that it applies to the registration the restart leads
               // to: at 2000 ms the camera registers but its gate stays shut, and the pending
               // reassert has to open it by 3 s.
               simCam().withholdStartSend(1);
               EXPECT_TRUE(camera->restartVideoInputForReason(QStringLiteral("operator reset"), {}));
           },
           {"[3] [VideoInputMgr] Resetting raw video input (operator reset)", "Raw-data teardown starting"},
           {}, [this] { EXPECT_TRUE(camera->sendGateReassertPending()); }},
          {1500ms, {}, {"Stale SDK registration (raw-data teardown re-arm)", "Deregistered"}},
          {2000ms, {}, {registered}, {"Send gate opened"}},
          {3s, {}, {"[3] [VideoInputMgr] Reopened the send gate after a reset (SDK did not re-issue onStartSend)"}, {},
           [&, this] {
               sending();
               EXPECT_FALSE(camera->sendGateReassertPending());
           }}}},
        {"an operator reset answered by onStartSend: the reassert disarms itself", true, [] {},
         {{1s, [this] { EXPECT_TRUE(camera->restartVideoInputForReason(QStringLiteral("operator reset"), {})); }, {}},
          {2000ms, {}, {registered, "Send gate opened"}, {"Reopened"}},
          {2250ms, {}, {}, {"Reopened"}, [&, this] {
               // The gate opened at 2000 ms through onStartSend, so by 2250 ms the reassert has
               // cleared itself without logging a reopening.
               sending();
               EXPECT_FALSE(camera->sendGateReassertPending());
           }}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        makeCamera(row.inMeeting);
        // Runs before the source is chosen because choosing registers at once; a refusal scripted
        // later would miss the first registration.
        row.script();
        // Discards what the setup logged, so the 0 ms step is matched against the lines that
        // choose produces.
        lines.take();
        choose(videoin::MISOVideoInputSourceNDI);
        runClockScript(row.steps, [this](Duration d) { advance(d); }, [this] { settle(); }, [this] { return lines.take(); });
        // Rebuilds the fixture so that no registration, pending restore or clock time leaks into
        // the next row. The SetUp after the last row is paired with the TearDown that the test
        // framework runs itself.
        TearDown();
        SetUp();
    }
}

TEST_F(VirtualCameraRegistrationTest, CallbacksFromTheClientsOwnThreadWhileFramesFlowAndTheMeetingsEnd)
{
    makeCamera();
    // Set before choose, so that even the first registration's callbacks arrive off the test's
    // thread.
    simCam().setCallbacksOnSimThread(true);
    choose(videoin::MISOVideoInputSourceNDI);
    std::atomic<bool> stop{false};
    // Feeds without pause through the registration, the loss of the sender and the meeting's end.
    // From here on the test uses EXPECT, not ASSERT: an early return would destroy a joinable
    // thread and terminate the process.
    std::thread frames([&] {
        while (!stop.load())
            feedOne();
    });
    // Settles before each look so that work the client's thread has passed to the main thread is
    // done before the condition is read.
    auto waitFor = [this](const std::function<bool()>& done) {
        return waitUntil([&] {
            settle();
            return done();
        });
    };
    EXPECT_TRUE(waitFor([&] { return camera->sendActive(); }));
    // Unasked, on the client's thread: the re-registration is the main thread's, 500 ms on.
    simCam().uninitialize();
    // Waits for the loss first; otherwise the next wait could pass at once on the sendActive left
    // from before the uninitialize.
    EXPECT_TRUE(waitFor([&] { return !camera->hasSender(); }));
    // The clock moves on until the re-registration (scheduled once the main thread hears of it) has run.
    EXPECT_TRUE(waitFor([&] {
        // The simulated clock moves only when advanced, so the 500 ms delay takes at least ten of
        // these looks.
        advance(50ms);
        return camera->sendActive();
    }));
    EXPECT_TRUE(waitFor([&] { return simCam().record().frames > 0; })) << "frames flow again";
    for (auto id : simCam().callbackThreads())
        EXPECT_NE(id, std::this_thread::get_id());
    // Ends the meeting while frames still arrive. The sender and the watchdog must be gone when
    // the post returns, as nothing settles before the checks.
    meetingEnded();
    EXPECT_FALSE(camera->hasSender());
    EXPECT_FALSE(camera->watchdogRunning());
    stop = true;
    frames.join();
    // Read after the join, when the count is final. Zero means that no frame was pushed at the SDK
    // when it would not take one, even around the two losses of the sender.
    EXPECT_EQ(simCam().record().refusedFrames, 0u);
}
