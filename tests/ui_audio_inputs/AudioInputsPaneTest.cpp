// The Audio tab's inputs pane on the offscreen platform: the tables' rows,
// header texts, routing boxes, disabled reasons and meters, the header block
// over them, and the channel-visibility sheet.

#include "InputsPaneFixture.h"

#include "support/WidgetArtifacts.h"

#include "ui/audio/DeviceChannelSelectionModal.h"
#include "ui/audio/inputs/AudioInputsHeaderBlock.h"
#include "ui/audio/inputs/AudioInputsView.h"
#include "ui/controls/DisabledReasonTooltip.h"
#include "ui/controls/TalkbackButton.h"
#include "ui/controls/InfoPopover.h"
#include "ui/shell/LayoutReview.h"
#include "ui/shell/Theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::test;

namespace {

using Mode = audioin::AudioManagementMode;

// Builds input tables, header strips or the whole inputs view over the fixture's models, then
// changes the models or clicks the widgets and reads the other side back. Routes, streams,
// talkback and management mode come from the fixture, while folding, the selected tab and the open
// channel sheet live in shared singletons that the widgets watch. Most checks therefore depend on
// order: what is set before a widget is made tests its first state, and what is set afterwards
// tests that it follows. Tests that need real geometry show the view and let the event loop run
// before they measure.
class AudioInputsPaneTest : public InputsPaneFixture {
protected:
    // Gives the zero-based channel of each row, top to bottom, so a skipped number marks a hidden
    // channel.
    std::vector<int> rowChannels(const AudioInputsTable& t)
    {
        std::vector<int> out;
        for (auto* r : t.rows())
            out.push_back(r->channelIndex());
        return out;
    }
};

// Rows follow the visibility list, whatever its length; the header counts
// the list's hidden entries.
TEST_F(AudioInputsPaneTest, RowsDividersAndHiddenTextFollowTheVisibilityList)
{
    // A divider goes with each row except that of the input's last channel, judged by channel
    // number and not by row. With four channels and rows 0, 2, 3 the dividers are at 0 and 2; with
    // four channels but rows 0 and 1 only, both have one, as neither is channel 3.
    struct Case {
        std::vector<bool> visibility;
        int channelCount;
        std::vector<int> rows;
        std::vector<int> dividers;
        QString hidden;
    };
    const Case cases[] = {
        {{true, false, true, true}, 4, {0, 2, 3}, {0, 2}, QStringLiteral("(1 Hidden Channel)")},
        {{false, false, true, true}, 4, {2, 3}, {2}, QStringLiteral("(2 Hidden Channels)")},
        {{true, true}, 2, {0, 1}, {0}, QString()},
        // Shorter than the channels: the rest show no row and are not hidden.
        {{true, true}, 4, {0, 1}, {0, 1}, QString()},
        // Longer than the channels: rows for the channels only.
        {{true, true, true, false, true}, 3, {0, 1, 2}, {0, 1}, QStringLiteral("(1 Hidden Channel)")},
        {{}, 2, {}, {}, QString()},
    };
    auto d = addServerInput(QStringLiteral("Desk"), 8);
    for (const Case& c : cases) {
        d->channelVisibility = c.visibility;
        // The count passed here decides the rows, not the eight channels the input was added with,
        // so one input serves all the cases.
        AudioInputsTable table(d, c.channelCount, {});
        EXPECT_EQ(rowChannels(table), c.rows);
        EXPECT_EQ(table.dividedChannels(), c.dividers);
        EXPECT_EQ(table.header()->hiddenLabel()->text(), c.hidden);
        // The table is never shown, so isVisible() would be false in every case; isHidden() tells
        // whether the label itself was hidden.
        EXPECT_EQ(table.header()->hiddenLabel()->isHidden(), c.hidden.isEmpty());
        EXPECT_EQ(hiddenChannelsText(c.visibility), c.hidden);
    }
    // Channel indexes start at zero and labels at one, so index 3 reads "Channel 4". The meter
    // provider is declared outside the loop and outlives every row made with it.
    AudioMeterProvider meters;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(AudioInputRow(d, i, {}, meters).nameLabel()->text(), QStringLiteral("Channel %1").arg(i + 1));
}

// The table is made before there are any routes, so each text read here comes from the header
// following the two routing models, not from its construction.
TEST_F(AudioInputsPaneTest, HeaderCountsMeetingMicAndTalkbackRoutes)
{
    makeOutputs(3);
    inputs->audioManagementMode = Mode::mivoIsoManaged;
    auto d = addServerInput(QStringLiteral("Desk"), 4);
    AudioInputsTable table(d, 4, {});
    const auto outs = streams->streams.get();
    EXPECT_EQ(table.header()->routesLabel()->text(), QStringLiteral("[0 Routed Channels]"));
    ASSERT_TRUE(mic->replaceRouting(d, 0, 0));
    EXPECT_EQ(table.header()->routesLabel()->text(), QStringLiteral("[1 Routed Channel]"));
    ASSERT_TRUE(routing->replaceRouting(d->cachedAudioDeviceID.get(), 0, outs[0]->id));
    // The header counts routes, not distinct channels: input channel 0 alone feeds the microphone
    // and two outputs, which makes 3.
    ASSERT_TRUE(routing->replaceRouting(d->cachedAudioDeviceID.get(), 0, outs[2]->id));
    EXPECT_EQ(table.header()->routesLabel()->text(), QStringLiteral("[3 Routed Channels]"));
}

// What each box shows and whether it can act, by connection, mode and talkback.
TEST_F(AudioInputsPaneTest, BoxesAreDisabledWithTheirReasonOrDottedWhenRouted)
{
    const QString micManaged =
        QStringLiteral("You must enable MivoISO Managed audio to specify a device and device channels for the meeting mic.");
    const QString talkbackOff =
        QStringLiteral("You must enable Talkback audio to specify a device and device channels for the Talkback channel.");
    // Each case switches off one thing at a time: nothing, the microphone's mode, talkback, the
    // connection. The dotted mark is expected exactly where a box is both routed and disabled, so
    // in the second case the microphone box has it and the talkback box does not.
    struct Case {
        bool connected;
        Mode mode;
        bool talkback;
        QString micReason, cellReason;
        bool micEnabled, cellEnabled;
        bool micDotted, cellDotted; // channel 1 is routed to both
    };
    const Case cases[] = {
        {true, Mode::mivoIsoManaged, true, {}, {}, true, true, false, false},
        {true, Mode::mivoManaged, true, micManaged, {}, false, true, true, false},
        {true, Mode::mivoIsoManaged, false, {}, talkbackOff, true, false, false, true},
        {false, Mode::mivoIsoManaged, true, QStringLiteral("Device disconnected"), QStringLiteral("Device disconnected"),
         false, false, true, true},
    };
    makeOutputs(2);
    for (const Case& c : cases) {
        SCOPED_TRACE((c.micReason + c.cellReason).toStdString());
        // The routes are made while the microphone is managed here and only then is the case's
        // mode set, so a box that ends up disabled still has a route to show.
        inputs->audioManagementMode = Mode::mivoIsoManaged;
        auto d = addServerInput(QStringLiteral("Desk %1").arg(nextID), 2);
        ASSERT_TRUE(mic->replaceRouting(d, 0, 0));
        ASSERT_TRUE(routing->replaceRouting(d->cachedAudioDeviceID.get(), 0, streams->streams.get()[0]->id));
        inputs->audioManagementMode = c.mode;
        talkbackModel->isTalkbackEnabled = c.talkback;
        if (!c.connected)
            d->device = nullptr;
        AudioInputsTable table(d, 2, {});
        EXPECT_EQ(table.bodyOpacity(), c.connected ? 1.0 : 0.5);
        // Row 0 holds both routes and row 1 none, so the dotted mark is read from the first and
        // the reasons, the enabled state and the clear box from the second.
        AudioInputRow* row0 = table.rows().at(0);
        AudioInputRow* row1 = table.rows().at(1);
        EXPECT_EQ(row1->meetingMicTooltip()->reason(), c.micReason);
        EXPECT_EQ(row1->talkbackTooltips().at(1)->reason(), c.cellReason);
        EXPECT_EQ(row1->meetingMicCell()->box()->isEnabled(), c.micEnabled);
        EXPECT_EQ(row1->talkbackCells().at(1)->box()->isEnabled(), c.cellEnabled);
        EXPECT_FALSE(row1->meetingMicCell()->box()->isChecked());
        EXPECT_EQ(row0->meetingMicCell()->showsDottedMark(), c.micDotted);
        EXPECT_EQ(row0->talkbackCells().at(0)->showsDottedMark(), c.cellDotted);
        EXPECT_TRUE(row0->meetingMicCell()->box()->isChecked()); // routed, whatever shows it
        // Takes the case's input away again, so that the next case works with an input of its own.
        inputs->removeInputDevice(d->cachedAudioDeviceID.get());
    }
}

// Clicks the boxes and reads the routing models, then reads the boxes that were not clicked: an
// output takes one input channel at a time and so does the microphone channel, so ticking one box
// must clear another.
TEST_F(AudioInputsPaneTest, TickingBoxesRoutesThroughTheManagers)
{
    makeOutputs(3);
    inputs->audioManagementMode = Mode::mivoIsoManaged;
    talkbackModel->isTalkbackEnabled = true;
    auto other = addServerInput(QStringLiteral("Other"), 2);
    auto d = addServerInput(QStringLiteral("Desk"), 2);
    // The other input feeds the microphone first, so that the later click in the second table has
    // a route to take over.
    ASSERT_TRUE(mic->replaceRouting(other, 0, 0));
    AudioInputsTable otherTable(other, 2, {});
    AudioInputsTable table(d, 2, {});
    const QUuid out2 = streams->streams.get()[1]->id;

    // Row and cell indexes start at zero: this is input channel 1 to the second output.
    table.rows()[0]->talkbackCells()[1]->box()->click();
    EXPECT_TRUE(routing->isRouted(d->cachedAudioDeviceID.get(), 0, out2));
    table.rows()[1]->talkbackCells()[1]->box()->click(); // the output takes this channel only
    EXPECT_FALSE(routing->isRouted(d->cachedAudioDeviceID.get(), 0, out2));
    // The box that lost its output must stay usable, so that the operator can take the output back
    // with one click.
    EXPECT_TRUE(table.rows()[0]->talkbackCells()[1]->box()->isEnabled());
    EXPECT_FALSE(table.rows()[0]->talkbackCells()[1]->box()->isChecked());
    // A second click on a routed box removes the route and does not hand the output back to the
    // channel that had it before.
    table.rows()[1]->talkbackCells()[1]->box()->click();
    EXPECT_FALSE(routing->isRouted(d->cachedAudioDeviceID.get(), 1, out2));

    // The microphone moves from one input to another, and the other input's table clears its box
    // and its route count without being rebuilt.
    table.rows()[1]->meetingMicCell()->box()->click();
    EXPECT_TRUE(mic->isRouted(*d, 1, 0));
    EXPECT_FALSE(otherTable.rows()[0]->meetingMicCell()->box()->isChecked());
    EXPECT_EQ(otherTable.header()->routesLabel()->text(), QStringLiteral("[0 Routed Channels]"));
    table.rows()[1]->meetingMicCell()->box()->click();
    EXPECT_FALSE(mic->isRouted(*d, 1, 0));
}

// A true matrix cell of an input that does not feed the microphone shows unticked.
TEST_F(AudioInputsPaneTest, MeetingMicCellOfAnInputNotSelectedShowsClear)
{
    inputs->audioManagementMode = Mode::mivoIsoManaged;
    auto d = addServerInput(QStringLiteral("Desk"), 2);
    // The route must be made successfully first, so that the clear box below comes from the
    // missing selection and not from a missing route.
    ASSERT_TRUE(mic->replaceRouting(d, 0, 0));
    mic->selectedDevice = nullptr;
    AudioInputsTable table(d, 2, {});
    EXPECT_FALSE(table.rows()[0]->meetingMicCell()->box()->isChecked());
}

// The same limit of sixteen must hold in the table rows, the latch row, the ducking row and the
// column headers, or their columns would no longer stand under one another.
TEST_F(AudioInputsPaneTest, OutputColumnsStopAtSixteen)
{
    // The widths fit 30 for each column with a floor of 150: 16 columns give 480, while 3 would
    // give 90 and are held at 150, as is a table with no outputs.
    struct Case {
        int outputs, cells, width;
    };
    makeOutputs(20);
    const auto all = streams->streams.get();
    for (const Case c : {Case{20, 16, 480}, Case{3, 3, 150}, Case{0, 0, 150}, Case{16, 16, 480}}) {
        // Replaces the list with its first entries before the widgets are made, so each case
        // starts from the same twenty outputs whatever the previous one left.
        streams->streams = std::vector<MISOStreamPtr>(all.begin(), all.begin() + c.outputs);
        auto d = addServerInput(QStringLiteral("Desk %1").arg(c.outputs), 1);
        AudioInputsTable table(d, 1, {});
        EXPECT_EQ(int(table.rows()[0]->talkbackCells().size()), c.cells);
        EXPECT_EQ(table.rows()[0]->talkbackGroup()->width(), c.width);
        AudioInputTalkToOutputRow latch;
        AudioInputDuckingRow ducking;
        EXPECT_EQ(int(latch.buttons().size()), c.cells);
        EXPECT_EQ(int(ducking.indicators().size()), c.cells);
        AudioInputColumnHeaders headers;
        EXPECT_EQ(int(headers.labels().size()), c.cells + 1); // the meeting mic first
    }
}

// A click latches an output unless its stream id is among the pending latched ones, in which case
// it unlatches.
TEST_F(AudioInputsPaneTest, LatchButtonsLatchOrUnlatchTheirOutput)
{
    makeOutputs(3);
    AudioInputTalkToOutputRow latch;
    latch.buttons()[1]->click();
    // Set after the row was made, so the click must look at the current set and not at one read at
    // construction.
    talkbackModel->pendingLatchedStreamIDs = QSet<QUuid>{streams->streams.get()[2]->id};
    latch.buttons()[2]->click();
    EXPECT_EQ(talkbackModel->calls, (QStringList{QStringLiteral("latch:Out 2"), QStringLiteral("unlatch:Out 3")}));
}

TEST_F(AudioInputsPaneTest, MeterRisesAtOnceAndFallsByTwelvePercentOfTheGap)
{
    // A rise is taken at once but capped at 20, so 25 gives 20. A fall covers 12 percent of the
    // gap: from 10 towards 5 the gap is 5, the step 0.6 and the result 9.4. A level that is not a
    // number counts as silence, so 3 falls to 2.64.
    struct Case {
        double shown, level, next;
    };
    const Case cases[] = {{0, 25, 20}, {5, 12, 12}, {20, 0, 17.6}, {17.6, 0, 15.488}, {15.488, 0, 13.62944},
                          {10, 5, 9.4}, {0, 0, 0}, {1e-9, 0, 0}, {3, std::nan(""), 2.64}};
    for (const Case& c : cases)
        EXPECT_NEAR(InputMeterBallistics::next(c.shown, c.level), c.next, 1e-9) << c.shown << " " << c.level;

    auto d = addServerInput(QStringLiteral("Desk"), 2);
    // The level is set before the table is made, so the bar must start there instead of rising
    // from zero at the first tick.
    setLevel(d, 0, 20);
    AudioInputsTable table(d, 2, {});
    EXPECT_EQ(table.gaugeValues()[0], 20); // starts at the current level
    setLevel(d, 0, 0);
    table.meterTick();
    EXPECT_NEAR(table.rows()[0]->meter()->value(), 17.6, 1e-9);
    // Another tab, or a folded table: the bar stays.
    GlobalNavigationController::shared().selectedTab = AppScreen::video;
    table.meterTick();
    EXPECT_NEAR(table.gaugeValues()[0], 17.6, 1e-9);
    // Back to the audio tab before folding, otherwise the next tick would be ignored because of
    // the tab and the fold would not be tested.
    GlobalNavigationController::shared().selectedTab = AppScreen::audio;
    table.header()->bar()->triangle()->click();
    EXPECT_FALSE(table.isExpanded());
    table.meterTick();
    EXPECT_NEAR(table.gaugeValues()[0], 17.6, 1e-9);
    // After unfolding, the fall goes on from the value that was held: 17.6 less 12 percent is
    // 15.488. The ticks missed meanwhile are not made up.
    table.header()->bar()->triangle()->click();
    table.meterTick();
    EXPECT_NEAR(table.gaugeValues()[0], 15.488, 1e-9);
    EXPECT_EQ(table.gaugeValues()[1], 0);
}

// Here the ticks come from the fixture's clock through the whole view, where the test before calls
// meterTick() itself.
TEST_F(AudioInputsPaneTest, MetersFollowTheSharedTickOnlyWhileShown)
{
    auto d = addServerInput(QStringLiteral("Desk"), 1);
    AudioInputsView view;
    view.resize(1350, 600);
    view.show();
    // The view already has its table when the level is set, so the 12 read below can only have
    // come through a tick. One is enough, since a rise is immediate.
    setLevel(d, 0, 12);
    advance(std::chrono::milliseconds(100));
    QApplication::processEvents();
    ASSERT_EQ(view.tables().size(), 1u);
    EXPECT_EQ(view.tables()[0]->gaugeValues()[0], 12);
    view.hide();
    setLevel(d, 0, 0);
    // A single tick towards zero would already leave 10.56, so an unchanged 12 shows that a hidden
    // view skips them all.
    advance(std::chrono::milliseconds(300));
    QApplication::processEvents();
    EXPECT_EQ(view.tables()[0]->gaugeValues()[0], 12);
}

// The bulk commands leave a flag in the shared state that a new table reads when it is made. Using
// one table's triangle against the flag clears it, and tables made afterwards start open as usual.
TEST_F(AudioInputsPaneTest, BulkFoldAppliesToTablesMadeLaterUntilUnfoldedByHand)
{
    auto a = addServerInput(QStringLiteral("A"), 1);
    auto b = addServerInput(QStringLiteral("B"), 1);
    auto c = addServerInput(QStringLiteral("C"), 1);
    AudioTableReorderState::shared().collapseAll();
    AudioInputsTable ta(a, 1, {});
    EXPECT_FALSE(ta.isExpanded());
    ta.header()->bar()->triangle()->click();
    EXPECT_TRUE(ta.isExpanded());
    EXPECT_FALSE(AudioTableReorderState::shared().doCollapseAll.get());
    AudioInputsTable tb(b, 1, {});
    EXPECT_TRUE(tb.isExpanded());
    // The same from the other side: folding one table by hand ends the expand-all, but does not
    // make later tables start folded.
    AudioTableReorderState::shared().expandAll();
    tb.header()->bar()->triangle()->click();
    EXPECT_FALSE(AudioTableReorderState::shared().doExpandAll.get());
    AudioInputsTable tc(c, 1, {});
    EXPECT_TRUE(tc.isExpanded());
}

TEST_F(AudioInputsPaneTest, RemoveButtonDropsTheInputAndItsRoutes)
{
    makeOutputs(1);
    auto d = addServerInput(QStringLiteral("Desk"), 2);
    ASSERT_TRUE(routing->replaceRouting(d->cachedAudioDeviceID.get(), 1, streams->streams.get()[0]->id));
    AudioInputsView view;
    ASSERT_EQ(view.tables().size(), 1u);
    // The event loop is not run after this click, so the model, the routes and the pane must all
    // be up to date by the time it returns.
    view.tables()[0]->header()->bar()->removeButton()->click();
    EXPECT_TRUE(inputs->selectedInputDevices.get().empty());
    // No routing table is left at all for the input, not merely one without routes.
    EXPECT_EQ(routing->table(d->cachedAudioDeviceID.get()), nullptr);
    EXPECT_TRUE(view.tables().empty());
    EXPECT_TRUE(view.headerBlock()->isHidden());
}

TEST_F(AudioInputsPaneTest, SectionsShowOnlyWithInputsAndFold)
{
    AudioInputsView view;
    EXPECT_TRUE(view.headerBlock()->isHidden());
    EXPECT_TRUE(view.sectionHeaders().empty());
    addServerInput(QStringLiteral("Desk"), 2);
    inputs->addInputDevice(std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("CAM (One)"), QString()));
    ASSERT_EQ(view.sectionHeaders().size(), 2u);
    // An input of the sound server is listed under the macOS category, which comes before NDI.
    EXPECT_EQ(view.sectionHeaders()[0]->category(), DeviceCategory::macOS);
    EXPECT_EQ(view.sectionHeaders()[1]->category(), DeviceCategory::ndi);
    EXPECT_EQ(view.tables().size(), 2u);
    // Folding a section drops its tables but keeps its header, which is what the operator needs to
    // unfold it again.
    view.toggleCategory(DeviceCategory::ndi);
    EXPECT_EQ(view.tables().size(), 1u);
    EXPECT_EQ(view.sectionHeaders().size(), 2u);
}

