// The simulated meeting's rights to raw data: raw recording with the
// local-recording privilege, and the raw live stream, per role and per the
// meeting's rules, as the capture engine walks them: check, start, ask the
// host when refused, start again when granted.

#include "SimTestSupport.h"

#include "mivosdk/MivoSDKASController.h"
#include "mivosdk/MivoSDKLiveStreamHelper.h"
#include "mivosdk/MivoSDKMeetingRecordController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/sim/Scenario.h"
#include "mivosdk/sim/SimCore.h"

#include "core/MainThread.h"

#include <QStringList>

#include <functional>
#include <thread>

using namespace mivo;
using namespace mivo::test;
using namespace mivosdk::sim;
using namespace std::chrono_literals;

namespace {

// Writes every record and live-stream callback into one trace, naming the
// local user "self".
class CaptureRecorder : public MivoSDKMeetingRecordDelegate, public MivoSDKLiveStreamHelperDelegate {
public:
    // Not owned. The fixture points it at its own trace, which call() also writes to, so results
    // and callbacks share one order. While it is null, lines are dropped but the thread check in
    // add() still counts.
    QStringList* trace = nullptr;
    // Asked again at each callback instead of storing an id once, so the name follows whatever id
    // the simulator gives the local user at that moment. While it is empty, who() falls back to
    // the plain number.
    std::function<MivoSDKUserID()> self;
    // Only ever goes up: clearing the trace does not reset it. In the table test one stray
    // callback therefore fails the check for its own case and for each case after it.
    int offMainThread = 0;

    // Flags and statuses are written as their integer values, so the expected lines depend on the
    // numbers behind the SDK's enumerators. Renumbering one changes the trace even if the
    // behaviour stays the same.
    void onRecordPrivilegeChange(bool canRec) override { add(QStringLiteral("cb recordPrivilege %1").arg(int(canRec))); }
    void onCloudRecordingStatus(MivoSDKRecordingStatus s) override { add(QStringLiteral("cb cloud %1").arg(int(s))); }
    void onLocalRecordStatus(MivoSDKRecordingStatus s, MivoSDKUserID id) override
    {
        add(QStringLiteral("cb localRecord %1 %2").arg(int(s)).arg(who(id)));
    }
    void onLocalRecordingPrivilegeRequestStatus(MivoSDKRequestLocalRecordingStatus s) override
    {
        // The table test shows the values: 0 when the host grants, 1 when the host denies, 2 when
        // the request times out. walk() looks for the line ending in 0 before it starts again.
        add(QStringLiteral("cb privilegeRequest %1").arg(int(s)));
    }
    void onLiveStreamStatusChange(MivoSDKLiveStreamStatus s) override { add(QStringLiteral("cb liveStatus %1").arg(int(s))); }
    void onRawLiveStreamPrivilegeChanged(bool has) override { add(QStringLiteral("cb livePrivilege %1").arg(int(has))); }
    void onRawLiveStreamPrivilegeRequestTimeout() override { add(QStringLiteral("cb liveTimeout")); }
    void onUserRawLiveStreamPrivilegeChanged(MivoSDKUserID id, bool has) override
    {
        add(QStringLiteral("cb userLivePrivilege %1 %2").arg(who(id)).arg(int(has)));
    }
    void onUserRawLiveStreamingStatusChanged(const std::vector<MivoSDKUserRawLiveStreamInfo>& list) override
    {
        // The whole list goes into one line, users separated by spaces, such as "[self:1]". An
        // empty list still gives a line, "[]", which is how the tests see that nobody streams any
        // more.
        QStringList users;
        for (const auto& e : list)
            users << QStringLiteral("%1:%2").arg(who(e.userID)).arg(int(e.status));
        add(QStringLiteral("cb userLiveStatus [%1]").arg(users.join(QLatin1Char(' '))));
    }

private:
    QString who(MivoSDKUserID id) const { return self && id == self() ? QStringLiteral("self") : QString::number(id); }
    void add(const QString& line)
    {
        // Checked before the trace pointer, so a callback on the wrong thread is counted even when
        // nothing is being recorded.
        if (!mivo::isMainThread())
            ++offMainThread;
        if (trace)
            trace->append(line);
    }
};

// Picks the branch of walk(), which of the meeting's rules a case restricts, and which start call
// is made to fail as too frequent.
enum class Right { Record, LiveStream };
using Answer = SimCaptureRules::Answer;

// One row of the table test. The rows fill it by position, so a field added or moved in the middle
// shifts the values after it in every row. Fields with a default still have to be written out when
// a later one is given.
struct Case {
    const char* name;
    UserRole role;
    Right right;
    // Matters only in rows that get as far as asking. Rows that start at once mostly use Deny, so
    // their success cannot have come from a granted request.
    Answer answer = Answer::Grant;
    bool allowed = true;          // the meeting allows this kind of capture
    bool attendeesHoldIt = false; // attendees hold the privilege from the start
    bool hostPresent = true;      // a remote host who can answer requests
    int tooFrequent = 0;          // starts refused with 8 before one succeeds
    QStringList expected;
    // Compared with the simulator's own view after walk(), separately from the trace: the
    // callbacks could be right while the right to raw data is not.
    bool held = false; // raw data may flow at the end
};

class SimCaptureRightsTest : public SimMeetingFixture {
protected:
    // Looked up on each call and dereferenced without a check, so it needs a shared SDK with a
    // meeting service. TearDown() tests for both before it comes here.
    MivoSDKMeetingRecordController& recordController()
    {
        return *MivoSDK::sharedSDK().getMeetingService()->getRecordController();
    }
    MivoSDKLiveStreamHelper& liveStream() { return *MivoSDK::sharedSDK().getMeetingService()->getLiveStreamHelper(); }

