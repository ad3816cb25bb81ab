// The Video tab's views on the offscreen platform: the count popup with its
// confirmation and the driver warning, the arrangements, the two refresh
// ticks, the table's columns, widths and rename flags, the title views'
// renaming, the switch, the status line, the multiview tiles and their
// preview sources. Screenshots go to the build's artifacts folder.

#include "OutputsViewsTestSupport.h"

#include "ui/outputs/AddVideoOutputButton.h"
#include "ui/outputs/BasicOutputCard.h"
#include "ui/outputs/BottomBar.h"
#include "ui/outputs/MISOStreamVideoView.h"
#include "ui/outputs/MultiviewTile.h"
#include "ui/outputs/OutputStyles.h"
#include "ui/outputs/OutputTally.h"
#include "ui/outputs/StreamNaming.h"
#include "ui/outputs/OutputsWiring.h"
#include "ui/outputs/StreamStatus.h"
#include "ui/outputs/StreamTitle.h"
#include "ui/outputs/StreamToggleView.h"
#include "ui/outputs/TallyViews.h"
#include "ui/outputs/VideoOutputGrid.h"
#include "ui/outputs/VideoOutputMultiview.h"
#include "ui/outputs/VideoOutputTable.h"
#include "ui/outputs/VideoOutputsController.h"
#include "ui/outputs/VideoOutputsTab.h"
#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/InterfaceSettings.h"
#include "ui/shell/LayoutReview.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/SharedViews.h"

#include "core/GlobalProperties.h"
#include "core/UserDefaults.h"
#include "misolib/PreviewSource.h"
#include "misolib/SDIOutputs.h"
#include "participants/Participant.h"

#include "support/TestDisplay.h"
#include "support/WidgetArtifacts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::ui;

namespace {

// Drives the real views over the fixture's stream model and reads back what they show, what they
// changed in the model and what they stored. A test usually sets stored settings first, builds the
// view, acts through a click, an emitted signal or a model change, and then advances the test
// clock or drains the main thread where the result arrives later. Where neither happens before a
// check, the change is expected to be immediate. Settings, tick timers and the shell's
// registrations are shared by the whole process, so tests write or clear the ones they depend on.
// The helpers find a visible alert, pick its button by wording, and make an output that supports
// tally.
class OutputsViewsTest : public OutputsViewFixture {
protected:
    // Drains the main thread up to 20 times, because an alert may open only after queued work has
    // run, and returns null if none shows. findChild gives the first match by object name, so a
    // closed box that still exists under that name fails the round until it is gone.
    QMessageBox* waitForBox(QWidget* parent, const char* name)
    {
        for (int i = 0; i < 20; ++i) {
            drainMainThread();
            if (auto* box = parent->findChild<QMessageBox*>(QString::fromLatin1(name)); box && box->isVisible())
                return box;
        }
        return nullptr;
    }
    // Matches the button's whole text, so a changed label gives null. Callers click the result
    // directly, which ties the wording in the tests to the wording in the views.
    QAbstractButton* button(QMessageBox* box, const QString& text)
    {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // Chooses the first available device by its tally capability rather than by name, and makes
    // the output at the resolution that device's model currently holds. Returns null when no
    // device has the capability, so callers assert on it first.
    MISOLibStreamOutputPtr ndiOutput(const QString& name)
    {
        for (const auto& entry : MISOLib::sharedManager().availableDevices())
            if (MISOLib::sharedManager().outputHasCapability(*entry, MISOLibOutputCapabilityTally))
                return MISOLib::sharedManager().makeOutputWith(entry, entry->model().resolution.get(), name);
        return nullptr;
    }
};

} // namespace

// Follows one tab through the life of the count: a cancelled reduction, a confirmed one,
// reductions without the alert, the lower limit, and then the upper one. The steps build on each
// other, since the setting stored by the confirmed deletion is what silences the later alerts.
TEST_F(OutputsViewsTest, TheCountPopupGrowsAtOnceAndAsksBeforeDeletingFromTheEnd)
{
    addOutputs(5);
    VideoOutputsTab tab(*model);
    tab.resize(1300, 700);
    tab.show();
    EXPECT_EQ(tab.countPicker()->currentText(), QStringLiteral("5"));
    // Entry i stands for i + 1 outputs: activated(1) below asks for 2, and activated(15) asks for
    // 16.
    ASSERT_EQ(tab.countPicker()->count(), 16);

    // 5 -> 2: the alert names three outputs; Cancel keeps all five and the popup on 5.
    tab.countPicker()->activated(1);
    auto* alert = waitForBox(&tab, "OutputDeletionAlert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Are you sure you want to delete 3 outputs?"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Reducing the output count will delete outputs."));
    EXPECT_EQ(alert->checkBox()->text(), QStringLiteral("Don't show again"));
    EXPECT_EQ(alert->defaultButton()->text(), QStringLiteral("Delete"));
    saveScreenshot(*alert, QStringLiteral("outputs-deletion-alert"));
    alert->checkBox()->setChecked(true); // counts only with "Delete"
    button(alert, QStringLiteral("Cancel"))->click();
    drainMainThread();
    // The signal was emitted without moving the popup's own index, so the text of 5 also shows
    // that the view was not left on the refused choice.
    EXPECT_EQ(model->streams.get().size(), 5u);
    EXPECT_EQ(tab.countPicker()->currentText(), QStringLiteral("5"));
    // The second argument is the value used when nothing is stored, so true here means that no
    // false was written by the cancelled alert.
    EXPECT_TRUE(defaultBool(QStringLiteral("warnOnOutputDeletion"), true));

    // Delete: outputs 1 and 2 stay; ticking the box turns the warning off.
    const QStringList before = names();
    tab.countPicker()->activated(1);
    alert = waitForBox(&tab, "OutputDeletionAlert");
    ASSERT_TRUE(alert);
    alert->checkBox()->setChecked(true);
    button(alert, QStringLiteral("Delete"))->click();
    drainMainThread();
    EXPECT_EQ(names(), before.mid(0, 2));
    EXPECT_EQ(tab.countPicker()->currentText(), QStringLiteral("2"));
    EXPECT_FALSE(defaultBool(QStringLiteral("warnOnOutputDeletion"), true));
    emit tab.stepper()->onDecrement(); // no alert any more
    drainMainThread();
    EXPECT_EQ(model->streams.get().size(), 1u);
    emit tab.stepper()->onDecrement(); // at 1: nothing
    drainMainThread();
    EXPECT_EQ(model->streams.get().size(), 1u);

    // Raising: the popup to 16 at once, plus does nothing there; an output added elsewhere moves the popup.
    tab.countPicker()->activated(15);
    // No drain comes first: raising the count has to fill the model within the signal itself.
    EXPECT_EQ(model->streams.get().size(), 16u);
    emit tab.stepper()->onIncrement();
    EXPECT_EQ(model->streams.get().size(), 16u);
    model->remove(model->streams.get().back());
    EXPECT_EQ(tab.countPicker()->currentText(), QStringLiteral("15"));
}

// Arrangement 0 is the previews, 1 the grid and 2 the list. Each switch is checked by searching
// the tab's children, which tells a view that was removed from one that was merely hidden.
TEST_F(OutputsViewsTest, OnlyTheChosenArrangementExistsAndShowOverlaysBelongsToPreviews)
{
    addOutputs(3);
    // Both settings go in before the tab is built, so its first arrangement and the switch's state
    // come from storage and not from a click.
    UserDefaults::shared().setInteger(QStringLiteral("videoOutputsTabArrangementView"), 1);
    UserDefaults::shared().setBool(QStringLiteral("multiviewShowOverlays"), true);
    VideoOutputsTab tab(*model);
    tab.resize(1300, 700);
    tab.show();
    EXPECT_TRUE(qobject_cast<VideoOutputGrid*>(tab.arrangementView()));
    EXPECT_FALSE(tab.showOverlaysSwitch()->isVisible());
    EXPECT_EQ(tab.findChildren<VideoOutputGrid*>().size(), 1);
    EXPECT_TRUE(tab.findChildren<VideoOutputMultiview*>().isEmpty());

    tab.arrangementSelector()->segments()[0]->click();
    auto* multiview = qobject_cast<VideoOutputMultiview*>(tab.arrangementView());
    ASSERT_TRUE(multiview);
    // Checked straight after the click with nothing drained, so the replaced grid has to leave the
    // tab at once. One that lingered until a later event would still be found here.
    EXPECT_TRUE(tab.findChildren<VideoOutputGrid*>().isEmpty());
    EXPECT_TRUE(tab.showOverlaysSwitch()->isVisible());
    EXPECT_TRUE(tab.showOverlaysSwitch()->isChecked()) << "its stored value";
    EXPECT_EQ(multiview->tiles().size(), 3u);
    saveScreenshot(tab, QStringLiteral("outputs-tab-previews"));

    tab.arrangementSelector()->segments()[2]->click();
    EXPECT_TRUE(qobject_cast<VideoOutputTable*>(tab.arrangementView()));
    EXPECT_FALSE(tab.showOverlaysSwitch()->isVisible());
    // The click also writes the choice back, which is what lets the next tab open on the same
    // arrangement.
    EXPECT_EQ(UserDefaults::shared().integerForKey(QStringLiteral("videoOutputsTabArrangementView")), 2);
    saveScreenshot(tab, QStringLiteral("outputs-tab-list"));
}

TEST_F(OutputsViewsTest, TheDriverWarningComesOnAppearanceOnlyForAnOldDriver)
{
    addOutputs(1);
    {
        VideoOutputsTab tab(*model);
        tab.show();
        // Draining before the check gives an alert that is opened late the chance to appear, so
        // its absence means something.
        drainMainThread();
        EXPECT_FALSE(tab.driverAlert()) << "no driver reported: a new user sees no alert";
    }
    kinds.sdi->setDriverVersion(SDIMaker::BMD, QStringLiteral("14.2.1"));
    VideoOutputsTab tab(*model);
    tab.show();
    auto* alert = tab.driverAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Older Blackmagic Desktop Video driver detected"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Your Blackmagic Desktop Video driver is older than version "
                                                       "14.3. Updating to version 16.0 or later is recommended."));
    // The ticked box takes effect with OK and stores false, which is what the second appearance
    // below relies on.
    alert->checkBox()->setChecked(true);
    button(alert, QStringLiteral("OK"))->click();
    drainMainThread();
    EXPECT_FALSE(defaultBool(QStringLiteral("warnAboutBlackmagicVersion"), true));
    tab.hide();
    tab.show(); // a later appearance skips the check
    EXPECT_FALSE(tab.driverAlert());
}

