// The Audio tab's shared table state and the drag-end monitor.

#include "ui/audio/AudioTableState.h"
#include "ui/audio/DragSessionEndMonitor.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

using namespace mivo;
using namespace mivo::ui;

namespace {

class AudioTableStateTest : public test::CoreFixture {};

} // namespace

TEST_F(AudioTableStateTest, AllCommandsMoveTheEpochsAndFlags)
{
    auto& s = AudioTableReorderState::shared();
    EXPECT_TRUE(s.doExpandAll.get());
    EXPECT_FALSE(s.doCollapseAll.get());
    int collapseSignals = 0;
    auto sub = s.collapseAllEpoch.observe([&](auto, auto) { ++collapseSignals; });
    s.isReordering = true;
    s.collapseAll();
    s.collapseAll();
    EXPECT_EQ(s.collapseAllEpoch.get(), 2);
    EXPECT_EQ(collapseSignals, 2);
    EXPECT_TRUE(s.doCollapseAll.get());
    EXPECT_FALSE(s.doExpandAll.get());
    EXPECT_TRUE(s.isReordering.get()) << "collapse all leaves a reorder alone";
    s.expandAll();
    EXPECT_FALSE(s.isReordering.get());
    EXPECT_EQ(s.expandAllEpoch.get(), 1);
    EXPECT_TRUE(s.doExpandAll.get());
    EXPECT_FALSE(s.doCollapseAll.get());

    int writes = 0;
    auto w = s.doExpandAll.observe([&](auto, auto) { ++writes; });
    s.doExpandAll = true;
    EXPECT_EQ(writes, 0) << "an equal value notifies nobody";
}

TEST_F(AudioTableStateTest, SetExpandedAlwaysTellsTheReadersOfTheSet)
{
    auto& ui = AudioInputsTableUIState::shared();
    const AudioDeviceIdentifier mic{AudioDeviceIdentifier::Kind::coreAudio, QStringLiteral("7")};
    int told = 0;
    auto sub = ui.observeCollapsedDeviceIDs([&] { ++told; });
    ui.setExpanded(mic, true); // not collapsed: the set stays
    EXPECT_TRUE(ui.collapsedDeviceIDs().empty());
    ui.setExpanded(mic, false);
    ui.setExpanded(mic, false); // collapsed already: the set stays
    EXPECT_EQ(ui.collapsedDeviceIDs().size(), 1u);
    EXPECT_EQ(told, 3);
    ui.setCollapsedDeviceIDs({mic});
    EXPECT_EQ(told, 3) << "writing the same set notifies nobody";
}

TEST_F(AudioTableStateTest, DragEndFiresOnceOnReleaseOrEscapeAndReArmsOnlyWhenAskedAgain)
{
    QLineEdit field;
    field.show();
    field.setFocus();
    DragSessionEndMonitor monitor;
    int ends = 0;
    monitor.setOnEnd([&] { ++ends; });
    monitor.setActive(true);
    monitor.setActive(true); // already watching: nothing twice
    EXPECT_TRUE(monitor.isWatching());

    // Any other key does not end it, and reaches the focused field.
    QTest::keyClick(&field, Qt::Key_A);
    test::drainMainThread();
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(field.text(), QStringLiteral("a"));

    // A left release ends it once, after the event was delivered.
    QTest::mouseClick(&field, Qt::LeftButton);
    QTest::mouseClick(&field, Qt::LeftButton);
    EXPECT_EQ(ends, 0) << "queued, never called inside the event";
    test::drainMainThread();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(monitor.isWatching());
    monitor.dragExecFinished();
    test::drainMainThread();
    EXPECT_EQ(ends, 1);

    // Re-armed with a new action: Escape ends it and still reaches the field.
    int second = 0;
    monitor.setOnEnd([&] { ++second; });
    monitor.setActive(true);
    QTest::keyClick(&field, Qt::Key_Escape);
    test::drainMainThread();
    EXPECT_EQ(second, 1);
    EXPECT_EQ(ends, 1);

    // The end of the drag's own exec ends it too; inactive removes the watch.
    monitor.setActive(true);
    monitor.dragExecFinished();
    test::drainMainThread();
    EXPECT_EQ(second, 2);
    monitor.setActive(true);
    monitor.setActive(false);
    QTest::mouseClick(&field, Qt::LeftButton);
    test::drainMainThread();
    EXPECT_EQ(second, 2);
}
