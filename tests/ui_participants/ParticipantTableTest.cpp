// The participant table offscreen: its columns, widths and cells, rows
// diffed by identity, output columns following the output list, the status
// cells, and the output assignment check boxes.

#include "ParticipantsTestSupport.h"

#include "ui/participants/ParticipantCellDelegate.h"
#include "ui/participants/ParticipantManagementTable.h"
#include "ui/participants/ParticipantTableModel.h"
#include "ui/outputs/VideoOutputsController.h"
#include "ui/shell/ColumnWidthPersistence.h"

#include "core/UserDefaults.h"

#include "support/WidgetArtifacts.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::ui;

namespace {

// The helpers read the model and header, not pixels. Their output argument counts from 0 while the
// headings count from 1, so output 1 is the column titled "2".
class ParticipantTableTest : public ParticipantsViewFixture {
protected:
    // The table observes the fixture's model and is shown at once, so layout and timed updates
    // run. The caller owns it and can destroy it in mid-test, as the relaunch test does.
    std::unique_ptr<ParticipantManagementTable> makeTable()
    {
        auto t = std::make_unique<ParticipantManagementTable>(*model);
        t->resize(1200, 500);
        t->show();
        return t;
    }
    static QStringList titles(const ParticipantManagementTable& t)
    {
        QStringList out;
        for (int c = 0; c < t.model()->columnCount(); ++c)
            out << t.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        return out;
    }
    static std::vector<int> widths(const ParticipantManagementTable& t)
    {
        std::vector<int> out;
        for (int c = 0; c < t.model()->columnCount(); ++c)
            out.push_back(t.table()->horizontalHeader()->sectionSize(c));
        return out;
    }
    // A cell without a check state converts to 0, which equals Unchecked, so it reads as not
    // ticked and raises no error.
    static bool checked(const ParticipantManagementTable& t, int row, int output)
    {
        return t.model()->index(row, ParticipantTableModel::firstOutputColumn + output).data(Qt::CheckStateRole).toInt() ==
               Qt::Checked;
    }
    static bool enabled(const ParticipantManagementTable& t, int row, int output)
    {
        return t.model()->flags(t.model()->index(row, ParticipantTableModel::firstOutputColumn + output)) &
               Qt::ItemIsEnabled;
    }
    // Sets the box through setData, without a mouse event. The result is dropped, so a refused
    // tick has to be seen in the output's participant or in the pass count.
    static void tick(ParticipantManagementTable& t, int row, int output, bool on)
    {
        t.model()->setData(t.model()->index(row, ParticipantTableModel::firstOutputColumn + output),
                           on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
};

} // namespace

TEST_F(ParticipantTableTest, ColumnsWidthsAndCells)
{
    addOutputs(2);
    auto t = makeTable();
    EXPECT_EQ(titles(*t), (QStringList{"Name", "Mivo ID", "Role", "Properties", "Status", "Output Assignment", "1", "2"}));
    QHeaderView* header = t->table()->horizontalHeader();
    // Each heading shows whole at its column's starting width ("Output
    // Assignment" takes the room it needs beyond its 110 points).
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < ParticipantTableModel::kFixedColumns; ++c)
        EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(titles(*t)[c]) + 2 * margin)
            << titles(*t)[c].toStdString();
    // The font decides this width, so it is worked out here and not fixed. A heading 120 wide with
    // margins of 4 needs 128; one 90 wide needs 98 and gets the minimum of 110.
    const int assignment = std::max(110, header->fontMetrics().horizontalAdvance(QStringLiteral("Output Assignment")) + 2 * margin);
    EXPECT_EQ(widths(*t), (std::vector<int>{200, 100, 120, 100, 170, assignment, 20, 20}));
    header->resizeSection(ParticipantTableModel::roleColumn, 50);
    // The Role column is held between 80 and 170: a request for 50 gives 80 and one for 300 gives
    // 170.
    EXPECT_EQ(header->sectionSize(ParticipantTableModel::roleColumn), 80);
    header->resizeSection(ParticipantTableModel::roleColumn, 300);
    EXPECT_EQ(header->sectionSize(ParticipantTableModel::roleColumn), 170);

