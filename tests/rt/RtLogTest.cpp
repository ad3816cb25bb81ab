/*
 * Tests a log ring that threads write into and one reader empties, and the timer-driven drain that
 * passes its records on to the program's log. A line that finds the ring full is counted and
 * dropped, so the tests use small rings to force losses at known places. The drain test steps the
 * fixture's clock, so records and loss reports appear at known moments. Its lines() gives the
 * log's whole content, so each expected list grows from the one before.
 */
#include "core/Logging.h"
#include "core/rt/RtLog.h"
#include "core/rt/RtLogDrain.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace mivo;
using namespace mivo::rt;

namespace {
std::vector<std::string> drainTexts(RtLog& log)
{
    std::vector<std::string> out;
    log.drain([&](const RtLogRecord& r) { out.emplace_back(r.text); });
    return out;
}
} // namespace

TEST(RtLog, LongLinesAreCutOnACharacterBoundary)
{
    // One byte of the record's text is kept for the terminating null.
    constexpr std::size_t kMax = RtLogRecord::kTextSize - 1;
    const std::string e = "\xC3\xA9";         // 2 bytes
    const std::string euro = "\xE2\x82\xAC";  // 3 bytes
    const std::string clef = "\xF0\x9D\x84\x9E"; // 4 bytes
    struct Case {
        std::string text;
        std::string kept;
    };
    // A character that would cross the limit goes as a whole. With kMax - 1 letters and the 2-byte
    // `e` the text has kMax + 1 bytes; a cut at kMax would keep half the character, so only the
    // letters remain. With kMax - 2 letters it just fits and stays.
    const Case cases[] = {
        {"short", "short"},
        {std::string(kMax, 'a'), std::string(kMax, 'a')},
        {std::string(kMax + 20, 'b'), std::string(kMax, 'b')},
        {std::string(kMax - 2, 'a') + e, std::string(kMax - 2, 'a') + e},
        {std::string(kMax - 1, 'a') + e, std::string(kMax - 1, 'a')},
        {std::string(kMax - 3, 'a') + euro, std::string(kMax - 3, 'a') + euro},
        {std::string(kMax - 2, 'a') + euro, std::string(kMax - 2, 'a')},
        {std::string(kMax - 1, 'a') + euro, std::string(kMax - 1, 'a')},
        {std::string(kMax - 1, 'a') + clef, std::string(kMax - 1, 'a')},
        {std::string(kMax - 3, 'a') + clef, std::string(kMax - 3, 'a')},
        {std::string(kMax - 4, 'a') + clef + "tail", std::string(kMax - 4, 'a') + clef},
    };
    for (const auto& c : cases) {
        RtLog log(4);
        ASSERT_TRUE(log.write(3, c.text));
        // The same text goes through the formatting path, where a plain snprintf would cut between
        // any two bytes. Both paths must keep the same text.
        ASSERT_TRUE(log.writef(3, "%s", c.text.c_str()));
        const auto texts = drainTexts(log);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], c.kept) << "write, " << c.text.size() << " bytes";
        EXPECT_EQ(texts[1], c.kept) << "writef, " << c.text.size() << " bytes";
    }
}

TEST(RtLog, FullRingDropsAndCountsThenTakesLinesAgainAfterADrain)
{
    RtLog log(4);
    EXPECT_EQ(log.capacity(), 4u);
    for (int i = 0; i < 6; ++i)
        log.writef(i % 5 + 1, "line %d", i);
    EXPECT_EQ(log.dropped(), 2u);

    std::vector<int> levels;
    std::vector<std::string> texts;
    EXPECT_EQ(log.drain([&](const RtLogRecord& r) {
        levels.push_back(r.level);
        texts.emplace_back(r.text);
    }, 3), 3u);
    EXPECT_EQ(texts, (std::vector<std::string>{"line 0", "line 1", "line 2"}));
    EXPECT_EQ(levels, (std::vector<int>{1, 2, 3}));

    EXPECT_TRUE(log.write(2, "after"));
    EXPECT_EQ(drainTexts(log), (std::vector<std::string>{"line 3", "after"}));
    EXPECT_TRUE(drainTexts(log).empty());
    // The count runs on from the ring's creation; draining does not reset it.
    EXPECT_EQ(log.dropped(), 2u);
}

