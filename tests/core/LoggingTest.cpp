/*
 * Exercises the log from the call that writes a line to the list that views read. Lines written on
 * any thread wait in the shared model until a drain on the main thread moves them into messages(),
 * trims the oldest and tells the append hooks and signals. A batch holds back its own thread's
 * lines before that queue, and a drain scope holds back the drain itself. The tests therefore
 * drain, through drainPending() or by turning the event loop, before they read messages(). The
 * stored level, cutting of long lines, line ids and the raw video trace are checked too.
 */
#include "core/LogDrainScope.h"
#include "core/Logging.h"
#include "core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QSet>
#include <QThread>

#include <algorithm>
#include <thread>

using namespace mivo;

// The tests share the one model of the shared manager and assert exact line counts, so each of
// them needs to start with an empty log and nothing waiting.
class LoggingTest : public test::CoreFixture {
protected:
    MOSCLoggingModel& model() { return MOSCLogging::sharedManager().model(); }
    // The log's texts after a drain.
    QStringList texts()
    {
        // A line just added is only waiting, so without this drain the list would lack the newest
        // lines.
        model().drainPending();
        QStringList out;
        for (const auto& m : model().messages())
            out << m->message;
        return out;
    }
};

// A missing, 0 or 5 setting reads as level 1, while 2, 3, 4 and 7 are kept as stored. A new level
// needs its own row here.
TEST_F(LoggingTest, StoredLevelTable)
{
    struct Case {
        std::optional<int> stored;
        int expected;
    };
    const Case cases[] = {{std::nullopt, 1}, {0, 1}, {1, 1}, {5, 1}, {2, 2}, {3, 3}, {4, 4}, {7, 7}};
    for (const auto& c : cases) {
        auto& defaults = UserDefaults::shared();
        // Clears what the row before stored; otherwise a row with no stored value would read its
        // predecessor's number.
        defaults.remove(QStringLiteral("APP-LOGGING-LEVEL"));
        if (c.stored)
            defaults.setInteger(QStringLiteral("APP-LOGGING-LEVEL"), *c.stored);
        // A model made anew for the row, because the value has to be in the defaults before the
        // constructor runs.
        MOSCLoggingModel m(QStringLiteral("APP-LOGGING-LEVEL"));
        EXPECT_EQ(m.level(), c.expected) << "stored " << (c.stored ? *c.stored : -1);
        // Reading never writes the value back.
        EXPECT_EQ(defaults.contains(QStringLiteral("APP-LOGGING-LEVEL")), c.stored.has_value());
    }
}

TEST_F(LoggingTest, SettingLevelStoresItForTheNextLaunch)
{
    model().setLevel(4);
    EXPECT_EQ(UserDefaults::shared().integerForKey(QStringLiteral("APP-LOGGING-LEVEL")), 4);
    // A second model on the same key plays the next launch: it shares nothing with the first but
    // the stored default.
    MOSCLoggingModel next(QStringLiteral("APP-LOGGING-LEVEL"));
    EXPECT_EQ(next.level(), 4);
}

TEST_F(LoggingTest, LinesFromFourThreadsAreBoundedNewestLastAndDatedAtTheCall)
{
    constexpr int kThreads = 4;
    constexpr int kTotal = 100005;
    std::vector<std::thread> threads;
    const QDateTime before = QDateTime::currentDateTimeUtc();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t]() {
            // Spreads the remainder over the first threads: 100005 / 4 is 25001 with 1 left over,
            // so thread 0 writes 25002 lines and the others 25001.
            const int count = kTotal / kThreads + (t < kTotal % kThreads ? 1 : 0);
            for (int i = 0; i < count; ++i)
                MOSCLogging::sharedManager().logMessageWithLevelFormat(3, "thread %d line %d", t, i);
        });
    }
    for (auto& th : threads)
        th.join();
    // One more from the main thread, after all the others were called.
    QThread::msleep(2);
    // Taken after the joins and a 2 ms pause, so it splits the dates: the threads' lines lie at or
    // before it, the last line at or after it. A line dated at the drain instead of at the call
    // would land on the wrong side.
    const QDateTime lastCall = QDateTime::currentDateTimeUtc();
    MOSCLogging::sharedManager().logMessageWithLevel(2, QStringLiteral("last"));
    test::drainMainThread();

    const auto& lines = model().messages();
    // 100005 lines and the last one make 100006, of which the newest 100001 stay.
    ASSERT_EQ(lines.size(), 100001u);
    EXPECT_EQ(lines.back()->message, QStringLiteral("last"));
    EXPECT_EQ(lines.back()->level, 2);
    EXPECT_GE(lines.back()->date, lastCall);
    // Stops one short of the end, since the last line was logged after lastCall.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_GE(lines[i]->date, before);
        ASSERT_LE(lines[i]->date, lastCall) << "line " << i << " dated after its call";
    }
    // Within one thread, lines keep their order.
    int lastSeen[kThreads] = {-1, -1, -1, -1};
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        int t = 0, n = 0;
        // Both numbers must be read, so any line of another form among the kept ones, such as a
        // notice of dropped lines, fails here.
        ASSERT_EQ(std::sscanf(qPrintable(lines[i]->message), "thread %d line %d", &t, &n), 2);
        ASSERT_GT(n, lastSeen[t]);
        lastSeen[t] = n;
    }
}