// The pane's scroll bar is there only when the tables are taller than the
// pane: a bar that scrolls nothing looks like a fault.
TEST_F(AudioInputsPaneTest, ScrollBarShowsOnlyWhenTheTablesOverflow)
{
    // Inputs stay from one case to the next, so the last case has seven tables: the one added
    // before and six with eight channels. The cases must therefore go from few to many.
    struct Case {
        int inputs, channels;
        bool scrolls;
    };
    const Case cases[] = {{0, 0, false}, {1, 2, false}, {6, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputs);
        for (int i = 0; i < c.inputs; ++i)
            addServerInput(QStringLiteral("Input %1").arg(i), c.channels);
        AudioInputsView view;
        view.resize(1150, 480); // the pane's share of a 1350 x 700 window
        view.show();
        advance(std::chrono::milliseconds(100));
        QApplication::processEvents();
        QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        // The visible bar and its range are checked separately, as a bar can be on screen with
        // nothing to scroll.
        EXPECT_EQ(bar->isVisible(), c.scrolls);
        EXPECT_EQ(bar->maximum() > 0, c.scrolls);
    }
}

TEST_F(AudioInputsPaneTest, FloatingHeaderIsTheTableWhoseTopPassedTheEdge)
{
    // A top of -2 floats its header, one of -1 or -0.5 does not yet. With -400, -1 and 300 nothing
    // floats: the second table has reached the edge and ends the first one's turn, while its own
    // header is still in place.
    struct Case {
        std::vector<double> tops;
        std::optional<std::size_t> floating;
    };
    const Case cases[] = {{{}, std::nullopt},       {{-0.5}, std::nullopt}, {{-2}, 0},
                          {{10, 200}, std::nullopt}, {{-400, -2, 300}, 1},   {{-400, -1, 300}, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(floatingHeaderIndex(c.tops), c.floating);
}

TEST_F(AudioInputsPaneTest, HeaderStripResizesBetween120And250)
{
    // The result is start plus drag, held between 120 and 250: 100 and 60 give 160, while 100 and
    // 5 give 105 and are raised to 120.
    struct Case {
        double start, dy, height;
    };
    for (const Case c : {Case{100, 0, 120}, Case{100, 5, 120}, Case{100, 60, 160}, Case{100, 900, 250},
                         Case{250, -900, 120}, Case{180, -20, 160}})
        EXPECT_EQ(resizedHeaderHeight(c.start, c.dy), c.height);
    AudioInputsView view;
    // The strip starts below the smallest height a drag can give, so even a drag of zero takes it
    // from 100 to 120.
    EXPECT_EQ(view.headerHeight().get(), 100);
    EXPECT_EQ(view.columnHeaders()->labelWidth(), 140);
}

// One header strip lives through the mode changes, so its labels and its lock must follow them.
// Label 0 is the meeting microphone and the outputs start at 1.
TEST_F(AudioInputsPaneTest, ManagementModeDimsMeetingMicLabelsAndShowsTheLock)
{
    makeOutputs(1);
    AudioInputColumnHeaders headers;
    inputs->audioManagementMode = Mode::mivoIsoManaged;
    // The lock exists only while the meeting client manages the audio, so the pointer is asked for
    // anew after each change of mode.
    EXPECT_EQ(headers.lockInfo(), nullptr);
    EXPECT_TRUE(headers.labels()[0].primary);
    inputs->audioManagementMode = Mode::mivoManaged;
    ASSERT_NE(headers.lockInfo(), nullptr);
    EXPECT_TRUE(headers.labels()[0].tertiary);
    EXPECT_EQ(headers.lockInfo()->text(), QString::fromLatin1(AudioInputColumnHeaders::kLockText));
    // No talkback session: output labels are secondary; live once it runs.
    EXPECT_FALSE(headers.labels()[1].primary);
    sessionActive = true;
    // The output's label turns primary once a session is active and the output's stream has a
    // channel in it; both are set before it is read.
    talkbackModel->channelByStreamID = std::map<QUuid, TalkbackChannelID>{{streams->streams.get()[0]->id, QUuid::createUuid()}};
    EXPECT_TRUE(headers.labels()[1].primary);
}

TEST_F(AudioInputsPaneTest, OutputLabelNamesTheParticipant)
{
    makeOutputs(2);
    const auto outs = streams->streams.get();
    auto p = std::make_shared<MOSCParticipant>(7);
    outs[1]->participant = p;
    EXPECT_EQ(outputColumnLabel(*outs[0]), QStringLiteral("Out 1"));
    // A participant whose name is not known yet still gets the brackets, which shows that the
    // output is taken.
    EXPECT_EQ(outputColumnLabel(*outs[1]), QStringLiteral("Out 2 ()"));
    auto later = MISOStream::create(QStringLiteral("Out 3"));
    // Made before the rename and before the third output joins, so both must reach labels that
    // already exist. With the microphone at 0, "Out 2" is label 2.
    AudioInputColumnHeaders headers;
    p->userName = QStringLiteral("Rosa");
    EXPECT_EQ(outputColumnLabel(*outs[1]), QStringLiteral("Out 2 (Rosa)"));
    EXPECT_EQ(headers.labels()[2].text, QStringLiteral("Out 2 (Rosa)"));
    // The strip follows a rename of an output that joined the list after it was made.
    streams->streams = std::vector<MISOStreamPtr>{outs[0], outs[1], later};
    later->name = QStringLiteral("Stage");
    EXPECT_EQ(headers.labels()[3].text, QStringLiteral("Stage"));
}

TEST_F(AudioInputsPaneTest, DuckingSymbolFollowsLevelOnlyWhileDucked)
{
    // Each band includes its lower bound: 2.99 is low, 3 is mid, 9.99 is still mid and 10 is the
    // full wave. Without ducking the level does not matter, so 15 shows the badge.
    struct Case {
        bool ducked;
        float level;
        const char* symbol;
    };
    for (const Case c : {Case{false, 15, "waveform.badge.minus"}, Case{true, 0, "waveform.low"},
                         Case{true, 2.99f, "waveform.low"}, Case{true, 3, "waveform.mid"}, Case{true, 9.99f, "waveform.mid"},
                         Case{true, 10, "waveform"}})
        EXPECT_EQ(duckingSymbol(c.ducked, c.level), QString::fromLatin1(c.symbol));
}

TEST_F(AudioInputsPaneTest, ChannelSheetLocksRoutedChannelsAndSavesVisibility)
{
    makeOutputs(1);
    auto d = addServerInput(QStringLiteral("Desk"), 3);
    // The third channel is routed before the sheet opens, which is what locks its box below.
    ASSERT_TRUE(routing->replaceRouting(d->cachedAudioDeviceID.get(), 2, streams->streams.get()[0]->id));
    AudioInputsView view;
    view.tables()[0]->header()->bar()->channelButton()->click();
    DeviceChannelSelectionModal* sheet = view.channelSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->boxes().size(), 3u);
    EXPECT_FALSE(sheet->boxes()[2]->isEnabled());
    // Deselecting all passes over the locked box; otherwise saving would hide a channel that still
    // feeds an output.
    sheet->deselectAll();
    EXPECT_TRUE(sheet->boxes()[2]->isChecked());
    sheet->saveButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(d->channelVisibility.get(), (std::vector<bool>{false, false, true}));
    // Saving also clears the shared id of the open sheet, so the sheet does not count as open any
    // more.
    EXPECT_FALSE(AudioInputsTableUIState::shared().channelModalDeviceID.get().has_value());
    // An id that names no chosen input is cleared rather than shown.
    AudioInputsTableUIState::shared().channelModalDeviceID =
        AudioDeviceIdentifier{AudioDeviceIdentifier::Kind::ndi, QStringLiteral("gone"), 0};
    // The view watches the shared id and clears it during the assignment itself, as no events are
    // processed in between.
    EXPECT_FALSE(AudioInputsTableUIState::shared().channelModalDeviceID.get().has_value());
}

} // namespace