TEST(RtLog, ManyWritersAndTheDrainNeverLoseOrTearALine)
{
    constexpr int kWriters = 4;
    constexpr int kEach = 50000;
    RtLog log(256);
    std::atomic<int> running{kWriters};
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                log.writef(3, "writer %d line %d check %d", t, i, t * 1000003 + i);
            running.fetch_sub(1);
        });

    int lastSeen[kWriters] = {-1, -1, -1, -1};
    long received = 0;
    bool bad = false;
    auto sink = [&](const RtLogRecord& r) {
        int t = -1, i = -1, check = -1;
        if (std::sscanf(r.text, "writer %d line %d check %d", &t, &i, &check) != 3 || t < 0 || t >= kWriters ||
            check != t * 1000003 + i || i <= lastSeen[t] || r.level != 3) {
            bad = true;
            return;
        }
        lastSeen[t] = i;
        ++received;
    };
    while (running.load() > 0)
        log.drain(sink);
    for (auto& w : writers)
        w.join();
    // Lines written between the loop's last drain and the end of the writers are still in the
    // ring.
    log.drain(sink);
    EXPECT_FALSE(bad) << "a line arrived torn, out of order or twice";
    EXPECT_EQ(received + long(log.dropped()), long(kWriters) * kEach);
    EXPECT_GT(received, 0);
}

// ---- the drain into the program's log ----

class RtLogDrainTest : public test::CoreFixture {
protected:
    std::vector<std::pair<int, QString>> lines()
    {
        MOSCLogging::sharedManager().model().drainPending();
        std::vector<std::pair<int, QString>> out;
        for (const auto& m : MOSCLogging::sharedManager().model().messages())
            out.emplace_back(m->level, m->message);
        return out;
    }
    using Lines = std::vector<std::pair<int, QString>>;
};

TEST_F(RtLogDrainTest, RecordsReachTheLogOnTheTimerAndLossesAreReportedAtMostOncePerSecond)
{
    RtLog log(4);
    auto drain = std::make_unique<RtLogDrain>(log);
    std::thread([&] {
        log.write(1, "decoder stalled");
        log.writef(4, "lane %d late by %d ms", 2, 40);
    }).join();
    EXPECT_TRUE(lines().empty()) << "nothing reaches the log before the timer";

    advance(RtLogDrain::kDefaultInterval);
    EXPECT_EQ(lines(), (Lines{{1, "decoder stalled"}, {4, "lane 2 late by 40 ms"}}));

    // Six lines into a ring of four: four arrive, the loss is one line.
    for (int i = 0; i < 6; ++i)
        log.writef(3, "burst %d", i);
    advance(RtLogDrain::kDefaultInterval);
    Lines expected = {{1, "decoder stalled"}, {4, "lane 2 late by 40 ms"}, {3, "burst 0"}, {3, "burst 1"},
                      {3, "burst 2"},         {3, "burst 3"},               {2, "Real-time log: lines dropped (ring full): 2"}};
    EXPECT_EQ(lines(), expected);

    // More losses within the second: counted, reported when the second is over.
    for (int i = 0; i < 7; ++i)
        log.writef(3, "more %d", i);
    // Seven lines leave 4 in the ring and lose 3. The report is held back because the last one is
    // less than a second old.
    advance(RtLogDrain::kDefaultInterval);
    expected.insert(expected.end(), {{3, "more 0"}, {3, "more 1"}, {3, "more 2"}, {3, "more 3"}});
    EXPECT_EQ(lines(), expected);
    for (int i = 0; i < 5; ++i)
        log.writef(3, "again %d", i);
    advance(RtLogDrain::kDefaultInterval);
    expected.insert(expected.end(), {{3, "again 0"}, {3, "again 1"}, {3, "again 2"}, {3, "again 3"}});
    EXPECT_EQ(lines(), expected);
    // The held-back losses come out as one sum: 3 from the seven lines and 1 from the five, so 4.
    advance(RtLogDrain::kDefaultInterval * 2);
    expected.push_back({2, "Real-time log: lines dropped (ring full): 4"});
    EXPECT_EQ(lines(), expected);

    // Going away drains what is left, losses included, and stops the timer.
    log.write(3, "last words");
    log.write(3, "x");
    log.write(3, "y");
    log.write(3, "z");
    log.write(3, "lost");
    // The ring must outlive its drain. The loss of the fifth line is reported at once here, though
    // no time has passed since the last report.
    drain.reset();
    expected.insert(expected.end(), {{3, "last words"}, {3, "x"}, {3, "y"}, {3, "z"},
                                     {2, "Real-time log: lines dropped (ring full): 1"}});
    EXPECT_EQ(lines(), expected);
    // The ring has room for this line but nobody left to empty it, so five seconds later the log
    // is unchanged.
    log.write(3, "after the drain is gone");
    advance(std::chrono::seconds(5));
    EXPECT_EQ(lines(), expected);
}