// Counts the timers pending on the test clock instead of trusting the controller's own report.
// Both ticks start with their first subscriber, serve later ones from the same timer and stop when
// the last one leaves.
TEST_F(OutputsViewsTest, EachTickIsOneTimerStartedByItsFirstSubscriber)
{
    addOutputs(16); // their output objects run timers of their own
    auto& controller = VideoOutputsController::shared();
    EXPECT_FALSE(controller.captureEngineTimer.running());
    // The baseline is read after the outputs exist, so their own timers cancel out in the
    // comparisons below.
    const std::size_t before = clock().pendingTimers();
    int a = 0, b = 0;
    std::vector<std::pair<int, int>> seen;
    // The returned handle holds the subscription; resetting it further down is what ends it.
    auto first = controller.audioStatusTimer.subscribe([&] { ++a; });
    EXPECT_EQ(clock().pendingTimers(), before + 1);
    advance(std::chrono::milliseconds(250)); // two ticks so far
    auto second = controller.audioStatusTimer.subscribe([&] {
        ++b;
        seen.emplace_back(a, b);
    });
    EXPECT_EQ(clock().pendingTimers(), before + 1) << "no second timer";
    advance(std::chrono::milliseconds(100));
    // The tick comes every 100 ms. Calls at 100, 200 and 300 ms bring a to 3 by 350 ms, while b
    // joined at 250 ms and has had the one at 300 ms.
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 1);
    // Subscribers are called in the order they joined: when the second callback records the pair,
    // a has already gone up to 3 in the same tick.
    EXPECT_EQ(seen.back(), std::make_pair(3, 1)) << "both called at the same tick";

    // Sixteen status views: one more timer, the capture-engine tick.
    std::vector<std::unique_ptr<StreamStatusView>> views;
    for (int i = 0; i < 16; ++i) {
        views.push_back(std::make_unique<StreamStatusView>(stream(i)));
        // The new view exists but is not shown yet, so the count is still the i views shown before
        // it. Subscribing in the constructor would make it i + 1.
        EXPECT_EQ(controller.captureEngineTimer.subscriberCount(), std::size_t(i)) << "not shown, not polled";
        views.back()->show();
    }
    EXPECT_EQ(clock().pendingTimers(), before + 2);
    EXPECT_EQ(controller.captureEngineTimer.subscriberCount(), 16u);
    EXPECT_EQ(controller.captureEngineTimer.interval(), std::chrono::milliseconds(300));

    // Nothing shown that polls (another tab): neither tick wakes the main thread.
    for (auto& v : views)
        v->hide();
    first.reset();
    second.reset();
    EXPECT_FALSE(controller.captureEngineTimer.running());
    EXPECT_FALSE(controller.audioStatusTimer.running());
    // Back at the baseline, both timers are really gone from the clock and not just idle.
    EXPECT_EQ(clock().pendingTimers(), before);
    // The tick counter is compared across a whole second, in which a timer still running at 100 ms
    // would have added ten.
    const auto ticks = controller.audioStatusTimer.ticks();
    advance(std::chrono::seconds(1));
    EXPECT_EQ(controller.audioStatusTimer.ticks(), ticks);
    // Shown again: the view reads its text at once and follows the tick.
    views.front()->show();
    EXPECT_TRUE(controller.captureEngineTimer.running());
}