namespace {

// The pane as an operator sees it, at the smallest window and at full HD:
// every routing column of the header strip, the latch and ducking rows and
// the tables lines up, and the pictures are kept as artifacts.
TEST_F(AudioInputsPaneTest, ColumnsLineUpAcrossTheStripsAtOperatorSizes)
{
    // Sixteen outputs fill every column the strips can have, and the long device name tests that
    // it does not push the columns aside.
    makeOutputs(16);
    inputs->audioManagementMode = audioin::AudioManagementMode::mivoManaged;
    talkbackModel->isTalkbackEnabled = true;
    auto a = addServerInput(QStringLiteral("Desk Microphone Array With A Long Name"), 4);
    auto b = addServerInput(QStringLiteral("USB Mic"), 2);
    setLevel(a, 0, 14);
    setLevel(b, 1, 19);
    for (const QSize size : {QSize(1350 - 200, 560), QSize(1920 - 200, 900)}) {
        AudioInputsView view;
        view.setPalette(Theme::darkPalette()); // as in the program's window
        view.setAutoFillBackground(true);
        view.resize(size);
        view.show();
        advance(std::chrono::milliseconds(100));
        QApplication::processEvents();
        ASSERT_EQ(view.tables().size(), 2u);
        const auto& labels = view.columnHeaders()->labels();
        // The strips have different parents, so their left edges can be compared only after
        // mapping them to the view.
        auto xIn = [&view](QWidget* w) { return w->mapTo(&view, QPoint(0, 0)).x(); };
        for (auto* table : view.tables()) {
            AudioInputRow* row = table->rows().at(0);
            EXPECT_EQ(xIn(row->meetingMicCell()), xIn(view.columnHeaders()) + labels[0].rect.left());
            // Label 0 belongs to the microphone, so talkback cell k stands under label k + 1.
            for (std::size_t k = 0; k < row->talkbackCells().size(); ++k) {
                const int column = xIn(view.columnHeaders()) + labels[k + 1].rect.left();
                // The column's left edge is that of an enclosing widget, not of the cell: two
                // levels up for cells and latch buttons, one for the ducking indicators.
                EXPECT_EQ(xIn(row->talkbackCells()[k]->parentWidget()->parentWidget()), column) << k;
                EXPECT_EQ(xIn(view.latchRow()->buttons()[k]->parentWidget()->parentWidget()), column) << k;
                EXPECT_EQ(xIn(view.duckingRow()->indicators()[k]->parentWidget()), column) << k;
            }
            // The meter ends inside the pane's visible width.
            EXPECT_LE(xIn(row->meter()) + row->meter()->width(), view.scrollArea()->viewport()->width());
        }
        EXPECT_TRUE(saveScreenshot(view, QStringLiteral("audio-inputs-pane-%1").arg(size.width())));
    }
}

} // namespace