    struct Case {
        int role;
        QString text;
    };
    // Roles without a title, among them 0 and the out-of-range -1, give an empty cell and not a
    // number.
    const Case roles[] = {{0, ""}, {1, "Host"}, {2, "Co-host"}, {3, "Participant"}, {4, ""}, {5, "Breakout Room Moderator"},
                          {6, ""}, {-1, ""}};
    std::vector<MOSCParticipantPtr> rows;
    for (const auto& c : roles) {
        // Adding the role keeps ids distinct, from 999 for role -1 to 1006, and gives the first
        // row the id 1000.
        auto p = MOSCParticipant::make(1000 + c.role);
        p->userName = QStringLiteral("Role %1").arg(c.role);
        p->role = c.role;
        rows.push_back(p);
    }
    auto anonymous = registryModel().getAnonymousParticipant();
    rows.push_back(anonymous);
    t->setParticipants(rows);
    for (int i = 0; i < int(std::size(roles)); ++i)
        EXPECT_EQ(t->model()->index(i, ParticipantTableModel::roleColumn).data().toString(), roles[i].text) << roles[i].role;
    const int last = int(rows.size()) - 1;
    EXPECT_EQ(t->model()->index(0, ParticipantTableModel::mivoIDColumn).data().toString(), "1000");
    EXPECT_EQ(t->model()->index(last, ParticipantTableModel::mivoIDColumn).data().toString(), "-1");
    EXPECT_EQ(t->model()->index(last, ParticipantTableModel::nameColumn).data().toString(),
              anonymous->userName.get().value_or("-NO NAME"));
    // From Properties on, the display text stays empty, including under the output headings; the
    // cells carry their content in other ways, such as the check state.
    for (int c = ParticipantTableModel::propertiesColumn; c < t->model()->columnCount(); ++c)
        EXPECT_TRUE(t->model()->index(0, c).data().toString().isEmpty()) << c;
    saveScreenshot(*t, QStringLiteral("participant-table-columns"));
}

TEST_F(ParticipantTableTest, WidthsSurviveARelaunch)
{
    addOutputs(1);
    {
        // The table lives only in this block. Its destruction stands for closing the program, and
        // the stored widths are read after it.
        auto t = makeTable();
        ASSERT_NE(t->findChild<ColumnWidthPersistenceView*>(), nullptr);
        t->table()->horizontalHeader()->resizeSection(ParticipantTableModel::nameColumn, 260);
        t->table()->horizontalHeader()->resizeSection(ParticipantTableModel::statusColumn, 230);
    }
    // Widths are stored under the column's heading, so a renamed heading would no longer find its
    // stored width.
    const QVariantMap stored = UserDefaults::shared().value("TableColumnWidths_ParticipantTable").toMap();
    EXPECT_EQ(stored.value("Name").toDouble(), 260.0);
    EXPECT_EQ(stored.value("Status").toDouble(), 230.0);

    auto again = makeTable();
    // A new table opens at the default of 200 even though 260 is stored.
    EXPECT_EQ(widths(*again)[0], 200) << "restored 0.3 s after the table is found";
    // Just past the 0.3 second delay on the test clock.
    advance(secondsF(0.31));
    // Column 5 is compared with itself because its width depends on the font; the next check gives
    // its lower bound.
    EXPECT_EQ(widths(*again), (std::vector<int>{260, 100, 120, 100, 230, widths(*again)[5], 20}));
    EXPECT_GE(widths(*again)[5], 110);
}