// State and text are refreshed by different routes: the state follows the participant and the
// camera as they change, while the text for a live camera is read again on the tick. A check of
// the text therefore needs the clock to move first.
TEST_F(OutputsViewsTest, TheStatusLineShowsEachStateAndRereadsTheTextOnTheTick)
{
    addOutputs(1);
    StreamStatusView status(stream(0));
    status.show();
    EXPECT_EQ(status.state(), StreamState::noVideo);
    EXPECT_EQ(status.text(), QStringLiteral("No incoming video"));

    auto p = MOSCParticipant::make(101);
    p->videoIsOn = true;
    stream(0)->participant = p;
    EXPECT_EQ(status.state(), StreamState::noFrames) << "camera on, no frame yet";
    EXPECT_EQ(status.text(), QStringLiteral("-")) << "until the first tick";
    EXPECT_EQ(status.color(), QColor(255, 69, 58));
    // 300 ms is the interval of the capture-engine tick, so this is exactly one refresh.
    advance(std::chrono::milliseconds(300));
    EXPECT_EQ(status.text(), stream(0)->recieveStatus());
    status.resize(status.sizeHint());
    saveScreenshot(status, QStringLiteral("outputs-status-noframes"));

    // Switching the camera off is followed without advancing the clock, unlike the receive text
    // above.
    p->videoIsOn = false;
    EXPECT_EQ(status.state(), StreamState::noVideo) << "at once, whatever the engine";
    EXPECT_EQ(status.color(), QColor(142, 142, 147));
}

// Frames arriving are no comfort when the destination cannot take them:
// the line says so, in red, instead of the receive figures and a tick.
TEST_F(OutputsViewsTest, TheStatusLineSaysWhenTheDestinationCannotSend)
{
    addOutputs(1);
    auto p = MOSCParticipant::make(101);
    p->videoIsOn = true;
    stream(0)->participant = p;
    // The display is added, then named as the one that holds the control window, and then given to
    // an output. That combination is what keeps the output from starting.
    const MISOLibDisplay panel = testPanelDisplay();
    kinds.screens->addDisplay(panel);
    kinds.screens->setControlDisplay(panel.uuid);
    const auto out = kinds.screens->makeOutput(panel.uuid, QStringLiteral("Stage"));
    stream(0)->setOutputStream(out);
    out->restartStream();
    // The rest of the test is meaningless unless the output has refused to start, so it stops here
    // otherwise.
    ASSERT_FALSE(out->amRunning());

    StreamStatusView status(stream(0));
    status.show();
    // One tick, so that the line has read its text again.
    advance(std::chrono::milliseconds(300));
    EXPECT_EQ(status.state(), StreamState::cannotSend);
    EXPECT_EQ(status.text(), QStringLiteral("Not sending: its display 'Panel' shows the MivoISO window; it is shown "
                                            "once that window is on another display"));
    EXPECT_EQ(status.color(), QColor(255, 69, 58));
    EXPECT_NE(status.iconName(), QStringLiteral("checkmark.circle.fill"));

    // The window moves away: the output starts and the line shows what arrives again.
    kinds.screens->setControlDisplay(QStringLiteral("elsewhere/0002"));
    // Naming another control display is followed by an explicit restart, which gives the output
    // its new attempt to start.
    out->restartStream();
    advance(std::chrono::milliseconds(300));
    EXPECT_EQ(status.state(), StreamState::noFrames) << status.text().toStdString();
    EXPECT_EQ(status.text(), stream(0)->recieveStatus());
    // The output was restarted with its display free, so the test ends it here instead of leaving
    // it to the tear-down.
    out->destroy();
}

// The link runs both ways: a click changes the stream's flag, and a change of the flag moves the
// switch without a click.
TEST_F(OutputsViewsTest, TheSwitchEnablesTheOutputAndFollowsIt)
{
    addOutputs(1);
    StreamToggleView toggle(stream(0));
    EXPECT_EQ(toggle.size(), QSize(30, 18));
    EXPECT_TRUE(toggle.isChecked());
    toggle.click();
    EXPECT_FALSE(stream(0)->enabled.get());
    stream(0)->enabled = true;
    EXPECT_TRUE(toggle.isChecked());
    const QColor green(52, 199, 89);
    // The tint is the green darkened to 60 percent per channel and rounded: 52 becomes 31, 199
    // becomes 119 and 89 becomes 53.
    EXPECT_EQ(StreamToggleView::tint().rgb(),
              QColor(int(std::lround(green.red() * 0.6)), int(std::lround(green.green() * 0.6)),
                     int(std::lround(green.blue() * 0.6)))
                  .rgb());
}