TEST_F(LoggingTest, TrimsToExactlyTheNewestLines)
{
    for (int i = 0; i < 100005; ++i)
        model().addMessage(QString::number(i), 3);
    test::drainMainThread();
    const auto& lines = model().messages();
    ASSERT_EQ(lines.size(), 100001u);
    EXPECT_EQ(lines.front()->message, QStringLiteral("4")); // the oldest four are gone
    EXPECT_EQ(lines.back()->message, QStringLiteral("100004"));
}

TEST_F(LoggingTest, LinesWaitingForABusyMainThreadAreBoundedAndTheDropsAreToldAtMostOnceASecond)
{
    // The main thread is busy (it drains nothing) while another thread floods the log.
    QStringList seen;
    auto sub = model().onAppend([&](const MOSCLoggingMessage& m) { seen << m.message; });
    // Adds `count` numbered lines from a second thread and returns the highest waiting count seen.
    // The count is sampled after each line, so the bound is checked during the flood and not just
    // at its end. The join keeps the main thread from draining meanwhile and makes mostWaiting
    // readable without a lock.
    const auto flood = [&](int first, int count) {
        std::size_t mostWaiting = 0;
        std::thread([&]() {
            for (int i = first; i < first + count; ++i) {
                model().addMessage(QString::number(i), 3);
                mostWaiting = std::max(mostWaiting, model().pendingLineCount());
            }
        }).join();
        return mostWaiting;
    };
    const int capacity = int(kPendingLogLinesCapacity);
    // Nine lines too many: 0 to 8 are dropped, and 9 to capacity + 8 stay waiting.
    EXPECT_LE(flood(0, capacity + 9), kPendingLogLinesCapacity);
    model().drainPending();

    // Told first: the dropped lines were the oldest. Every line kept reaches the hooks, in order.
    ASSERT_EQ(seen.size(), capacity + 1);
    EXPECT_EQ(seen.front(), QStringLiteral("9 log lines were dropped: more lines waited for the main thread than the log keeps"));
    EXPECT_EQ(seen[1], QStringLiteral("9"));
    EXPECT_EQ(seen.back(), QString::number(capacity + 8));
    // The log holds what it would have held with nothing dropped.
    ASSERT_EQ(model().messages().size(), kPendingLogLinesCapacity);
    // The hooks got capacity + 1 texts, but the log keeps only capacity: the notice came first, so
    // it is the one trimmed.
    EXPECT_EQ(model().messages().front()->message, QStringLiteral("9"));

    // More drops within the same second wait for it to end.
    seen.clear();
    // Three lines too many this time. The drain hands over the capacity lines that were kept, and
    // the count of 3 is carried until a notice may be given again.
    flood(capacity + 9, capacity + 3);
    model().drainPending();
    EXPECT_EQ(seen.filter(QStringLiteral("dropped")).size(), 0);
    EXPECT_EQ(seen.size(), capacity);
    seen.clear();
    advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(seen.isEmpty());
    // Completes the 1000 ms since the first notice. The held notice now comes without a new line
    // or an explicit drain, and enters the log as its newest line.
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(seen, QStringList{QStringLiteral("3 log lines were dropped: more lines waited for the main thread than the log keeps")});
    EXPECT_EQ(model().messages().back()->message, seen.back());
}

