// The meeting recording commands on the simulated meeting: the SDK call each
// queues, its result text, the permission pre-checks and the host checks.

#include "StreamOscHarness.h"

#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/sim/SimTypes.h"

using namespace mivo;
using namespace mivo::test;

namespace {

// Puts each case in a meeting the local user hosts, with Bob as the second participant to grant
// recording to or hand the host role to. The log, the result lines and the wire all start empty,
// because the cases compare whole lists and a line left over from joining would fail them.
class RecordingCommandsTest : public StreamOscFixture {
protected:
    void SetUp() override
    {
        StreamOscFixture::SetUp();
        startMeeting();
        bob_ = addUser(QStringLiteral("Bob"));
        settle();
        run();
        // Joining logs and sends things of its own. settle and run bring them out first, so that
        // they can be thrown away here and not turn up in a case.
        takeLog();
        takeStdout();
        wire.clear();
    }
    void send(const QString& address)
    {
        // Receiving alone gives no result line for a queued command; run works through the queue
        // and the tasks it causes.
        receive(address);
        run();
    }
    static QString failed(const char* text, MivoSDKError code)
    {
        // Takes the wording from the SDK's own description, so the expected line follows the error
        // code. The words " with error " are also what takeStdout uses to recognise a failure.
        return QLatin1String(text) + QStringLiteral(" with error ") + MivoSDKErrorDescription(code);
    }
    MivoSDKUserID bob_ = 0;
};

TEST_F(RecordingCommandsTest, EachCommandQueuesItsCallAndReportsItsText)
{
    // The rows share one meeting and build on each other, so their order matters. The first start
    // leaves the local status at Start, which makes the second start wrong usage; after the stop,
    // a pause finds no recording. The local status then stays at Stop through all the cloud rows.
    const struct Row {
        const char* address;
        QString result;
        MivoSDKRecordingStatus local, cloud;
    } table[] = {
        {"/mivo/startLocalRecording", "success for Started recording", MivoSDKRecordingStatus_Start, MivoSDKRecordingStatus_None},
        {"/mivo/startLocalRecording", failed("Failed to start recording", MivoSDKError_WrongUsage), MivoSDKRecordingStatus_Start,
         MivoSDKRecordingStatus_None},
        {"/mivo/pauseLocalRecording", "success for Paused recording", MivoSDKRecordingStatus_Pause, MivoSDKRecordingStatus_None},
        {"/mivo/resumeLocalRecording", "success for Resumed recording", MivoSDKRecordingStatus_Start, MivoSDKRecordingStatus_None},
        {"/mivo/stopLocalRecording", "success for Stopped recording", MivoSDKRecordingStatus_Stop, MivoSDKRecordingStatus_None},
        {"/mivo/pauseLocalRecording", failed("Failed to pause recording", MivoSDKError_NoRecordingInProgress),
         MivoSDKRecordingStatus_Stop, MivoSDKRecordingStatus_None},
        {"/mivo/startCloudRecording", "success for Started cloud recording", MivoSDKRecordingStatus_Stop,
         MivoSDKRecordingStatus_Start},
        {"/mivo/pauseCloudRecording", "success for Paused cloud recording", MivoSDKRecordingStatus_Stop,
         MivoSDKRecordingStatus_Pause},
        {"/mivo/resumeCloudRecording", "success for Resumed cloud recording", MivoSDKRecordingStatus_Stop,
         MivoSDKRecordingStatus_Start},
        {"/mivo/stopCloudRecording", "success for Stopped recording", MivoSDKRecordingStatus_Stop, MivoSDKRecordingStatus_Stop},
        {"/mivo/resumeCloudRecording", failed("Failed to resume cloud recording", MivoSDKError_WrongUsage),
         MivoSDKRecordingStatus_Stop, MivoSDKRecordingStatus_Stop},
        {"/mivo/userName/allowToRecord", "success for Allowed Recording", MivoSDKRecordingStatus_Stop,
         MivoSDKRecordingStatus_Stop},
        {"/mivo/userName/disallowToRecord", "success for Disallowed Recording", MivoSDKRecordingStatus_Stop,
         MivoSDKRecordingStatus_Stop},
    };
    for (const auto& row : table) {
        const QString address = QLatin1String(row.address);
        // The two permission rows address a user by name, so the name goes along as the first
        // argument.
        if (address.contains(QStringLiteral("userName")))
            receive(address, {s("Bob")});
        else
            receive(address);
        run();
        advance(std::chrono::seconds(2)); // the cloud recording connects
        run();
        EXPECT_EQ(takeStdout(), QStringList{row.result}) << row.address;
        // Both statuses are checked on every row, so a local command that touched the cloud
        // recording, or the reverse, would show up.
        EXPECT_EQ(sim().localRecordingStatus(), row.local) << row.address;
        EXPECT_EQ(sim().cloudRecordingStatus(), row.cloud) << row.address;
        EXPECT_EQ(takeLog(), QStringList{}) << row.address; // a host holds both permissions
        EXPECT_TRUE(take(QStringLiteral("/mivoosc/outputRouting")).empty());
    }
}

TEST_F(RecordingCommandsTest, LocalUserTargetGrantsToItsOwnId)
{
    // A host keeps the privilege: taking it from the local user's own id is
    // refused as wrong usage, while id 0 would name nobody (invalid parameter).
    recording_->onOSCDisallowToRecord(0);
    // The handler was called directly, but its result line still comes only once the queue has
    // run.
    run();
    EXPECT_EQ(takeStdout(), QStringList{failed("Failed to disallow recording", MivoSDKError_WrongUsage)});
    send(QStringLiteral("/mivo/me/allowToRecord"));
    EXPECT_EQ(takeStdout(), QStringList{QStringLiteral("success for Allowed Recording")});
}

TEST_F(RecordingCommandsTest, TooFrequentCallIsRetriedByTheQueue)
{
    // Only startRecording is made to answer with the error, so other SDK calls are not affected.
    sim().injectResult(MivoSDKError_TooFrequentCall, 2, QStringLiteral("startRecording"));
    receive(QStringLiteral("/mivo/startLocalRecording"));
    run();
    // A queued retry needs virtual time to pass; the run after it collects the result.
    advance(std::chrono::seconds(1));
    run();
    // One success line and nothing else: the refused attempts must not be reported, since
    // takeStdout would keep a " with error " line.
    EXPECT_EQ(takeStdout(), QStringList{QStringLiteral("success for Started recording")});
    EXPECT_EQ(sim().localRecordingStatus(), MivoSDKRecordingStatus_Start);
}

TEST_F(RecordingCommandsTest, PermissionChecksLogButStillQueue)
{
    // Changes one field in a copy of the current rules, so the rest of the simulated rights stay
    // as they were.
    mivosdk::sim::SimCaptureRules rules = sim().config().capture;
    rules.cloudRecordingAllowed = false;
    sim().setCaptureRules(rules);
    send(QStringLiteral("/mivo/startCloudRecording"));
    EXPECT_EQ(takeLog(), QStringList{QStringLiteral("1 You don't have permission to perform cloud recordings")});
    // The warning does not end the command: the call still reaches the SDK, whose refusal becomes
    // the result line.
    EXPECT_EQ(takeStdout(), QStringList{failed("Failed to start recording", MivoSDKError_NoPermission)});
    // Stopping has no pre-check.
    send(QStringLiteral("/mivo/stopCloudRecording"));
    EXPECT_EQ(takeLog(), QStringList{});
    // The error is a missing recording and not a missing permission, which shows that the stop got
    // through without the check.
    EXPECT_EQ(takeStdout(), QStringList{failed("Failed to stop recording", MivoSDKError_NoRecordingInProgress)});

    // Without the host role: the cloud and permission commands are refused
    // before they reach the queue; the local recording is checked and queued.
    ASSERT_EQ(sim().makeHost(bob_), MivoSDKError_Success);
    // Lets the role change arrive and drops what it logged, so that the loop can insist on exactly
    // one line per command.
    settle();
    takeLog();
    for (const char* word : {"startCloudRecording", "pauseCloudRecording", "resumeCloudRecording", "stopCloudRecording"}) {
        send(QStringLiteral("/mivo/") + QLatin1String(word));
        const QStringList log = takeLog();
        ASSERT_EQ(log.size(), 1) << word;
        EXPECT_TRUE(log[0].startsWith(QStringLiteral("osc 1 ")) && log[0].contains(QStringLiteral("host"))) << word;
        // No result line means that nothing was queued, as a queued call would report success or
        // failure.
        EXPECT_EQ(takeStdout(), QStringList{}) << word;
    }
    receive(QStringLiteral("/mivo/userName/allowToRecord"), {s("Bob")});
    run();
    EXPECT_EQ(takeStdout(), QStringList{});
    EXPECT_EQ(takeLog().size(), 1);
    send(QStringLiteral("/mivo/startLocalRecording"));
    EXPECT_EQ(takeLog(), QStringList{QStringLiteral("1 You don't have permission to record")});
    EXPECT_EQ(takeStdout(), QStringList{failed("Failed to start recording", MivoSDKError_NoPermission)});
}

TEST_F(RecordingCommandsTest, PermissionRequestGoesStraightToTheCaptureRights)
{
    int asked = 0;
    // Replaces the request hook with a counter, so the case sees the call itself and no real
    // permission prompt is needed.
    recording_->requestStreamPermission = [&asked] { ++asked; };
    receive(QStringLiteral("/mivo/requestCapturePermission"));
    EXPECT_EQ(asked, 1); // at once, not through the queue
    run();
    EXPECT_EQ(takeStdout(), QStringList{});
}

} // namespace
