// The one timer that services every output: each joined service once per
// interval in join order, on the test's clock; leaving and joining from
// inside a tick; the timer idle while nobody has joined and following a
// clock installed later.

#include "misolib/OutputServiceTicker.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace mivo;

namespace {

using OutputServiceTickerTest = test::CoreFixture;

constexpr auto kInterval = MISOLibOutputServiceTicker::kInterval;

TEST_F(OutputServiceTickerTest, ServicesEveryJoinedOnePerIntervalInJoinOrderUntilTheyLeave)
{
    MISOLibOutputServiceTicker ticker;
    std::string calls;
    const int a = 0, b = 0, c = 0;
    ticker.join(&a, [&] { calls += 'a'; });
    ticker.join(&b, [&] { calls += 'b'; });
    ticker.join(&c, [&] { calls += 'c'; });
    EXPECT_EQ(clock().pendingTimers(), 1u) << "one timer for all of them";
    advance(kInterval - std::chrono::milliseconds(1));
    EXPECT_EQ(calls, "");
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(calls, "abc");
    advance(2 * kInterval);
    EXPECT_EQ(calls, "abcabcabc");

    ticker.leave(&b);
    advance(kInterval);
    EXPECT_EQ(calls, "abcabcabcac");
    ticker.leave(&a);
    ticker.leave(&c);
    EXPECT_EQ(ticker.joined(), 0u);
    EXPECT_EQ(clock().pendingTimers(), 0u) << "no timer while nobody has joined";
    advance(3 * kInterval);
    EXPECT_EQ(calls, "abcabcabcac");
}

TEST_F(OutputServiceTickerTest, AServiceMayLetOthersGoOrMakeOneDuringATick)
{
    // What the first service does to the others while the tick is under way.
    struct Case {
        const char* name;
        bool dropSecond;
        bool dropItself;
        bool joinFourth;
        const char* firstTick;
        const char* secondTick;
    };
    const Case cases[] = {
        {"lets the next one go", true, false, false, "ac", "ac"},
        {"lets itself go", false, true, false, "abc", "bc"},
        {"makes a new one", false, false, true, "abc", "abcd"},
        {"all at once", true, true, true, "ac", "cd"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MISOLibOutputServiceTicker ticker;
        std::string calls;
        const int a = 0, b = 0, c = 0, d = 0;
        bool done = false;
        ticker.join(&a, [&] {
            calls += 'a';
            if (done)
                return;
            done = true;
            if (k.dropSecond)
                ticker.leave(&b);
            if (k.dropItself)
                ticker.leave(&a);
            if (k.joinFourth)
                ticker.join(&d, [&] { calls += 'd'; });
        });
        ticker.join(&b, [&] { calls += 'b'; });
        ticker.join(&c, [&] { calls += 'c'; });
        advance(kInterval);
        EXPECT_EQ(calls, k.firstTick);
        calls.clear();
        advance(kInterval);
        EXPECT_EQ(calls, k.secondTick);
        for (const int* key : {&a, &b, &c, &d})
            ticker.leave(key);
    }
}

TEST_F(OutputServiceTickerTest, FollowsAClockInstalledAfterItWasArmed)
{
    MISOLibOutputServiceTicker ticker;
    int first = 0, second = 0;
    ticker.join(&first, [&] { ++first; });
    advance(kInterval);
    EXPECT_EQ(first, 1);

    // A later clock (as the next test case installs its own): the one joining now arms the ticker there.
    auto later = std::make_shared<VirtualClock>();
    Clock::setShared(later);
    ticker.join(&second, [&] { ++second; });
    later->advance(kInterval);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
    advance(kInterval);
    EXPECT_EQ(first, 2) << "nothing left on the earlier clock";
    ticker.leave(&first);
    ticker.leave(&second);
    Clock::setShared(clock_);
}

} // namespace