    // A meeting with the local user in `role` and the capture recorder installed.
    void meetingAs(UserRole role, const SimCaptureRules& rules, bool hostPresent = true)
    {
        // The rules are part of the configuration the simulator is built from, so they have to be
        // filled in before makeSim().
        SimConfig config;
        config.capture = rules;
        makeSim(config);
        // A local host needs no second one. For the other roles, leaving the host out gives a
        // meeting where nobody can answer a request.
        if (role != UserRole_Host && hostPresent) {
            SimUserSpec host;
            host.name = QStringLiteral("Hana");
            host.role = UserRole_Host;
            sim().addUser(host);
        }
        sim().setLocalUser(QStringLiteral("Op"), role);
        enter(role == UserRole_Host);
        // A fatal assertion in a helper leaves only the helper. The test would carry on without a
        // recorder installed, so a failure here tends to bring trace mismatches after it; read
        // this one first.
        ASSERT_EQ(actions().getMyself()->getUserRole(), role);
        // The recorder is installed only after the meeting has been entered, so callbacks from
        // joining are not in the trace and the tests can compare it from its first line.
        capture.trace = &trace;
        capture.self = [this] { return sim().myUserID(); };
        recordController().setDelegate(&capture);
        liveStream().setDelegate(&capture);
    }

    // A call, written into the trace with its result.
    MivoSDKError call(const char* name, MivoSDKError result)
    {
        // The SDK call is an argument, so it has already run when this line is written. A callback
        // fired from inside the call would stand above its result; the expected traces have the
        // callbacks below, which pins that they arrive later.
        trace << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(int(result));
        return result;
    }

    // A start, retried after the capture engine's growing gaps while refused as too frequent.
    MivoSDKError startWithRetries(const std::function<MivoSDKError()>& start, const char* name)
    {
        // Three gaps allow four attempts at most, spread over 3.5 s. With two refusals injected
        // the starts fall at 0, 0.5 and 1.5 s and return 8, 8, 0; the last gap is not used.
        const std::chrono::milliseconds gaps[] = {500ms, 1000ms, 2000ms};
        MivoSDKError e = call(name, start());
        for (auto gap : gaps) {
            // Success and any other refusal both end the loop: only "too frequent" is cured by
            // waiting. If all four attempts are too frequent, the caller gets that error back.
            if (e != MivoSDKError_TooFrequentCall)
                break;
            advance(gap);
            e = call(name, start());
        }
        return e;
    }

    // The capture engine's road for one right: check, start; when refused,
    // ask the host and wait for the answer; start again when granted.
    void walk(Right right)
    {
        const QString url = QStringLiteral("https://mivoiso.example/live");
        const QString name = QStringLiteral("MivoISO Live Stream");
        if (right == Right::Record) {
            // Only written down. The start is tried whatever the check says, so a refused user
            // shows the same error twice, once for the check and once for the start.
            call("canStartRawRecording", recordController().canStartRawRecording());
            const auto start = [&] { return recordController().startRawRecording(); };
            if (startWithRetries(start, "startRawRecording") == MivoSDKError_Success) {
                // Callbacks are delivered as simulated time moves on; without this the trace would
                // end at the start's result.
                advance(1s);
                return;
            }
            // When local recording is restricted, this refuses as well and the road ends here, so
            // no request line appears in the trace.
            if (call("isSupportRequestLocalRecordingPrivilege", recordController().isSupportRequestLocalRecordingPrivilege())
                != MivoSDKError_Success)
                return;
            if (call("requestLocalRecordingPrivilege", recordController().requestLocalRecordingPrivilege()) != MivoSDKError_Success)
                return;
            // Nothing is answered before the host's delay; a time-out takes the full time.
            advance(1s);
            trace << QStringLiteral("-- 1 s");
            // Together with the second above this makes 15 s, past both the 2 s answer and the 10
            // s time-out that the table test sets. The marks in the trace show that the answer
            // came between them.
            advance(14s);
            trace << QStringLiteral("-- 15 s");
            // The trace doubles as the state of the walk: the grant is recognised by its exact
            // line. A line left over from an earlier case would set off a start here, so the trace
            // must be empty when walk() begins.
            if (trace.contains(QStringLiteral("cb privilegeRequest 0"))) {
                call("startRawRecording", recordController().startRawRecording());
                advance(1s);
            }
            return;
        }
        // Kept, unlike the check for recording, because it is needed below to tell two kinds of
        // refused start apart.
        const MivoSDKError pre = call("canStartRawLiveStream", liveStream().canStartRawLiveStream());
        const auto start = [&] { return liveStream().startRawLiveStreaming(url, name); };
        const MivoSDKError e = startWithRetries(start, "startRawLiveStreaming");
        // A start that fails although the check allows it means the stream is already running, so
        // no request is made. Only when both fail does the user lack the right and go on to ask
        // the host.
        if (e == MivoSDKError_Success || pre == MivoSDKError_Success) {
            advance(1s);
            return;
        }
        if (call("requestRawLiveStreaming", liveStream().requestRawLiveStreaming(url, name)) != MivoSDKError_Success)
            return;
        advance(1s);
        trace << QStringLiteral("-- 1 s");
        advance(14s);
        trace << QStringLiteral("-- 15 s");
        // A live-stream grant is read from the privilege callback, as there is no separate line
        // for the request's status. A denial gives the same callback with 0, and a time-out gives
        // a line of its own.
        if (trace.contains(QStringLiteral("cb livePrivilege 1"))) {
            call("startRawLiveStreaming", liveStream().startRawLiveStreaming(url, name));
            advance(1s);
        }
    }