// Columns are addressed by position throughout, so inserting or moving one shifts the indexes used
// here and in the other table tests.
TEST_F(OutputsViewsTest, TheTableShowsFifteenColumnsALiveIndexAndNoSelection)
{
    addOutputs(4);
    VideoOutputTable table(*model);
    table.resize(1400, 500);
    table.show();
    QTableView* view = table.table();
    ASSERT_EQ(view->model()->columnCount(), 15);
    EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), QString());
    EXPECT_EQ(view->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Output Name"));
    EXPECT_EQ(view->model()->headerData(14, Qt::Horizontal).toString(), QStringLiteral("Options"));
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::NoSelection);
    // These columns cannot be dragged. The width tests use columns outside this list, such as 4, 5
    // and 8.
    for (int c : {0, 1, 2, 3, 7, 10, 12, 14})
        EXPECT_EQ(view->horizontalHeader()->sectionResizeMode(c), QHeaderView::Fixed) << c;
    EXPECT_EQ(view->horizontalHeader()->sectionSize(1), 60);
    EXPECT_EQ(view->horizontalHeader()->sectionResizeMode(4), QHeaderView::Interactive);
    // Reads the index from the item model, where it is the row's present position and not a number
    // kept with the output.
    auto indexText = [&](int row) { return view->model()->index(row, 2).data().toString(); };
    EXPECT_EQ(indexText(3), QStringLiteral("4"));
    model->remove(stream(1));
    EXPECT_EQ(view->model()->rowCount(), 3);
    // The output that was fourth has moved up to the third row and is now numbered 3.
    EXPECT_EQ(indexText(2), QStringLiteral("3"));
    EXPECT_TRUE(qobject_cast<StreamToggleView*>(table.cellWidget(0, 1)));
    EXPECT_TRUE(qobject_cast<StreamStatusView*>(table.cellWidget(0, 11)));
    EXPECT_TRUE(table.addButton()->isEnabled());
    EXPECT_EQ(table.addButton()->text(), QStringLiteral("Add Output"));
    saveScreenshot(table, QStringLiteral("outputs-table"));

    // At 16 the button is disabled.
    addOutputs(13);
    EXPECT_FALSE(table.addButton()->isEnabled());
}

// The flag of a row starts the edit by giving the name cell the focus, and leaving the cell ends
// it: the text is trimmed and applied and the flag goes back to false.
TEST_F(OutputsViewsTest, RenameOnRowThreeEditsRowThreeOnly)
{
    addOutputs(5);
    VideoOutputTable table(*model);
    table.resize(1400, 500);
    table.show();
    // A widget reports keyboard focus only while its window is the active one, so the table is
    // activated before the flag is set.
    QApplication::setActiveWindow(&table);
    table.renameFlag(2).set(true); // the options menu of row 3
    auto* row3 = qobject_cast<StreamTitleView*>(table.cellWidget(2, 4));
    ASSERT_TRUE(row3);
    EXPECT_TRUE(row3->hasFocus());
    for (int r : {0, 1, 3, 4}) {
        EXPECT_FALSE(table.cellWidget(r, 4)->hasFocus()) << r;
        EXPECT_FALSE(table.renameFlag(r).get()) << r;
    }
    row3->setText(QStringLiteral("  Stage Left "));
    row3->clearFocus(); // clicking elsewhere keeps the edit
    EXPECT_FALSE(table.renameFlag(2).get());
    EXPECT_EQ(stream(2)->name.get(), QStringLiteral("Stage Left"));
    // The neighbours keep the names they were created with, so the edit reached no other row.
    for (int r : {0, 1, 3, 4})
        EXPECT_EQ(stream(r)->name.get(), QStringLiteral("MivoISO %1").arg(r + 1));
}

// The first table lives in its own block so that it is destroyed before the second one is built,
// which stands in for a relaunch. Only the stored widths pass between them.
TEST_F(OutputsViewsTest, ColumnWidthsSurviveARelaunch)
{
    addOutputs(2);
    // Widths left by an earlier test would otherwise decide the starting size.
    UserDefaults::shared().remove(QStringLiteral("TableColumnWidths_VideoOutputTable"));
    int stored = 0;
    {
        VideoOutputTable table(*model);
        table.resize(1400, 500);
        table.show();
        // Lets the table finish the width work it does after being shown, so that the resize below
        // counts as a change by the user.
        advance(std::chrono::milliseconds(500));
        QHeaderView* header = table.table()->horizontalHeader();
        // The added 57 makes the width differ from the one a fresh table takes by itself; without
        // it the second table could pass with nothing restored.
        stored = header->sectionSize(4) + 57;
        header->resizeSection(4, stored);
        EXPECT_TRUE(UserDefaults::shared().contains(QStringLiteral("TableColumnWidths_VideoOutputTable")));
    }
    VideoOutputTable again(*model);
    again.resize(1400, 500);
    again.show();
    advance(std::chrono::milliseconds(500));
    EXPECT_EQ(again.table()->horizontalHeader()->sectionSize(4), stored);
    EXPECT_EQ(again.table()->horizontalHeader()->sectionSize(1), 60) << "fixed columns keep their width";
}

