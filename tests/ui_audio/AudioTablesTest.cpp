// The outputs pane's tables: header, styles, channel visibility, the device
// table with its controls and meters, the embedded-audio tables and the
// pane's membership rule, on virtual devices and the program's clock.

#include "AudioTestSupport.h"

#include "support/WidgetArtifacts.h"

#include "ui/audio/AudioMeterStrip.h"
#include "ui/audio/AudioOutputsTable.h"
#include "ui/audio/AudioOutputsView.h"
#include "ui/audio/AudioTableState.h"
#include "ui/audio/DragSessionEndMonitor.h"
#include "ui/audio/DeviceChannelSelectionModal.h"
#include "ui/audio/EmbeddedAudioOutputsTable.h"
#include "ui/shell/Theme.h"

#include "misolib/NDIOutput.h"
#include "misolib/SRTOutput.h"
#include "misolib/StreamModel.h"

#include "core/media/MediaCore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QDrag>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVariantAnimation>

using namespace mivo;
using namespace mivo::ui;
using Mode = MISOAudioChannelMode;

namespace {

// Each test gets an empty stream list of its own, known both to the audio devices, through a
// static resolver, and to the manager. A stream added by a test is therefore seen by the output
// pickers and by the pane alike. Folding is unanimated unless a test sets a duration itself.
class AudioTablesTest : public test::AudioFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first because manager_, used at the end of this method, comes from
        // it.
        AudioFixture::SetUp();
        // The duration is one static value shared by all tables. At 0 a toggle settles at once, so
        // tests can check a collapsed or expanded table without stepping an animation.
        AudioTableCollapse::animationMilliseconds() = 0;
        streams = StreamManagerModel::create();
        // The lambda keeps its own shared pointer to the list, so the raw pointer it returns stays
        // valid for as long as this resolver is installed.
        MISOAudioDevice::setStreamModelResolver([m = streams] { return m.get(); });
        manager_->setStreamModel(streams);
    }
    // Undoes the static state before the base fixture goes down. The duration is written back as a
    // fixed 250, which also covers a test that changed it midway, and the empty resolver drops the
    // reference to this test's stream list.
    void TearDown() override
    {
        AudioTableCollapse::animationMilliseconds() = 250;
        MISOAudioDevice::setStreamModelResolver({});
        AudioFixture::TearDown();
    }
    // Builds and shows the table of the device at this place in the lister, so a test has to
    // choose its devices first. The table is shown at a fixed size because row places, visibility
    // and painting are checked on a laid-out widget.
    std::unique_ptr<AudioOutputsTable> table(int index = 0)
    {
        auto t = std::make_unique<AudioOutputsTable>(lister(), device(index));
        t->resize(1200, 600);
        t->show();
        return t;
    }
    // Appends the stream to the shared list before returning it. The caller may keep the pointer
    // to change the name or mode later and watch the tables follow.
    MISOStreamPtr addStream(const QString& name, MISOLibStreamOutputPtr out, MISOAudioMode mode)
    {
        auto s = MISOStream::create(name, MISOStreamInputMode::Participant, std::move(out), mode);
        streams->append(s);
        return s;
    }
    // Replaced in SetUp for each test. The resolver and the manager are given this same list, so
    // tests must change it in place and not assign another one.
    std::shared_ptr<StreamManagerModel> streams;
};

} // namespace

TEST_F(AudioTablesTest, HeaderShowsEachControlOnlyWithItsActionAndTheBarToggles)
{
    int toggles = 0, eyes = 0, removes = 0;
    auto* title = new QLabel(QStringLiteral("Title"));
    AudioSectionHeader full(true, title, {[&] { ++toggles; }, [&] { ++eyes; }, [&] { ++removes; }});
    full.resize(600, 35);
    full.show();
    // The title is a label of its own inside the bar, so this click counts only if it is passed on
    // to the header. The next one lands at (300, 17), the middle of the 600 by 35 bar, clear of
    // title and buttons.
    QTest::mouseClick(title, Qt::LeftButton);
    QTest::mouseClick(&full, Qt::LeftButton, {}, QPoint(300, 17));
    EXPECT_EQ(toggles, 2) << "the title and the empty bar toggle";
    full.channelButton()->click();
    full.removeButton()->click();
    // Unlike click(), this sends a real press and release, which would reach the bar and toggle
    // the table if the button let them through. With the click() before it, removes comes to 2
    // while toggles stays at 2.
    QTest::mouseClick(full.removeButton(), Qt::LeftButton);
    EXPECT_EQ(toggles, 2) << "a button runs only its own action";
    EXPECT_EQ(eyes, 1);
    EXPECT_EQ(removes, 2);
    EXPECT_EQ(full.triangle()->symbol(), QStringLiteral("arrowtriangle.down.fill"));
    full.setShowTable(false);
    EXPECT_EQ(full.triangle()->symbol(), QStringLiteral("arrowtriangle.right.fill"));
    EXPECT_EQ(full.triangle()->sizeHint(), QSize(25, 25));

    // With no actions given, the header builds none of the three controls. The click at the end
    // checks that the bar copes with a missing toggle action.
    AudioSectionHeader bare(true, new QLabel(QStringLiteral("Bare")), {});
    bare.show();
    EXPECT_EQ(bare.triangle(), nullptr);
    EXPECT_EQ(bare.channelButton(), nullptr);
    EXPECT_EQ(bare.removeButton(), nullptr);
    QTest::mouseClick(&bare, Qt::LeftButton); // nothing to call
}