TEST_F(LoggingTest, LongLinesAreCutAndTheLogKeepsWithinItsByteBudget)
{
    // 20,000-character lines: each kept cut, with its length named; five
    // thousand of them, waiting and then kept, stay within the budget.
    const QString longText(20000, QLatin1Char('x'));
    // Recounts the kept texts from scratch with logTextBytes, so the check does not rest on a
    // running total inside the model.
    const auto keptBytes = [this] {
        std::size_t bytes = 0;
        for (const auto& m : model().messages())
            bytes += logTextBytes(m->message);
        return bytes;
    };
    // The first round tests lines that were waiting; the second adds to a log that already holds
    // some, so older kept lines must give way too.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 2500; ++i)
            model().addMessage(QString::number(i) + longText, 3);
        model().drainPending();
        EXPECT_LE(keptBytes(), kLogTextByteBudget);
    }
    const auto& lines = model().messages();
    ASSERT_FALSE(lines.empty());
    // Fewer than the 5000 written: here the byte budget, not the line count, decides how many
    // stay.
    EXPECT_LT(lines.size(), 5000u);
    EXPECT_TRUE(lines.back()->message.startsWith(QStringLiteral("2499xxx")));
    EXPECT_TRUE(lines.back()->message.endsWith(QStringLiteral("x\u2026 (20004 characters)")));
    // The named length is that of the uncut text, 4 digits and 20000 letters. The 32 leaves room
    // for the ending, which takes 20 characters here.
    EXPECT_LE(lines.back()->message.size(), kLogLineCharacterLimit + 32);

    // A short line after a clear is kept whole.
    model().removeAll();
    model().addMessage(QStringLiteral("short"), 3);
    EXPECT_EQ(texts(), QStringList{QStringLiteral("short")});
}

// Lengths count UTF-16 units: the emoji takes two, so the text is 6 long. A limit of 3 falls
// between its halves and backs up to "ab"; 4 keeps it whole; 6 fits everything, so no ending is
// added.
TEST_F(LoggingTest, ACutNeverSplitsACharacterOutsideTheBasicPlane)
{
    const QString text = QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("cd");
    EXPECT_EQ(cutForLog(text, 3), QStringLiteral("ab\u2026 (6 characters)"));
    EXPECT_EQ(cutForLog(text, 4), QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("\u2026 (6 characters)"));
    EXPECT_EQ(cutForLog(text, 6), text);
}

TEST_F(LoggingTest, AClearLeavesOnlyTheLinesAfterItEvenWhenLinesAreDropped)
{
    for (int i = 0; i < 5; ++i)
        model().addMessage(QStringLiteral("old"), 3);
    test::drainMainThread();
    model().removeAll();
    // Two more than may wait, so 0 and 1 are dropped and 2 becomes the first line after the clear.
    for (int i = 0; i < int(kPendingLogLinesCapacity) + 2; ++i)
        model().addMessage(QString::number(i), 3);
    model().drainPending();
    ASSERT_EQ(model().messages().size(), kPendingLogLinesCapacity);
    EXPECT_EQ(model().messages().front()->message, QStringLiteral("2"));
    for (const auto& line : model().messages())
        ASSERT_NE(line->message, QStringLiteral("old"));
}

TEST_F(LoggingTest, LaterDrainsTellViewsWhatWasRemovedAndAppended)
{
    // Fills the log to exactly its limit before the signals are connected, so each of the three
    // later lines must push one out and the filling itself is not counted.
    for (int i = 0; i < 100001; ++i)
        model().addMessage(QString::number(i), 3);
    test::drainMainThread();
    int removed = 0, appended = 0, resets = 0;
    // The counts are summed because the test does not depend on how many drains, and so how many
    // signals, deliver the three lines.
    QObject::connect(&model(), &MOSCLoggingModel::linesRemovedFromFront, [&](int n) { removed += n; });
    QObject::connect(&model(), &MOSCLoggingModel::linesAppended, [&](int n) { appended += n; });
    QObject::connect(&model(), &MOSCLoggingModel::linesReset, [&]() { ++resets; });
    for (int i = 0; i < 3; ++i)
        model().addMessage(QStringLiteral("x"), 3);
    test::drainMainThread();
    EXPECT_EQ(removed, 3);
    EXPECT_EQ(appended, 3);
    // Ordinary trimming must not be announced as a reset, so a view can adjust its rows by the two
    // counts.
    EXPECT_EQ(resets, 0);
}

