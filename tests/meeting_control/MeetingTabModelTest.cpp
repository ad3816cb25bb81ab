// The Meeting tab's start requests and its share of the failure alert, with
// the simulated meeting: one click starts one meeting however often it is
// repeated while the request runs, and a start that fails is shown by the
// window at once when the join sheet is not there to show it.

#include "MeetingSimFixture.h"

#include "meeting/control/InMeetingControls.h"
#include "meeting/control/MeetingTabModel.h"
#include "meeting/session/MeetingUIManager.h"
#include "meeting/session/Neighbours.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {
class MeetingTabModelTest : public MeetingSimFixture {
protected:
    MOSCMeetingUIManager& ui() { return MOSCMeetingUIManager::shared(); }
};
} // namespace

TEST_F(MeetingTabModelTest, ClicksWhileAStartRunsAreIgnored)
{
    MeetingTabModel tab;
    EXPECT_TRUE(tab.startInstantMeeting());
    EXPECT_FALSE(tab.startInstantMeeting()) << "a double click";
    EXPECT_FALSE(tab.startMeetingWithPMI());
    EXPECT_FALSE(tab.acceptsClicks()) << "the sheets wait too";
    settle(1s);
    EXPECT_EQ(statuses, std::vector<int>({1, 3})) << "one meeting started";
    EXPECT_FALSE(ui().showMeetingError.get()) << "no refused second start";
    EXPECT_TRUE(tab.disableMeetingButtons.get());
    EXPECT_EQ(tab.statusTone.get(), MeetingStatusTone::success);
    EXPECT_TRUE(tab.statusText.get().startsWith(QStringLiteral("Connected to: ")));

    // Once the meeting is over the buttons work again.
    sim->leaveMeetingWithCmd(LeaveMeetingCmd_End);
    settle(1s);
    EXPECT_FALSE(tab.disableMeetingButtons.get());
    EXPECT_EQ(tab.statusText.get(), QStringLiteral("Not in Meeting"));
    EXPECT_EQ(tab.statusTone.get(), MeetingStatusTone::error);
    EXPECT_TRUE(tab.acceptsClicks());
}

TEST_F(MeetingTabModelTest, AFailedStartIsShownByTheWindowAtOnceAndFreesTheButtons)
{
    struct Case {
        const char* name;
        std::function<bool(MeetingTabModel&)> click;
        std::function<void()> setUp;
        QString message;
    };
    const Case cases[] = {
        {"new meeting while signed out", [](MeetingTabModel& t) { return t.startInstantMeeting(); },
         [this] { mak.reset(); },
         QStringLiteral("Sign in to MivoISO before joining or starting a meeting.")},
        {"PMI without a profile", [](MeetingTabModel& t) { return t.startMeetingWithPMI(); },
         [] { defaultNeighbourState().userInfo.reset(); },
         QStringLiteral("Could not find a Personal Meeting ID on this account. Sign in again, then retry Start with PMI.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingTabModel tab;
        c.setUp();
        ASSERT_TRUE(c.click(tab));
        settle();
        EXPECT_TRUE(statuses.empty()) << "no meeting started";
        ASSERT_TRUE(ui().showMeetingError.get());
        EXPECT_EQ(ui().meetingErrorTitle.get(), QStringLiteral("Failed to start meeting"));
        EXPECT_EQ(ui().meetingErrorMessage.get(), c.message);
        EXPECT_EQ(tab.alertPresenter.get(), MeetingAlertPresenter::window) << "shown now, not when the join sheet opens";
        EXPECT_TRUE(tab.acceptsClicks()) << "the failed request no longer holds the buttons";
        tab.windowAlertDismissed();
        EXPECT_FALSE(ui().showMeetingError.get());
        EXPECT_EQ(tab.alertPresenter.get(), MeetingAlertPresenter::none);
    }
    // With the join sheet open the sheet shows it.
    MeetingTabModel tab;
    ui().isJoinSheetPresented = true;
    tab.startInstantMeeting();
    settle();
    EXPECT_EQ(tab.alertPresenter.get(), MeetingAlertPresenter::joinSheet);
}

TEST_F(MeetingTabModelTest, ARequestTheMeetingNeverAnswersStopsHoldingTheButtonsAfterAMinute)
{
    MeetingTabModel tab;
    // The meeting takes the request but reports nothing.
    sim->getMeetingService()->setDelegate(nullptr);
    ASSERT_TRUE(tab.startInstantMeeting());
    settle(59s);
    EXPECT_FALSE(tab.acceptsClicks());
    settle(2s);
    EXPECT_TRUE(tab.acceptsClicks());
}

// Whatever the meeting's status, the operator can leave a meeting they are
// in or waiting for, and starts or joins no second one meanwhile.
TEST_F(MeetingTabModelTest, WaitingForTheHostOrInTheWaitingRoomOffersLeaveAndHoldsTheButtons)
{
    MeetingTabModel tab;
    InMeetingControlsModel controls;
    struct Case {
        int status;
        bool inMeeting, waiting;
    };
    const Case cases[] = {
        {0, false, false},  {1, true, false},  {2, false, true},  {3, true, false},  {4, false, false},
        {5, true, false},   {7, false, false}, {8, true, false},  {10, false, true}, {12, true, false},
        {13, true, false},  {14, true, false}, {15, true, false}, {0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ui().updateMeetingStatus(c.status);
        EXPECT_EQ(ui().inMeeting.get(), c.inMeeting);
        EXPECT_EQ(ui().waitingToEnter.get(), c.waiting);
        EXPECT_EQ(tab.disableMeetingButtons.get(), c.inMeeting || c.waiting);
        EXPECT_EQ(controls.canLeave.get(), c.inMeeting || c.waiting);
        EXPECT_EQ(controls.inMeeting.get(), c.inMeeting) << "the microphone and camera wait for the meeting";
    }
}
