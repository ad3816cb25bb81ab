// The duplicate-preview gate on the test's clock: it looks for the control
// window every 0.05 s, at most 50 times; a minimise is caught 0.2 s after
// its event, a burst of events gives one refresh 0.2 s after the last, and
// a desktop switch (no event) is caught by the 0.5 s poll.

#include "videoin/preview/DuplicatePreviewSpaceGate.h"

#include "core/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::videoin;

namespace {

class DuplicatePreviewSpaceGateTest : public test::CoreFixture {
protected:
    // A control window that exists once the gate has looked for it `absentLooks` times.
    void makeGate(int absentLooks)
    {
        gate = std::make_unique<MISODuplicatePreviewSpaceGate>();
        gate->setWindowProbe({[this, absentLooks] { return gate->attached() || ++looks > absentLooks; },
                              [this] {
                                  ++refreshes;
                                  return minimized;
                              },
                              [this] { return onActiveSpace; }});
        published = gate->isControlWindowOnActiveSpace.observe([this](bool now, bool) { flags.push_back(now); });
    }
    void TearDown() override
    {
        published = {};
        gate.reset();
        CoreFixture::TearDown();
    }

    std::unique_ptr<MISODuplicatePreviewSpaceGate> gate;
    Subscription published;
    int looks = 0;
    int refreshes = 0;
    bool minimized = false;
    bool onActiveSpace = true;
    std::vector<bool> flags;
};

TEST_F(DuplicatePreviewSpaceGateTest, TheWindowIsLookedForEveryFiftyMillisecondsAtMostFiftyTimes)
{
    struct Case {
        int absentLooks;
        bool attaches;
    };
    for (const Case c : {Case{0, true}, Case{10, true}, Case{49, true}, Case{50, false}}) {
        SCOPED_TRACE(c.absentLooks);
        looks = 0;
        makeGate(c.absentLooks);
        advance(0ms);
        const Duration attachAt = c.absentLooks * 50ms;
        if (attachAt > 0ms) {
            advance(attachAt - 1ms);
            EXPECT_FALSE(gate->attached());
            advance(1ms);
        }
        EXPECT_EQ(gate->attached(), c.attaches);
        advance(5s);
        EXPECT_EQ(looks, std::min(c.absentLooks + 1, 50)) << "no look after the fiftieth";
        EXPECT_EQ(gate->attached(), c.attaches);
        if (!c.attaches) {
            EXPECT_EQ(clock().pendingTimers(), 0u) << "given up: no poll";
            gate->windowEvent();
            advance(1s);
            EXPECT_TRUE(gate->isControlWindowOnActiveSpace.get()) << "no window: counts as on the active desktop";
        }
        published = {};
        gate.reset();
    }
}

TEST_F(DuplicatePreviewSpaceGateTest, EventsAreDebouncedAndADesktopSwitchIsCaughtByThePoll)
{
    makeGate(0);
    advance(0ms); // attached now (t = 0): polls at 0.5, 1.0, 1.5, ...
    ASSERT_TRUE(gate->attached());
    advance(550ms);

    // Minimised: the event's refresh 0.2 s later (before the poll at 1.0).
    minimized = true;
    gate->windowEvent();
    advance(199ms);
    EXPECT_TRUE(gate->isControlWindowOnActiveSpace.get());
    advance(1ms);
    EXPECT_FALSE(gate->isControlWindowOnActiveSpace.get()) << "at 0.75 s";

    // Restored at 1.05 with two events 0.1 s apart: one refresh, 0.2 s after the second.
    advance(300ms);
    minimized = false;
    gate->windowEvent();
    advance(100ms);
    gate->appDidBecomeActive();
    const int before = refreshes;
    advance(199ms);
    EXPECT_FALSE(gate->isControlWindowOnActiveSpace.get()) << "at 1.349 s";
    advance(1ms);
    EXPECT_TRUE(gate->isControlWindowOnActiveSpace.get()) << "at 1.35 s";
    EXPECT_EQ(refreshes - before, 1) << "one refresh for the burst";

    // Another desktop: no event, the poll at 2.0 catches it.
    advance(250ms);
    onActiveSpace = false;
    advance(399ms);
    EXPECT_TRUE(gate->isControlWindowOnActiveSpace.get());
    advance(1ms);
    EXPECT_FALSE(gate->isControlWindowOnActiveSpace.get());
    onActiveSpace = true;
    advance(500ms);
    EXPECT_EQ(flags, (std::vector<bool>{false, true, false, true})) << "published on real changes only";
}

TEST_F(DuplicatePreviewSpaceGateTest, TheOperatorsSwitchIsStoredAndReadBack)
{
    makeGate(0);
    EXPECT_FALSE(gate->disableDuplicateCameraPreview.get()) << "on unless switched off";
    gate->setDisableDuplicateCameraPreview(true);
    EXPECT_TRUE(UserDefaults::shared().boolForKey(QString::fromLatin1(kDisableDuplicateCameraPreviewKey)));
    MISODuplicatePreviewSpaceGate again;
    EXPECT_TRUE(again.disableDuplicateCameraPreview.get());
}

} // namespace