TEST_F(AudioTablesTest, CollapsedBodyHasNoHeightDrawsNothingTakesNoClicksAndEasesBack)
{
    auto* content = new QPushButton(QStringLiteral("row"));
    content->setFixedHeight(120);
    auto* foldPtr = new AudioTableCollapse(content);
    AudioTableCollapse& fold = *foldPtr;
    auto* header = new AudioSectionHeader(true, new QLabel(QStringLiteral("T")), {});
    AudioTableCard card(header, foldPtr);
    card.resize(400, 300);
    card.show();
    // The overlap is taken off the card's height as well: the header's hint plus 120 for the
    // content, less 5.
    EXPECT_EQ(fold.geometry().top(), header->height() - 5) << "the body runs 5 points under the header";
    EXPECT_EQ(card.sizeHint().height(), header->sizeHint().height() + 120 - 5);

    fold.setShowTable(false, false);
    // A collapsed body has to give up its height, hide its content and let clicks through.
    // Otherwise an invisible row could still take space or catch the mouse.
    EXPECT_EQ(fold.sizeHint().height(), 0);
    EXPECT_FALSE(content->isVisible());
    EXPECT_TRUE(fold.testAttribute(Qt::WA_TransparentForMouseEvents));

    // Animated: eased in and out, stepped by hand.
    AudioTableCollapse::animationMilliseconds() = 200;
    // The duration has to be set before this call, since the fixture's 0 would leave no animation
    // to step through.
    fold.setShowTable(true);
    QVariantAnimation* a = fold.animation();
    EXPECT_EQ(a->easingCurve().type(), QEasingCurve::InOutQuad);
    // Pausing takes the animation off the running clock, so only setCurrentTime moves it. At 100
    // of 200 ms the InOutQuad curve is at exactly one half, which gives 120 * 0.5 = 60 points of
    // height.
    a->pause();
    a->setCurrentTime(100);
    EXPECT_EQ(fold.sizeHint().height(), 60);
    // This is the end of the animation. The main thread is drained before the checks so that work
    // queued for the finish has run and the content is visible and clickable again.
    a->setCurrentTime(200);
    test::drainMainThread();
    EXPECT_EQ(fold.sizeHint().height(), 120);
    EXPECT_TRUE(content->isVisible());
    EXPECT_FALSE(fold.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(AudioTablesTest, ChannelVisibilityModalEditsOnlyItsWorkingCopy)
{
    // The modal is handed a pointer to this vector and edits it in place, so the vector has to
    // outlive the modal and hold one entry for each channel.
    std::vector<bool> working{true, false, true, true};
    int cancels = 0, saves = 0;
    DeviceChannelSelectionModal out(QStringLiteral("ISO Eight"), AudioTabViews::outputs, 4, &working, std::nullopt,
                                    [&] { ++cancels; }, [&] { ++saves; });
    EXPECT_EQ(out.title(), QStringLiteral("ISO Eight Output Channel Visibility"));
    EXPECT_EQ(out.size(), QSize(500, 400));
    EXPECT_TRUE(out.saveButton()->isEnabled());
    // The count of ticked channels decides whether Save is enabled. It goes from three to none
    // here, and a single tick on channel index 2 is enough to enable it again.
    out.deselectAllButton()->click();
    EXPECT_EQ(working, std::vector<bool>(4, false));
    EXPECT_FALSE(out.saveButton()->isEnabled()) << "Save needs one ticked channel";
    out.boxes()[2]->click();
    EXPECT_TRUE(out.saveButton()->isEnabled());
    out.selectAllButton()->click();
    EXPECT_EQ(working, std::vector<bool>(4, true));

    // Inputs: active routes are marked, locked and kept by Deselect all.
    std::vector<bool> in(4, true);
    // The set holds channel indexes from 0, so boxes 1 and 3 are locked. Deselect all then leaves
    // {false, true, false, true}, and Save stays enabled because two channels are still ticked.
    // The empty cancel action means that no Cancel button is built.
    DeviceChannelSelectionModal input(QStringLiteral("Mic"), AudioTabViews::inputs, 4, &in, std::set<int>{1, 3}, {},
                                      [] {});
    EXPECT_EQ(input.title(), QStringLiteral("Mic Input Channel Visibility"));
    EXPECT_EQ(input.cancelButton(), nullptr);
    EXPECT_TRUE(input.boxes()[1]->text().contains(QStringLiteral("(Active Route)")));
    EXPECT_FALSE(input.boxes()[3]->isEnabled());
    input.deselectAllButton()->click();
    EXPECT_EQ(in, std::vector<bool>({false, true, false, true}));
    EXPECT_TRUE(input.saveButton()->isEnabled());

    std::vector<bool> none;
    // With no channels, Select all must not write past the empty vector, and Save stays disabled
    // because nothing can be ticked.
    DeviceChannelSelectionModal empty(QStringLiteral("Z"), AudioTabViews::outputs, 0, &none, std::nullopt, {}, [] {});
    empty.selectAllButton()->click();
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(empty.saveButton()->isEnabled());
}

TEST_F(AudioTablesTest, DeviceTableTitleRowsVisibilityAndDisconnection)
{
    choose({QStringLiteral("iso8")});
    auto t = table();
    EXPECT_EQ(t->titleText(), QStringLiteral("ISO Eight"));
    EXPECT_EQ(t->rows().size(), 8u);
    EXPECT_EQ(t->bodyOpacity(), 1.0);

    // The sheet: Cancel drops the edits, Save stores them and the title follows.
    DeviceChannelSelectionModal* sheet = t->openChannelSheet();
    sheet->boxes()[2]->click();
    sheet->cancelButton()->click();
    // The sheet works on a copy of the device's visibility, so a cancelled edit leaves all eight
    // channels visible.
    EXPECT_EQ(device(0)->channelVisibility.get(), std::vector<bool>(8, true));
    // The second sheet starts from the stored visibility. Had the cancelled edit been kept, this
    // click on box 2 would show the channel again and not hide it.
    sheet = t->openChannelSheet();
    sheet->boxes()[2]->click();
    sheet->saveButton()->click();
    EXPECT_EQ(t->titleText(), QStringLiteral("ISO Eight (1 Hidden Channels)"));
    EXPECT_EQ(t->rows().size(), 7u);
    // A row's place and its channel differ once a channel is hidden. With index 2 gone, the row at
    // place 2 belongs to channel index 3, so code must ask the node for its channel and not count
    // rows.
    EXPECT_EQ(t->rows()[2]->node()->channelIndex, 3);

    // Unplugged: remembered name, "(Disconnected)", half opacity, controls still write.
    device(0)->outputNodes()[0]->setMode(Mode::mix);
    backend_->unplug(QStringLiteral("iso8"));
    // The table learns of the unplugging through a device rescan, so the title and opacity are
    // checked only after it. The chosen device stays in the list, with its name and its hidden
    // channel.
    waitForRescan();
    EXPECT_EQ(t->titleText(), QStringLiteral("ISO Eight (Disconnected) (1 Hidden Channels)"));
    EXPECT_EQ(t->bodyOpacity(), 0.5);
    ASSERT_FALSE(t->rows().empty());
    // Emitting activated is how these tests make a pick, because QComboBox does not send that
    // signal when the index is set from code. The mode's value doubles as the item index. Row 1 is
    // still channel 1, as only a later channel is hidden.
    t->rows()[1]->modePicker()->activated(int(Mode::participant));
    EXPECT_EQ(device(0)->outputNodes()[1]->mode(), Mode::participant);

    // The remove button removes at once.
    t->card()->header()->removeButton()->click();
    EXPECT_TRUE(lister().devices.get().empty());
}

TEST_F(AudioTablesTest, RowCellsFollowTheModeAndPickersWriteTheChannel)
{
    auto a = addStream(QStringLiteral("Cam A"), MISOLibNDIOutput::make(QStringLiteral("Cam A")), MISOAudioMode::Off);
    auto b = addStream(QStringLiteral("Cam B"), MISOLibNDIOutput::make(QStringLiteral("Cam B")), MISOAudioMode::Off);
    addStream(QStringLiteral("Cam C"), MISOLibNDIOutput::make(QStringLiteral("Cam C")), MISOAudioMode::Off);
    choose({QStringLiteral("iso2")});
    auto t = table();
    AudioOutputRow* row = t->rows()[0];
    EXPECT_EQ(row->panPicker(), nullptr) << "Off: label and mode only";
    // A change of mode rebuilds the cells of the row: Mix adds the pan picker but needs no
    // selection, while Output adds a picker of streams.
    row->modePicker()->activated(int(Mode::mix));
    EXPECT_EQ(row->selectionPicker(), nullptr);
    ASSERT_NE(row->panPicker(), nullptr);
    row->modePicker()->activated(int(Mode::output));
    AudioOutputSelectionPicker* pick = row->selectionPicker();
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->itemText(0), QStringLiteral("Select Output"));
    // Three streams plus the prompt at item 0 make four. Items are therefore one ahead of the
    // stored index: picking item 3 stores 2, and picking the prompt stores -1.
    EXPECT_EQ(pick->count(), 4);
    pick->activated(3);
    EXPECT_EQ(device(0)->outputNodes()[0]->selectionIndex(), 2);
    // Cam B is stream 1 and so item 2. Its text changes in place, and the selection on stream 2
    // must survive the refresh.
    b->name = QStringLiteral("Renamed");
    EXPECT_EQ(pick->itemText(2), QStringLiteral("Renamed"));
    EXPECT_EQ(device(0)->outputNodes()[0]->selectionIndex(), 2);
    pick->activated(0);
    EXPECT_EQ(device(0)->outputNodes()[0]->selectionIndex(), -1);
    // Participant then Output again: the stored id is past the list, reset to -1.
    row->modePicker()->activated(int(Mode::participant));
    EXPECT_EQ(row->selectionPicker(), pick) << "one picker across the three selection modes";
    EXPECT_EQ(pick->itemText(0), QStringLiteral("Select Participant"));
    device(0)->outputNodes()[0]->followParticipantID(4242);
    row->modePicker()->activated(int(Mode::output));
    EXPECT_EQ(device(0)->outputNodes()[0]->selectionIndex(), -1);
    (void)a;

    // Pan and gain are stored as the item index itself, with no prompt item in front, unlike the
    // selection.
    row->panPicker()->activated(2);
    row->gainPicker()->activated(3);
    EXPECT_EQ(device(0)->outputNodes()[0]->pan(), 2u);
    EXPECT_EQ(device(0)->outputNodes()[0]->gainReduction(), 3u);
    // A pan or gain set elsewhere (a loaded document, a command) is shown.
    device(0)->outputNodes()[0]->setPan(1);
    device(0)->outputNodes()[0]->setGainReduction(0);
    EXPECT_EQ(row->panPicker()->currentIndex(), 1);
    EXPECT_EQ(row->gainPicker()->currentIndex(), 0);
}

// The row's pan, gain and delay reach the device channel through the audio
// model, as the channel's route in the media core.
TEST_F(AudioTablesTest, PanGainAndDelayPicksBecomeTheChannelsRouteInTheMediaCore)
{
    choose({QStringLiteral("iso2")});
    auto t = table();
    AudioOutputRow* row = t->rows()[1];
    row->modePicker()->activated(int(Mode::mix));
    ASSERT_NE(row->panPicker(), nullptr);
    row->panPicker()->activated(MISOLibAudioChannelPanLeft);
    row->gainPicker()->activated(MISOLibAudioChannelGainMinus6dB);
    row->delay()->setValue(40);
    // A route names its sink by endpoint, so the device's own output item for channel index 1
    // supplies the key by which the route is found among those in force.
    const media::EndpointId channel = device(0)->ingestor().outputItems()[1]->endpoint();
    std::optional<media::AudioRoute> route;
    media::MediaCore::shared().routes()->audio->forEach([&](const media::AudioRoute& r) {
        if (r.sink == channel)
            route = r;
    });
    ASSERT_TRUE(route) << "the pick plays by a route in force";
    // The sound has to come from the render node of the same channel. The settings then carry the
    // picks in the core's own units: pan left is -1, gain is a linear factor and the delay is a
    // duration.
    EXPECT_EQ(route->source, device(0)->renderNodeOfChannel(1)->inputItem()->sourceEndpoint());
    EXPECT_EQ(route->settings.pan, -1.0f);
    EXPECT_FLOAT_EQ(route->settings.gain, MISOLibAudioChannelGainHelper::linearFactor(MISOLibAudioChannelGainMinus6dB));
    EXPECT_EQ(route->settings.delay, std::chrono::milliseconds(40));
    EXPECT_EQ(row->liveText(), QString()) << "the channel plays what the row shows";
}

TEST_F(AudioTablesTest, DelayIsWholeMillisecondsAndATypedValueOutsideTheRangeIsNotTaken)
{
    choose({QStringLiteral("iso2")});
    auto node = device(0)->outputNodes()[0];
    // The node keeps seconds while the cell shows milliseconds, so 0.25 appears as 250. It is set
    // before the table is built to check that the cell starts from the stored value.
    node->setDelay(0.25f);
    node->setMode(Mode::mix);
    auto t = table();
    DelaySliderView* d = t->rows()[0]->delay();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->slider()->value(), 250);
    EXPECT_EQ(d->field()->text(), QStringLiteral("250 ms"));
    // Rounded to the nearest whole millisecond before it is stored: 12.6 becomes 13, and the node
    // gets 0.013 seconds.
    d->setValue(12.6);
    EXPECT_EQ(d->value(), 13);
    EXPECT_FLOAT_EQ(node->delay(), 0.013f);

    // One value above the range, one that is no number, one below the range and one empty. Each
    // leaves the node alone and puts the last good value back in the field.
    for (const char* typed : {"1200", "abc", "-5", ""}) {
        d->field()->setText(QString::fromLatin1(typed));
        // Setting the text from code does not send editingFinished, so the signal is emitted by
        // hand to make the cell read the field.
        emit d->field()->editingFinished();
        EXPECT_FLOAT_EQ(node->delay(), 0.013f) << typed;
        EXPECT_EQ(d->field()->text(), QStringLiteral("13 ms")) << typed;
    }
    // The unit that the cell itself writes into the field must be readable again, or leaving an
    // edited field with its " ms" in place would be refused.
    d->field()->setText(QStringLiteral("40 ms"));
    emit d->field()->editingFinished();
    EXPECT_FLOAT_EQ(node->delay(), 0.040f);
    d->slider()->setValue(700);
    EXPECT_FLOAT_EQ(node->delay(), 0.7f);
}

