// Column widths kept per table name in the user defaults.

#include "ShellTestSupport.h"

#include "ui/shell/ColumnWidthPersistence.h"

#include "core/UserDefaults.h"

#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

using namespace mivo;
using namespace mivo::ui;

namespace {

// A three-column table in a window that is not shown. The window owns the view, so leaving the
// scope that holds a Table destroys the view with it.
struct Table {
    QWidget window;
    QStandardItemModel model{3, 3};
    QTableView* view = nullptr;

    // The titles matter beyond looks: a column's width is saved under its title, as the keys
    // "Name", "Role" and "Audio" in the tests show, unless the header carries a
    // ColumnIdentifierRole.
    explicit Table(QStringList columns = {"Name", "Role", "Audio"})
    {
        // Setting the labels can add columns but not remove them, so the count is set first to fit
        // a list shorter than three.
        model.setColumnCount(int(columns.size()));
        model.setHorizontalHeaderLabels(columns);
        view = new QTableView(&window);
        view->setModel(&model);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(view);
        window.resize(800, 400);
    }
    int width(int section) const { return view->horizontalHeader()->sectionSize(section); }
};

// Builds the key with storageKey(), while the tests also spell out "TableColumnWidths_" plus the
// name; a changed prefix would show up as a mismatch between the two.
QVariantMap stored(const QString& name)
{
    return UserDefaults::shared().value(ColumnWidthPersistenceView::storageKey(name)).toMap();
}

} // namespace

class ColumnWidthTest : public test::ShellFixture {};

TEST_F(ColumnWidthTest, WidthsSurviveARestart)
{
    {
        // This inner block destroys the first table before the second is made, so the widths can
        // reach the second one through the user defaults alone.
        Table t;
        auto* helper = ColumnWidthPersistenceView::attach(t.view, QStringLiteral("ParticipantTable"));
        ASSERT_EQ(helper->tableView(), t.view);
        t.view->horizontalHeader()->resizeSection(1, 222);
        const QVariantMap saved = stored(QStringLiteral("ParticipantTable"));
        ASSERT_EQ(saved.size(), 3) << "every column is saved";
        EXPECT_EQ(saved.value("Role").toDouble(), 222.0);
        // Saves a second time after the check above, so the entry now holds 150 for "Name" next to
        // the 222 for "Role".
        t.view->horizontalHeader()->resizeSection(0, 150);
    }
    EXPECT_TRUE(UserDefaults::shared().contains(QStringLiteral("TableColumnWidths_ParticipantTable")));

    Table again; // the program restarted: a fresh table with default widths
    const int defaultWidth = again.width(1);
    auto* helper = ColumnWidthPersistenceView::attach(again.view, QStringLiteral("ParticipantTable"));
    EXPECT_TRUE(helper->isRestoring());
    // 0.29 s and then 0.02 s bracket the delay: at 0.29 s the default width still stands, at 0.31
    // s the stored widths are in.
    advance(secondsF(0.29));
    EXPECT_EQ(again.width(1), defaultWidth) << "applied 0.3 s later";
    advance(secondsF(0.02));
    EXPECT_FALSE(helper->isRestoring());
    EXPECT_EQ(again.width(0), 150);
    EXPECT_EQ(again.width(1), 222);
}

TEST_F(ColumnWidthTest, ResizeDuringRestoreIsNotSaved)
{
    UserDefaults::shared().setValue(QStringLiteral("TableColumnWidths_T"), QVariantMap{{"Name", 120.0}});
    Table t;
    ColumnWidthPersistenceView::attach(t.view, QStringLiteral("T"));
    // Falls inside the 0.3 s wait. Saving here would write the default width of "Name" over the
    // 120 that is still to be restored.
    t.view->horizontalHeader()->resizeSection(2, 300);
    EXPECT_EQ(stored(QStringLiteral("T")), (QVariantMap{{"Name", 120.0}}));
    advance(secondsF(0.3));
    EXPECT_EQ(t.width(0), 120);
    // 310 differs from the 300 set above on purpose: a header reports no resize when the size
    // stays the same, and then nothing would be saved.
    t.view->horizontalHeader()->resizeSection(2, 310);
    EXPECT_EQ(stored(QStringLiteral("T")).value("Audio").toDouble(), 310.0);
}

