// The log viewer: filters against a fixed log, incremental rows, following,
// Clear, Save (file name and exact text), several windows on one log.

#include "ui/logs/LogFilterModel.h"
#include "ui/logs/LogText.h"
#include "ui/logs/LogWindows.h"
#include "ui/shell/WindowPlacement.h"
#include "ui/logs/LogsView.h"

#include "core/Logging.h"
#include "core/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"
#include "ui_logs/ProgramLook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTableView>
#include <QThread>

#include <random>

using namespace mivo;
using ::testing::ElementsAreArray;

namespace {

// Builds a line with a fixed date in local time, so its time text is 09:41:07.250 in whatever zone
// the machine runs, unless a test passes another time.
MOSCLoggingMessagePtr line(const QString& text, int level, MOSCLogGroup group, QTime time = QTime(9, 41, 7, 250))
{
    auto l = std::make_shared<MOSCLoggingMessage>(text, level, group);
    l->date = QDateTime(QDate(2025, 3, 2), time, Qt::LocalTime);
    return l;
}

// A log holding every level in both groups.
std::deque<MOSCLoggingMessagePtr> fixedLog()
{
    using G = MOSCLogGroup;
    // The deque order is the row order the tests expect. Levels 0 and 7 lie outside the picker's
    // choices and check how odd values are filtered and worded. Each call makes new message
    // objects, so a test may edit them without affecting another.
    return {line("boot error", 1, G::General),  line("warn", 2, G::General),     line("osc info", 3, G::OSC),
            line("verbose", 4, G::General),     line("always osc", 5, G::OSC),   line("zero", 0, G::General),
            line("osc error", 1, G::OSC),       line("seven", 7, G::General),    line("always general", 5, G::General),
            line("osc verbose", 4, G::OSC)};
}

// Reduces lines to their text, order kept, so that a failed comparison prints readable words
// instead of pointers.
QStringList texts(const std::vector<const MOSCLoggingMessage*>& lines)
{
    QStringList out;
    for (auto* l : lines)
        out << l->message;
    return out;
}

QString readFile(const QString& path)
{
    QFile f(path);
    // A marker instead of an empty string, so that a missing file cannot pass for an empty one
    // where a test expects "". The file is opened without text mode, so line ends are compared as
    // written.
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    return QString::fromUtf8(f.readAll());
}

// The tests share the logging manager's model, so what one test puts into the log, or leaves open
// on it, has to be gone before the next starts.
class LogsViewTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        test::useProgramLook();
    }
    MOSCLoggingModel& log() { return MOSCLogging::sharedManager().model(); }
    void TearDown() override
    {
        // Windows go first because their views use the log. Draining then runs whatever closing
        // them queued, before the base class tears the services down.
        LogWindows::closeAll();
        test::drainMainThread();
        CoreFixture::TearDown();
    }
    // Lets queued appends reach the log and the views' batches apply.
    void settle()
    {
        // The order matters: queued calls run first, then pending lines enter the log, then the
        // clock moves one batch interval so the views' batches fall due, and the last drain runs
        // what that queued.
        test::drainMainThread();
        log().drainPending();
        advance(LogFilterModel::kDefaultBatchInterval);
        test::drainMainThread();
    }
    QString path(const QString& name) { return QDir(test::testRoot()).filePath(name); }
};

} // namespace

TEST_F(LogsViewTest, FiltersFixedLogByLevelAndGroup)
{
    log().setMessages(fixedLog());
    struct Case {
        int level;
        std::optional<MOSCLogGroup> group;
        QStringList shown;
    };
    // A line is shown when its group matches, or no group is set, and its level is at most the
    // chosen one or is 5 (Always). At level 1 with General, "zero" (0) and "always general" (5)
    // pass, while "warn" (2) does not.
    const Case cases[] = {
        {1, MOSCLogGroup::General, {"boot error", "zero", "always general"}},
        {1, std::nullopt, {"boot error", "always osc", "zero", "osc error", "always general"}},
        {1, MOSCLogGroup::OSC, {"always osc", "osc error"}},
        {2, MOSCLogGroup::General, {"boot error", "warn", "zero", "always general"}},
        {4, MOSCLogGroup::General, {"boot error", "warn", "verbose", "zero", "always general"}},
        {3, std::nullopt, {"boot error", "warn", "osc info", "always osc", "zero", "osc error", "always general"}},
        {4, MOSCLogGroup::OSC, {"osc info", "always osc", "osc error", "osc verbose"}},
        // A stored level above Always (kept as it is) shows everything up to it.
        {7, std::nullopt,
         {"boot error", "warn", "osc info", "verbose", "always osc", "zero", "osc error", "seven", "always general",
          "osc verbose"}},
    };
    // One view serves all the cases, so each case also checks that rows are filtered again after a
    // change of level or group, in both directions.
    LogsView view(log(), MOSCLogGroup::General, true);
    for (const Case& c : cases) {
        // In the trace, group -1 stands for all groups.
        SCOPED_TRACE(testing::Message() << "level " << c.level << " group " << (c.group ? int(*c.group) : -1));
        log().setLevel(c.level);
        view.setGroup(c.group);
        EXPECT_EQ(texts(view.filteredMessages()), c.shown);
        EXPECT_EQ(view.filterModel().rowCount(), c.shown.size());
    }
}