TEST_F(AudioTablesTest, MetersReadOnlyWhileExpandedAndStoreOnlyChanges)
{
    choose({QStringLiteral("iso2")});
    auto t = table();
    int stored = 0;
    auto watch = t->meterProvider().levels.observe([&](auto&, auto&) { ++stored; });
    // The fixture has set the animation time to 0, so this comes to 100 ms, one meter tick.
    advance(AudioTableCollapse::animationMilliseconds() ? 0ms : 100ms);
    EXPECT_EQ(t->meterProvider().levels.get().size(), 2u) << "read on the 0.1 s tick";
    EXPECT_EQ(stored, 1);
    // Three more ticks read the same levels. Storing them again would wake the observers, and with
    // them the drawing, ten times a second for nothing.
    advance(300ms);
    EXPECT_EQ(stored, 1) << "unchanged levels are not stored";
    t->toggleShowTable();
    EXPECT_FALSE(t->showTable());
    // A provider with fewer levels than channels shows 0 beyond them.
    AudioMeterProvider p;
    // Six levels cover indexes 0 to 5, so the cell for index 6 has none and has to fall back to 0
    // without reading past the end.
    p.levels = std::vector<double>(6, 4.0);
    AudioTableMeterCell seventh(6, p);
    EXPECT_EQ(seventh.value(), 0.0);
    AudioTableMeterCell first(0, p);
    EXPECT_EQ(first.value(), 4.0);
}