TEST_F(LoggingTest, RemoveAllThenLogLeavesOnlyTheNewLine)
{
    for (int i = 0; i < 10; ++i)
        MOSCLogging::sharedManager().logMessageWithLevel(3, QStringLiteral("old"));
    test::drainMainThread();
    // The clear waits in order with the lines: it takes the ten before it and spares the one
    // logged after it.
    MOSCLogging::sharedManager().clearLog();
    MOSCLogging::sharedManager().logOSCMessageWithLevel(1, QStringLiteral("new"));
    EXPECT_EQ(model().messages().size(), 10u); // nothing happens until the main thread turns
    test::drainMainThread();
    ASSERT_EQ(model().messages().size(), 1u);
    EXPECT_EQ(model().messages()[0]->message, QStringLiteral("new"));
    EXPECT_EQ(model().messages()[0]->group, MOSCLogGroup::OSC);
}

TEST_F(LoggingTest, MessageTextIsStoredUnchangedAndFormatsFormat)
{
    // Text passed without the format call is not a pattern: percent signs and braces must come
    // through as they are.
    MOSCLogging::sharedManager().logMessageWithLevel(3, QStringLiteral("100%s done %d {E}Ann{/E}"));
    MOSCLogging::sharedManager().logMessageWithLevelFormat(9, "port %ld rate %.1f name %s", 9090L, 2.34, "Zoë");
    test::drainMainThread();
    ASSERT_EQ(model().messages().size(), 2u);
    EXPECT_EQ(model().messages()[0]->message, QStringLiteral("100%s done %d {E}Ann{/E}"));
    EXPECT_EQ(model().messages()[1]->message, QStringLiteral("port 9090 rate 2.3 name Zoë"));
    EXPECT_EQ(model().messages()[1]->level, 9); // any integer is kept
    EXPECT_NE(model().messages()[0]->id, model().messages()[1]->id);
}

// Ids are made per thread without a shared generator: they must still differ
// across threads and within one, and read as random (version 4) UUIDs.
TEST_F(LoggingTest, LineIdsAreDistinctRandomUuidsAcrossThreads)
{
    constexpr int kThreads = 4, kPerThread = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([]() {
            for (int i = 0; i < kPerThread; ++i)
                logMessage(3, QStringLiteral("x"));
        });
    // The main thread logs alongside the four others, making 5 * 3000 = 15000 lines, well below
    // the trimming limit, so none is missing from the id check.
    for (int i = 0; i < kPerThread; ++i)
        logMessage(3, QStringLiteral("main"));
    for (auto& th : threads)
        th.join();
    test::drainMainThread();

    const auto& lines = model().messages();
    ASSERT_EQ(lines.size(), std::size_t((kThreads + 1) * kPerThread));
    QSet<QUuid> ids;
    for (const auto& line : lines) {
        ASSERT_EQ(line->id.version(), QUuid::Random);
        ASSERT_EQ(line->id.variant(), QUuid::DCE);
        ids.insert(line->id);
    }
    // A set drops duplicates, so a single repeated id would make it smaller than the list.
    EXPECT_EQ(ids.size(), qsizetype(lines.size()));
    // The date reads as the UTC moment it was before it was kept in milliseconds.
    const QDateTime date = lines.back()->date;
    EXPECT_EQ(date.timeSpec(), Qt::UTC);
    EXPECT_LE(qAbs(date.msecsTo(QDateTime::currentDateTimeUtc())), 60000);
}

TEST_F(LoggingTest, AppendHookSeesEachLineOnceInOrder)
{
    QStringList seen;
    auto sub = model().onAppend([&](const MOSCLoggingMessage& m) { seen << m.message; });
    model().addMessage(QStringLiteral("a"), 1);
    model().addMessageOSC(QStringLiteral("b"), 1);
    test::drainMainThread();
    model().addMessage(QStringLiteral("c"), 1);
    test::drainMainThread();
    EXPECT_EQ(seen, (QStringList{"a", "b", "c"}));
    // Releasing the subscription ends the hook, so "d" reaches the log but not `seen`.
    sub.reset();
    model().addMessage(QStringLiteral("d"), 1);
    test::drainMainThread();
    EXPECT_EQ(seen.size(), 3);
}