TEST_F(LogsViewTest, ControlsDriveTheFiltersAndShowTheWords)
{
    log().setMessages(fixedLog());
    log().setLevel(1);
    LogsView view(log(), MOSCLogGroup::General, true);
    view.resize(1200, 600);
    view.show();
    settle();

    auto* level = view.findChild<QComboBox*>("levelPicker");
    ASSERT_NE(level, nullptr);
    QStringList words;
    for (int i = 0; i < level->count(); ++i)
        words << level->itemText(i);
    EXPECT_EQ(words, (QStringList{"Verbose", "Info", "Warning", "Error"}));
    EXPECT_EQ(level->currentText(), "Error");
    test::saveScreenshot(view, "logs-error-general");

    view.findChild<QAbstractButton*>("groupAll")->click();
    EXPECT_EQ(view.group(), std::nullopt);
    level->setCurrentIndex(0);
    // `setCurrentIndex` does not emit `activated`, which Qt sends only for a user's choice, so the
    // test emits it. The picker runs from Verbose down to Error, so index 0 means level 4 and
    // index 3 means level 1.
    emit level->activated(0);
    EXPECT_EQ(log().level(), 4);
    // The choice is also stored in the user defaults, which is how a later model finds it.
    EXPECT_EQ(UserDefaults::shared().integerForKey("APP-LOGGING-LEVEL"), 4);
    EXPECT_EQ(view.filterModel().rowCount(), 9); // all but level 7

    // The row cells: time, group word, level word, text; level colours.
    const auto& m = view.filterModel();
    EXPECT_EQ(m.index(0, LogFilterModel::TimeColumn).data().toString(), "09:41:07.250");
    EXPECT_EQ(m.index(0, LogFilterModel::GroupColumn).data().toString(), "General");
    EXPECT_EQ(m.index(0, LogFilterModel::LevelColumn).data().toString(), "Error");
    EXPECT_EQ(m.index(0, LogFilterModel::TextColumn).data().toString(), "boot error");
    EXPECT_EQ(m.index(5, LogFilterModel::LevelColumn).data().toString(), "??");
    EXPECT_TRUE(m.index(0, 3).data(Qt::ForegroundRole).isValid());  // Error: red
    EXPECT_TRUE(m.index(1, 3).data(Qt::ForegroundRole).isValid());  // Warning: yellow
    // With no colour from the model, the view draws the text in its own palette colour.
    EXPECT_FALSE(m.index(2, 3).data(Qt::ForegroundRole).isValid()); // Info: primary
    EXPECT_NE(m.index(0, 3).data(Qt::ForegroundRole), m.index(1, 3).data(Qt::ForegroundRole));
    settle();
    test::saveScreenshot(view, "logs-verbose-all");
}

TEST_F(LogsViewTest, LevelAndGroupWords)
{
    const std::pair<int, const char*> levels[] = {{0, "??"},     {1, "Error"},  {2, "Warning"}, {3, "Info"},
                                                  {4, "Verbose"}, {5, "Always"}, {6, "Unknown"}, {-1, "Unknown"}};
    for (auto [level, word] : levels)
        EXPECT_EQ(logLevelWord(level), word) << level;
    EXPECT_EQ(logGroupWord(MOSCLogGroup::General), "General");
    EXPECT_EQ(logGroupWord(MOSCLogGroup::OSC), "OSC");
}