// A row that shows its live text grows by that line (its mode picker keeps
// its height), and the table's body spans the table's width as it resizes.
TEST_F(AudioTablesTest, ALiveTextGrowsItsRowAndTheBodyFollowsTheTablesWidth)
{
    choose({QStringLiteral("iso8")});
    auto t = table();
    AudioOutputRow* row = t->rows().at(2);
    row->modePicker()->activated(int(Mode::mix));
    QCoreApplication::processEvents();
    const int before = row->height();
    // OSC counts channels from 1, so 3 is the row at index 2. The command changes the device
    // channel and not the row's own setting, which is why the row gets a live text.
    receive(QStringLiteral("/mivo/setAudioGainReduction"), {OscValue::int32(3), OscValue::string("Mute")});
    // Live texts are refreshed on the meter tick. Calling it directly saves moving the clock, and
    // the events processed next let the layout give the row its new height.
    t->meterTick();
    QCoreApplication::processEvents();
    ASSERT_EQ(row->liveText(), QStringLiteral("Live gain: Mute"));
    auto* live = row->findChild<QLabel*>(QStringLiteral("liveText"));
    ASSERT_NE(live, nullptr);
    EXPECT_GE(live->height(), live->sizeHint().height());
    EXPECT_EQ(row->modePicker()->height(), row->modePicker()->sizeHint().height()) << "the picker is not squeezed";
    EXPECT_GT(row->height(), before);
    auto* fold = t->card()->body();
    // The content has to take its full new height inside the body, otherwise the added line would
    // be taken from the rows.
    EXPECT_EQ(fold->content()->height(), fold->content()->sizeHint().height());

    t->resize(1500, t->height());
    QCoreApplication::processEvents();
    EXPECT_EQ(fold->width(), t->width());
    EXPECT_EQ(fold->content()->width(), fold->width()) << "the body spans the table";

    // Each picker fills its column (less the cell's 8-point right margin), so
    // the pan and gain choices show whole ("Mono", "0 dB" were cut to "Mc",
    // "0 d" when the pickers kept their minimum width).
    const auto& columns = audioTableColumns();
    EXPECT_EQ(row->modePicker()->width(), columns.at(1).width - 8);
    for (QComboBox* picker : std::initializer_list<QComboBox*>{row->panPicker(), row->gainPicker()}) {
        SCOPED_TRACE(picker->metaObject()->className());
        int longest = 0;
        for (int i = 0; i < picker->count(); ++i)
            longest = std::max(longest, picker->fontMetrics().horizontalAdvance(picker->itemText(i)));
        QStyleOptionComboBox option;
        // The style works out the text area from the option's rectangle and state, so they are
        // copied from the live picker first. The area without the arrow and frame must hold the
        // longest item.
        option.initFrom(picker);
        const QRect text = picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, picker);
        EXPECT_GE(text.width(), longest);
    }
}