    void TearDown() override
    {
        // The table test drops its simulator itself, so sim_ can be null here; it is tested first
        // so that the shared SDK is not touched in that case. The service is tested too, because
        // one test uninitialises the SDK.
        if (sim_ && MivoSDK::sharedSDK().getMeetingService()) {
            // The recorder is a member of this fixture and goes away with it, so the controllers
            // must let go of it before the base class takes the meeting down.
            recordController().setDelegate(nullptr);
            liveStream().setDelegate(nullptr);
        }
        SimMeetingFixture::TearDown();
    }

    // Written by call() and walk() as well as by the recorder. Tests clear it between steps to
    // compare only what the next step brings.
    QStringList trace;
    CaptureRecorder capture;
};

// Traces compared as text, one line each, so that a failure shows them.
std::string text(const QStringList& trace) { return trace.join(QLatin1Char('\n')).toStdString(); }

// Takes plain literals to keep the tables short. They are read as Latin-1, one character per byte,
// so expected lines should stay within ASCII.
QStringList lines(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* l : list)
        out << QLatin1String(l);
    return out;
}

// Role x right x the meeting's answer -> the calls' results and the callbacks,
// in order, and whether raw data may flow at the end.
TEST_F(SimCaptureRightsTest, RoleRightAndAnswerGiveTheCallbacksAndErrorsTheEngineExpects)
{
    // In the results 0 is success, 6 no permission and 8 too frequent. "localRecord 1" is a
    // recording that started; a live stream goes through 2, connecting, to 1, in progress, and
    // then reports the list of streaming users. Calls stand without a prefix, callbacks start with
    // "cb", and the "--" lines are walk()'s time marks.
    const Case cases[] = {
        {"host records at once", UserRole_Host, Right::Record, Answer::Deny, true, false, true, 0,
         lines({"canStartRawRecording 0", "startRawRecording 0", "cb localRecord 1 self"}), true},
        {"co-host records at once", UserRole_CoHost, Right::Record, Answer::Deny, true, false, true, 0,
         lines({"canStartRawRecording 0", "startRawRecording 0", "cb localRecord 1 self"}), true},
        {"too frequent twice, then the start succeeds", UserRole_Host, Right::Record, Answer::Grant, true, false, true, 2,
         lines({"canStartRawRecording 0", "startRawRecording 8", "startRawRecording 8", "startRawRecording 0",
                "cb localRecord 1 self"}),
         true},
        {"attendee asks, the host grants", UserRole_Attendee, Right::Record, Answer::Grant, true, false, true, 0,
         lines({"canStartRawRecording 6", "startRawRecording 6", "isSupportRequestLocalRecordingPrivilege 0",
                "requestLocalRecordingPrivilege 0", "-- 1 s", "cb privilegeRequest 0", "cb recordPrivilege 1", "-- 15 s",
                "startRawRecording 0", "cb localRecord 1 self"}),
         true},
        {"attendee asks, the host denies", UserRole_Attendee, Right::Record, Answer::Deny, true, false, true, 0,
         lines({"canStartRawRecording 6", "startRawRecording 6", "isSupportRequestLocalRecordingPrivilege 0",
                "requestLocalRecordingPrivilege 0", "-- 1 s", "cb privilegeRequest 1", "-- 15 s"}),
         false},
        {"attendee asks, the request times out", UserRole_Attendee, Right::Record, Answer::Timeout, true, false, true, 0,
         lines({"canStartRawRecording 6", "startRawRecording 6", "isSupportRequestLocalRecordingPrivilege 0",
                "requestLocalRecordingPrivilege 0", "-- 1 s", "cb privilegeRequest 2", "-- 15 s"}),
         false},
        {"attendee asks with no host to answer: time-out", UserRole_Attendee, Right::Record, Answer::Grant, true, false, false,
         0,
         lines({"canStartRawRecording 6", "startRawRecording 6", "isSupportRequestLocalRecordingPrivilege 0",
                "requestLocalRecordingPrivilege 0", "-- 1 s", "cb privilegeRequest 2", "-- 15 s"}),
         false},
        {"local recording restricted: no request can be made", UserRole_Attendee, Right::Record, Answer::Grant, false, false,
         true, 0, lines({"canStartRawRecording 6", "startRawRecording 6", "isSupportRequestLocalRecordingPrivilege 6"}),
         false},
        {"local recording restricted for the host too", UserRole_Host, Right::Record, Answer::Grant, false, false, true, 0,
         lines({"canStartRawRecording 6", "startRawRecording 6", "isSupportRequestLocalRecordingPrivilege 6"}), false},
        {"attendees may record in this meeting", UserRole_Attendee, Right::Record, Answer::Deny, true, true, true, 0,
         lines({"canStartRawRecording 0", "startRawRecording 0", "cb localRecord 1 self"}), true},

        {"host streams at once", UserRole_Host, Right::LiveStream, Answer::Deny, true, false, true, 0,
         lines({"canStartRawLiveStream 0", "startRawLiveStreaming 0", "cb liveStatus 2", "cb liveStatus 1",
                "cb userLiveStatus [self:1]"}),
         true},
        {"too frequent once, then the live stream starts", UserRole_CoHost, Right::LiveStream, Answer::Deny, true, false, true,
         1,
         lines({"canStartRawLiveStream 0", "startRawLiveStreaming 8", "startRawLiveStreaming 0", "cb liveStatus 2",
                "cb liveStatus 1", "cb userLiveStatus [self:1]"}),
         true},
        {"attendee asks to stream, the host grants", UserRole_Attendee, Right::LiveStream, Answer::Grant, true, false, true, 0,
         lines({"canStartRawLiveStream 6", "startRawLiveStreaming 6", "requestRawLiveStreaming 0", "-- 1 s",
                "cb livePrivilege 1", "cb userLivePrivilege self 1", "-- 15 s", "startRawLiveStreaming 0", "cb liveStatus 2",
                "cb liveStatus 1", "cb userLiveStatus [self:1]"}),
         true},
        {"attendee asks to stream, the host denies", UserRole_Attendee, Right::LiveStream, Answer::Deny, true, false, true, 0,
         lines({"canStartRawLiveStream 6", "startRawLiveStreaming 6", "requestRawLiveStreaming 0", "-- 1 s",
                "cb livePrivilege 0", "cb userLivePrivilege self 0", "-- 15 s"}),
         false},
        {"attendee asks to stream, the request times out", UserRole_Attendee, Right::LiveStream, Answer::Timeout, true, false,
         true, 0,
         lines({"canStartRawLiveStream 6", "startRawLiveStreaming 6", "requestRawLiveStreaming 0", "-- 1 s", "cb liveTimeout",
                "-- 15 s"}),
         false},
        {"live streams not allowed in this meeting", UserRole_Attendee, Right::LiveStream, Answer::Grant, false, false, true, 0,
         lines({"canStartRawLiveStream 6", "startRawLiveStreaming 6", "requestRawLiveStreaming 6"}), false},
        {"attendees may stream in this meeting", UserRole_Attendee, Right::LiveStream, Answer::Deny, true, true, true, 0,
         lines({"canStartRawLiveStream 0", "startRawLiveStreaming 0", "cb liveStatus 2", "cb liveStatus 1",
                "cb userLiveStatus [self:1]"}),
         true},
    };
    for (const Case& c : cases) {
        // Adds the row's name to any failure below, including those inside the helpers; the line
        // numbers alone are the same for all rows.
        SCOPED_TRACE(c.name);
        trace.clear();
        SimCaptureRules rules;
        rules.answerDelay = 2s; // the answer comes between the "1 s" and "15 s" marks
        // Also between the marks, and longer than the answer delay. The row without a host is set
        // to Grant and still expects the time-out, so the wait for 15 s has to cover this value.
        rules.requestTimeout = 10s;
        rules.recordingRequestAnswer = rules.liveStreamRequestAnswer = c.answer;
        // Only the right under test is restricted. The other stays allowed, so a refusal can only
        // come from the rule the row is about.
        rules.localRecordingAllowed = c.right == Right::Record ? c.allowed : true;
        rules.liveStreamAllowed = c.right == Right::LiveStream ? c.allowed : true;
        rules.attendeesMayRecord = rules.attendeesMayLiveStream = c.attendeesHoldIt;
        meetingAs(c.role, rules, c.hostPresent);
        // Injected after the meeting is entered and bound to the start call by name, so the check
        // before it still returns 0. The count runs out by itself: with 2, the third start gets
        // its real result.
        if (c.tooFrequent > 0)
            sim().injectResult(MivoSDKError_TooFrequentCall, c.tooFrequent,
                               c.right == Right::Record ? QStringLiteral("startRawRecording")
                                                        : QStringLiteral("startRawLiveStreaming"));
        walk(c.right);
        EXPECT_EQ(text(trace), text(c.expected));
        EXPECT_EQ(sim().rawDataRightHeld(), c.held);
        EXPECT_EQ(capture.offMainThread, 0);
        // Each row builds a new simulator, so the old one is taken down in order: detach the
        // recorder while the controllers can still be reached, clear the shared SDK, then drop the
        // simulator. TearDown() then finds sim_ null and skips its own detaching.
        recordController().setDelegate(nullptr);
        liveStream().setDelegate(nullptr);
        MivoSDK::setSharedSDK(nullptr);
        sim_.reset();
    }
}