TEST_F(ParticipantTableTest, OutputColumnsFollowTheOutputList)
{
    addOutputs(2);
    auto ann = join("Ann");
    auto t = makeTable();
    t->setParticipants({ann});
    // Set on the output and not through the table, so the box must follow the output's own record.
    stream(1)->participant = ann;
    EXPECT_TRUE(checked(*t, 0, 1));

    addOutputs(1);
    // Skips the six fixed columns and leaves the output headings. The table stays open throughout,
    // so it has to notice the new output by itself.
    EXPECT_EQ(titles(*t).mid(6), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(widths(*t).back(), 20);
    EXPECT_EQ(t->model()->stream(ParticipantTableModel::firstOutputColumn + 2), stream(2));

    // Deleting output 1: the others are renumbered from 1 and keep their boxes.
    auto first = stream(0);
    // The local pointer keeps hold of the output, because stream(0) means a different one as soon
    // as the list changes.
    first->destroy();
    model->remove(first);
    EXPECT_EQ(titles(*t).mid(6), (QStringList{"1", "2"}));
    EXPECT_EQ(t->model()->stream(ParticipantTableModel::firstOutputColumn), stream(0));
    // Ann was on index 1 of three; with index 0 gone her output is index 0, and her tick must move
    // along with it.
    EXPECT_TRUE(checked(*t, 0, 0)) << "Ann's output, now output 1";
    EXPECT_FALSE(checked(*t, 0, 1));

    // Reordered outputs move their columns with them.
    model->streams = std::vector<MISOStreamPtr>{stream(1), stream(0)};
    // Swapping the two outputs takes Ann's tick from index 0 to 1, while the headings still read 1
    // and 2 because they number positions.
    EXPECT_TRUE(checked(*t, 0, 1));
    EXPECT_EQ(titles(*t).mid(6), (QStringList{"1", "2"}));
}

TEST_F(ParticipantTableTest, RowsAreDiffedByIdentityAndARecordRepaintsItsCellOnly)
{
    auto a = join("A"), b = join("B"), c = join("C");
    auto t = makeTable();
    t->setParticipants({a, b, c});
    // The spies are attached after the first fill, so they count only the changes made below.
    QSignalSpy inserted(t->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(t->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(t->model(), &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(t->model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(t->model(), &QAbstractItemModel::dataChanged);

    t->setParticipants({a, b, c});
    // Setting the same participants again must send no signal at all, not even a repaint.
    EXPECT_EQ(inserted.count() + removed.count() + moved.count() + reset.count() + changed.count(), 0);

    b->audioIsOn = true;
    ASSERT_EQ(changed.count(), 1);
    const auto from = changed[0][0].value<QModelIndex>(), to = changed[0][1].value<QModelIndex>();
    // Equal corners mean that the changed area is a single cell.
    EXPECT_EQ(from, to) << "one cell";
    EXPECT_EQ(from.row(), 1);
    EXPECT_EQ(from.column(), ParticipantTableModel::propertiesColumn);

    auto d = join("D");
    // From A, B, C to A, C, D takes one removal and one insertion. A reset would also give the
    // right rows, but it makes a view drop its selection.
    t->setParticipants({a, c, d});
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    t->setParticipants({d, a, c});
    // D goes from the end to the front in one move; A and C shift down as a result and need no
    // moves of their own.
    EXPECT_EQ(moved.count(), 1);
    QStringList names;
    for (int r = 0; r < t->model()->rowCount(); ++r)
        names << t->model()->index(r, 0).data().toString();
    EXPECT_EQ(names, (QStringList{"D", "A", "C"}));

    changed.clear();
    // B left the list above but the object still exists, so its changes must no longer reach the
    // model.
    b->audioIsOn = false;
    EXPECT_EQ(changed.count(), 0) << "a participant no longer listed repaints nothing";
}

TEST_F(ParticipantTableTest, TickingAndUntickingAssignsOutputs)
{
    addOutputs(2);
    auto a = join("A"), b = join("B");
    auto t = makeTable();
    t->setParticipants({a, b});
    stream(1)->participant = a;
    EXPECT_TRUE(checked(*t, 0, 1));
    EXPECT_TRUE(enabled(*t, 1, 1));

    // B ticked on output 2 while it shows A.
    stream(1)->isAutoAssign = false;
    // An output shows one participant at a time, so ticking B replaces A without an untick first.
    tick(*t, 1, 1, true);
    EXPECT_EQ(stream(1)->participant.get(), b);
    EXPECT_FALSE(checked(*t, 0, 1)) << "A's box clears";
    EXPECT_TRUE(checked(*t, 1, 1));
    // The running total of auto-assign passes: each change made through a box adds one, and a tick
    // that changes nothing adds none.
    EXPECT_EQ(autoAssignPasses, 1);

    // Ticking it again changes nothing.
    tick(*t, 1, 1, true);
    EXPECT_EQ(autoAssignPasses, 1);
    // An untick of someone the output does not show changes nothing either.
    tick(*t, 0, 1, false);
    EXPECT_EQ(stream(1)->participant.get(), b);
    EXPECT_EQ(autoAssignPasses, 1);

    // One participant on several outputs: its row lists both statuses.
    tick(*t, 1, 0, true);
    EXPECT_TRUE(checked(*t, 1, 0));
    EXPECT_TRUE(checked(*t, 1, 1));
    // One status line for each output that shows the participant. The row grows for the second
    // line, while a row with no line or one line keeps the basic height.
    EXPECT_EQ(t->model()->statusLines(1).size(), 2u);
    EXPECT_EQ(t->table()->rowHeight(1), ParticipantCellDelegate::rowHeightFor(2));
    EXPECT_EQ(t->table()->rowHeight(0), ParticipantCellDelegate::kRowHeight);
    EXPECT_EQ(autoAssignPasses, 2);

    // Unticking the shown participant leaves the output empty.
    tick(*t, 1, 1, false);
    EXPECT_EQ(stream(1)->participant.get(), nullptr);
    EXPECT_FALSE(checked(*t, 1, 1));
    EXPECT_EQ(autoAssignPasses, 3);
    EXPECT_EQ(t->table()->rowHeight(1), ParticipantCellDelegate::kRowHeight);

    // A click on the box does the same as the tick.
    QTableView* view = t->table();
    const QRect cell = view->visualRect(t->model()->index(0, ParticipantTableModel::firstOutputColumn + 1));
    // An invalid rectangle would send the click to some other spot, so the test stops here first.
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    // The untick left output 2 empty, so the click on row 0 assigns A there. It is the fourth
    // change, after two ticks and one untick.
    EXPECT_EQ(stream(1)->participant.get(), a);
    EXPECT_EQ(autoAssignPasses, 4);
    saveScreenshot(*t, QStringLiteral("participant-table-assignment"));
}

TEST_F(ParticipantTableTest, FollowingAndAutoAssignedOutputsDisableTheirBoxes)
{
    addOutputs(3);
    auto a = join("A"), speaker = join("Speaker");
    auto t = makeTable();
    t->setParticipants({a, speaker});
    // The three outputs cover the choices: auto-assign locks its boxes, a screen share leaves them
    // open, and following the active speaker locks them.
    stream(0)->isAutoAssign = true;
    stream(1)->mode = MISOStreamInputMode::ScreenShare;
    stream(2)->mode = MISOStreamInputMode::ActiveSpeaker;
    // The output follows the active speaker: it sets its participant itself.
    stream(2)->participant = speaker;

    struct Case {
        int output;
        bool enabled;
    };
    // Both rows are checked because the lock belongs to the output and applies whoever it shows.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{2, false}})
        for (int row = 0; row < 2; ++row)
            EXPECT_EQ(enabled(*t, row, c.output), c.enabled) << "output " << c.output + 1;
    // A locked box still reports who is on the output; only changing it is refused.
    EXPECT_TRUE(checked(*t, 1, 2)) << "the speaker's box is on";
    EXPECT_FALSE(checked(*t, 0, 2));
    ASSERT_EQ(t->model()->statusLines(1).size(), 1u) << "the output's status in the speaker's row";
    EXPECT_TRUE(t->model()->statusLines(0).empty());

    // A disabled box does not take a tick, from a click or from code.
    tick(*t, 0, 2, true);
    tick(*t, 0, 0, true);
    // The flags alone would not stop setData, so the model has to refuse the tick itself: both
    // outputs keep their participant and no pass runs.
    EXPECT_EQ(stream(2)->participant.get(), speaker);
    EXPECT_EQ(stream(0)->participant.get(), nullptr);
    EXPECT_EQ(autoAssignPasses, 0);

    // Auto-assign switched off: the boxes come back.
    stream(0)->isAutoAssign = false;
    EXPECT_TRUE(enabled(*t, 0, 0));
    saveScreenshot(*t, QStringLiteral("participant-table-following"));
}

TEST_F(ParticipantTableTest, StatusCellsFollowTheOutputsAndTheTick)
{
    addOutputs(1);
    auto a = join("A");
    auto t = makeTable();
    t->setParticipants({a});
    EXPECT_TRUE(t->model()->statusLines(0).empty());
    stream(0)->participant = a;
    auto lines = t->model()->statusLines(0);
    ASSERT_EQ(lines.size(), 1u);
    // The new participant has video off by default, which decides this first state.
    EXPECT_EQ(lines[0].state, StreamState::noVideo) << "camera off";

    QSignalSpy changed(t->model(), &QAbstractItemModel::dataChanged);
    a->videoIsOn = true;
    // The lines were copied earlier, so they are fetched again to see the change.
    lines = t->model()->statusLines(0);
    EXPECT_EQ(lines[0].state, streamStateFor(streamStateInputs(*stream(0))));
    // The check above computes its expected value from the same output, so this one makes sure
    // that the state really changed.
    EXPECT_NE(lines[0].state, StreamState::noVideo);
    // At least one, since turning the camera on may repaint more than one cell.
    EXPECT_GE(changed.count(), 1);

    // The receive-status text is read on the output views' 0.3 s tick.
    changed.clear();
    // Moves the test clock by exactly one interval, enough for a single tick.
    advance(VideoOutputsController::kCaptureEngineInterval);
    EXPECT_EQ(t->model()->statusLines(0)[0].receiveStatus, stream(0)->recieveStatus());
    // The cell cuts a long line short; its tooltip carries it whole.
    const QModelIndex status = t->model()->index(0, ParticipantTableModel::statusColumn);
    EXPECT_EQ(status.data(Qt::ToolTipRole).toString(), streamStatusText(lines[0].state, stream(0)->recieveStatus()));
    t->hide();
    // The timer is shared by the process, so zero subscribers also requires that nothing else is
    // still listening.
    EXPECT_EQ(VideoOutputsController::shared().captureEngineTimer.subscriberCount(), 0u) << "a hidden table does not poll";
}