// The table's meters are drawn by its one strip, shaped to the meter cells:
// a tick that moves every bar is one paint of the strip and none of a cell;
// the pixels show each channel's level, and a row that loses its meter (Off)
// leaves the strip's shape, so its place shows the table again.
TEST_F(AudioTablesTest, OneStripPaintsEveryMeterOfATableAndFollowsItsRows)
{
    choose({QStringLiteral("iso8")});
    for (const auto& n : device(0)->outputNodes())
        n->setMode(Mode::mix);
    auto t = table();
    QCoreApplication::processEvents();
    AudioMeterStrip* strip = t->meterProvider().strip;
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(t->rows().size(), 8u);
    QRegion cells;
    for (auto* row : t->rows()) {
        ASSERT_NE(row->meter(), nullptr);
        const QRect place = strip->placeOf(row->meter());
        EXPECT_EQ(place.size(), row->meter()->size());
        // The strip and the cell are separate widgets, so both places are mapped to the table
        // before they are compared. A strip that is shifted or lags behind the layout fails here.
        EXPECT_EQ(strip->mapTo(t.get(), place.topLeft()), row->meter()->mapTo(t.get(), QPoint(0, 0)));
        cells += place;
    }
    EXPECT_EQ(strip->mask(), cells) << "the strip covers the meter cells and nothing else";

    int stripPaints = 0, cellPaints = 0;
    // Counts paint events without swallowing them: returning false lets the widget paint as usual.
    // The filters are installed after the first layout has been processed, so its paints are not
    // counted.
    struct Count : QObject {
        int& n;
        explicit Count(int& counter) : n(counter) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            n += e->type() == QEvent::Paint;
            return false;
        }
    } countStrip(stripPaints), countCells(cellPaints);
    strip->installEventFilter(&countStrip);
    for (auto* row : t->rows())
        row->meter()->installEventFilter(&countCells);
    // Channel 1 full, 2 silent, 3 at half, the others at a quarter.
    std::vector<double> levels{20, 0, 10, 5, 5, 5, 5, 5};
    // A single assignment replaces all eight levels. The strip may ask for several updates, but
    // they must be merged into one paint by the time the events are processed.
    t->meterProvider().levels = levels;
    QCoreApplication::processEvents();
    EXPECT_EQ(stripPaints, 1);
    EXPECT_EQ(cellPaints, 0);

    // The unlit part of a bar is painted in this flat colour, so a pixel of exactly this colour
    // means that the level does not reach that far.
    const QColor cover = Theme::color(QString::fromLatin1(colors::meterBg));
    const auto placeIn = [&](AudioOutputRow* row) { return QRect(row->meter()->mapTo(t.get(), QPoint(0, 0)), row->meter()->size()); };
    // Whether the bar in `r` shows its gradient's colour at `along` (0..1) of its length.
    const auto litAt = [&](const QImage& shot, const QRect& r, double along) {
        // Turns a share of the bar into a pixel on its middle line. For a bar 101 pixels wide,
        // 0.25 is 25 pixels from its left edge.
        const QColor p = shot.pixelColor(r.left() + int(along * (r.width() - 1)), r.center().y());
        const QColor want = LinearGradientGaugeStyle::colorAt(along);
        // The gradient is compared with a tolerance of 12 in each colour part, because a sampled
        // pixel need not fall exactly on the computed position. The flat cover colour below is
        // compared exactly.
        return std::abs(p.red() - want.red()) <= 12 && std::abs(p.green() - want.green()) <= 12 &&
               std::abs(p.blue() - want.blue()) <= 12;
    };
    const auto coveredAt = [&](const QImage& shot, const QRect& r, double along) {
        return shot.pixelColor(r.left() + int(along * (r.width() - 1)), r.center().y()) == cover;
    };
    QImage shot = t->grab().toImage();
    // Full scale is 20, so the level of 10 on channel 3 lights half its bar: 0.25 along is lit and
    // 0.75 is covered. The place of the third bar is not const because it is measured again once
    // channel 2's row has changed.
    const QRect first = placeIn(t->rows()[0]), second = placeIn(t->rows()[1]);
    QRect third = placeIn(t->rows()[2]);
    EXPECT_TRUE(litAt(shot, first, 0.05) && litAt(shot, first, 0.99)) << "channel 1 full";
    EXPECT_TRUE(coveredAt(shot, second, 0.05)) << "channel 2 silent";
    EXPECT_TRUE(litAt(shot, third, 0.25));
    EXPECT_TRUE(coveredAt(shot, third, 0.75)) << "channel 3 at half";

    // Channel 2 Off: its meter cell goes, and with it that part of the strip.
    t->rows()[1]->modePicker()->activated(int(Mode::off));
    QCoreApplication::processEvents();
    ASSERT_EQ(t->rows()[1]->meter(), nullptr);
    QRegion remaining;
    for (auto* row : t->rows())
        if (row->meter())
            remaining += strip->placeOf(row->meter());
    // The mask has to shrink along with the cells. A leftover part would keep painting over the
    // row that no longer has a meter.
    EXPECT_EQ(strip->mask(), remaining);
    for (auto* row : t->rows()) {
        if (row->meter()) {
            EXPECT_EQ(strip->mapTo(t.get(), strip->placeOf(row->meter()).topLeft()), placeIn(row).topLeft())
                << "the strip follows the rows as they move";
        }
    }
    shot = t->grab().toImage();
    const QRect secondRow(t->rows()[1]->mapTo(t.get(), QPoint(0, 0)), t->rows()[1]->size());
    // Samples every second pixel across the whole row, so any remaining piece of bar at least two
    // pixels wide on the middle line is found, wherever it is.
    for (int x = secondRow.left(); x <= secondRow.right(); x += 2)
        ASSERT_FALSE(shot.pixelColor(x, secondRow.center().y()) == cover) << "no bar left in channel 2's row";
    third = placeIn(t->rows()[2]);
    EXPECT_TRUE(litAt(shot, third, 0.25)) << "the others still drawn";
    // The mode change and the grabs have painted the strip in the meantime, so counting starts
    // again. The new count is checked before the next grab, which paints too.
    stripPaints = 0;
    levels[2] = 20;
    t->meterProvider().levels = levels;
    QCoreApplication::processEvents();
    EXPECT_EQ(stripPaints, 1);
    EXPECT_TRUE(litAt(t->grab().toImage(), third, 0.99)) << "channel 3 now full";
}

