// The SDK command queue on its own: gaps, the adaptive rate, bounds, probes,
// on virtual time.

#include "OscTestSupport.h"

#include "mivosdk/MivoSDKErrorHelp.h"

#include <gmock/gmock.h>

#include <algorithm>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

// The queue alone, its result lines in `stdout_` and its drop lines in the log.
class QueueTest : public OscFixture {
protected:
    void SetUp() override
    {
        OscFixture::SetUp();
        queue_ = std::make_unique<MOSCSDKCommandQueue>([this](const QString& line) { stdout_.push_back(line); },
                                                       [](int code) { return MivoSDKErrorDescription(std::uint32_t(code)); });
    }
    void TearDown() override
    {
        queue_.reset();
        OscFixture::TearDown();
    }
    MOSCSDKCommandQueue& queue() { return *queue_; }

    // An SDK call that answers from a script and notes when it ran.
    std::function<int()> call(const QString& name, std::vector<int> answers = {0})
    {
        auto left = std::make_shared<std::vector<int>>(std::move(answers));
        return [this, name, left]() {
            runs_.push_back({name, clock().now()});
            if (left->empty())
                return 0;
            const int code = left->front();
            if (left->size() > 1)
                left->erase(left->begin());
            return code;
        };
    }
    std::vector<std::pair<QString, TimePoint>> runs_;
    std::unique_ptr<MOSCSDKCommandQueue> queue_;
};

TEST_F(QueueTest, EntriesRunOneGapApartAndTheTimerLivesOnlyWhileEntriesWait)
{
    advance(1s);
    const TimePoint origin = clock().now();
    queue().queueSDKComand(call(QStringLiteral("a")), QStringLiteral("A"), QStringLiteral("A failed"));
    queue().queueSDKComand(call(QStringLiteral("b"), {5}), QStringLiteral("B"), QStringLiteral("B failed"));
    EXPECT_TRUE(queue().queueTimerActive());
    EXPECT_TRUE(queue().hasQueuedMeetingCommands());
    advance(100ms);
    ASSERT_EQ(runs_.size(), 2u);
    EXPECT_EQ(runs_[0].second - origin, 1ms);
    EXPECT_GE(runs_[1].second - runs_[0].second, 10ms);
    EXPECT_LE(runs_[1].second - runs_[0].second, 11ms);
    EXPECT_FALSE(queue().hasQueuedMeetingCommands());
    EXPECT_FALSE(queue().queueTimerActive());
    EXPECT_THAT(stdout_, ElementsAre("success for A", QStringLiteral("B failed with error ") + MivoSDKErrorDescription(5)));
}

TEST_F(QueueTest, TooFrequentSlowsTheQueueAndSuccessSpeedsItUp)
{
    queue().setErrorDescriber([](int code) { return QStringLiteral("E%1").arg(code); });
    queue().queueSDKComand(call(QStringLiteral("a"), {8, 8, 8, 0}), QStringLiteral("A"), std::nullopt);
    advance(200ms);
    ASSERT_EQ(runs_.size(), 4u);
    EXPECT_NEAR(queue().messageQueueSuccessRate(), 1.2, 1e-9);
    // After three refusals the gap had grown to 13 ms.
    EXPECT_GE(runs_[3].second - runs_[2].second, 13ms);
    EXPECT_LE(runs_[3].second - runs_[2].second, 14ms);
    EXPECT_THAT(stdout_, ElementsAre("success for A"));

    // The rate stays within 1.0 .. 4.0.
    for (int k = 0; k < 5; ++k)
        queue().queueSDKComand(call(QStringLiteral("ok")));
    advance(1s);
    EXPECT_DOUBLE_EQ(queue().messageQueueSuccessRate(), 1.0);
}

