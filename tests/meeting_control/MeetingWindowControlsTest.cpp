// The meeting-window toggle and the settings button against the simulated
// meeting's record of what was asked of its own windows: the ten hide calls
// and the single show, the mini window brought back instead of the meeting
// window, the toggle starting each meeting at "Hide", no flip while the
// client has no meeting service, and the settings window opened with its
// two components hidden, or nothing at all before the client is ready.

#include "MeetingSimFixture.h"

#include "meeting/control/MeetingWindowControls.h"
#include "meeting/session/MeetingService.h"

#include "mivosdk/sim/SimMeetingWindows.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;
using Call = mivosdk::sim::SimMeetingWindows::ComponentCall;

namespace {
class MeetingWindowControlsTest : public MeetingSimFixture {
protected:
    mivosdk::sim::SimMeetingWindows& windows() { return sim->meetingWindows(); }
    std::vector<Call> hideCalls() const
    {
        std::vector<Call> calls;
        for (int c : kHiddenMeetingComponents)
            calls.push_back({c, false, false, true});
        return calls;
    }
};
} // namespace

TEST_F(MeetingWindowControlsTest, HideThenShowBringsBackWhatWasOnScreen)
{
    struct Case {
        const char* name;
        bool miniVisible;
        std::vector<Call> showCalls;
        QString meetingShown; // how the meeting window came back, if it did
        std::vector<QString> miniOrders;
    };
    const std::vector<Case> cases{
        {"meeting window", false, {{0, true, false, true}}, "frontRegardless", {"out"}},
        {"mini window", true, {}, {}, {"out", "front"}},
    };
    joinMeeting();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingWindowToggle toggle;
        ASSERT_TRUE(toggle.enabled.get());
        windows().componentCalls.clear();
        windows().meetingWindow.orders.clear();
        windows().miniWindow.orders.clear();
        windows().meetingWindow.visible = true;
        windows().miniWindow.visible = c.miniVisible;

        EXPECT_EQ(toggle.title.get(), QStringLiteral("Hide Mivo Window"));
        toggle.showHideMivoWindow();
        EXPECT_EQ(windows().componentCalls, hideCalls());
        EXPECT_FALSE(windows().meetingWindow.visible);
        EXPECT_FALSE(windows().miniWindow.visible);
        EXPECT_EQ(toggle.mivoWindowWasMinimized(), c.miniVisible);
        EXPECT_EQ(toggle.title.get(), QStringLiteral("Show Mivo Window"));

        windows().componentCalls.clear();
        toggle.showHideMivoWindow();
        EXPECT_EQ(windows().componentCalls, c.showCalls);
        // Every hide call hands the meeting window on, and each time it is taken off the screen.
        std::vector<QString> meetingOrders(kHiddenMeetingComponents.size(), QStringLiteral("out"));
        if (!c.meetingShown.isEmpty())
            meetingOrders.push_back(c.meetingShown);
        EXPECT_EQ(windows().meetingWindow.orders, meetingOrders);
        EXPECT_EQ(windows().miniWindow.orders, c.miniOrders);
        EXPECT_EQ(toggle.title.get(), QStringLiteral("Hide Mivo Window"));
    }
}

TEST_F(MeetingWindowControlsTest, EachMeetingStartsAtHideAndNoServiceMeansNoFlip)
{
    MeetingWindowToggle toggle;
    EXPECT_FALSE(toggle.enabled.get()) << "no meeting yet";
    joinMeeting();
    windows().miniWindow.visible = true;
    toggle.showHideMivoWindow();
    ASSERT_FALSE(toggle.showingMivoWindow.get());
    ASSERT_TRUE(toggle.mivoWindowWasMinimized());

    // The meeting ends with the window hidden; the next one opens the client's window again.
    sim->leaveMeetingWithCmd(LeaveMeetingCmd_Leave);
    settle(1s);
    EXPECT_FALSE(toggle.enabled.get());
    EXPECT_EQ(toggle.title.get(), QStringLiteral("Show Mivo Window")) << "leaving changes only the enabled state";
    joinMeeting();
    EXPECT_TRUE(toggle.enabled.get());
    EXPECT_TRUE(toggle.showingMivoWindow.get());
    EXPECT_EQ(toggle.title.get(), QStringLiteral("Hide Mivo Window"));
    EXPECT_FALSE(toggle.mivoWindowWasMinimized());
    windows().componentCalls.clear();
    toggle.showHideMivoWindow();
    EXPECT_EQ(windows().componentCalls, hideCalls()) << "the press hides, as the title said";

    // Without a meeting service nothing is touched, so the title stays.
    sim->unInitSDK();
    windows().componentCalls.clear();
    toggle.showHideMivoWindow();
    EXPECT_TRUE(windows().componentCalls.empty());
    EXPECT_FALSE(toggle.showingMivoWindow.get());
    EXPECT_EQ(toggle.title.get(), QStringLiteral("Show Mivo Window"));
}

TEST_F(MeetingWindowControlsTest, TheSettingsButtonHidesTwoComponentsAndOpensTheSettingsWindow)
{
    for (int press = 0; press < 2; ++press)
        openMivoSettings();
    EXPECT_EQ(windows().hiddenSettingComponents, std::set<int>({0, 1}));
    EXPECT_EQ(windows().componentCalls, std::vector<Call>(2, Call{7, true, false, false}));
    EXPECT_TRUE(windows().settingsWindow.visible);

    // Before the client is initialised there is no settings service: nothing happens.
    sim->unInitSDK();
    windows().componentCalls.clear();
    windows().settingComponentCalls = 0;
    openMivoSettings();
    EXPECT_TRUE(windows().componentCalls.empty());
    EXPECT_EQ(windows().settingComponentCalls, 0);
}