// What the strip hides of the table: its shape while shown (no shape is the
// whole rectangle), nothing while hidden. It may hide the meter cells alone:
// a device just added has every channel Off and no meter, and its rows (the
// pickers) must show and take clicks.
TEST_F(AudioTablesTest, TheStripCoversTheMeterCellsAndNothingElse)
{
    choose({QStringLiteral("iso8")});
    auto t = table();
    AudioMeterStrip* strip = t->meterProvider().strip;
    ASSERT_NE(strip, nullptr);
    // Gives the strip's real cover in each of its states. An empty mask in Qt means no shape at
    // all, so a shown strip without a mask counts as its whole rectangle.
    const auto covered = [&] {
        QCoreApplication::processEvents();
        if (!strip->isVisible())
            return QRegion();
        return strip->mask().isEmpty() ? QRegion(strip->rect()) : strip->mask();
    };
    // The cells are placed in the coordinates of the strip's parent, while the cover is in the
    // strip's own. The two agree only while the strip starts at its parent's top left corner.
    const auto cells = [&] {
        QRegion r;
        for (auto* row : t->rows())
            if (row->meter())
                r += QRect(row->meter()->mapTo(strip->parentWidget(), QPoint(0, 0)), row->meter()->size());
        return r;
    };
    struct Step {
        const char* what;
        std::vector<int> mixed; // the channels not Off
    };
    // The last step goes back to no meters, to show that the strip does not keep its former shape
    // or spread over the table when its last cell goes. Channels are given by index, so {0, 2}
    // means 1 and 3.
    const Step steps[] = {{"every channel Off, as added", {}},
                          {"channels 1 and 3 on", {0, 2}},
                          {"all Off again", {}}};
    for (const auto& s : steps) {
        // Sets each row in each step, not just those that are on, so a step does not depend on
        // what the one before it left behind.
        for (std::size_t i = 0; i < t->rows().size(); ++i) {
            const bool on = std::find(s.mixed.begin(), s.mixed.end(), int(i)) != s.mixed.end();
            t->rows()[i]->modePicker()->activated(int(on ? Mode::mix : Mode::off));
        }
        QCoreApplication::processEvents();
        const QRegion meters = cells();
        EXPECT_EQ(covered(), meters) << s.what;
        for (auto* row : t->rows())
            EXPECT_FALSE(covered().intersects(QRect(row->modePicker()->mapTo(strip->parentWidget(), QPoint(0, 0)),
                                                    row->modePicker()->size())))
                << s.what << ": the mode picker shows";
        if (s.mixed.empty())
            test::saveScreenshot(*t, QStringLiteral("audio-table-all-off"));
    }
}

// The outputs pane scrolls only when its tables are taller than the pane;
// its bar is not there otherwise (empty, or tables that fit).
TEST_F(AudioTablesTest, PaneScrollBarShowsOnlyWhenTheTablesOverflow)
{
    AudioOutputsView pane(*manager_);
    pane.resize(1150, 480); // the pane's share of a 1350 x 700 window
    pane.show();
    QApplication::processEvents();
    EXPECT_FALSE(pane.verticalScrollBar()->isVisible()) << "no device chosen";
    choose({QStringLiteral("iso2")});
    QApplication::processEvents();
    EXPECT_FALSE(pane.verticalScrollBar()->isVisible()) << "one table of two channels fits";
    // Choosing adds to the devices already there, so the pane now holds 2 + 8 channels. The lower
    // height then makes sure that they overflow.
    choose({QStringLiteral("iso8")});
    pane.resize(1150, 300);
    QApplication::processEvents();
    EXPECT_TRUE(pane.verticalScrollBar()->isVisible()) << "ten channels in 300 pixels";
}

TEST_F(AudioTablesTest, CollapseAndExpandAllMoveEveryTableButOnlyItsOwnButtonEndsAReorder)
{
    choose({QStringLiteral("iso8"), QStringLiteral("iso2")});
    AudioOutputsView pane(*manager_);
    pane.resize(1300, 800);
    pane.show();
    auto tables = pane.deviceTables();
    ASSERT_EQ(tables.size(), 2u);
    auto& reorder = AudioTableReorderState::shared();
    // Set by hand to stand for a drag in progress. Collapse All must leave it alone, since a
    // reorder goes on with the tables folded.
    reorder.isReordering = true;
    reorder.collapseAll();
    for (auto* t : tables)
        EXPECT_FALSE(t->showTable());
    EXPECT_TRUE(reorder.isReordering.get());
    tables[0]->toggleShowTable(); // by hand
    EXPECT_FALSE(reorder.isReordering.get()) << "expanding by its own button ends a reorder";
    // The collapse flag is already true, so writing it again would tell nobody. The epoch goes up
    // with each call, and that is what reaches the table opened by hand.
    reorder.collapseAll();
    EXPECT_FALSE(tables[0]->showTable()) << "a second Collapse All collapses it again";
    reorder.expandAll();
    for (auto* t : tables)
        EXPECT_TRUE(t->showTable());
}