namespace {

// The rotated column labels are painted whole inside the strip, below the
// group titles, at every height the handle allows: a long output name ends
// with an ellipsis (the tooltip has it whole) rather than being cut at the
// strip's top edge.
TEST_F(AudioInputsPaneTest, RotatedColumnLabelsStayWholeBelowTheGroupTitles)
{
    // The longest texts go to the first and the last output, so both ends of the strip are tested.
    makeOutputs(16);
    const auto outs = streams->streams.get();
    outs[0]->name = QStringLiteral("Presenter Camera With A Long Output Name");
    auto p = std::make_shared<MOSCParticipant>(7);
    p->userName = QStringLiteral("Rosa Maria Fernandez-Oliveira");
    outs[15]->participant = p;
    addServerInput(QStringLiteral("Desk"), 2);
    AudioInputsView view;
    view.resize(1350 - 200, 560);
    view.show();
    QApplication::processEvents();
    AudioInputColumnHeaders* headers = view.columnHeaders();
    // Covers the starting height, both limits of the drag and one height between them.
    for (const double height : {100.0, 120.0, 180.0, 250.0}) {
        headers->setHeaderHeight(height);
        QApplication::processEvents();
        // The area a label may use: the full width of the strip, from under the group titles down
        // to its bottom edge.
        const QRectF room(0, AudioInputColumnHeaders::kSectionLabelHeight, headers->width(),
                          headers->height() - AudioInputColumnHeaders::kSectionLabelHeight);
        for (const auto& label : headers->labels()) {
            // The label is rotated, so it is the bounding box of the painted outline that has to
            // fit, not the unrotated text size.
            const QRectF painted = headers->paintedOutline(label).boundingRect();
            EXPECT_TRUE(room.contains(painted))
                << label.text.toStdString() << " at height " << height << ": top " << painted.top();
            const QString text = headers->paintedText(label);
            EXPECT_TRUE(text == label.text || text.endsWith(QChar(0x2026))) << text.toStdString();
        }
    }
    EXPECT_EQ(headers->paintedText(headers->labels()[2]), QStringLiteral("Out 2")) << "a short name is left whole";
}

// The talkback columns' titles, an output's name with its participant's, are
// painted whole at the control window's smallest size: the strip starts tall
// enough for the longest and grows with a longer one. Only a name longer than
// the tallest strip holds, or a strip the operator dragged shorter, ends in
// "…" with the whole on hover; the layout review reads them so.
TEST_F(AudioInputsPaneTest, TalkbackColumnTitlesArePaintedWholeAtTheSmallestWindow)
{
    // The theme is applied before any widget is made, so that texts are measured with the
    // program's own look.
    Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    inputs->audioManagementMode = Mode::mivoIsoManaged;
    makeOutputs(4);
    const auto outs = streams->streams.get();
    const char* guests[] = {"Alice Example", "Bartholomew Okonkwo", "Chen Wei", "Dorothea Lindqvist"};
    // Keeps the participants at hand, as the test renames them later and expects the strip to
    // react to each new name.
    std::vector<MOSCParticipantPtr> people;
    for (int i = 0; i < 4; ++i) {
        outs[std::size_t(i)]->name = QStringLiteral("MivoISO %1").arg(i + 1);
        auto p = std::make_shared<MOSCParticipant>(10 + i);
        p->userName = QString::fromLatin1(guests[i]);
        outs[std::size_t(i)]->participant = p;
        people.push_back(p);
    }
    addServerInput(QStringLiteral("Desk"), 2);
    AudioInputsView view;
    view.resize(1350 - 24, 480);
    view.show();
    QApplication::processEvents();
    AudioInputColumnHeaders* headers = view.columnHeaders();
    // Compares what is painted with the full text for every label, and asks for the labels anew at
    // each call because the names change during the test.
    const auto allWhole = [&] {
        for (const auto& label : headers->labels())
            if (headers->paintedText(label) != label.text)
                return false;
        return true;
    };
    EXPECT_TRUE(allWhole()) << "titles cut at a strip of " << view.headerHeight().get();
    // The strip must have grown past its usual starting height, otherwise the titles would be
    // whole only because they were short.
    EXPECT_GT(view.headerHeight().get(), AudioInputsView::kInitialHeaderHeight);
    // The review returns its findings as texts, so an empty list means that no title was reported
    // as cut.
    EXPECT_TRUE(reviewWindowLayout(&view, QRect(0, 0, 4000, 4000)).isEmpty())
        << reviewWindowLayout(&view, QRect(0, 0, 4000, 4000)).join(QLatin1Char('\n')).toStdString();

    // A longer name later: the strip grows with it.
    const double before = view.headerHeight().get();
    people[2]->userName = QStringLiteral("Chen Wei-Lin Alexandra Montgomery");
    QApplication::processEvents();
    EXPECT_GT(view.headerHeight().get(), before);
    EXPECT_TRUE(allWhole());

    // Longer than the tallest strip holds: cut, the whole on hover, and no finding.
    people[2]->userName = QString(80, QLatin1Char('W'));
    QApplication::processEvents();
    // Growth stops at the tallest height allowed, even though eighty wide letters need more.
    EXPECT_EQ(view.headerHeight().get(), AudioInputColumnHeaders::kMaximumHeaderHeight);
    EXPECT_FALSE(allWhole());
    EXPECT_TRUE(reviewWindowLayout(&view, QRect(0, 0, 4000, 4000)).isEmpty());

    // The operator's height holds from then on, titles ending in "…" as needed.
    people[2]->userName = QStringLiteral("Chen Wei");
    // Setting the height stands for the operator's drag. From here a longer name must not move the
    // strip, so the rename that follows has to leave it at 120.
    view.headerHeight().set(120);
    QApplication::processEvents();
    people[0]->userName = QStringLiteral("Alice Example-Longname");
    QApplication::processEvents();
    EXPECT_EQ(view.headerHeight().get(), 120);
    EXPECT_TRUE(reviewWindowLayout(&view, QRect(0, 0, 4000, 4000)).isEmpty());
}

} // namespace