TEST_F(ColumnWidthTest, StaleEntryIsDroppedAtTheNextSave)
{
    UserDefaults::shared().setValue(QStringLiteral("TableColumnWidths_T"),
                                    QVariantMap{{"Name", 140.0}, {"Gone", 90.0}});
    Table t;
    ColumnWidthPersistenceView::attach(t.view, QStringLiteral("T"));
    advance(secondsF(0.3));
    EXPECT_EQ(t.width(0), 140);
    // A save writes the table's present columns instead of merging into the old entry: "Name" and
    // "Gone" become "Name", "Role" and "Audio".
    t.view->horizontalHeader()->resizeSection(1, 99);
    const QVariantMap saved = stored(QStringLiteral("T"));
    EXPECT_FALSE(saved.contains("Gone"));
    EXPECT_EQ(saved.size(), 3);
}

TEST_F(ColumnWidthTest, AValueThatIsNoNumberVoidsTheWholeEntry)
{
    UserDefaults::shared().setValue(QStringLiteral("TableColumnWidths_T"),
                                    QVariantMap{{"Name", 140.0}, {"Role", QStringLiteral("wide")}});
    Table t;
    const int before = t.width(0);
    auto* helper = ColumnWidthPersistenceView::attach(t.view, QStringLiteral("T"));
    // The entry is refused as a whole when attaching, so no restore is pending and the usable 140
    // for "Name" is not applied either.
    EXPECT_FALSE(helper->isRestoring());
    advance(secondsF(1));
    EXPECT_EQ(t.width(0), before);
    // With no restore pending this resize is saved at once, and the text "wide" gives way to the
    // real width of "Role".
    t.view->horizontalHeader()->resizeSection(0, 77);
    EXPECT_EQ(stored(QStringLiteral("T")).value("Role").toDouble(), double(t.width(1)));
}

TEST_F(ColumnWidthTest, TableAppearingLaterIsFoundOnTheThirdAttempt)
{
    UserDefaults::shared().setValue(QStringLiteral("TableColumnWidths_Late"), QVariantMap{{"Name", 133.0}});
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* container = new QWidget(&window);
    layout->addWidget(container);
    // The constructor makes the first attempt itself, before any time has passed; a retry follows
    // 0.1 s later.
    auto* helper = new ColumnWidthPersistenceView(QStringLiteral("Late"), container);
    EXPECT_EQ(helper->attempts(), 1);
    advance(secondsF(0.1));
    EXPECT_EQ(helper->attempts(), 2);

    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({"Name", "Role"});
    // The view is a sibling of the container, not its child, so the search has to look beyond the
    // widget the helper was given.
    auto* view = new QTableView(&window);
    view->setModel(&model);
    layout->addWidget(view);
    advance(secondsF(0.1));
    EXPECT_EQ(helper->attempts(), 3);
    EXPECT_EQ(helper->tableView(), view);
    // The 0.3 s wait before applying widths counts from the moment the table is found, not from
    // the helper's construction.
    advance(secondsF(0.3));
    EXPECT_EQ(view->horizontalHeader()->sectionSize(0), 133);
}

TEST_F(ColumnWidthTest, GivesUpAfterTenRetriesWithOneLine)
{
    QWidget window;
    auto* helper = new ColumnWidthPersistenceView(QStringLiteral("Nowhere"), &window);
    testing::internal::CaptureStdout();
    // Ten retries 0.1 s apart end after 1 s, so 5 s leaves ample room to notice an eleventh. The
    // constructor's own attempt makes the count 11.
    advance(secondsF(5));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(helper->attempts(), 11);
    EXPECT_EQ(clock().pendingTimers(), 0u);
    EXPECT_NE(out.find("[TableColumnAutosave] Failed to find NSTableView for 'Nowhere' after 10 retries"),
              std::string::npos)
        << out;
}

TEST_F(ColumnWidthTest, IdentifierRoleWinsOverTheTitle)
{
    Table t;
    // Set before the resize, so the save uses "name-id" as the key for this column instead of its
    // title "Name".
    t.model.setHeaderData(0, Qt::Horizontal, QStringLiteral("name-id"), ColumnWidthPersistenceView::ColumnIdentifierRole);
    ColumnWidthPersistenceView::attach(t.view, QStringLiteral("Ids"));
    t.view->horizontalHeader()->resizeSection(0, 101);
    EXPECT_EQ(stored(QStringLiteral("Ids")).value("name-id").toDouble(), 101.0);
}