TEST_F(LoggingTest, ABatchHoldsThisThreadsLinesAndHandsThemOverInOrderWithDeferredOnesInTheirPlace)
{
    std::thread other;
    {
        int built = 0; // outlives the batch, whose end runs the deferred line
        MOSCLogBatch batch;
        // The place in the order is fixed here although the text is built later: "received" comes
        // out before "handler".
        MOSCLogBatch::defer([&] {
            ++built;
            logMessage(4, QStringLiteral("received"));
        });
        logMessage(3, QStringLiteral("handler"));
        {
            MOSCLogBatch inner; // joins the outer one
            logOSCMessage(4, QStringLiteral("sending"));
        }
        // Another thread's lines are not held.
        other = std::thread([] { logMessage(3, QStringLiteral("elsewhere")); });
        // Joined before the count is read, so the other thread's line is certainly in the queue.
        other.join();
        EXPECT_EQ(built, 0) << "built when the batch ends";
        // Also shows that the end of the inner batch released nothing: "sending" is still held
        // with the outer batch's lines.
        EXPECT_EQ(model().pendingLineCount(), 1u) << "only the other thread's line waits for the log";
        logMessage(3, QStringLiteral("last"));
    }
    // "elsewhere" comes first because it went straight to the queue, while the held lines followed
    // when the outer batch ended.
    EXPECT_EQ(texts(), (QStringList{"elsewhere", "received", "handler", "sending", "last"}));

    // A drain, or a clear, inside a batch hands over what was held before it.
    model().removeAll();
    {
        MOSCLogBatch batch;
        logMessage(3, QStringLiteral("kept back"));
        EXPECT_EQ(texts(), QStringList{"kept back"});
        logMessage(3, QStringLiteral("cleared"));
        // "cleared" is handed over ahead of the clear and so is removed with the rest; the line
        // after it is held until the batch ends.
        model().removeAll();
        logMessage(3, QStringLiteral("after the clear"));
    }
    EXPECT_EQ(texts(), QStringList{"after the clear"});
    // Without a batch a deferred line is written at once.
    MOSCLogBatch::defer([] { logMessage(3, QStringLiteral("now")); });
    EXPECT_EQ(texts(), (QStringList{"after the clear", "now"}));
}

TEST_F(LoggingTest, ABatchWrittenInStepsStopsWhenAskedAndKeepsTheRestBeforeLaterLines)
{
    MOSCLogBatch batch;
    MOSCLogBatch::defer([] { logMessage(4, QStringLiteral("received 1")); });
    logMessage(4, QStringLiteral("sending 1"));
    MOSCLogBatch::defer([] { logMessage(4, QStringLiteral("args 1")); });
    EXPECT_TRUE(MOSCLogBatch::currentHoldsLines());

    // Asked before each line after the first: stops after two.
    int asked = 0;
    // The first line is written without asking, so a call makes progress even if told to stop at
    // once. The first question gets false and lets "sending 1" out; the second gets true and
    // leaves "args 1" held. False is returned because something is left.
    EXPECT_FALSE(MOSCLogBatch::flushCurrentUntil([&] { return ++asked == 2; }));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(model().pendingLineCount(), 2u) << "two lines handed to the log, one kept";
    EXPECT_TRUE(MOSCLogBatch::currentHoldsLines());
    // What is written meanwhile (the next message's lines) goes after what was kept.
    MOSCLogBatch::defer([] { logMessage(4, QStringLiteral("received 2")); });
    logMessage(4, QStringLiteral("sending 2"));
    // Writes the three lines still held, "args 1", "received 2" and "sending 2", and returns true
    // because none remains.
    EXPECT_TRUE(MOSCLogBatch::flushCurrentUntil([] { return false; }));
    EXPECT_FALSE(MOSCLogBatch::currentHoldsLines());
    EXPECT_EQ(texts(), (QStringList{"received 1", "sending 1", "args 1", "received 2", "sending 2"}));
    // Without a batch there is nothing to write.
    EXPECT_TRUE(MOSCLogBatch::flushCurrentUntil([] { return true; }));
}