TEST_F(LogsViewTest, TimeTextMatchesLocalClockFormatting)
{
    // The fixed seed makes a failure repeat with the same times.
    std::mt19937_64 rng(3);
    const qint64 from = QDateTime(QDate(1999, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    for (int i = 0; i < 20000; ++i) {
        // Spread over decades, and in runs a few milliseconds apart.
        const qint64 ms = i % 4 ? from + qint64(rng() % (40ULL * 365 * 24 * 3600 * 1000)) : from + i * 7919;
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        // Qt's own formatting is the reference. The input is in UTC, so `logTimeText` has to
        // convert to local time itself, with the offset that applied on that date.
        ASSERT_EQ(logTimeText(t), t.toLocalTime().toString("HH:mm:ss.zzz")) << ms;
    }
}

TEST_F(LogsViewTest, WindowsShareTheLevelButNotTheGroup)
{
    log().setMessages(fixedLog());
    log().setLevel(1);
    // `screenAreaOf` gives back a replaceable function. The usual one is kept here and put back
    // before the first assertion, so a failing check cannot leave the fake screen behind for later
    // tests.
    const auto usual = ui::screenAreaOf();
    ui::screenAreaOf() = [](const QWidget*) { return QRect(0, 0, 1920, 1080); };
    LogViewController* a = LogWindows::openNew();
    ui::screenAreaOf() = [](const QWidget*) { return QRect(0, 0, 1350, 700); };
    LogViewController* b = LogWindows::openNew();
    ui::screenAreaOf() = usual;
    ASSERT_NE(a, b);
    EXPECT_EQ(LogWindows::openWindows().size(), 2u);
    EXPECT_EQ(a->geometry().size(), QSize(1200, 600));
    // The frame counts too, not just the contents: on a screen of 1350 by 700 the title bar and
    // borders must also fit.
    EXPECT_TRUE(QRect(0, 0, 1350, 700).contains(b->frameGeometry())) << "inside a small screen";
    // New windows start on General: OSC lines stay hidden.
    EXPECT_EQ(a->view()->group(), MOSCLogGroup::General);
    EXPECT_EQ(texts(a->view()->filteredMessages()), (QStringList{"boot error", "zero", "always general"}));
    EXPECT_TRUE(a->view()->scrollToLatestLog());

    a->view()->findChild<QAbstractButton*>("groupOSC")->click();
    EXPECT_EQ(a->view()->group(), MOSCLogGroup::OSC);
    EXPECT_EQ(b->view()->group(), MOSCLogGroup::General);

    auto* levelB = b->view()->findChild<QComboBox*>("levelPicker");
    levelB->setCurrentIndex(2); // Warning
    emit levelB->activated(2);
    EXPECT_EQ(a->view()->findChild<QComboBox*>("levelPicker")->currentText(), "Warning");
    // The level belongs to the shared log, so the choice made in window b filters window a again.
    // Its rows stay the same two because the log has no OSC warning; b, on General, gains "warn".
    EXPECT_EQ(texts(a->view()->filteredMessages()), (QStringList{"always osc", "osc error"}));
    EXPECT_EQ(texts(b->view()->filteredMessages()), (QStringList{"boot error", "warn", "zero", "always general"}));

    // The level outlives the windows: a new model reads it back.
    MOSCLoggingModel next(QStringLiteral("APP-LOGGING-LEVEL"));
    EXPECT_EQ(next.level(), 2);

    a->close();
    // A closed window leaves the list of open ones only after queued work has run, so the count is
    // read after draining.
    test::drainMainThread();
    EXPECT_EQ(LogWindows::openWindows().size(), 1u);
}

TEST_F(LogsViewTest, SettingsPageShowsAllGroups)
{
    log().setMessages(fixedLog());
    // The page has no parent to delete it, so the test owns it.
    std::unique_ptr<QWidget> page(makeLogsSettingsPage());
    auto* view = qobject_cast<LogsView*>(page.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->group(), std::nullopt);
    EXPECT_TRUE(view->scrollToLatestLog());
    // The picker shows the group chosen, and follows the operator's choice.
    const std::pair<const char*, std::optional<MOSCLogGroup>> steps[] = {
        {"groupAll", std::nullopt}, {"groupOSC", MOSCLogGroup::OSC}, {"groupAll", std::nullopt}};
    for (const auto& [button, group] : steps) {
        // The first step is already in force when the page opens, so it is checked without a
        // click. That tests the buttons' starting state as well as their response.
        if (view->group() != group)
            view->findChild<QAbstractButton*>(button)->click();
        EXPECT_EQ(view->group(), group) << button;
        // Exactly one of the three buttons may be checked at each step.
        for (const char* name : {"groupAll", "groupGeneral", "groupOSC"})
            EXPECT_EQ(view->findChild<QAbstractButton*>(name)->isChecked(), std::string(name) == button) << button << " " << name;
    }
}

TEST_F(LogsViewTest, AppendsArriveAsOneBatchWithoutRebuilding)
{
    log().setMessages(fixedLog());
    log().setLevel(4);
    LogsView view(log(), std::nullopt, true);
    auto& m = view.filterModel();
    int inserted = 0, reset = 0;
    QObject::connect(&m, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&m, &QAbstractItemModel::modelReset, [&] { ++reset; });
    const int before = m.rowCount();

    // Even numbers log at Always and odd ones at Verbose. With the info line and the OSC warning
    // that makes 32 lines, and at level 4 with all groups none is hidden.
    for (int i = 0; i < 30; ++i)
        logMessage(i % 2 ? 4 : 5, QStringLiteral("line %1").arg(i));
    logMessage(3, QStringLiteral("hidden? no, info")); // shown at Verbose
    MOSCLogging::sharedManager().logOSCMessageWithLevel(2, QStringLiteral("osc warning"));
    test::drainMainThread();
    log().drainPending();
    EXPECT_EQ(m.rowCount(), before); // gathered, not applied yet
    advance(LogFilterModel::kDefaultBatchInterval);
    EXPECT_EQ(m.rowCount(), before + 32);
    // A single insert must cover all 32 rows. A model reset would also give the right rows, but it
    // makes attached views drop their selection and current row.
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(reset, 0);
    // The line logged last, through the OSC call, is also the last row: both ways of logging keep
    // one common order.
    EXPECT_EQ(m.lineAt(m.rowCount() - 1).message, "osc warning");
}

// The rows kept incrementally equal the rows a full filter gives, through
// appends, trimming at the cap, clears and filter changes.
TEST_F(LogsViewTest, IncrementalRowsMatchFullFilterAcrossTheCap)
{
    std::deque<MOSCLoggingMessagePtr> full;
    // Starts the log at the size it is trimmed to, so the new lines push old ones out. Multiples
    // of 3 are OSC, so OSC lines have levels 0 and 3 and General lines have 1, 2, 4 and 5; at
    // level 3 both groups hold shown lines, and General hidden ones too.
    for (int i = 0; i < kLogLinesKeptBeforeAppend; ++i)
        full.push_back(line(QString::number(i), i % 6, i % 3 ? MOSCLogGroup::General : MOSCLogGroup::OSC));
    log().setMessages(std::move(full));
    log().setLevel(3);
    LogFilterModel incremental(log(), MOSCLogGroup::General);
    LogFilterModel allGroups(log(), std::nullopt);
    // With no batch delay this model can be compared in every round. `allGroups` keeps the default
    // interval and sees the clock move only every third round, so its batches span several rounds
    // of appends and trims.
    incremental.setBatchInterval(Duration::zero());

    std::mt19937 rng(7);
    int n = 0;
    for (int round = 0; round < 24; ++round) {
        // From 0 to 39 lines, so a round may also add nothing.
        const int batch = int(rng() % 40);
        for (int i = 0; i < batch; ++i) {
            const QString text = QStringLiteral("new %1").arg(n++);
            if (rng() % 2)
                logMessage(int(rng() % 6), text);
            else
                logOSCMessage(int(rng() % 6), text);
        }
        // The clear, and the level change three rounds later, come after this round's lines are
        // logged but before they are drained, so both meet lines still on their way.
        if (round == 15)
            log().removeAll();
        if (round == 18)
            log().setLevel(2);
        log().drainPending();
        if (round % 3 == 0)
            advance(LogFilterModel::kDefaultBatchInterval);
        // A newly built model filters the whole log from scratch, which makes it the reference for
        // rows that were kept up to date piece by piece.
        LogFilterModel reference(log(), MOSCLogGroup::General);
        ASSERT_EQ(texts(incremental.shownLines()), texts(reference.shownLines())) << "round " << round;
    }
    EXPECT_LE(log().messages().size(), std::size_t(kLogLinesKeptBeforeAppend + 1));
    // Lines may still be waiting for their batch interval here, so they are applied by hand before
    // the comparison.
    allGroups.flushPending();
    LogFilterModel reference(log(), std::nullopt);
    EXPECT_EQ(texts(allGroups.shownLines()), texts(reference.shownLines()));
}

TEST_F(LogsViewTest, FollowsNewLinesOnlyWhenAsked)
{
    std::deque<MOSCLoggingMessagePtr> many;
    // Level 1 passes at any level the picker offers, so all 500 lines are shown, far more than fit
    // in a window 600 pixels high.
    for (int i = 0; i < 500; ++i)
        many.push_back(line(QStringLiteral("old %1").arg(i), 1, MOSCLogGroup::General));
    log().setMessages(std::move(many));
    LogsView view(log(), MOSCLogGroup::General, true);
    view.resize(1200, 600);
    view.show();
    settle();
    QScrollBar* bar = view.table()->verticalScrollBar();
    // Without a scroll range, value and maximum would both be 0, and the checks on following would
    // pass without proving anything.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()); // first display shows the newest line

    view.findChild<QCheckBox*>("scrollToLatest")->setChecked(false);
    EXPECT_FALSE(view.scrollToLatestLog());
    // Moves away from the end, so that staying at 0 after 50 new lines can only mean that the view
    // did not follow.
    bar->setValue(0);
    for (int i = 0; i < 50; ++i)
        logMessage(1, QStringLiteral("more %1").arg(i));
    settle();
    EXPECT_EQ(bar->value(), 0);

    view.findChild<QCheckBox*>("scrollToLatest")->setChecked(true);
    settle();
    EXPECT_EQ(bar->value(), 0); // switching on waits for the next line
    // This first line after the box is ticked again is what moves the view to the end.
    logMessage(1, QStringLiteral("next"));
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(LogsViewTest, ClearEmptiesEveryWindowAndTheNextSave)
{
    log().setMessages(fixedLog());
    LogViewController* a = LogWindows::openNew();
    LogViewController* b = LogWindows::openNew();
    a->view()->findChild<QAbstractButton*>("clearLog")->click();
    // The clear has to reach both views before their rows are read, although only window a's
    // button was clicked.
    settle();
    EXPECT_TRUE(a->view()->filteredMessages().empty());
    EXPECT_TRUE(b->view()->filteredMessages().empty());
    const QString file = path("cleared.txt");
    // Replaces the file dialog, which would otherwise wait for a user, and returns a fixed path.
    b->view()->setSavePathChooser([&](QWidget*, const QString&) { return file; });
    b->view()->findChild<QAbstractButton*>("saveLogs")->click();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(readFile(file), "");
    test::saveScreenshot(*a, "logs-window-cleared");
}

TEST_F(LogsViewTest, SavedFileHoldsEveryLineExactly)
{
    auto lines = fixedLog();
    // Five milliseconds must come out padded, as "005". The time is also later than that of the
    // lines after it, which shows that the file keeps the log's order and does not sort by time.
    lines[2]->date = QDateTime(QDate(2025, 3, 2), QTime(23, 59, 59, 5), Qt::LocalTime);
    // Tags in braces, a percent sign and accented letters must reach the file unchanged, as UTF-8.
    lines[3]->message = QStringLiteral("{E}Jane{/E} said 100% \u00e9t\u00e9");
    log().setMessages(lines);
    log().setLevel(1);
    // The narrow filter is deliberate: the file below still holds all ten lines, so saving takes
    // the whole log and not the rows on show.
    LogsView view(log(), MOSCLogGroup::General, true); // shows Error lines of General only
    QString proposed;
    const QString file = path("saved.txt");
    view.setSavePathChooser([&](QWidget*, const QString& name) {
        proposed = name;
        return file;
    });
    view.saveLogsToFile();
    // 2026-01-01 12:00 UTC on the virtual clock, in the machine's zone.
    EXPECT_EQ(proposed, "MivoISO_Log_" +
                            QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC).toLocalTime().toString(
                                "yyyy-MM-dd_HH-mm-ss") +
                            ".txt");
    // Each line is time, group, level and text. Line feeds stand between lines, with none after
    // the last.
    EXPECT_EQ(readFile(file), "09:41:07.250 [General] [Error] boot error\n"
                              "09:41:07.250 [General] [Warning] warn\n"
                              "23:59:59.005 [OSC] [Info] osc info\n"
                              "09:41:07.250 [General] [Verbose] {E}Jane{/E} said 100% \u00e9t\u00e9\n"
                              "09:41:07.250 [OSC] [Always] always osc\n"
                              "09:41:07.250 [General] [??] zero\n"
                              "09:41:07.250 [OSC] [Error] osc error\n"
                              "09:41:07.250 [General] [Unknown] seven\n"
                              "09:41:07.250 [General] [Always] always general\n"
                              "09:41:07.250 [OSC] [Verbose] osc verbose");
}

TEST_F(LogsViewTest, SaveEdgeCases)
{
    LogsView view(log(), MOSCLogGroup::General, true);
    // Empty log: empty file.
    EXPECT_TRUE(view.saveLogsToPath(path("empty.txt")));
    EXPECT_EQ(readFile(path("empty.txt")), "");
    // One line: no line feed after it; an existing file is replaced whole.
    log().setMessages({line("only", 3, MOSCLogGroup::OSC)});
    EXPECT_TRUE(view.saveLogsToPath(path("empty.txt")));
    EXPECT_EQ(readFile(path("empty.txt")), "09:41:07.250 [OSC] [Info] only");
    // Cancelled: nothing written.
    bool asked = false;
    // An empty path from the chooser means the user cancelled. The flag proves that the chooser
    // was reached, so the save did not stop earlier for another reason.
    view.setSavePathChooser([&](QWidget*, const QString&) {
        asked = true;
        return QString();
    });
    view.saveLogsToFile();
    EXPECT_TRUE(asked);
    // A folder that cannot be written: standard output only, no file, no log line.
    const QString bad = path("no-such-folder/sub/log.txt");
    // The capture must end with `GetCapturedStdout` before any other capture starts, so only the
    // failing save runs between the two.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(view.saveLogsToPath(bad));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::StartsWith("Failed to save logs: "));
    EXPECT_FALSE(QFile::exists(bad));
    // Draining first brings in any line still queued, so a failure that was logged would show up
    // in the count. The one line left is "only".
    log().drainPending();
    EXPECT_EQ(log().messages().size(), 1u);
}

TEST_F(LogsViewTest, DefaultFileNameFallsBackToApp)
{
    const QDateTime t(QDate(2025, 3, 2), QTime(14, 3, 9), Qt::LocalTime);
    EXPECT_EQ(logFileName("Example", t), "Example_Log_2025-03-02_14-03-09.txt");
    // An empty application name falls back to "App". Single digits in the date and time are
    // padded, so 14:03:09 gives 14-03-09.
    EXPECT_EQ(logFileName("", t), "App_Log_2025-03-02_14-03-09.txt");
}

// A logging thread while the view is shown: every line reaches the rows, in order.
TEST_F(LogsViewTest, KeepsUpWithALoggingThread)
{
    LogsView view(log(), std::nullopt, true);
    view.resize(1200, 600);
    view.show();
    // The worker logs at Verbose, so at a lower level its lines would stay hidden and the row
    // count below would never be reached.
    log().setLevel(4);
    // Must stay within what the log keeps, since trimmed lines would hold the row count below this
    // number. As a `constexpr` it can be used in the worker's lambda without a capture.
    constexpr int kLines = 20000;
    QThread* worker = QThread::create([] {
        for (int i = 0; i < kLines; ++i)
            logMessage(4, QStringLiteral("worker %1").arg(i));
    });
    worker->start();
    // The main thread moves lines into the log and the model while the worker is still logging, so
    // appends and batches overlap. The wait ends only when the worker is done and every line has
    // become a row.
    ASSERT_TRUE(test::waitUntil([&] {
        log().drainPending();
        advance(LogFilterModel::kDefaultBatchInterval);
        return worker->isFinished() && view.filterModel().rowCount() == kLines;
    }, std::chrono::seconds(60)));
    // Destroying a `QThread` that is still running is fatal, so the thread is joined before it is
    // deleted.
    worker->wait();
    delete worker;
    const auto& m = view.filterModel();
    // Samples 21 rows, from 0 to 19940. Row i must hold line i, so one line lost, doubled or out
    // of place would shift the rows after it and show at a later sample.
    for (int i = 0; i < kLines; i += 997)
        ASSERT_EQ(m.lineAt(i).message, QStringLiteral("worker %1").arg(i));
}
