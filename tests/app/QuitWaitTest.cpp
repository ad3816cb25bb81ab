#include "app/QuitWait.h"
#include "meeting_session/FakeMeetingSdk.h"
#include "support/TestSupport.h"

using namespace mivo;

class QuitWaitTest : public test::CoreFixture {};

TEST_F(QuitWaitTest, LeavesAndWaitsOnlyWhileTheMeetingRuns)
{
    struct Case {
        const char* name;
        bool hasService;
        MivoSDKMeetingStatus status;
        std::size_t leaves;
        int minSlices, maxSlices;
    };
    const Case cases[] = {
        {"no meeting service", false, MivoSDKMeetingStatus_InMeeting, 0, 0, 0},
        {"idle: no leave, no wait", true, MivoSDKMeetingStatus_Idle, 0, 0, 0},
        {"already ended: leave sent, no wait", true, MivoSDKMeetingStatus_Ended, 1, 0, 0},
        {"never leaves: about two seconds", true, MivoSDKMeetingStatus_InMeeting, 1, 40, 41},
    };
    for (const auto& c : cases) {
        test::FakeMeetingSdk sdk;
        sdk.hasService = c.hasService;
        sdk.service.status = c.status;
        const TimePoint before = clock().now();
        const int slices = leaveMeetingAndWait(sdk, clock());
        EXPECT_EQ(sdk.service.leaves.size(), c.leaves) << c.name;
        if (!sdk.service.leaves.empty()) {
            EXPECT_EQ(sdk.service.leaves[0], LeaveMeetingCmd_Leave) << c.name;
        }
        EXPECT_GE(slices, c.minSlices) << c.name;
        EXPECT_LE(slices, c.maxSlices) << c.name;
        EXPECT_LE(clock().now() - before, std::chrono::milliseconds(2050)) << c.name;
    }
}

TEST_F(QuitWaitTest, StopsWaitingOnceTheMeetingHasLeft)
{
    test::FakeMeetingSdk sdk;
    sdk.service.status = MivoSDKMeetingStatus_InMeeting;
    // The meeting reaches idle 0.3 s after the leave command, served by the wait itself.
    singleShot(std::chrono::milliseconds(300), [&] { sdk.service.status = MivoSDKMeetingStatus_Idle; });
    const int slices = leaveMeetingAndWait(sdk, clock());
    EXPECT_EQ(slices, 6);
}