// Two editors share the naming rule but are left differently: the list's cell asks first when the
// output is an NDI one, and the card's title can be abandoned with Escape.
TEST_F(OutputsViewsTest, TheNameCellAsksBeforeRenamingAnNDIOutputAndTheCardTitleAbandonsOnEscape)
{
    addOutputs(2);
    auto ndi = ndiOutput(QStringLiteral("MivoISO 1"));
    ASSERT_TRUE(ndi);
    stream(0)->setOutputStream(ndi);
    // Set on the model directly, which asks nothing; the question belongs to the editor.
    stream(0)->name = QStringLiteral("Cam");
    // Declared before the cell it is passed to, so it is destroyed after it.
    Observable<bool> flag{false};
    StreamTitleView cell(stream(0), *model, flag);
    cell.show();
    QApplication::setActiveWindow(&cell);
    cell.setFocus();
    cell.setText(QStringLiteral(" Cam "));
    cell.commit(); // its own name after trimming: nothing asked
    EXPECT_FALSE(cell.confirmation());
    cell.setText(QStringLiteral("Stage"));
    cell.commit();
    ASSERT_TRUE(cell.confirmation());
    EXPECT_EQ(cell.confirmation()->text(), QString::fromLatin1(kNDIRenameConfirmationText));
    EXPECT_EQ(stream(0)->name.get(), QStringLiteral("Cam")) << "unchanged while asked";
    button(cell.confirmation(), QStringLiteral("Cancel"))->click();
    drainMainThread();
    // Cancel also puts the old name back into the field, so the refused text cannot be committed
    // later by leaving the cell.
    EXPECT_EQ(cell.text(), QStringLiteral("Cam"));
    cell.setText(QStringLiteral("Stage"));
    cell.commit();
    ASSERT_TRUE(cell.confirmation());
    button(cell.confirmation(), QStringLiteral("Proceed"))->click();
    drainMainThread();
    EXPECT_EQ(stream(0)->name.get(), QStringLiteral("Stage"));

    // The card title: a plain output renames on Return without asking; Escape abandons.
    Observable<bool> cardFlag{false};
    StreamTitle title(stream(1), *model, cardFlag);
    title.show();
    QApplication::setActiveWindow(&title);
    // Setting the flag opens the editor, as the options menu does for a list row.
    cardFlag.set(true);
    ASSERT_TRUE(title.editing());
    title.field()->setText(QStringLiteral("Stage"));
    title.submit();
    EXPECT_FALSE(title.confirmation());
    // The first output was renamed to Stage above, so the second gets the next free form of it.
    EXPECT_EQ(stream(1)->name.get(), QStringLiteral("Stage (2)"));
    EXPECT_FALSE(title.editing());
    // Ending the edit clears the flag, so that setting it to true again is a change and can open
    // the editor once more.
    EXPECT_FALSE(cardFlag.get());
    // The second way in is a double click on the label; Escape then leaves it without touching the
    // model.
    QTest::mouseDClick(title.label(), Qt::LeftButton);
    ASSERT_TRUE(title.editing());
    title.field()->setText(QStringLiteral("Not kept"));
    QTest::keyClick(title.field(), Qt::Key_Escape);
    EXPECT_FALSE(title.editing());
    EXPECT_EQ(stream(1)->name.get(), QStringLiteral("Stage (2)"));
}