// The capture engine's live-stream road starts a second time while the
// stream runs: the start is refused while the check still allows it (which
// the engine takes as "already started"); a stop ends it and a new start works.
TEST_F(SimCaptureRightsTest, ASecondLiveStreamStartIsRefusedWithACleanCheck)
{
    // Default rules are enough, since a host may stream without asking.
    meetingAs(UserRole_Host, {});
    const QString url = QStringLiteral("https://mivoiso.example/live");
    ASSERT_EQ(liveStream().startRawLiveStreaming(url, QStringLiteral("MivoISO Live Stream")), MivoSDKError_Success);
    // Also while it is still connecting.
    EXPECT_EQ(liveStream().canStartRawLiveStream(), MivoSDKError_Success);
    // While the stream is connecting only a refusal is required, not a particular error. Once it
    // is in progress, the code below is fixed as wrong usage.
    EXPECT_NE(liveStream().startRawLiveStreaming(url, QStringLiteral("MivoISO Live Stream")), MivoSDKError_Success);
    advance(1s);
    ASSERT_EQ(sim().liveStreamStatus(), MivoSDKLiveStreamStatus_InProgress);
    EXPECT_EQ(liveStream().canStartRawLiveStream(), MivoSDKError_Success);
    EXPECT_EQ(liveStream().startRawLiveStreaming(url, QStringLiteral("MivoISO Live Stream")), MivoSDKError_WrongUsage);
    // The refused starts must not have cost the running stream its right to raw data.
    EXPECT_TRUE(sim().rawDataRightHeld());

    // Drops the callbacks of the start, so that the comparison below holds only what the stop
    // brings.
    trace.clear();
    EXPECT_EQ(liveStream().stopRawLiveStream(), MivoSDKError_Success);
    // The first stop takes effect at once: the second is refused before settle() has delivered any
    // callback.
    EXPECT_EQ(liveStream().stopRawLiveStream(), MivoSDKError_WrongUsage);
    settle();
    EXPECT_EQ(text(trace), text(lines({"cb liveStatus 5", "cb userLiveStatus []"})));
    EXPECT_FALSE(sim().rawDataRightHeld());
    EXPECT_EQ(liveStream().startRawLiveStreaming(url, QStringLiteral("MivoISO Live Stream")), MivoSDKError_Success);
    // A blank destination is refused.
    liveStream().stopRawLiveStream();
    // The stream was stopped just before, so this refusal comes from the blank address and not
    // from a stream that is already running.
    EXPECT_EQ(liveStream().startRawLiveStreaming(QStringLiteral("  "), QStringLiteral("x")), MivoSDKError_InvalidParameter);
}