TEST_F(AudioTablesTest, PaneListsOutputsWithEmbeddedAudio50msAfterTheLastChange)
{
    auto ndi = addStream(QStringLiteral("Cam A"), MISOLibNDIOutput::make(QStringLiteral("Cam A")), MISOAudioMode::Off);
    // This stream has its audio mode on but an output without an audio object. A table needs both,
    // so it must not be listed.
    auto bare = addStream(QStringLiteral("Bare"), MISOLibStreamOutput::create(), MISOAudioMode::ISO);
    AudioOutputsView pane(*manager_);
    EXPECT_TRUE(pane.embeddedTables().empty()) << "no audio object, or Off";

    ndi->audioMode = MISOAudioMode::ISO;
    advance(30ms);
    ndi->audioMode = MISOAudioMode::Mix; // a second change within 50 ms
    // 70 ms have passed since the first change but only 40 since the second, which started the
    // wait again. The next 10 ms complete the 50, and the table appears.
    advance(40ms);
    EXPECT_TRUE(pane.embeddedTables().empty());
    advance(10ms);
    ASSERT_EQ(pane.embeddedTables().size(), 1u);
    EXPECT_EQ(pane.embeddedTables()[0]->stream(), ndi);
    (void)bare;

    // A stream added later is watched after the list change.
    auto srt = addStream(QStringLiteral("Feed"), MISOLibSRTOutput::make({}, QStringLiteral("SRT 1"))->outputPtr(),
                         MISOAudioMode::Off);
    srt->audioMode = MISOAudioMode::Mix;
    advance(50ms);
    EXPECT_EQ(pane.embeddedTables().size(), 2u);
    // Removing streams takes effect at once, with no wait on the clock, and once the list is empty
    // the model holds no subscription.
    streams->remove(srt);
    streams->remove(ndi);
    streams->remove(bare);
    EXPECT_TRUE(pane.embeddedTables().empty());
    EXPECT_FALSE(pane.model().isSubscribed());

    // Text dropped on the pane is taken and does nothing.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &text, Qt::LeftButton, {});
    EXPECT_TRUE(AudioOutputsView::takeTextDrop(&drop));
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(lister().devices.get().size(), 0u);
}

// A device table is moved by dragging its header bar: a press that moves
// beyond the drag distance starts the drag and toggles nothing; while it runs
// the tables are in reorder mode; dropped below the other table, its device
// goes last, and that order is kept as the manual order. The end of the drag
// leaves reorder mode. A table drop that is not this pane's drag changes nothing.
TEST_F(AudioTablesTest, DraggingATableByItsHeaderMovesItsDeviceAndKeepsTheOrder)
{
    choose({QStringLiteral("iso8"), QStringLiteral("iso2")});
    AudioOutputsView pane(*manager_);
    pane.resize(1300, 900);
    pane.show();
    QCoreApplication::processEvents();
    auto names = [&] {
        QStringList out;
        for (auto* t : pane.deviceTables())
            out << t->displayName();
        return out;
    };
    ASSERT_EQ(names(), (QStringList{QStringLiteral("ISO Eight"), QStringLiteral("ISO Two")}));
    AudioOutputsTable* eight = pane.deviceTables()[0];
    AudioSectionHeader* bar = eight->card()->header();

    // The stand-in for the pointer: drags over the pane and drops below the last table.
    bool reorderingWhileDragged = false;
    // The runner is static and shared by all panes, so the former one is kept and put back after
    // the release. The replacement refers to locals of this test and must not outlive it.
    const auto before = AudioOutputsView::dragRunner();
    // Runs in place of the drag's own event loop, which would wait for a real pointer. It delivers
    // the enter and the drop itself, then reports a move as the result.
    AudioOutputsView::dragRunner() = [&](QDrag& drag) {
        reorderingWhileDragged = AudioTableReorderState::shared().isReordering.get() && pane.dragMonitor()->isWatching();
        // A point 40 pixels in and 10 below the last table's bottom left corner, mapped from the
        // scrolled widget to the viewport, which is where drops arrive.
        const QPoint below =
            pane.widget()->mapTo(pane.viewport(), pane.deviceTables().back()->geometry().bottomLeft() + QPoint(40, 10));
        QDragEnterEvent enter(below, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(pane.viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted()) << "the pane takes its own table";
        QDropEvent drop(QPointF(below), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(pane.viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        return Qt::MoveAction;
    };
    const bool wasShown = eight->showTable();
    const QPoint grip(bar->width() / 2, bar->height() / 2);
    QTest::mousePress(bar, Qt::LeftButton, {}, grip);
    // Built by hand so that the left button counts as held and the distance is certain to exceed
    // the drag threshold, here by 4 pixels.
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(0, QApplication::startDragDistance() + 4)),
                     bar->mapToGlobal(QPointF(grip + QPoint(0, QApplication::startDragDistance() + 4))), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, grip);
    AudioOutputsView::dragRunner() = before;
    // The monitor reports the end of the drag through a queued call, so reorder mode is left only
    // once the main thread has been drained.
    test::drainMainThread();

    EXPECT_TRUE(reorderingWhileDragged) << "reorder mode, watched for its end, while the table is dragged";
    EXPECT_EQ(eight->showTable(), wasShown) << "a drag is not a click: the table stays as it was";
    EXPECT_EQ(names(), (QStringList{QStringLiteral("ISO Two"), QStringLiteral("ISO Eight")}));
    EXPECT_EQ(lister().sortOrder.get(), DeviceSortOrder::manual);
    EXPECT_EQ(lister().devices.get().front()->name(), QStringLiteral("ISO Two"));
    // Sorting by name would put ISO Eight first again. The order survives because the drop has
    // also switched the lister to manual order.
    lister().applySortOrder();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("ISO Two"), QStringLiteral("ISO Eight")})) << "the order is kept";
    EXPECT_FALSE(AudioTableReorderState::shared().isReordering.get()) << "the drag's end ends reorder mode";
    EXPECT_EQ(pane.draggedDevice(), nullptr);

    // A table drop that this pane did not start (another window's) is refused.
    QMimeData foreign;
    foreign.setData(QString::fromLatin1(AudioOutputsView::kTableMimeType), "ISO Two");
    // The data has the right type and names a real device, yet the pane has no drag of its own
    // running. It must go by that and not by the data alone.
    QDropEvent stray(QPointF(20, 20), Qt::MoveAction, &foreign, Qt::LeftButton, {});
    QCoreApplication::sendEvent(pane.viewport(), &stray);
    EXPECT_FALSE(stray.isAccepted());
    EXPECT_EQ(names(), (QStringList{QStringLiteral("ISO Two"), QStringLiteral("ISO Eight")}));

    // A plain click on the bar still toggles the table.
    QTest::mouseClick(bar, Qt::LeftButton, {}, grip);
    EXPECT_NE(eight->showTable(), wasShown);
}