// An overlay that is not shown must also pass mouse events on, or it would catch clicks meant for
// what lies under it. Visibility and click-through are therefore checked together at each step.
TEST_F(OutputsViewsTest, TileOverlaysAreHiddenAndLetClicksThroughUnlessHoveredOrShown)
{
    addOutputs(2);
    VideoOutputMultiview multiview(*model, false, 4);
    multiview.resize(1600, 900);
    multiview.show();
    auto tiles = multiview.tiles();
    ASSERT_EQ(tiles.size(), 2u);
    MultiviewTile* tile = tiles[0];
    // Two tiles with a gap of 4 share 1600: (1600 - 4) / 2 = 798. At 16:9 the height is 448.875,
    // so whole pixels may land one off 449.
    EXPECT_EQ(tile->width(), 798);
    EXPECT_NEAR(tile->height(), 449, 1);
    // The overlay carries the multiview mark that the pickers' style looks for, while the
    // container around the tiles does not.
    EXPECT_TRUE(isMultiview(tile->overlay()));
    EXPECT_FALSE(isMultiview(&multiview));
    EXPECT_FALSE(tile->overlayShown());
    EXPECT_TRUE(tile->overlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(tile->nameCapsule()->text(), QStringLiteral("MivoISO 1"));

    // The offscreen platform has no pointer to move, so the enter and leave events are sent to the
    // tile by hand.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(tile, &enter);
    EXPECT_TRUE(tile->overlayShown());
    EXPECT_FALSE(tile->overlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tile, &leave);
    EXPECT_FALSE(tile->overlayShown());

    // The setting shows the overlay without any hovering, and with it the controls take clicks
    // again.
    multiview.setShowOverlays(true);
    EXPECT_TRUE(tile->overlayShown());
    EXPECT_FALSE(tile->overlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    stream(0)->name = QStringLiteral("Renamed");
    EXPECT_EQ(tile->nameCapsule()->text(), QStringLiteral("Renamed"));
}

// The border and the strip each hold a follower that works out the colour from the stream's two
// signals and the stored settings. Reading the follower tests this without painting, and shows
// that a change of either source arrives at once.
TEST_F(OutputsViewsTest, TheTallyBorderIsForNDIOutputsWithProgrammeWinning)
{
    addOutputs(2);
    setDefaultBool(QStringLiteral("ndiShowTallyBorder"), true);
    setDefaultString(QStringLiteral("ndiTallyProgramColor"), QStringLiteral("not a colour"));
    auto ndi = ndiOutput(QStringLiteral("MivoISO 1"));
    ASSERT_TRUE(ndi);
    // The first stream gets an output with tally and the second keeps its plain one, so the same
    // signals can be compared on both.
    stream(0)->setOutputStream(ndi);
    MultiviewTile ndiTile(stream(0), *model, false);
    MultiviewTile plainTile(stream(1), *model, false);
    TallyLeftEdge strip(stream(0));
    stream(0)->tallyOnPreview = true;
    EXPECT_EQ(ndiTile.tallyBorder().follower().color()->rgb(), QColor(0, 255, 0).rgb());
    // Preview is still on from the step above, so this is the case where both signals compete.
    stream(0)->tallyOnProgram = true;
    EXPECT_EQ(ndiTile.tallyBorder().follower().color()->rgb(), standardTallyRed().rgb()) << "bad text: standard red";
    EXPECT_EQ(strip.follower().color()->rgb(), standardTallyRed().rgb());
    setDefaultString(QStringLiteral("ndiTallyProgramColor"), QStringLiteral("#0000FF"));
    EXPECT_EQ(strip.follower().color()->rgb(), QColor(0, 0, 255).rgb()) << "follows the setting at once";
    stream(1)->tallyOnProgram = true;
    EXPECT_FALSE(plainTile.tallyBorder().follower().color()) << "not an NDI output";
    // Both signals are still on; the switched-off setting alone takes the colour away.
    setDefaultBool(QStringLiteral("ndiShowTallyBorder"), false);
    EXPECT_FALSE(ndiTile.tallyBorder().follower().color());
}

// One preview source serves every view of an output. Views take hold of it when they become
// visible and let go when hidden, and the last release leaves the output without a source and,
// once no output has one, stops the ticker.
TEST_F(OutputsViewsTest, ATileAndACardOfOneOutputShareOneSourceHeldOnlyWhileSeen)
{
    addOutputs(2);
    // Two stacked pages stand in for two tabs: making the other page current hides the views on
    // this one without destroying them.
    QStackedWidget pages;
    auto* meeting = new QWidget;
    auto* video = new QWidget;
    pages.addWidget(meeting);
    pages.addWidget(video);
    auto* multiview = new VideoOutputMultiview(*model, false, 4, video);
    multiview->resize(800, 450);
    auto* grid = new VideoOutputGrid(*model, video);
    grid->setGeometry(0, 460, 1300, 400);
    pages.resize(1300, 900);
    pages.setCurrentWidget(video);
    pages.show();

    const auto out = stream(0)->outputStream();
    auto* card = qobject_cast<BasicOutputCard*>(grid->card(stream(0)->id));
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->picture());
    MultiviewTile* tile = multiview->tile(stream(0)->id);
    ASSERT_TRUE(tile);
    ASSERT_TRUE(tile->picture()->livePicture().source());
    // The tile and the card hold the same object, and it is the one the output itself reports, so
    // one picture is made for both.
    EXPECT_EQ(tile->picture()->livePicture().source(), card->picture()->livePicture().source());
    EXPECT_EQ(out->preview().previewView(), tile->picture()->livePicture().source());
    EXPECT_TRUE(StreamPreviewTicker::shared().running());
    // Ticking by hand sizes the source right away instead of waiting for the running ticker.
    StreamPreviewTicker::shared().tick();
    // Pictures at the largest view's size in device pixels (at the output's aspect).
    const QSize largest = tile->picture()->devicePixelSize().expandedTo(card->picture()->devicePixelSize());
    // The size checks need a view smaller than the output; otherwise the picture could match the
    // output's size instead of the view's.
    ASSERT_LT(largest.width(), out->model().resolution.get().width);
    const QSize made = out->preview().previewView()->pictureSize();
    // The picture keeps the output's shape inside the view, so one of its sides has to reach the
    // view's side, within 2 pixels of rounding, and neither may exceed it.
    EXPECT_TRUE(largest.width() - made.width() <= 2 || largest.height() - made.height() <= 2)
        << made.width() << " x " << made.height() << " for " << largest.width() << " x " << largest.height();
    EXPECT_LE(made.width(), largest.width());
    EXPECT_LE(made.height(), largest.height());

    // The sources follow a resized view at the next tick (sizes are not worked out on every tick).
    grid->hide();
    // With the grid hidden the tile is the one viewer left, so the size now follows the tile
    // alone.
    StreamPreviewTicker::shared().tick();
    const QSize before = out->preview().previewView()->pictureSize();
    // Halving the area takes the tile from (800 - 4) / 2 = 398 to (400 - 4) / 2 = 198 wide, and
    // the next tick is what passes this on to the source.
    multiview->resize(400, 225);
    StreamPreviewTicker::shared().tick();
    const QSize after = out->preview().previewView()->pictureSize();
    EXPECT_LT(after.width(), before.width());
    EXPECT_LE(after.width(), tile->picture()->devicePixelSize().width());
    EXPECT_GE(after.width(), tile->picture()->devicePixelSize().width() - 2);
    multiview->resize(800, 450);
    StreamPreviewTicker::shared().tick();
    EXPECT_EQ(out->preview().previewView()->pictureSize(), before);
    grid->show();

    // Another tab: every view lets go, the output has no source, the lane makes no preview picture.
    pages.setCurrentWidget(meeting);
    EXPECT_FALSE(tile->picture()->livePicture().source());
    EXPECT_FALSE(card->picture()->livePicture().source());
    EXPECT_EQ(out->preview().previewView(), nullptr);
    EXPECT_FALSE(StreamPreviewTicker::shared().running()) << "the tick runs only while a view holds a source";

    pages.setCurrentWidget(video);
    EXPECT_TRUE(tile->picture()->livePicture().source());
    // Previews switched off: released again.
    GlobalProperties::shared().disablePreviewView = true;
    EXPECT_EQ(out->preview().previewView(), nullptr);
    // The card drops the picture view itself and not just its source, so a pointer to it must not
    // be kept across this setting.
    EXPECT_FALSE(card->picture()) << "the card leaves its picture out";
    GlobalProperties::shared().disablePreviewView = false;
    EXPECT_TRUE(out->preview().previewView());

    // A new output object brings a new view and a new source.
    auto ndi = ndiOutput(QStringLiteral("MivoISO 1"));
    ASSERT_TRUE(ndi);
    stream(0)->setOutputStream(ndi);
    // The picture is asked for again from the tile, because the change of output replaces the view
    // that was there before.
    EXPECT_EQ(tile->picture()->livePicture().output(), ndi);
    EXPECT_TRUE(ndi->preview().previewView());
    EXPECT_EQ(out->preview().previewView(), nullptr);
    EXPECT_EQ(multiview->tile(stream(0)->id)->picture()->livePicture().source(), ndi->preview().previewView());
}

// Puts the real tab and bottom bar into the shell and switches tabs through the shared navigation
// controller. Previews must stop and start within the switch itself, since nothing is drained
// between the switch and the checks.
TEST_F(OutputsViewsTest, TheShellShowsTheVideoTabAndTheBottomBarAndTheMeetingTabHidesEveryPreview)
{
    addOutputs(3);
    UserDefaults::shared().setInteger(QStringLiteral("videoOutputsTabArrangementView"), 0);
    // Registers the Video tab's views with the shell, so it has to come before the shell is built
    // below.
    installVideoOutputsViews();
    auto* group = new int(0);
    BottomBarSlots::registerPerformanceSummary([group](QWidget* parent) {
        ++*group;
        auto* l = new QLabel(QStringLiteral("CPU"), parent);
        l->setObjectName(QStringLiteral("summary"));
        return l;
    });
    GlobalNavigationController::shared().selectedTab = AppScreen::video;
    QWidget window;
    auto* shellLayout = new QVBoxLayout(&window);
    auto* shellView = new AppTabView(&window);
    shellLayout->addWidget(shellView);
    AppTabView& shell = *shellView;
    window.resize(1350, 700);
    window.show();
    auto* tab = qobject_cast<VideoOutputsTab*>(shell.page(AppScreen::video));
    ASSERT_TRUE(tab);
    auto* bar = qobject_cast<BottomBar*>(shell.bottomBar());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->height(), 120);
    ASSERT_TRUE(bar->performanceColumn());
    EXPECT_TRUE(bar->performanceColumn()->isVisible());
    // Set to false and back to true, so the later screenshot shows the column and the shared
    // setting is left on.
    InterfaceSettings::shared().showSystemPerformanceSummary = false;
    EXPECT_FALSE(bar->performanceColumn()->isVisible());
    InterfaceSettings::shared().showSystemPerformanceSummary = true;
    saveScreenshot(window, QStringLiteral("outputs-shell-video"));

    // The outputs are collected once, so the checks before and after the switch look at the same
    // objects.
    std::vector<MISOLibStreamOutputPtr> outs;
    for (const auto& s : model->streams.get())
        outs.push_back(s->outputStream());
    for (const auto& o : outs)
        EXPECT_TRUE(o->preview().previewView()) << "tiles on screen hold their sources";
    GlobalNavigationController::shared().selectedTab = AppScreen::meeting;
    for (const auto& o : outs)
        EXPECT_EQ(o->preview().previewView(), nullptr) << "Meeting tab shown: no preview picture is made";
    GlobalNavigationController::shared().selectedTab = AppScreen::video;
    EXPECT_TRUE(outs[0]->preview().previewView());
    ShellScreens::clear();
    // These registrations outlive the test, so they are cleared for the next one. The summary
    // callback holds the counter's pointer, so it goes before the counter is deleted.
    BottomBarSlots::clear();
    delete group;
}