// The media part follows the right to raw data through one hook: it hears
// every gain and loss once, whatever brought it (start, stop, a lost
// privilege, leaving the meeting).
TEST_F(SimCaptureRightsTest, TheRawDataHookFollowsEveryGainAndLoss)
{
    meetingAs(UserRole_Attendee, {});
    QStringList heard;
    // Heard only when the state changes, with true for a gain and false for a loss.
    sim().core().rawDataRightHook = [&](bool held) { heard << (held ? QStringLiteral("held") : QStringLiteral("lost")); };

    // The host grants local recording unasked; raw recording starts and stops.
    sim().grantLocalRecording(true);
    settle();
    // An unasked grant brings the privilege callback alone. The line for a request's status
    // belongs to requests the user made.
    EXPECT_EQ(text(trace), text(lines({"cb recordPrivilege 1"})));
    ASSERT_EQ(recordController().startRawRecording(), MivoSDKError_Success);
    // Unlike a second live-stream start, this one reports success. It must add neither a callback
    // nor a second "held".
    EXPECT_EQ(recordController().startRawRecording(), MivoSDKError_Success); // already running: nothing new
    ASSERT_EQ(recordController().stopRawRecording(), MivoSDKError_Success);
    EXPECT_EQ(recordController().stopRawRecording(), MivoSDKError_NoRecordingInProgress);
    // Compared before settle(): the hook is called within start and stop themselves, while the
    // delegate's callbacks for the same steps are only seen after it.
    EXPECT_EQ(heard, (QStringList{QStringLiteral("held"), QStringLiteral("lost")}));

    settle();
    EXPECT_EQ(text(trace), text(lines({"cb recordPrivilege 1", "cb localRecord 1 self", "cb localRecord 2 self"})));

    // The host takes the privilege back while raw recording runs: it stops.
    trace.clear();
    ASSERT_EQ(recordController().startRawRecording(), MivoSDKError_Success);
    // No settle() between the start and this, so three callbacks are waiting at once. Their order
    // is part of the check: started, privilege lost, stopped.
    sim().grantLocalRecording(false);
    settle();
    EXPECT_EQ(text(trace), text(lines({"cb localRecord 1 self", "cb recordPrivilege 0", "cb localRecord 2 self"})));
    EXPECT_FALSE(sim().isRawRecording());
    EXPECT_EQ(recordController().canStartRawRecording(), MivoSDKError_NoPermission);

    // Made co-host: both privileges come with the role, and go with it.
    ASSERT_TRUE(sim().setRole(sim().myUserID(), UserRole_CoHost));
    settle();
    // The trace was cleared before the privilege was taken away, so a 1 here can only come from
    // the new role. Only the presence of the lines is checked, not the full list.
    EXPECT_TRUE(trace.contains(QStringLiteral("cb recordPrivilege 1")));
    EXPECT_TRUE(trace.contains(QStringLiteral("cb livePrivilege 1")));
    ASSERT_EQ(liveStream().startRawLiveStreaming(QStringLiteral("https://mivoiso.example/live"), QStringLiteral("n")),
              MivoSDKError_Success);
    advance(1s);
    trace.clear();
    // The role goes while a stream runs. The lost privileges are reported first, then the end of
    // the stream they carried, and last the empty list of streaming users.
    ASSERT_TRUE(sim().setRole(sim().myUserID(), UserRole_Attendee));
    settle();
    EXPECT_EQ(text(trace), text(lines({"cb recordPrivilege 0", "cb livePrivilege 0", "cb userLivePrivilege self 0", "cb liveStatus 5",
                            "cb userLiveStatus []"})));

    // Leaving the meeting drops whatever ran, with no callbacks.
    sim().grantLocalRecording(true);
    // Something has to be running when the user leaves, or the empty trace and the last "lost"
    // below would prove nothing.
    ASSERT_EQ(recordController().startRawRecording(), MivoSDKError_Success);
    settle();
    trace.clear();
    ASSERT_EQ(MivoSDK::sharedSDK().getMeetingService()->leaveMeetingWithCmd(LeaveMeetingCmd_Leave), MivoSDKError_Success);
    advance(1s);
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_FALSE(sim().rawDataRightHeld());
    // Four pairs, in order: recording started and stopped, recording ended by the lost privilege,
    // live stream ended by the lost role, recording ended by leaving. The refused and repeated
    // calls in between add nothing.
    EXPECT_EQ(heard, (QStringList{QStringLiteral("held"), QStringLiteral("lost"), QStringLiteral("held"),
                                  QStringLiteral("lost"), QStringLiteral("held"), QStringLiteral("lost"),
                                  QStringLiteral("held"), QStringLiteral("lost")}));
    // Outside a meeting every call says so.
    EXPECT_EQ(recordController().canStartRawRecording(), MivoSDKError_NotInMeeting);
    EXPECT_EQ(liveStream().canStartRawLiveStream(), MivoSDKError_NotInMeeting);
}