TEST_F(LoggingTest, LinesQueuedInADrainScopeReachTheLogAtItsEndWithoutADrainTaskOfTheirOwn)
{
    QStringList seen;
    auto sub = model().onAppend([&](const MOSCLoggingMessage& m) { seen << m.message; });
    {
        // Scopes nest: only the end of this outer one drains, and the batch inside hands its line
        // to the queue without posting a drain either.
        MOSCLogDrainScope outer;
        {
            MOSCLogDrainScope inner;
            logMessage(4, QStringLiteral("one"));
        }
        {
            MOSCLogBatch batch;
            logMessage(4, QStringLiteral("two"));
        }
        // Nothing was posted for them: turns of the event loop leave them waiting.
        test::drainMainThread();
        EXPECT_TRUE(seen.isEmpty()) << "an inner scope leaves the drain to the outermost";
        EXPECT_EQ(model().pendingLineCount(), 2u);
        logMessage(4, QStringLiteral("three"));
    }
    EXPECT_EQ(seen, (QStringList{"one", "two", "three"})) << "drained when the scope ends, in order";
    EXPECT_EQ(model().pendingLineCount(), 0u);

    // A line from another thread meanwhile posts its drain as always, and it
    // takes the scope's lines with it.
    seen.clear();
    {
        MOSCLogDrainScope scope;
        logMessage(4, QStringLiteral("main"));
        std::thread([] { logMessage(4, QStringLiteral("elsewhere")); }).join();
        test::drainMainThread();
        EXPECT_EQ(seen, (QStringList{"main", "elsewhere"}));
    }
    // The scope's end finds nothing left to drain, so the two lines are not delivered a second
    // time.
    EXPECT_EQ(seen.size(), 2);
    // After the scope, a line posts its drain again.
    logMessage(4, QStringLiteral("later"));
    test::drainMainThread();
    EXPECT_EQ(seen, (QStringList{"main", "elsewhere", "later"}));
}

TEST_F(LoggingTest, GroupsAndLevels)
{
    EXPECT_EQ(description(MOSCLogGroup::General), QStringLiteral("General"));
    EXPECT_EQ(description(MOSCLogGroup::OSC), QStringLiteral("OSC"));
    EXPECT_EQ(logGroupFromInt(0), MOSCLogGroup::General);
    EXPECT_EQ(logGroupFromInt(1), MOSCLogGroup::OSC);
    // Numbers outside the known groups give an empty optional instead of falling back to General.
    EXPECT_FALSE(logGroupFromInt(2).has_value());
    EXPECT_FALSE(logGroupFromInt(-1).has_value());
    EXPECT_EQ(std::vector<int>(std::begin(MISOLibLogLevelAllCases), std::end(MISOLibLogLevelAllCases)),
              (std::vector<int>{4, 3, 2, 1}));
}

TEST_F(LoggingTest, RawVideoTraceOffFormatsNothing)
{
    // The trace switch is kept once read, so an earlier test's reading must be forgotten before
    // this one.
    MISODiagResetForTesting();
    int evaluated = 0;
    auto arg = [&]() {
        ++evaluated;
        return 1;
    };
    // The argument has a side effect on purpose: `evaluated` staying 0 proves that a trace call
    // that is off does not even evaluate its arguments.
    MISODiag("VID", "frame %d", arg());
    test::drainMainThread();
    EXPECT_FALSE(MISODiagOn());
    EXPECT_EQ(evaluated, 0);
    EXPECT_EQ(MISODiagFormatCount.load(), 0u);
    EXPECT_TRUE(model().messages().empty());
}

TEST_F(LoggingTest, RawVideoTraceOnNumbersLinesFromOne)
{
    UserDefaults::shared().setBool(QStringLiteral("MISO_diagRawVideoTrace"), true);
    // Has to follow the setBool above: the first reading after the reset is the one that sticks.
    MISODiagResetForTesting();
    MISODiag("MTG", "joined %s", "room");
    MISODiagMsg(QStringLiteral("VID"), QStringLiteral("second"));
    test::drainMainThread();
    ASSERT_EQ(model().messages().size(), 2u);
    const QString first = model().messages()[0]->message;
    EXPECT_TRUE(first.startsWith(QStringLiteral("[RVI] #000001 +0.0ms MTG | joined room"))) << qPrintable(first);
    // The time elapsed since the first line varies from run to run, so only the text on either
    // side of it is compared.
    EXPECT_TRUE(model().messages()[1]->message.startsWith(QStringLiteral("[RVI] #000002 +"))) << qPrintable(model().messages()[1]->message);
    EXPECT_TRUE(model().messages()[1]->message.endsWith(QStringLiteral("ms VID | second")));
    EXPECT_EQ(model().messages()[0]->level, 4);
    // The switch is read once: turning it off takes effect at the next launch.
    UserDefaults::shared().setBool(QStringLiteral("MISO_diagRawVideoTrace"), false);
    EXPECT_TRUE(MISODiagOn());
    // Forgets the "on" reading, which would otherwise carry over into tests that run later in this
    // process.
    MISODiagResetForTesting();
}
