// Pin and spotlight commands against the simulated meeting, and the
// spotlight throttle's pacing on the virtual clock.

#include "MeetingControlHarness.h"

#include "mivosdk/MivoSDKErrorHelp.h"

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {


class PinSpotTest : public MeetingControlFixture {
protected:
    void SetUp() override
    {
        MeetingControlFixture::SetUp();
        startMeeting();
        a_ = user(QStringLiteral("Ana"), true);
        b_ = user(QStringLiteral("Ben"), true);
        c_ = user(QStringLiteral("Cy"), true);
        quiet();
        // Result lines with the virtual time they were written at.
        engine_->setStandardOutputSink([this](const QString& line) {
            stdout_ << line;
            timed_.push_back({clock().now(), line});
        });
    }
    MivoSDKUserIDList list(std::optional<MivoSDKUserIDList> (MivoSDKMeetingActionController::*read)())
    {
        return (sim().getMeetingService()->getMeetingActionController()->*read)().value_or(MivoSDKUserIDList{});
    }
    MivoSDKUserIDList first() { return list(&MivoSDKMeetingActionController::getPinnedUserListFromFirstView); }
    MivoSDKUserIDList second() { return list(&MivoSDKMeetingActionController::getPinnedUserListFromSecondView); }
    MivoSDKUserIDList spotlit() { return list(&MivoSDKMeetingActionController::getSpotlightedUserList); }
    // Times of the result lines equal to `line`.
    std::vector<TimePoint> timesOf(const QString& line) const
    {
        std::vector<TimePoint> out;
        for (const auto& [t, l] : timed_)
            if (l == line)
                out.push_back(t);
        return out;
    }
    static double between(TimePoint a, TimePoint b) { return std::chrono::duration<double>(b - a).count(); }

    MivoSDKUserID a_ = 0, b_ = 0, c_ = 0;
    std::vector<std::pair<TimePoint, QString>> timed_;
};

TEST_F(PinSpotTest, PinCommandsTable)
{
    const struct Row {
        const char* address;
        std::vector<MivoSDKUserID> target;
        QStringList out;
        MivoSDKUserIDList first, second;
    } table[] = {
        {"/mivo/mivoID/pin", {a_}, {"success for Cleared pins", "success for Pinned User"}, {a_}, {}},
        {"/mivo/mivoID/addPin", {b_}, {"success for Pinned User"}, {a_, b_}, {}},
        // pin replaces the pins of the first view.
        {"/mivo/mivoID/pin", {c_}, {"success for Cleared pins", "success for Pinned User"}, {c_}, {}},
        {"/mivo/mivoID/togglePin", {a_}, {"success for Pinned User"}, {c_, a_}, {}},
        {"/mivo/mivoID/togglePin", {c_}, {"success for Un-pinned User"}, {a_}, {}},
        {"/mivo/mivoID/unPin", {b_}, {"Failed to un-pin user with error with error " + MivoSDKErrorDescription(MivoSDKError_WrongUsage)}, {a_}, {}},
        {"/mivo/clearPin", {}, {"success for Cleared pins"}, {}, {}},
        {"/mivo/mivoID/pin2", {a_}, {"success for Pinned User"}, {}, {a_}},
        // pin2 unpins whoever holds the second view first.
        {"/mivo/mivoID/pin2", {b_}, {"success for Un-Pinned previous users", "success for Pinned User"}, {}, {b_}},
        {"/mivo/mivoID/togglePin2", {b_}, {"success for Un-pinned User"}, {}, {}},
        {"/mivo/mivoID/togglePin2", {c_}, {"success for Pinned User"}, {}, {c_}},
        {"/mivo/clearPin2", {}, {"success for Un-Pinned previous users"}, {}, {}},
        // Nobody pinned: a verbose line, nothing queued.
        {"/mivo/clearPin2", {}, {}, {}, {}},
    };
    for (const auto& row : table) {
        OscValues args;
        for (auto id : row.target)
            args.push_back(i(id));
        receive(QString::fromLatin1(row.address), args);
        runLong(1s);
        EXPECT_EQ(takeStdout(), row.out) << row.address;
        EXPECT_EQ(first(), row.first) << row.address;
        EXPECT_EQ(second(), row.second) << row.address;
    }
}

TEST_F(PinSpotTest, BurstOfAddSpotsIsPacedByTheThrottle)
{
    receive(QStringLiteral("/mivo/mivoID/addSpot"), {i(a_)});
    receive(QStringLiteral("/mivo/mivoID/addSpot"), {i(b_)});
    receive(QStringLiteral("/mivo/mivoID/addSpot"), {i(c_)});
    const TimePoint sent = clock().now();
    EXPECT_EQ(control_->waitingSpotlightCommands(), 2u);
    runLong(6s);
    const auto times = timesOf(QStringLiteral("success for spotlit user"));
    ASSERT_EQ(times.size(), 3u);
    EXPECT_LT(between(sent, times[0]), 0.1) << "the first goes at once";
    EXPECT_GT(between(times[0], times[1]), 1.0);
    EXPECT_GT(between(times[1], times[2]), 1.0);
    EXPECT_EQ(spotlit(), (MivoSDKUserIDList{a_, b_, c_})) << "in arrival order";

    // More than 0.8 s after the last spotlight action one goes at once; 0.5 s after it the next waits.
    receive(QStringLiteral("/mivo/clearSpot"));
    runLong(3s);
    receive(QStringLiteral("/mivo/mivoID/addSpot"), {i(a_)});
    settle(10ms);
    EXPECT_EQ(control_->waitingSpotlightCommands(), 0u);
    settle(500ms);
    receive(QStringLiteral("/mivo/mivoID/addSpot"), {i(b_)});
    settle(10ms);
    EXPECT_EQ(control_->waitingSpotlightCommands(), 1u);
}

TEST_F(PinSpotTest, SpotMakesTheTargetTheOnlyOneAndUnspotWaitsForTheGuard)
{
    receive(QStringLiteral("/mivo/mivoID/spot"), {i(a_)});
    runLong(3s);
    EXPECT_EQ(spotlit(), MivoSDKUserIDList{a_});
    EXPECT_EQ(model().spotlitUsers.get(), (UserIDList{std::int32_t(a_)}));
    takeStdout();
    // Alone spotlit already: nothing queued.
    receive(QStringLiteral("/mivo/mivoID/spot"), {i(a_)});
    runLong(3s);
    EXPECT_EQ(takeLog(), QStringList{"3 User already spotlit"});
    EXPECT_EQ(takeStdout(), QStringList{});

    // Another one: the clearing goes at once, the new spotlight 1 to 2 s later.
    timed_.clear();
    receive(QStringLiteral("/mivo/mivoID/spot"), {i(b_)});
    runLong(4s);
    const auto cleared = timesOf(QStringLiteral("success for cleared existing spotlights"));
    const auto spot = timesOf(QStringLiteral("success for spotlit user"));
    ASSERT_EQ(cleared.size(), 1u);
    ASSERT_EQ(spot.size(), 1u);
    EXPECT_GT(between(cleared[0], spot[0]), 1.0);
    EXPECT_LT(between(cleared[0], spot[0]), 2.1);
    EXPECT_EQ(spotlit(), MivoSDKUserIDList{b_});

    // An unspot 0.2 s after a spotlight action holds until 0.5 s have passed.
    timed_.clear();
    receive(QStringLiteral("/mivo/mivoID/addSpot"), {i(c_)});
    const TimePoint added = clock().now();
    settle(200ms);
    receive(QStringLiteral("/mivo/mivoID/unSpot"), {i(c_)});
    runLong(2s);
    const auto unspot = timesOf(QStringLiteral("success for un spot lit user"));
    ASSERT_EQ(unspot.size(), 1u);
    EXPECT_GE(between(added, unspot[0]), 0.5);
    EXPECT_EQ(spotlit(), MivoSDKUserIDList{b_});
    // toggleSpot on the spotlit one removes it.
    receive(QStringLiteral("/mivo/mivoID/toggleSpot"), {i(b_)});
    runLong(2s);
    EXPECT_EQ(spotlit(), MivoSDKUserIDList{});
}

// An unspot at the same moment as an addSpot waits out the guard before it
// joins the SDK queue: the queue spends none of its too-frequent retries on
// it and keeps its pace for the commands after it.
TEST_F(PinSpotTest, AnUnspotRightAfterAnAddSpotSpendsNoRetries)
{
    const double rate = MOSCManager::shared().sdkQueue().messageQueueSuccessRate();
    receive(QStringLiteral("/mivo/mivoID/addSpot"), {i(a_)});
    receive(QStringLiteral("/mivo/mivoID/unSpot"), {i(a_)});
    runLong(3s);
    EXPECT_EQ(takeStdout(), (QStringList{"success for spotlit user", "success for un spot lit user"}));
    EXPECT_EQ(spotlit(), MivoSDKUserIDList{});
    EXPECT_LE(MOSCManager::shared().sdkQueue().messageQueueSuccessRate(), rate) << "no refusal slowed the queue";
}

TEST_F(PinSpotTest, SpotlightsWaitingAtMeetingEndAreDropped)
{
    receive(QStringLiteral("/mivo/mivoID/addSpot"), {i(a_)});
    receive(QStringLiteral("/mivo/mivoID/addSpot"), {i(b_)});
    receive(QStringLiteral("/mivo/mivoID/addSpot"), {i(c_)});
    EXPECT_EQ(control_->waitingSpotlightCommands(), 2u);
    NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingEndNotification));
    drainMainThread();
    EXPECT_EQ(control_->waitingSpotlightCommands(), 0u);
    EXPECT_EQ(takeLog(), QStringList{"3 meeting ended - dropping 2 waiting spotlight commands"});
    runLong(4s);
    EXPECT_EQ(takeStdout(), QStringList{"success for spotlit user"}) << "only the one that went at once";
}