namespace {

// A first look at the pane: with no input chosen it says what to do; a
// click on the meeting microphone while the meeting client manages the
// audio says at once why nothing happens and where that is changed.
TEST_F(AudioInputsPaneTest, AFirstLookSaysWhatToDoAndWhereTheMicModeIsSet)
{
    makeOutputs(1);
    AudioInputsView view;
    view.resize(1150, 500);
    view.show();
    QApplication::processEvents();
    ASSERT_NE(view.emptyHint(), nullptr);
    EXPECT_TRUE(view.emptyHint()->isVisible());
    EXPECT_EQ(view.emptyHint()->text(), QString::fromUtf8(AudioInputsView::kEmptyHintText));
    EXPECT_TRUE(view.emptyHint()->text().contains(QStringLiteral("\"Add Input Devices\"")));

    // The mode is set before the input is added, so its row is made with the microphone box
    // already disabled.
    inputs->audioManagementMode = Mode::mivoManaged;
    auto d = addServerInput(QStringLiteral("Desk"), 2);
    QApplication::processEvents();
    EXPECT_FALSE(view.emptyHint()->isVisible());
    ASSERT_EQ(view.tables().size(), 1u);
    AudioInputRow* row = view.tables()[0]->rows().at(0);
    QCheckBox* box = row->meetingMicCell()->box();
    ASSERT_FALSE(box->isEnabled());
    DisabledReasonTooltip* tip = row->meetingMicTooltip();
    // Checked before the click, so that the popover seen afterwards was opened by the click and
    // not by hovering.
    EXPECT_FALSE(tip->isPopoverShown());
    // Where the box sits: the disabled box refuses the press, its cell passes it on.
    QTest::mouseClick(row->meetingMicCell(), Qt::LeftButton, {}, box->geometry().center()); // no hover wait
    QApplication::processEvents();
    EXPECT_TRUE(tip->isPopoverShown());
    // The popover begins with the same reason the disabled box gives for a connected input in this
    // mode, and ends with where to change it.
    EXPECT_TRUE(tip->popoverText().startsWith(meetingMicDisabledReason(true, Mode::mivoManaged)));
    EXPECT_TRUE(tip->popoverText().endsWith(QString::fromUtf8(kAudioManagementRemedy)));
    EXPECT_TRUE(tip->popoverText().contains(QStringLiteral("Settings > Audio Inputs and Talkback")));
    EXPECT_FALSE(box->isChecked()) << "the click routes nothing";
    (void)d;
}

} // namespace