TEST_F(AudioTablesTest, EmbeddedTableTitlesSharedGainLeftDelayAndOffHeaderOnly)
{
    auto ndi = addStream(QStringLiteral("Cam A"), MISOLibNDIOutput::make(QStringLiteral("Cam A")), MISOAudioMode::ISO);
    auto srt = addStream(QStringLiteral("Feed"),
                         MISOLibSRTOutput::make({}, QStringLiteral("SRT 1"))->outputPtr(),
                         MISOAudioMode::Mix);
    auto none = addStream(QStringLiteral("Spare"), MISOLibStreamOutput::create(), MISOAudioMode::Off);
    // One table for each case: an NDI output, an SRT output whose own label goes into the title,
    // and an output without audio, which gets the prompt to select a device.
    EmbeddedAudioOutputsTable a(ndi), b(srt), c(none);
    EXPECT_EQ(a.titleText(), QStringLiteral("Cam A - NDI (Embedded Audio)"));
    EXPECT_EQ(b.titleText(), QStringLiteral("Feed - SRT 1 (Embedded Audio)"));
    EXPECT_EQ(c.titleText(), QStringLiteral("Spare - Select device (Embedded Audio)"));
    srt->name = QStringLiteral("Feed 2");
    EXPECT_EQ(b.titleText(), QStringLiteral("Feed 2 - SRT 1 (Embedded Audio)"));

    EXPECT_FALSE(c.hasBody());
    c.toggleShowTable();
    EXPECT_TRUE(c.showTable()) << "Off: the toggle does nothing";

    ASSERT_EQ(a.rows().size(), 2u);
    a.gainPicker(1)->activated(4);
    // The gain belongs to the whole output stream and not to a channel, so a pick in the second
    // row has to show in the first as well.
    EXPECT_EQ(ndi->outputStream()->model().audioGainReduction.get(), 4);
    EXPECT_EQ(a.gainPicker(0)->currentIndex(), 4) << "one gain for both rows";
    EXPECT_FALSE(a.delayCell(1)->isEnabled());
    EXPECT_TRUE(a.delayCell(0)->isEnabled());
    a.delayCell(0)->setValue(12.5);
    // This delay is held in milliseconds with its fraction, unlike the device tables, which round
    // to whole milliseconds and store seconds. Only the left row can edit it.
    EXPECT_DOUBLE_EQ(ndi->outputStream()->model().audioDelayTime.get(), 12.5) << "fractions kept";
    EXPECT_EQ(a.delayCell(1)->value(), 12.5) << "the right row follows";
    // Typed key by key, as an operator does: nothing is taken before Return,
    // and a half-typed value is not taken at all.
    QLineEdit* field = a.delayCell(0)->field();
    field->selectAll();
    // Real key events are used because setting the text from code would skip the typing stage,
    // where "4" alone is already a valid number and must not be taken.
    QTest::keyClicks(field, QStringLiteral("40"));
    EXPECT_DOUBLE_EQ(ndi->outputStream()->model().audioDelayTime.get(), 12.5) << "nothing taken while typing";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(ndi->outputStream()->model().audioDelayTime.get(), 40);
    EXPECT_EQ(a.delayCell(1)->value(), 40);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("4x"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(ndi->outputStream()->model().audioDelayTime.get(), 40) << "a half-typed value is not taken";
    EXPECT_EQ(field->text(), QStringLiteral("40 ms"));
    // The open table has to follow a change of mode made elsewhere and drop its rows, leaving the
    // header.
    ndi->audioMode = MISOAudioMode::Off;
    EXPECT_FALSE(a.hasBody());
}

TEST_F(AudioTablesTest, APickAppliesEvenWhenUnchangedAndTheRowSaysWhatPlaysOtherwise)
{
    startMeeting();
    const auto alice = addUser(QStringLiteral("Alice"));
    settle();
    choose({QStringLiteral("iso8")});
    auto t = table();
    AudioOutputRow* row = t->rows().at(2);
    const auto item = device(0)->outputNodes()[2]->outputItem();
    // Asks the render side what the channel really plays, whatever the row shows. A channel
    // without a render node counts as Off.
    const auto playing = [&] {
        const auto n = device(0)->renderNodeOfChannel(2);
        return n ? n->mode : Mode::off;
    };

    // Routed over OSC: the row still shows Off, and says what plays.
    receive(QStringLiteral("/mivo/mivoID/audioISO"), {OscValue::int32(int(alice)), OscValue::int32(3)});
    ASSERT_EQ(playing(), Mode::participant);
    t->meterTick();
    EXPECT_EQ(row->modePicker()->currentIndex(), int(Mode::off));
    EXPECT_EQ(row->liveText(), QString::fromUtf8("Live: Participant \u2013 Alice"));
    // Off picked in a row showing Off silences the channel.
    row->modePicker()->activated(int(Mode::off));
    // The picker's index does not change here, so code that listened for index changes would miss
    // the pick. The row has to act on each activation, even one that repeats the value shown.
    EXPECT_EQ(playing(), Mode::off);
    EXPECT_TRUE(row->liveText().isEmpty());

    // Muted over OSC, then 0 dB picked in a row showing 0 dB: it plays again.
    row->modePicker()->activated(int(Mode::mix));
    receive(QStringLiteral("/mivo/setAudioGainReduction"), {OscValue::int32(3), OscValue::string("Mute")});
    // The mute sits on the device's output item, while the row's picker goes on showing its own 0
    // dB. The live text exists to tell the operator of that difference.
    ASSERT_EQ(item->gainReduction(), unsigned(MISOLibAudioChannelGainMute));
    t->meterTick();
    EXPECT_EQ(row->liveText(), QStringLiteral("Live gain: Mute"));
    EXPECT_EQ(row->gainPicker()->currentText(), QStringLiteral("0 dB"));
    // Picking the value already shown has to write it to the output item again. That ends the mute
    // and clears the live text, as the row and the channel agree once more.
    row->gainPicker()->activated(int(MISOLibAudioChannelGainUnity));
    EXPECT_EQ(item->gainReduction(), unsigned(MISOLibAudioChannelGainUnity));
    EXPECT_TRUE(row->liveText().isEmpty());
}