TEST_F(PinSpotTest, TheSpotlightQueueIsBoundedAndItsDropsAreLoggedAtMostOnceASecond)
{
    const std::size_t cap = MOSCMeetingStatusMgr::kMaxWaitingSpotlightCommands;
    std::vector<std::size_t> ran;
    for (std::size_t k = 0; k < 1 + cap + 3; ++k)
        control_->performOrQueueSpotlightCommand([&ran, k] { ran.push_back(k); });
    // The first ran at once, `cap` wait, the 3 newest were dropped.
    EXPECT_EQ(ran, std::vector<std::size_t>{0});
    EXPECT_EQ(control_->waitingSpotlightCommands(), cap);
    EXPECT_EQ(control_->droppedSpotlightCommands(), 3u);
    EXPECT_EQ(takeLog(), QStringList{"2 spotlight queue full: dropped 1 of the newest spotlight commands"});
    settle(1s);
    EXPECT_EQ(takeLog(), QStringList{"2 spotlight queue full: dropped 2 of the newest spotlight commands"});
    // Those that waited run in turn, in the order they came.
    runLong(std::chrono::seconds(2 * cap + 4));
    ASSERT_EQ(ran.size(), 1 + cap);
    for (std::size_t k = 0; k < ran.size(); ++k)
        ASSERT_EQ(ran[k], k);
    EXPECT_EQ(takeLog(), QStringList{});
}

} // namespace