TEST_F(QueueTest, ACallAlwaysRefusedIsDroppedAndLaterOnesRun)
{
    queue().setErrorDescriber([](int code) { return QStringLiteral("E%1").arg(code); });
    queue().queueSDKComand(call(QStringLiteral("stuck"), {8}), QStringLiteral("S"), QStringLiteral("stuck call"));
    queue().queueSDKComand(call(QStringLiteral("next")), QStringLiteral("N"), std::nullopt);
    advance(10s);
    int stuck = 0;
    for (const auto& r : runs_)
        stuck += r.first == QStringLiteral("stuck") ? 1 : 0;
    EXPECT_EQ(stuck, MOSCSDKCommandQueue::kMaxTooFrequentRefusals);
    EXPECT_EQ(runs_.back().first, QStringLiteral("next"));
    EXPECT_LE(queue().messageQueueSuccessRate(), 4.0);
    EXPECT_THAT(stdout_, ElementsAre("stuck call with error E8", "success for N"));
    EXPECT_FALSE(queue().queueTimerActive());
}

TEST_F(QueueTest, SlowEntriesWaitTheirOwnGapAfterAnyEntry)
{
    queue().queueSDKComand(call(QStringLiteral("a")));
    queue().queueSlowSDKComand(call(QStringLiteral("slow")), std::nullopt, std::nullopt, -0.5);
    advance(2s);
    ASSERT_EQ(runs_.size(), 2u);
    EXPECT_GE(runs_[1].second - runs_[0].second, 500ms);
    EXPECT_LE(runs_[1].second - runs_[0].second, 501ms);
    // A pause keeps the time of the last run: the next entry still waits for its gap.
    queue().queueSlowSDKComand(call(QStringLiteral("slow2")), std::nullopt, std::nullopt, -0.25);
    advance(2s);
    EXPECT_EQ(runs_.size(), 3u);
}

TEST_F(QueueTest, BetweenEntriesTheQueueSleepsUntilTheNextOneIsDue)
{
    queue().queueSDKComand(call(QStringLiteral("a")));
    queue().queueSDKComand(call(QStringLiteral("b")));
    queue().queueSlowSDKComand(call(QStringLiteral("slow")), std::nullopt, std::nullopt, -0.5);
    advance(1ms);
    ASSERT_EQ(runs_.size(), 1u);
    // "b" may run once more than 10 ms have passed: the timer wakes then, not every millisecond.
    EXPECT_EQ(clock().nextDue(), 11ms);
    advance(11ms);
    ASSERT_EQ(runs_.size(), 2u);
    EXPECT_EQ(clock().nextDue(), 501ms);
    advance(501ms);
    ASSERT_EQ(runs_.size(), 3u);
    EXPECT_EQ(clock().pendingTimers(), 0u);
}

TEST_F(QueueTest, AFullQueueDropsTheNewestEntriesAndLogsThemAtMostOnceASecond)
{
    const std::size_t cap = MOSCSDKCommandQueue::kMaxQueuedMeetingCommands;
    for (std::size_t k = 0; k < cap + 3; ++k)
        queue().queueSDKComand(call(QStringLiteral("e%1").arg(k)));
    EXPECT_EQ(queue().droppedMeetingCommands(), 3u);
    auto dropLines = [&] { return oscLog().filter(QStringLiteral("queue full")); };
    EXPECT_THAT(dropLines(), ElementsAre("2 SDK command queue full: dropped 1 of the newest commands"));
    advance(1s);
    EXPECT_THAT(dropLines(), ElementsAre("2 SDK command queue full: dropped 2 of the newest commands"));
    advance(std::chrono::milliseconds(11 * cap));
    ASSERT_EQ(runs_.size(), cap);
    EXPECT_EQ(runs_.front().first, QStringLiteral("e0"));
    EXPECT_EQ(runs_.back().first, QStringLiteral("e%1").arg(cap - 1));
    EXPECT_FALSE(queue().hasQueuedMeetingCommands());
    EXPECT_TRUE(dropLines().isEmpty());
}