// Local and cloud recording: the statuses the commands and the cloud-conflict
// check read, and who may run them.
TEST_F(SimCaptureRightsTest, LocalAndCloudRecordingStatuses)
{
    meetingAs(UserRole_Host, {});
    auto& rc = recordController();
    // The argument chooses the kind: false asks about local recording, true about the cloud.
    EXPECT_EQ(rc.canStartRecording(false), MivoSDKError_Success);
    EXPECT_EQ(rc.canStartRecording(true), MivoSDKError_Success);
    std::int64_t started = 0;
    EXPECT_EQ(rc.startRecording(&started), MivoSDKError_Success);
    // Whole seconds since the epoch, taken from the same clock the simulator runs on, so the two
    // can be compared exactly.
    EXPECT_EQ(started, Clock::shared().currentDateTime().toSecsSinceEpoch());
    EXPECT_EQ(rc.startRecording(), MivoSDKError_WrongUsage);
    // Resuming needs a paused recording; one that is running is refused the same way as a second
    // start.
    EXPECT_EQ(rc.resumeLocalRecording(), MivoSDKError_WrongUsage);
    EXPECT_EQ(rc.pauseLocalRecording(), MivoSDKError_Success);
    EXPECT_EQ(sim().localRecordingStatus(), MivoSDKRecordingStatus_Pause);
    EXPECT_EQ(rc.resumeLocalRecording(), MivoSDKError_Success);
    EXPECT_EQ(rc.stopRecording(Clock::shared().currentDateTime().toSecsSinceEpoch()), MivoSDKError_Success);
    EXPECT_EQ(rc.stopRecording(0), MivoSDKError_NoRecordingInProgress);

    EXPECT_EQ(rc.getCloudRecordingStatus(), MivoSDKRecordingStatus_None);
    EXPECT_EQ(rc.startCloudRecording(true), MivoSDKError_Success);
    // A cloud recording does not run at once. It stays in this state until time is advanced, and a
    // second start is already refused during it.
    EXPECT_EQ(rc.getCloudRecordingStatus(), MivoSDKRecordingStatus_Connecting);
    EXPECT_EQ(rc.startCloudRecording(true), MivoSDKError_WrongUsage);
    advance(2s);
    EXPECT_EQ(rc.getCloudRecordingStatus(), MivoSDKRecordingStatus_Start);
    EXPECT_EQ(rc.pauseCloudRecording(), MivoSDKError_Success);
    EXPECT_EQ(rc.resumeCloudRecording(), MivoSDKError_Success);
    // The same call stops the recording when given false, and reports that none is in progress if
    // repeated.
    EXPECT_EQ(rc.startCloudRecording(false), MivoSDKError_Success);
    EXPECT_EQ(rc.startCloudRecording(false), MivoSDKError_NoRecordingInProgress);
    settle();
    // Local goes 1, 4, 1, 2 for start, pause, resume, stop; cloud goes 5, 1, 4, 1, 2, with 5 for
    // connecting. The refused calls in between leave no line.
    EXPECT_EQ(text(trace), text(lines({"cb localRecord 1 self", "cb localRecord 4 self", "cb localRecord 1 self",
                            "cb localRecord 2 self", "cb cloud 5", "cb cloud 1", "cb cloud 4", "cb cloud 1", "cb cloud 2"})));

    // Someone else's cloud recording is reported as it changes, and to a
    // user who enters while it runs.
    trace.clear();
    sim().setCloudRecordingStatus(MivoSDKRecordingStatus_Start);
    settle();
    EXPECT_EQ(text(trace), text(lines({"cb cloud 1"})));

    // Hands over host rights: an attendee may not record in the cloud nor give the privilege.
    SimUserSpec ola;
    ola.name = QStringLiteral("Ola");
    const auto other = sim().addUser(ola);
    EXPECT_EQ(rc.allowLocalRecording(true, other), MivoSDKError_Success);
    EXPECT_EQ(rc.allowLocalRecording(true, 0), MivoSDKError_Success); // the host's own id
    // From here the local user is no longer host, and each call below is refused for lack of
    // permission. Having allowed local recording for id 0 before leaves no privilege behind.
    ASSERT_EQ(actions().makeHost(other), MivoSDKError_Success);
    EXPECT_EQ(rc.canStartRecording(true), MivoSDKError_NoPermission);
    EXPECT_EQ(rc.startCloudRecording(false), MivoSDKError_NoPermission);
    EXPECT_EQ(rc.allowLocalRecording(true, other), MivoSDKError_NoPermission);
    EXPECT_EQ(rc.canStartRecording(false), MivoSDKError_NoPermission);
    EXPECT_EQ(rc.startRecording(), MivoSDKError_NoPermission);
}