// The add cell is a button of its own after the cards. It disappears when the count reaches 16 and
// comes back when an output is removed.
TEST_F(OutputsViewsTest, TheGridEndsWithAnAddTileAsTallAsTheTallestCardBelowSixteen)
{
    addOutputs(3);
    VideoOutputGrid grid(*model);
    grid.resize(1300, 600);
    grid.show();
    EXPECT_EQ(grid.cardCount(), 3u);
    ASSERT_TRUE(grid.addTile());
    EXPECT_GT(grid.cardHeight(), 0);
    EXPECT_EQ(grid.addTile()->height(), int(grid.cardHeight()));
    saveScreenshot(grid, QStringLiteral("outputs-grid"));
    grid.addTile()->click();
    EXPECT_EQ(model->streams.get().size(), 4u);
    // The click above made four outputs, and 12 more reach the limit of 16.
    addOutputs(12);
    EXPECT_FALSE(grid.addTile()) << "no add cell at 16";
    EXPECT_EQ(grid.cardCount(), 16u);
    model->remove(stream(0));
    EXPECT_TRUE(grid.addTile());
    EXPECT_EQ(grid.cardCount(), 15u);
}

// In the four-column grid a card's status line fits or wraps, never cut,
// its tooltip carrying it whole; the add cell stays as tall as the cards
// as the window widens.
TEST_F(OutputsViewsTest, GridStatusLinesFitOrWrapAndTheAddCellFollowsTheCardsAtEveryWidth)
{
    addOutputs(3);
    model->canCaptureProvider = [] { return true; }; // stopped engine: the long status
    auto p = MOSCParticipant::make(101);
    p->videoIsOn = true;
    stream(0)->participant = p;
    VideoOutputGrid grid(*model);
    grid.show();
    // The first width comes back at the end, so a card that grew taller to hold a wrapped line
    // must also shrink again with the add cell.
    for (int width : {1310, 1880, 1000, 1310}) { // 1000: narrow enough to wrap
        SCOPED_TRACE(width);
        grid.resize(width, 700);
        advance(std::chrono::milliseconds(300)); // the status tick
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        auto* status = grid.card(stream(0)->id)->findChild<StreamStatusView*>();
        ASSERT_NE(status, nullptr);
        ASSERT_FALSE(status->text().isEmpty());
        EXPECT_EQ(status->toolTip(), status->text());
        // Either the line's preferred width fits, or the view has been given at least the height
        // the text needs at its actual width.
        const bool oneLine = status->sizeHint().width() <= status->width();
        EXPECT_TRUE(oneLine || (status->hasHeightForWidth() && status->height() >= status->heightForWidth(status->width())))
            << status->text().toStdString() << " in " << status->width() << " x " << status->height();
        ASSERT_TRUE(grid.addTile());
        // The cards may differ in height, as only the first has a participant, so the tallest is
        // worked out from the widgets and not from the grid's own figure.
        int tallest = 0;
        for (int i = 0; i < 3; ++i)
            tallest = std::max(tallest, grid.card(stream(i)->id)->height());
        EXPECT_EQ(grid.addTile()->height(), tallest) << "the add cell is as tall as the tallest card";
        // The area given is larger than the grid at any of these widths, so its findings concern
        // the layout inside the grid.
        const QStringList findings = reviewWindowLayout(&grid, QRect(0, 0, 4000, 4000));
        EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
    }
}

// A flexible list column dragged wider keeps that width, and that width is
// the one stored for the next launch.
TEST_F(OutputsViewsTest, AListColumnDraggedWiderKeepsAndStoresItsWidth)
{
    addOutputs(3);
    UserDefaults::shared().remove(QStringLiteral("TableColumnWidths_VideoOutputTable"));
    VideoOutputTable table(*model);
    table.resize(1300, 500);
    table.show();
    advance(std::chrono::milliseconds(500));
    QHeaderView* header = table.table()->horizontalHeader();
    // Both columns can be dragged. Column 8 is widened while column 4 is already wide, so the
    // table is under more pressure in the second pass.
    for (int column : {4, 8}) {
        const int wider = header->sectionSize(column) + 160;
        header->resizeSection(column, wider); // what a drag of its edge does
        // Gives the table's fitting the chance to run, which must not pull the dragged column
        // back.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(header->sectionSize(column), wider) << column;
        const QVariantMap stored = UserDefaults::shared().value(QStringLiteral("TableColumnWidths_VideoOutputTable")).toMap();
        // Widths are stored under the column's identifier and not its position.
        EXPECT_EQ(stored.value(videoOutputTableColumns()[std::size_t(column)].identifier).toInt(), wider) << column;
    }
}