// Commands that carry long texts (chat messages, their result lines) fill
// the queue's byte budget long before its count of entries: the newest go,
// counted, and what waits never holds more than the budget.
TEST_F(QueueTest, LongTextsFillTheByteBudgetAndTheNewestAreDropped)
{
    const QString text(4096, QLatin1Char('x'));
    const std::size_t perEntry = 3 * std::size_t(text.size()) * sizeof(QChar); // payload, success and failure text
    const std::size_t fit = MOSCSDKCommandQueue::kMaxQueuedBytes / perEntry;
    ASSERT_LT(fit + 10, MOSCSDKCommandQueue::kMaxQueuedMeetingCommands);
    for (std::size_t k = 0; k < fit + 10; ++k)
        queue().queueSDKComand(call(QStringLiteral("e%1").arg(k)), text, text, std::size_t(text.size()) * sizeof(QChar));
    EXPECT_EQ(queue().droppedMeetingCommands(), 10u);
    EXPECT_LE(queue().queuedMeetingCommandBytes(), MOSCSDKCommandQueue::kMaxQueuedBytes);
    EXPECT_EQ(queue().queuedMeetingCommandBytes(), fit * perEntry);
    // Once they have run the budget is free again: a further one waits its turn.
    advance(std::chrono::milliseconds(11 * (fit + 1)));
    ASSERT_EQ(runs_.size(), fit);
    EXPECT_EQ(runs_.back().first, QStringLiteral("e%1").arg(fit - 1));
    EXPECT_EQ(queue().queuedMeetingCommandBytes(), 0u);
    queue().queueSDKComand(call(QStringLiteral("later")), text, text, std::size_t(text.size()) * sizeof(QChar));
    advance(11ms);
    EXPECT_EQ(runs_.back().first, QStringLiteral("later"));
    EXPECT_EQ(queue().droppedMeetingCommands(), 10u);
}

TEST_F(QueueTest, ACallbackMayQueueAnotherEntry)
{
    queue().queueSDKComand([this]() {
        queue().queueSDKComand(call(QStringLiteral("inner")));
        return 0;
    });
    advance(100ms);
    ASSERT_EQ(runs_.size(), 1u);
    EXPECT_EQ(runs_[0].first, QStringLiteral("inner"));
    EXPECT_FALSE(queue().queueTimerActive());
}