// A request's answer that is due when the SDK is uninitialised, or when
// the delegate has been removed, reaches nobody.
TEST_F(SimCaptureRightsTest, NoAnswerArrivesAfterTheDelegateIsGone)
{
    SimCaptureRules rules;
    // Long enough to remove the delegate, or uninitialise the SDK, while the answer is still on
    // its way.
    rules.answerDelay = 2s;
    meetingAs(UserRole_Attendee, rules);
    ASSERT_EQ(recordController().requestLocalRecordingPrivilege(), MivoSDKError_Success);
    EXPECT_EQ(recordController().requestLocalRecordingPrivilege(), MivoSDKError_WrongUsage); // one at a time
    recordController().setDelegate(nullptr);
    advance(3s);
    EXPECT_TRUE(trace.isEmpty());
    // The grant held all the same.
    EXPECT_EQ(recordController().canStartRawRecording(), MivoSDKError_Success);

    // With both delegates in place again, the silence that follows is due to the uninitialised SDK
    // and not to a missing listener.
    recordController().setDelegate(&capture);
    ASSERT_EQ(liveStream().requestRawLiveStreaming(QStringLiteral("https://mivoiso.example/live"), QStringLiteral("n")),
              MivoSDKError_Success);
    ASSERT_EQ(MivoSDK::sharedSDK().unInitSDK(), MivoSDKError_Success);
    // Well past the 2 s at which the answer was due. The trace is not cleared anywhere in this
    // test, so it must have stayed empty throughout.
    advance(20s);
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_FALSE(sim().rawDataRightHeld());
}

// What the capture engine reads of people and shares: the local user (also
// while waiting in the waiting room), avatars, and a participant's share.
TEST_F(SimCaptureRightsTest, MyselfAvatarsAndShares)
{
    // Set up by hand instead of with meetingAs(), which expects to end up inside the meeting; here
    // the join has to stop in the waiting room.
    makeSim();
    sim().setLocalUser(QStringLiteral("Op"), UserRole_Attendee);
    sim().setLocalWaitingRoom(true);
    SimUserSpec host;
    host.name = QStringLiteral("Hana");
    host.role = UserRole_Host;
    host.avatarPath = QStringLiteral("/tmp/hana.png");
    const auto hana = sim().addUser(host);
    MivoSDKJoinMeetingElements e;
    e.setMeetingNumber(81234567890LL);
    ASSERT_EQ(MivoSDK::sharedSDK().getMeetingService()->joinMeeting(e), MivoSDKError_Success);
    // Takes the connecting time from the simulator's configuration, so the test keeps working if
    // that delay is changed.
    advance(sim().config().connectDelay);
    ASSERT_EQ(sim().status(), MivoSDKMeetingStatus_InWaitingRoom);
    auto waiting = actions().getMyself();
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->isInWaitingRoom());
    EXPECT_TRUE(waiting->isMySelf());
    EXPECT_EQ(waiting->getUserRole(), UserRole_Attendee);
    EXPECT_FALSE(waiting->isHost());

    ASSERT_TRUE(sim().admitLocalUser());
    settle();
    auto me = actions().getMyself();
    ASSERT_NE(me, nullptr);
    EXPECT_FALSE(me->isInWaitingRoom());
    // The object fetched in the waiting room is still read after admission. Code that remembered
    // the id while waiting may go on using it.
    EXPECT_EQ(me->getUserID(), waiting->getUserID()); // the meeting knew the id already
    EXPECT_EQ(actions().getUserByUserID(hana)->getAvatarPath(), QStringLiteral("/tmp/hana.png"));
    EXPECT_EQ(me->getAvatarPath(), std::nullopt);

    auto* share = MivoSDK::sharedSDK().getMeetingService()->getASController();
    // No share is reported as no list at all, not as an empty one, so callers must test for a
    // value before reading it.
    EXPECT_FALSE(share->getSharingSourceInfoList(hana).has_value());
    ASSERT_TRUE(sim().setSharing(hana, true));
    const auto list = share->getSharingSourceInfoList(hana);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().userID, hana);
    EXPECT_EQ(list->front().status, MivoSDKShareStatus_OtherStart);
    // 0 stands for "not sharing", as the last check of this test shows, so a running share needs
    // another number.
    EXPECT_NE(list->front().shareSourceID, 0u);
    EXPECT_EQ(sim().user(hana)->shareSourceID, list->front().shareSourceID);
    ASSERT_TRUE(sim().setSharing(hana, false));
    EXPECT_FALSE(share->getSharingSourceInfoList(hana).has_value());
    EXPECT_EQ(sim().user(hana)->shareSourceID, 0u);
}