// The first argument is whether the picker is enabled and the second whether it sits in a
// multiview tile. The opacity out of 255 is full when enabled, 128 when disabled, and 204, or 80
// percent, in a tile.
TEST_F(OutputsViewsTest, PickersTakeTheDarkLookWithTheirBackingFromTheirPlace)
{
    EXPECT_EQ(CustomPickerStyle::background(true, false), QColor(0, 0, 0));
    EXPECT_EQ(CustomPickerStyle::background(false, false), QColor(0, 0, 0, 128));
    EXPECT_EQ(CustomPickerStyle::background(true, true), QColor(0, 0, 0, 204));
    QWidget tile;
    // The mark is set on the parent before the style is applied, because the style reads the
    // picker's surroundings to choose the backing.
    setMultiview(&tile);
    auto* inTile = new QComboBox(&tile);
    CustomPickerStyle::apply(inTile);
    EXPECT_TRUE(inTile->styleSheet().contains(QStringLiteral("rgba(0, 0, 0, 204)")));
    QComboBox alone;
    CustomPickerStyle::apply(&alone);
    EXPECT_TRUE(alone.styleSheet().contains(QStringLiteral("rgba(0, 0, 0, 255)")));
    // The style is not applied again, so it has to follow the enabled state by itself.
    alone.setEnabled(false);
    EXPECT_TRUE(alone.styleSheet().contains(QStringLiteral("rgba(0, 0, 0, 128)")));
    EXPECT_TRUE(alone.styleSheet().contains(QStringLiteral("border-radius: 5px")));
}

// The view has a source but no picture has been made, so what it paints is its own empty state.
// Single pixels are read from a grab to tell the rounded corners from the black area.
TEST_F(OutputsViewsTest, AViewWithoutAPictureIsBlackInsideItsRoundedCornersOnly)
{
    addOutputs(1);
    // As a card shows it (what lies behind shows in the corners), and as a
    // tile does (opaque, painting the window colour in the corners).
    for (const bool opaque : {false, true}) {
        SCOPED_TRACE(opaque ? "opaque" : "see-through");
        QWidget backing;
        backing.setAutoFillBackground(true);
        QPalette palette = backing.palette();
        // Red appears nowhere in the view itself, so a red pixel shows what lies behind it or, in
        // the opaque case, the window colour it paints there.
        palette.setColor(QPalette::Window, Qt::red);
        backing.setPalette(palette);
        backing.resize(420, 260);
        auto* view = new MISOStreamVideoView(stream(0)->outputStream(), &backing);
        view->setOpaqueOnWindowBackground(opaque);
        view->setGeometry(10, 20, 390, 220);
        backing.show();
        ASSERT_TRUE(view->livePicture().source());
        EXPECT_EQ(view->testAttribute(Qt::WA_OpaquePaintEvent), opaque);
        const QImage shot = backing.grab().toImage();
        // Takes coordinates within the view and adds its place at (10, 20) in the window; the view
        // is 390 x 220, so its last pixel is (389, 219).
        const auto at = [&](int x, int y) { return QColor(shot.pixel(10 + x, 20 + y)); };
        struct Case {
            const char* where;
            int x, y;
            QColor expected;
        } cases[] = {
            {"top-left corner", 0, 0, Qt::red},         {"bottom-right corner", 389, 219, Qt::red},
            {"top edge, middle", 195, 0, Qt::black},    {"left edge, middle", 0, 110, Qt::black},
            {"inside a corner's rows", 4, 2, Qt::black}, {"centre", 195, 110, Qt::black},
        };
        for (const auto& c : cases)
            EXPECT_EQ(at(c.x, c.y).rgb(), c.expected.rgb()) << c.where;
    }
}

TEST_F(OutputsViewsTest, TalkbackBannersSitBetweenTheHeaderAndTheOutputsCoveringNeither)
{
    VideoOutputsTab::registerTalkbackWarningBanners([](QWidget* parent) -> QWidget* {
        auto* strip = new QLabel(QStringLiteral("You must be unmuted to use Talkback"), parent);
        strip->setFixedSize(520, 40);
        return strip;
    });
    // A failed ASSERT returns from the test at once, so the banner is unregistered by a
    // destructor; otherwise it would show up in tabs built by later tests.
    struct Unregister {
        ~Unregister() { VideoOutputsTab::registerTalkbackWarningBanners({}); }
    } unregister;
    addOutputs(2);
    for (int arrangement : {0, 1, 2}) {
        UserDefaults::shared().setInteger(QString::fromLatin1(VideoOutputsTab::kArrangementKey), arrangement);
        VideoOutputsTab tab(*model);
        tab.resize(1350, 640); // the tab's share of a 1350 x 700 window
        tab.show();
        // Positions are final only after the window has been laid out and shown, so the test waits
        // for that before measuring.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
        drainMainThread();
        ASSERT_NE(tab.banners(), nullptr);
        // The widgets have different parents, so their rectangles are brought into the tab's
        // coordinates before they are compared.
        const auto place = [&](const QWidget* w) { return QRect(w->mapTo(&tab, QPoint(0, 0)), w->size()); };
        const QRect banners = place(tab.banners());
        ASSERT_TRUE(tab.banners()->isVisible());
        std::vector<std::pair<const char*, const QWidget*>> header = {
            {"count picker", tab.countPicker()}, {"stepper", tab.stepper()}, {"arrangement selector", tab.arrangementSelector()}};
        // The switch belongs to the previews; in the other arrangements it is hidden and its place
        // says nothing.
        if (tab.showOverlaysSwitch()->isVisible())
            header.emplace_back("overlays switch", tab.showOverlaysSwitch());
        for (const auto& [name, w] : header)
            EXPECT_FALSE(place(w).intersects(banners)) << name << " lies under the banners (arrangement " << arrangement << ")";
        EXPECT_GE(place(tab.arrangementView()).top(), banners.bottom()) << "the outputs start under the banners";
        // The centres are whole pixels, so an odd difference in width can leave them one apart.
        EXPECT_LE(std::abs(banners.center().x() - tab.rect().center().x()), 1) << "centred";
    }
}