// A call whose delay is heard is made at once only when nothing holds it
// back; otherwise it waits its turn exactly as a queued one would.
TEST_F(QueueTest, RunOrQueueMakesTheCallAtOnceOnlyWhenTheQueueIsIdle)
{
    struct Case {
        const char* name;
        std::function<void()> before; // what the queue went through just before
        std::vector<int> answers;               // the call's answers
        bool atOnce;
        std::vector<QString> order; // the calls, in the order made
    };
    const std::vector<Case> cases{
        {"idle", {}, {0}, true, {"now"}},
        {"a command waits", [this] { queue().queueSDKComand(call(QStringLiteral("first"))); }, {0}, false,
         {"first", "now"}},
        {"the last call 5 ms ago",
         [this] {
             queue().queueSDKComand(call(QStringLiteral("first")));
             advance(5ms);
         },
         {0}, false, {"first", "now"}},
        {"a probe waits", [this] { queue().queueProbeSDKComand(call(QStringLiteral("probe")), {}, -0.25); },
         {0}, true, {"now", "probe"}},
        {"refused as too frequent", {}, {8, 0}, true, {"now", "now"}},
        {"from inside a queued call",
         [this] {
             queue().queueSDKComand([this] {
                 queue().runOrQueueSDKComand(call(QStringLiteral("now")), QStringLiteral("Now"));
                 return 0;
             });
             advance(1ms);
         },
         {}, false, {"now"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queue_ = std::make_unique<MOSCSDKCommandQueue>([this](const QString& line) { stdout_.push_back(line); },
                                                       [](int code) { return QString::number(code); });
        runs_.clear();
        stdout_.clear();
        advance(1s);
        if (c.before)
            c.before();
        const TimePoint asked = clock().now();
        if (!c.answers.empty())
            queue().runOrQueueSDKComand(call(QStringLiteral("now"), c.answers), QStringLiteral("Now"));
        const bool ran = std::any_of(runs_.begin(), runs_.end(), [&](const auto& r) { return r.first == "now"; });
        EXPECT_EQ(ran, c.atOnce);
        advance(1s);
        std::vector<QString> order;
        for (const auto& [name, at] : runs_)
            order.push_back(name);
        EXPECT_EQ(order, c.order);
        // However it went, every call keeps its gap after the one before it.
        for (std::size_t k = 1; k < runs_.size(); ++k)
            EXPECT_GT(runs_[k].second - runs_[k - 1].second, 10ms) << k;
        if (c.atOnce) {
            EXPECT_EQ(runs_.front().second, asked);
        }
        EXPECT_EQ(std::count(stdout_.begin(), stdout_.end(), QStringLiteral("success for Now")), 1);
        EXPECT_FALSE(queue().hasQueuedMeetingCommands());
        EXPECT_FALSE(queue().queueTimerActive());
    }
}

} // namespace

TEST_F(QueueTest, ProbesWaitBehindCommandsAndAnUnwantedProbeTakesNoTurn)
{
    advance(1s);
    auto wanted = std::make_shared<bool>(true);
    for (const char* name : {"p1", "p2", "p3"})
        queue().queueProbeSDKComand(call(QString::fromLatin1(name)), [wanted] { return *wanted; }, -0.25);
    queue().queueProbeSDKComand(call(QStringLiteral("q")), {}, -0.25);
    advance(5ms);
    ASSERT_EQ(runs_.size(), 1u) << "the first probe runs at once";
    const TimePoint firstProbe = runs_[0].second;
    // A command queued behind waiting probes goes first, after its own gap only.
    queue().queueSDKComand(call(QStringLiteral("mute")), QStringLiteral("Muted"), QStringLiteral("failed"));
    advance(20ms);
    ASSERT_EQ(runs_.size(), 2u);
    EXPECT_EQ(runs_[1].first, QStringLiteral("mute"));
    EXPECT_LE(runs_[1].second - firstProbe, 12ms);
    // The rest of the pass is superseded: p2 and p3 leave without a call, q follows its gap after the mute.
    *wanted = false;
    advance(1s);
    ASSERT_EQ(runs_.size(), 3u);
    EXPECT_EQ(runs_[2].first, QStringLiteral("q"));
    EXPECT_GT(runs_[2].second - runs_[1].second, 250ms);
    EXPECT_LE(runs_[2].second - runs_[1].second, 252ms) << "no turn was spent on the superseded ones";
    EXPECT_EQ(queue().queuedProbeCount(), 0u);
    EXPECT_FALSE(queue().queueTimerActive());
    EXPECT_THAT(stdout_, ElementsAre("success for Muted")) << "probes print nothing";
}

TEST_F(QueueTest, AProbeWhoseCallDropsItLeavesTheOthersInPlace)
{
    // The probe's call learns that its answer is no longer wanted (its
    // participant left) and the queue is pruned meanwhile: the probe is gone
    // already, and the one behind it must not go in its place.
    advance(1s);
    auto wanted = std::make_shared<bool>(true);
    queue().queueProbeSDKComand(
        [this, wanted]() {
            runs_.push_back({QStringLiteral("leaving"), clock().now()});
            *wanted = false;
            queue().pruneProbes();
            return 0;
        },
        [wanted] { return *wanted; }, -0.25);
    queue().queueProbeSDKComand(call(QStringLiteral("next")), {}, -0.25);
    advance(5ms);
    ASSERT_EQ(runs_.size(), 1u);
    queue().queueSDKComand(call(QStringLiteral("after")), QStringLiteral("After"), {});
    advance(1s);
    ASSERT_EQ(runs_.size(), 3u);
    EXPECT_EQ(runs_[0].first, QStringLiteral("leaving"));
    EXPECT_EQ(runs_[1].first, QStringLiteral("after"));
    EXPECT_EQ(runs_[2].first, QStringLiteral("next"));
    EXPECT_EQ(queue().queuedProbeCount(), 0u);
}