// Recording permission answers from a scenario file: the rules of its
// settings, and events that grant, change the cloud recording and refuse
// starts as too frequent. Faulty entries are refused with their field.
TEST_F(SimCaptureRightsTest, ScenarioEntriesDriveTheRights)
{
    // Event times are seconds counted from when the scenario is installed, not from when the local
    // user enters. The capture settings set a time-out of 3 s and an answer delay of 1 s.
    const QByteArray json = R"({
        "meeting": {"number": "81234567890"},
        "localUser": {"name": "Op", "role": "attendee"},
        "settings": {"capture": {"liveStreamRequest": "timeout", "requestTimeout": 3, "answerDelay": 1}},
        "events": [
            {"time": 0, "event": "join", "user": "h", "role": "host"},
            {"time": 5, "event": "recordingPermission", "granted": true},
            {"time": 6, "event": "cloudRecording", "status": "paused"},
            {"time": 6, "event": "tooFrequentStarts", "count": 2},
            {"time": 20, "event": "recordingPermission", "granted": false}
        ]})";
    QString error;
    auto sc = Scenario::parse(json, &error);
    ASSERT_TRUE(sc.has_value()) << error.toStdString();
    makeSim();
    sc->install(sim());
    // Lets the event at time 0 happen, so the host is there before the local user enters.
    settle();
    enter();
    capture.trace = &trace;
    capture.self = [this] { return sim().myUserID(); };
    recordController().setDelegate(&capture);
    liveStream().setDelegate(&capture);

    // The live-stream request times out after the scenario's 3 s.
    ASSERT_EQ(liveStream().requestRawLiveStreaming(QStringLiteral("https://mivoiso.example/live"), QStringLiteral("n")),
              MivoSDKError_Success);
    advance(2s);
    // At 2 s the answer delay of 1 s has passed with no answer, so what comes next is the time-out
    // at 3 s, caught at 3.5 s.
    EXPECT_TRUE(trace.isEmpty());
    advance(1500ms);
    EXPECT_EQ(text(trace), text(lines({"cb liveTimeout"})));
    // This is 4.5 s after the request. The sum works because settling and entering have already
    // used part of the scenario's time: past 5 s, yet short of the cloud event at 6 s, which must
    // not be in the trace yet.
    advance(1s); // past 5 s since loading: the host grants local recording
    EXPECT_EQ(text(trace), text(lines({"cb liveTimeout", "cb recordPrivilege 1"})));
    advance(1s);
    EXPECT_EQ(sim().cloudRecordingStatus(), MivoSDKRecordingStatus_Pause);
    // The event's count of 2 is used up by these two calls; the third gets its real result, made
    // possible by the privilege granted at 5 s.
    EXPECT_EQ(recordController().startRawRecording(), MivoSDKError_TooFrequentCall);
    EXPECT_EQ(recordController().startRawRecording(), MivoSDKError_TooFrequentCall);
    EXPECT_EQ(recordController().startRawRecording(), MivoSDKError_Success);
    // Carries the scenario past its event at 20 s, which takes the privilege back and so ends the
    // raw recording.
    advance(15s);
    EXPECT_EQ(text(trace), text(lines({"cb liveTimeout", "cb recordPrivilege 1", "cb cloud 4", "cb localRecord 1 self",
                            "cb recordPrivilege 0", "cb localRecord 2 self"})));
    EXPECT_FALSE(sim().rawDataRightHeld());

    // Each file has one fault, and the whole message is compared, including the order of the
    // allowed values. Adding a status or changing the wording means changing these lines too.
    // Events are counted from 0.
    const std::pair<const char*, const char*> faults[] = {
        {R"({"meeting": {"number": "1"}, "events": [], "settings": {"capture": {"recordingRequest": "maybe"}}})",
         "settings.capture: field \"recordingRequest\" must be one of \"grant\", \"deny\", \"timeout\""},
        {R"({"meeting": {"number": "1"}, "events": [], "settings": {"capture": {"answerDelay": -1}}})",
         "settings.capture: field \"answerDelay\" must not be negative"},
        {R"({"meeting": {"number": "1"}, "events": [], "settings": {"capture": {"hostAnswers": true}}})",
         "settings.capture: field \"hostAnswers\" is not a known field"},
        {R"({"meeting": {"number": "1"}, "events": [{"time": 1, "event": "cloudRecording", "status": "on"}]})",
         "events[0] (\"cloudRecording\"): field \"status\" must be one of \"recording\", \"stopped\", \"diskFull\", "
         "\"paused\", \"connecting\", \"failed\""},
        {R"({"meeting": {"number": "1"}, "events": [{"time": 1, "event": "tooFrequentStarts", "count": 0}]})",
         "events[0] (\"tooFrequentStarts\"): field \"count\" must be a whole number from 1 to 1000"},
        {R"({"meeting": {"number": "1"}, "events": [{"time": 1, "event": "liveStreamPermission"}]})",
         "events[0] (\"liveStreamPermission\"): field \"granted\" is missing"},
    };
    for (const auto& [file, message] : faults) {
        QString why;
        // The file's text is printed on failure, because all rows share this line. A refused file
        // must give no scenario and also fill in the reason.
        EXPECT_FALSE(Scenario::parse(QByteArray(file), &why).has_value()) << file;
        EXPECT_EQ(why, QString::fromUtf8(message));
    }
}

} // namespace
