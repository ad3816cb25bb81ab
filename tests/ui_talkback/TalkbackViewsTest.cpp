// The talkback views offscreen: which warning banners show (a pure
// function) and what their buttons do; the group controls' counts, their
// talk press when the session must start first, and their arrangement; the
// settings page's rows, its ducking slots following renamed outputs, the
// wheel over its levels, and a settings document holding levels that are
// no numbers or out of range.

#include "FakeTalkbackControls.h"

#include "ui/talkback/GroupControls.h"
#include "ui/talkback/LevelSlider.h"
#include "ui/talkback/TalkbackDuckingSliders.h"
#include "ui/talkback/TalkbackSettingsPane.h"
#include "ui/talkback/TalkbackWarningBanners.h"

#include "ui/controls/DisabledReasonTooltip.h"
#include "ui/controls/HoldToTalkGesture.h"
#include "ui/controls/InfoPopover.h"
#include "ui/controls/MessageFieldAndSubmission.h"
#include "ui/controls/Popover.h"
#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/GeneralSettings.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include "meeting/session/MeetingUIManager.h"
#include "participants/Participant.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include "support/TestSupport.h"
#include "support/WheelEvents.h"
#include "support/WidgetArtifacts.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>
#include <limits>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::ui;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- banners

struct BannerCase {
    const char* name;
    // Members a row leaves out keep their default values, so a row passes only while those
    // defaults show no banner by themselves, which the "nothing" row checks with an empty state.
    TalkbackBannerState state;
    // Compared as a whole vector, so the order counts as well as the membership; an empty list
    // means that no strip may show.
    std::vector<TalkbackBannerKind> shown;
};

// The smallest state that shows the host-role banner: talkback on and in a meeting. The rest of
// the cause comes from defaults: not host, not dismissed, warning not silenced. A changed default
// for one of these would break the rows built on this state.
TalkbackBannerState hostRoleCause()
{
    TalkbackBannerState s;
    s.isTalkbackEnabled = true;
    s.inMeeting = true;
    return s;
}

// Takes the state by value and edits that copy, so a base such as hostRoleCause() or `all` can
// serve several rows without one row leaking into the next. The callable is a template parameter
// so that the rows can pass generic lambdas directly.
template <class F>
TalkbackBannerState with(TalkbackBannerState s, F change)
{
    change(s);
    return s;
}

using K = TalkbackBannerKind;

} // namespace

TEST(TalkbackBanners, ConditionsFollowTheTable)
{
    // All three causes at once. The muted and no-routing flags are set directly as finished
    // results, while the host-role banner is still worked out from its conditions.
    const TalkbackBannerState all = with(hostRoleCause(), [](auto& s) {
        s.micMutedBannerVisible = true;
        s.noRoutingBannerVisible = true;
    });
    // Most rows differ from a showing state by one flag, so a failure names the condition that
    // broke. "Two causes" turns talkback off: that removes the host-role banner, but the other two
    // stay because their visible flags alone carry their cause here.
    const std::vector<BannerCase> cases = {
        {"nothing", {}, {}},
        {"host role", hostRoleCause(), {K::hostRole}},
        {"host role, but host", with(hostRoleCause(), [](auto& s) { s.isHostOrCohostOrBreakoutRoomModerator = true; }), {}},
        {"host role, talkback off", with(hostRoleCause(), [](auto& s) { s.isTalkbackEnabled = false; }), {}},
        {"host role, no meeting", with(hostRoleCause(), [](auto& s) { s.inMeeting = false; }), {}},
        {"host role, closed", with(hostRoleCause(), [](auto& s) { s.hostRoleDismissed = true; }), {}},
        {"host role, silenced", with(hostRoleCause(), [](auto& s) { s.warnHostRole = false; }), {}},
        {"muted", with({}, [](auto& s) { s.micMutedBannerVisible = true; }), {K::micMuted}},
        {"muted, closed", with({}, [](auto& s) { s.micMutedBannerVisible = s.micMutedDismissed = true; }), {}},
        {"muted, silenced", with(all, [](auto& s) { s.warnMicMuted = false; }), {K::hostRole, K::noRouting}},
        {"no routing", with({}, [](auto& s) { s.noRoutingBannerVisible = true; }), {K::noRouting}},
        {"no routing, closed", with({}, [](auto& s) { s.noRoutingBannerVisible = s.noRoutingDismissed = true; }), {}},
        {"all three, in order", all, {K::hostRole, K::micMuted, K::noRouting}},
        {"two causes", with(all, [](auto& s) { s.isTalkbackEnabled = false; }), {K::micMuted, K::noRouting}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownTalkbackBanners(c.state), c.shown) << c.name;
}

// Fixture for the view tests. It installs the shared talkback and meeting state that the widgets
// look up by themselves, and holds the fake model and stream list that tests pass in. Widgets are
// locals of each test, so they are gone before TearDown takes the shared objects away.
class TalkbackViews : public CoreFixture {
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so that its services are there for
        // everything created and destroyed in between.
        CoreFixture::SetUp();
        // The cast result is dereferenced unchecked: the test program must run a QApplication,
        // since a plain QCoreApplication would give a null pointer here.
        Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        talkback_ = std::make_shared<EnabledTalkback>();
        talkback_->isTalkbackEnabled.set(true);
        // Must come before a view is built, as the views get no talkback object through their
        // constructors.
        TalkbackViewModel::setShared(talkback_);
        streams_ = StreamManagerModel::create();
        MOSCMeetingUIManager::shared().inMeeting.set(true);
        // One test below silences a warning in the user defaults, so each test starts by writing
        // all three back to true.
        for (const char* key : {keys::talkbackWarnHostRole, keys::talkbackWarnMicMuted, keys::talkbackWarnNoRouting})
            setDefaultBool(QString::fromLatin1(key), true);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the outputs are destroyed while the stream model and the shared
        // objects still exist, then the model is released, then the shared objects are reset.
        for (auto& s : outputs_)
            s->destroy();
        outputs_.clear();
        streams_.reset();
        MOSCMeetingUIManager::resetShared();
        TalkbackViewModel::resetShared();
        CoreFixture::TearDown();
    }
    // Adds an output at the end of the stream list. The participant is set before the append, so
    // whoever watches the list meets a finished output; without an argument the output has no
    // participant.
    MISOStreamPtr output(const QString& name, MOSCParticipantPtr p = nullptr)
    {
        auto s = MISOStream::create(name);
        s->participant.set(std::move(p));
        streams_->append(s);
        // Kept in order of creation for access by index and for TearDown. This list is not changed
        // when a test removes an output from streams_, so the indexes of the two can drift apart.
        outputs_.push_back(s);
        return s;
    }

    // Built with the fixture, before SetUp runs. The views take it by reference, so it has to
    // outlive them.
    FakeTalkbackControls model_;
    std::shared_ptr<EnabledTalkback> talkback_;
    std::shared_ptr<StreamManagerModel> streams_;
    std::vector<MISOStreamPtr> outputs_;
};

TEST_F(TalkbackViews, BannersCloseUntilTheCauseReturnsAndSilenceForGood)
{
    // With talkback on and a meeting running from SetUp, a missing host role is all the host-role
    // strip still needs.
    model_.hostOrModerator = false;
    model_.bannerState.micMutedBannerVisible = true;
    TalkbackWarningBanners banners(model_);
    EXPECT_EQ(banners.width(), TalkbackWarningBanners::kWidth);
    EXPECT_EQ(banners.shown(), (std::vector<K>{K::hostRole, K::micMuted}));

    // The close button only sets the dismissed flag in the model. The strip vanishes because the
    // list of shown strips is worked out again from that flag.
    banners.banner(K::hostRole)->closeButton()->click();
    EXPECT_TRUE(model_.hostRoleDismissed().get());
    EXPECT_EQ(banners.shown(), (std::vector<K>{K::micMuted}));

    // "Don't show again" on one strip leaves the others; it lasts in the user defaults.
    model_.hostRoleDismissed().set(false);
    // The host-role strip has just been brought back by clearing its flag, so this press can show
    // that silencing one warning leaves another strip standing.
    banners.banner(K::micMuted)->dontShowAgainButton()->click();
    // SetUp wrote true under this key, so a false read here can only come from the button.
    EXPECT_FALSE(defaultBool(QString::fromLatin1(keys::talkbackWarnMicMuted), true));
    EXPECT_EQ(banners.shown(), (std::vector<K>{K::hostRole}));
    // A second set of strips on the same model starts out without the silenced warning, which
    // shows that the choice is not held in the first widget.
    TalkbackWarningBanners later(model_);
    EXPECT_EQ(later.shown(), (std::vector<K>{K::hostRole}));

    // The no-routing strip's close goes through the talkback state.
    model_.bannerState.noRoutingBannerVisible = true;
    // The strip appears in a widget that already exists, and in its fixed place after the
    // host-role strip.
    EXPECT_EQ(banners.shown(), (std::vector<K>{K::hostRole, K::noRouting}));
    banners.banner(K::noRouting)->closeButton()->click();
    // Closing this strip does two things in the state: it records the dismissal and clears the
    // visible flag.
    EXPECT_TRUE(model_.bannerState.noRoutingDismissed.get());
    EXPECT_FALSE(model_.bannerState.noRoutingBannerVisible.get());
}

// The strips' buttons are reached with Tab and show where the focus is,
// without moving when it comes or goes.
TEST_F(TalkbackViews, BannerButtonsTakeTheKeyboardFocusAndShowIt)
{
    model_.hostOrModerator = false;
    TalkbackWarningBanners banners(model_);
    banners.show();
    banners.activateWindow();
    // A widget only has the keyboard focus while its window is active. Without this wait the
    // hasFocus() check below would depend on timing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&banners));
    for (QToolButton* button : {banners.banner(K::hostRole)->dontShowAgainButton(), banners.banner(K::hostRole)->closeButton()}) {
        ASSERT_TRUE(button->focusPolicy() & Qt::TabFocus) << button->objectName().toStdString();
        // Moves the focus to the container first. In the second round the first button still holds
        // it, and the reference picture must be taken with neither button focused.
        banners.setFocus();
        QApplication::processEvents();
        const QRect before = button->geometry();
        // The pictures are compared pixel by pixel, so a focus mark of whatever look passes, while
        // a button drawn the same in both states fails.
        const QImage unfocused = button->grab().toImage();
        // Gives the Tab key as the reason, so the button is in the state a keyboard user would
        // bring about.
        button->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(button->hasFocus()) << button->objectName().toStdString();
        EXPECT_NE(button->grab().toImage(), unfocused) << button->objectName().toStdString() << " shows no focus mark";
        EXPECT_EQ(button->geometry(), before) << button->objectName().toStdString() << " moves with the focus";
    }
}

TEST_F(TalkbackViews, BannerOfTheMutedMicrophoneGoesFiveSecondsAfterSpeechStops)
{
    // The fake's host setting is left at its default, so the host-role strip stays away and the
    // lists below hold the muted strip alone.
    TalkbackWarningBanners banners(model_);
    auto& state = model_.bannerState;
    state.microphoneChanged(false);
    // Only the last argument differs between this call and the next: it says whether there is
    // speech.
    state.updateMicMuted(true, false, true, true); // talking while muted
    EXPECT_EQ(banners.shown(), (std::vector<K>{K::micMuted}));
    state.updateMicMuted(true, false, true, false); // speech stops
    // The two steps land on either side of the limit: at 4.9 s the strip must still show, at 4.9 +
    // 0.2 = 5.1 s it must be gone. The fixture's clock is moved, so the test does not wait.
    advance(4900ms);
    EXPECT_EQ(banners.shown(), (std::vector<K>{K::micMuted}));
    advance(200ms);
    EXPECT_TRUE(banners.shown().empty());
}

// ---------------------------------------------------------------- group controls

TEST_F(TalkbackViews, GroupCountsEachParticipantOnceAndNeverTheLocalUser)
{
    auto ann = MOSCParticipant::make(1);
    auto bob = MOSCParticipant::make(2);
    // Bob can be reached by chat but not by talkback, which is what makes the two counts differ
    // below.
    bob->isSupportTalkback.set(false);
    auto me = MOSCParticipant::make(3);
    me->isMyself.set(true);
    GroupControls controls(model_, *streams_);
    EXPECT_EQ(controls.chatButton()->text(), QStringLiteral("Chat with group (0)"));
    EXPECT_EQ(controls.talkButton()->text(), QStringLiteral("Talk to group (0)"));

    // The outputs are added after the controls were built, so the counts must follow the list.
    // Five outputs give two members: Ann on A and C counts once, Bob counts, the local user on D
    // is left out and E has nobody.
    output(QStringLiteral("A"), ann);
    output(QStringLiteral("B"), bob);
    output(QStringLiteral("C"), ann);
    output(QStringLiteral("D"), me);
    output(QStringLiteral("E"));
    EXPECT_EQ(controls.group(), (GroupMembers{ann, bob}));
    EXPECT_EQ(controls.chatButton()->text(), QStringLiteral("Chat with group (2)"));
    EXPECT_EQ(controls.talkButton()->text(), QStringLiteral("Talk to group (1)"));
    // A change in a participant already counted must reach the label too, although the list of
    // outputs stays the same.
    bob->isSupportTalkback.set(true);
    EXPECT_EQ(controls.talkButton()->text(), QStringLiteral("Talk to group (2)"));

    // Outside a meeting both are disabled and the talk control says why on hover.
    MOSCMeetingUIManager::shared().inMeeting.set(false);
    EXPECT_FALSE(controls.chatButton()->isEnabled());
    EXPECT_FALSE(controls.talkButton()->isEnabled());
    // Assigned after the controls were built and disabled, so the tooltip has to fetch the current
    // reason and not keep an earlier text.
    talkback_->reason = QStringLiteral("You must connect to a meeting to use Talkback");
    EXPECT_EQ(controls.talkTooltip()->reason(), talkback_->reason);

    // Too narrow for both side by side: stacked.
    controls.show();
    MOSCMeetingUIManager::shared().inMeeting.set(true);
    controls.adjustSize();
    EXPECT_TRUE(saveScreenshot(controls, QStringLiteral("talkback-group-controls")));
    // The controls are already shown, which matters because Qt holds back the resize event of a
    // hidden widget. This width holds two buttons with 40 pixels to spare; the next holds one
    // button with 10 to spare.
    controls.resize(2 * GroupControlButton::kWidth + 40, 40);
    EXPECT_FALSE(controls.isStacked());
    controls.resize(GroupControlButton::kWidth + 10, 90);
    EXPECT_TRUE(controls.isStacked());
}

TEST_F(TalkbackViews, TalkPressStartsTheSessionAndTalksToAllOrSaysWhyNot)
{
    struct Case {
        const char* name;
        bool sessionActive;
        bool sessionStarts;
        // The calls the fake must have recorded by the end of the press, in this order.
        std::vector<std::string> calls;
        bool talking;
    };
    // A session that is not running has to be activated before everyone is selected. If it cannot
    // start, nothing is selected, yet the release still sends "deselect", so the release path must
    // cope with a press that never began to talk.
    const std::vector<Case> cases = {
        {"session running", true, true, {"select", "deselect"}, true},
        {"session starts at the press", false, true, {"activate", "select", "deselect"}, true},
        {"session cannot start", false, false, {"activate", "deselect"}, false},
    };
    for (const Case& c : cases) {
        // The model is shared by the rows, so the calls of the row before have to be dropped.
        model_.calls.clear();
        model_.isTalkbackSessionActive().set(c.sessionActive);
        model_.sessionStarts = c.sessionStarts;
        GroupControls controls(model_, *streams_);
        // The outer object belongs to the button, the inner one takes the time of each press and
        // release as an argument. That lets the test play long presses without waiting.
        auto& gesture = controls.talkButton()->gesture()->gesture();
        const TimePoint t0 = clock().now();
        gesture.press(t0);
        EXPECT_EQ(model_.isTalkingToAll().get(), c.talking) << c.name;
        // Talking and a failure text exclude each other: exactly one of them must follow a press,
        // and the popover goes with the text.
        EXPECT_EQ(controls.talkButton()->startFailure().isEmpty(), c.talking) << c.name;
        EXPECT_EQ(controls.talkButton()->startFailurePopover() != nullptr, !c.talking) << c.name;
        // Two seconds make this a hold, which ends the talking on release, unlike the 50 ms taps
        // further down.
        gesture.release(t0 + 2s);
        EXPECT_EQ(model_.calls, c.calls) << c.name;
        EXPECT_FALSE(model_.isTalkingToAll().get()) << c.name;
    }
    // A double-click latches talk to all; a long press on it unlatches.
    model_.calls.clear();
    model_.isTalkbackSessionActive().set(true);
    GroupControls controls(model_, *streams_);
    auto& gesture = controls.talkButton()->gesture()->gesture();
    // Two taps of 50 ms with a gap of 50 ms: down at 0, up at 50, down at 100, up at 150. Talking
    // goes on after the last release because the latch holds it.
    const TimePoint t0 = clock().now();
    gesture.press(t0);
    gesture.release(t0 + 50ms);
    gesture.press(t0 + 100ms);
    gesture.release(t0 + 150ms);
    EXPECT_TRUE(model_.isTalkToAllLatched().get());
    EXPECT_TRUE(model_.isTalkingToAll().get());
    // Comes well after the double-click, so it counts as a press of its own; held from 3 s to 5 s,
    // it ends the latch on release.
    gesture.press(t0 + 3s);
    gesture.release(t0 + 5s);
    EXPECT_FALSE(model_.isTalkToAllLatched().get());
    EXPECT_FALSE(model_.isTalkingToAll().get());
}

// Wherever its button sits on a 1350 × 700 screen, the chat popover lies
// wholly on the screen, the arrow points at the button, and Send can be reached.
TEST_F(TalkbackViews, ChatPopoverStaysOnTheScreenWhereverItsButtonIs)
{
    GroupControls controls(model_, *streams_);
    controls.chatButton()->click();
    ASSERT_TRUE(controls.showsMessageUI());
    // The popover is a window of its own, so it is reached through the message field's window and
    // not as a child of the controls.
    auto* popover = qobject_cast<Popover*>(controls.messageField()->window());
    ASSERT_NE(popover, nullptr);
    // Measured on the real popover, so the table below tests the placement with the size that
    // users get.
    const QSize size = popover->size();
    const QRect screen(0, 0, 1350, 700);
    const QSize button = controls.chatButton()->size();
    struct Case {
        const char* name;
        QPoint button; // top left, on the screen
        PopoverArrowEdge edge;
    };
    // The bottom edge is what the call asks for each time. Only the button at y = 4 gets another
    // answer: there is no room above it, so the popover goes below and the arrow moves to the top
    // edge. In the row with y = 760 the button itself lies below the 700 pixel screen, and the
    // popover must still land on it.
    const std::vector<Case> cases = {
        {"middle of the bottom bar", {590, 640}, PopoverArrowEdge::bottom},
        {"bottom right corner", {1350 - button.width(), 700 - button.height()}, PopoverArrowEdge::bottom},
        {"bottom left corner", {0, 700 - button.height()}, PopoverArrowEdge::bottom},
        {"window taller than the screen", {1000, 760}, PopoverArrowEdge::bottom},
        {"top edge: no room above", {600, 4}, PopoverArrowEdge::top},
        {"right of the screen", {1300, 400}, PopoverArrowEdge::bottom},
    };
    for (const Case& c : cases) {
        const QRect anchor(c.button, button);
        const PopoverPlacement place = placePopover(anchor, size, screen, PopoverArrowEdge::bottom);
        const QRect shown(place.topLeft, size);
        EXPECT_TRUE(screen.contains(shown)) << c.name << " at " << shown.x() << "," << shown.y();
        EXPECT_EQ(place.edge, c.edge) << c.name;
        // The arrow keeps kArrow away from both ends of the edge, also when the popover was pushed
        // sideways.
        EXPECT_GE(place.arrowX, Popover::kArrow) << c.name;
        EXPECT_LE(place.arrowX, size.width() - Popover::kArrow) << c.name;
        // Exact aim is required only where a popover centred on the button fits the width of the
        // screen. Nearer to a side it has to shift, and then only the limits above are checked.
        if (screen.contains(anchor.center()) && anchor.center().x() - size.width() / 2 >= 0 &&
            anchor.center().x() + size.width() / 2 <= 1350) {
            EXPECT_EQ(place.topLeft.x() + place.arrowX, anchor.center().x()) << c.name;
        }
    }

    // The popover itself, opened from a button in the screen's bottom right corner.
    popover->dismiss();
    // Uses the real screen's free area, as the window below is really placed there, unlike the
    // fixed 1350 × 700 used for the table.
    const QRect area = controls.screen()->availableGeometry();
    controls.adjustSize();
    controls.show();
    // QRect::right() and bottom() give the last pixel inside, hence the + 1: for an area 1350 wide
    // starting at 0, right() is 1349. Taking off half the size leaves half of the controls hanging
    // over each of the two edges.
    controls.move(area.right() + 1 - controls.width() / 2, area.bottom() + 1 - controls.height() / 2);
    controls.chatButton()->click();
    ASSERT_TRUE(controls.showsMessageUI());
    // Found by object name, so renaming the button in the message field breaks this lookup.
    auto* send = controls.messageField()->findChild<QWidget*>(QStringLiteral("sendButton"));
    ASSERT_NE(send, nullptr);
    // The button's own coordinates start at its corner; they are mapped to the screen to be
    // comparable with the free area.
    const QRect sendOnScreen(send->mapToGlobal(QPoint(0, 0)), send->size());
    EXPECT_TRUE(area.contains(controls.messageField()->window()->frameGeometry()));
    EXPECT_TRUE(area.contains(sendOnScreen)) << sendOnScreen.x() << "," << sendOnScreen.y();
}

// ---------------------------------------------------------------- settings page

TEST_F(TalkbackViews, SettingsRowsFollowTalkbackDuckingAndTheMode)
{
    // Turned off before the page is built, so the first checks cover how the page starts and the
    // click below covers how it changes.
    talkback_->isTalkbackEnabled.set(false);
    TalkbackSettings page(model_, *streams_);
    page.resize(TalkbackSettings::kPageWidth, 700);
    // isVisible() is false for every child of a window that is not shown, so the visibility checks
    // need this.
    page.show();
    EXPECT_TRUE(page.talkbackSwitch()->isVisible());
    EXPECT_FALSE(page.talkbackRows()->isVisible());
    EXPECT_FALSE(page.duckingGroup()->isVisible());

    page.talkbackSwitch()->click();
    // The switch writes to the shared talkback, and the rows appear as a result of that change.
    EXPECT_TRUE(talkback_->isTalkbackEnabled.get());
    EXPECT_TRUE(page.talkbackRows()->isVisible());
    EXPECT_TRUE(page.duckingGroup()->isVisible());
    // The meeting client manages the microphone: suppression is off limits, with the warning.
    EXPECT_FALSE(page.suppressSwitch()->isEnabled());
    // isHidden() asks only whether the widget itself was hidden, whatever its parents do, so it
    // tells the warning's own state.
    EXPECT_FALSE(page.suppressWarning()->isHidden());
    EXPECT_TRUE(page.modeInfo()->isHidden());
    // Picks the second entry. The next lines rely on the picker's order, in which index 1 stands
    // for mivoIsoManaged.
    page.modePicker()->setCurrentIndex(1);
    EXPECT_EQ(model_.audioManagementMode().get(), audioin::AudioManagementMode::mivoIsoManaged);
    EXPECT_TRUE(page.suppressSwitch()->isEnabled());
    EXPECT_TRUE(page.suppressWarning()->isHidden());
    EXPECT_FALSE(page.modeInfo()->isHidden());

    page.resize(TalkbackSettings::kPageWidth, 1400);
    EXPECT_TRUE(saveScreenshot(page, QStringLiteral("talkback-settings-on")));
    // Ducking hides its own group only; the talkback rows around it must stay.
    page.duckingSwitch()->click();
    EXPECT_FALSE(model_.isDuckingEnabled().get());
    EXPECT_FALSE(page.duckingGroup()->isVisible());
    EXPECT_TRUE(page.talkbackRows()->isVisible());

    // Echo cancellation failed: the warning shows until the switch changes.
    model_.echoCancellationFailed().set(true);
    EXPECT_FALSE(page.echoWarning()->isHidden());
    EXPECT_EQ(page.echoWarning()->symbol(), QStringLiteral("exclamationmark.triangle.fill"));

    // Without sound isolation the noise row is off limits, the stored values shown.
    model_.soundIsolationAvailable = false;
    model_.noiseSuppressionEnabled().set(true);
    EXPECT_FALSE(page.noiseSwitch()->isEnabled());
    EXPECT_FALSE(page.noiseLevel()->slider()->isEnabled());
    // Being off limits blocks the input but does not change the choice: the switch is disabled and
    // still shown as checked.
    EXPECT_TRUE(page.noiseSwitch()->isChecked());
}

// The Audio Inputs header shows the filled microphone, a glyph of its own.
TEST_F(TalkbackViews, AudioInputsHeaderShowsTheFilledMicrophone)
{
    TalkbackSettings page(model_, *streams_);
    const auto symbols = page.findChildren<QLabel*>(QStringLiteral("sectionSymbol"));
    // The checks by index below depend on findChildren() listing the two headers in the order in
    // which they stand on the page.
    ASSERT_EQ(symbols.size(), 2);
    EXPECT_EQ(symbols[0]->property("symbol").toString(), QStringLiteral("microphone.fill"));
    EXPECT_EQ(symbols[1]->property("symbol").toString(), QStringLiteral("headset.fill"));
    // The label's property holds just a name, which could be set without a picture behind it; this
    // asks whether the symbol exists.
    EXPECT_TRUE(hasSymbol(QStringLiteral("microphone.fill")));
}

// A reset writes the default at once and moves the slider there over
// 0.15 s, easing out; the operator's hand or a level from elsewhere ends it.
// The animation is stepped by hand, never waited for.
TEST_F(TalkbackViews, ResetMovesTheSliderBackOverAFifteenthOfASecond)
{
    struct Case {
        const char* name;
        LevelScale scale;
        float from;
        // Slider positions count thousandths of the scale: 0.9 on the ducking scale is 900, and 10
        // on the noise scale, which runs to 100, is 100.
        int fromPosition, toPosition;
    };
    // One row moves down to its default and the other up, so the comparisons below work with
    // absolute distances.
    const std::vector<Case> cases = {
        {"ducking level", kDuckingLevelScale, 0.9f, 900, 400},
        {"noise suppression", kNoiseSuppressionScale, 10.0f, 100, 500},
    };
    for (const Case& c : cases) {
        // Declared before the slider so that it is destroyed after it; the slider reads and writes
        // this level while it lives.
        Observable<float> level{c.from};
        LevelSlider slider(c.scale, observableLevel(level), QStringLiteral("Reset"), 28);
        std::vector<float> written;
        auto watch = level.observe([&](const float& v, const float&) { written.push_back(v); });
        ASSERT_EQ(slider.slider()->value(), c.fromPosition) << c.name;
        slider.resetButton()->click();
        // The level is the default at once, written once; the percentage too.
        EXPECT_EQ(written, std::vector<float>{c.scale.fallback}) << c.name;
        EXPECT_EQ(slider.percentLabel()->text(), levelPercentText(c.scale.fallback, c.scale)) << c.name;
        // The button depends on the stored level, which is the default already, and not on the
        // slider that is still on its way.
        EXPECT_FALSE(slider.resetButton()->isEnabled()) << c.name;
        // The slider starts where it was and moves there.
        QVariantAnimation* way = slider.resetAnimation();
        ASSERT_EQ(way->state(), QAbstractAnimation::Running) << c.name;
        EXPECT_EQ(way->duration(), 150) << c.name;
        EXPECT_EQ(way->easingCurve().type(), QEasingCurve::OutQuad) << c.name;
        EXPECT_EQ(slider.slider()->value(), c.fromPosition) << c.name;
        // Half of the 150 ms. OutQuad gives 1 - 0.5² = 0.75 of the way: from 900 to 400 that is
        // 375 steps, so 525; from 100 to 500 it is 300 steps, so 400. A linear move would be at
        // exactly half and fail the first check.
        way->setCurrentTime(75);
        const int half = slider.slider()->value();
        const int span = c.toPosition - c.fromPosition;
        // Easing out: past the middle at half time, but not there yet.
        EXPECT_GT(std::abs(half - c.fromPosition), std::abs(span) / 2) << c.name;
        EXPECT_LT(std::abs(half - c.fromPosition), std::abs(span)) << c.name;
        way->setCurrentTime(150);
        EXPECT_EQ(way->state(), QAbstractAnimation::Stopped) << c.name;
        EXPECT_EQ(slider.slider()->value(), c.toPosition) << c.name;
        // The slider's own way back wrote nothing more.
        EXPECT_EQ(written.size(), 1u) << c.name;

        // A level from elsewhere during the way back is shown at once.
        level.set(c.from);
        slider.resetButton()->click();
        way->setCurrentTime(50);
        // Arrives a third of the way through. The animation has to stop, or its next step would
        // pull the slider away from the new level.
        level.set(c.scale.high);
        EXPECT_EQ(way->state(), QAbstractAnimation::Stopped) << c.name;
        EXPECT_EQ(slider.slider()->value(), LevelSlider::kSteps) << c.name;
    }
}

// Talkback off: the two cleaning rows stay as long as they clean a channel
// of the meeting microphone, usable, so the operator can end the cleaning.
TEST_F(TalkbackViews, CleaningRowsStayWhileTheyCleanTheMeetingMicrophone)
{
    struct Case {
        const char* name;
        bool talkback;
        audioin::AudioManagementMode mode;
        bool meetingMicCleaned;
        // The cleaning rows are noise and echo; the other rows are suppression and ducking.
        bool cleaningRows, otherRows;
    };
    using M = audioin::AudioManagementMode;
    // The last row has the cleaning flag set and still expects no rows: when the client manages
    // the microphone, the mode outweighs the flag.
    const std::vector<Case> cases = {
        {"talkback on", true, M::mivoIsoManaged, false, true, true},
        {"talkback off, nothing cleaned", false, M::mivoIsoManaged, false, false, false},
        {"talkback off, meeting mic cleaned", false, M::mivoIsoManaged, true, true, false},
        {"talkback off, client manages the mic", false, M::mivoManaged, true, false, false},
    };
    for (const Case& c : cases) {
        talkback_->isTalkbackEnabled.set(c.talkback);
        model_.audioManagementMode().set(c.mode);
        // Cleared before the page is built and set only after it is shown, so the rows must react
        // to the change and cannot pass on their first state alone.
        model_.meetingMicCleaned_.set(false);
        TalkbackSettings page(model_, *streams_);
        page.resize(TalkbackSettings::kPageWidth, 900);
        page.show();
        model_.meetingMicCleaned_.set(c.meetingMicCleaned); // followed as it changes
        EXPECT_EQ(page.noiseRow()->isVisible(), c.cleaningRows) << c.name;
        EXPECT_EQ(page.echoRow()->isVisible(), c.cleaningRows) << c.name;
        EXPECT_EQ(page.suppressRow()->isVisible(), c.otherRows) << c.name;
        EXPECT_EQ(page.duckingRow()->isVisible(), c.otherRows) << c.name;
        if (c.cleaningRows) {
            EXPECT_TRUE(page.noiseSwitch()->isEnabled()) << c.name;
            EXPECT_TRUE(page.echoSwitch()->isEnabled()) << c.name;
        }
    }
    // The cleaning ends: the rows go with it.
    model_.meetingMicCleaned_.set(false);
    talkback_->isTalkbackEnabled.set(false);
    // The last row of the table left the mode at mivoManaged, in which the rows would stay hidden
    // whatever the flag says.
    model_.audioManagementMode().set(audioin::AudioManagementMode::mivoIsoManaged);
    TalkbackSettings page(model_, *streams_);
    page.show();
    model_.meetingMicCleaned_.set(true);
    EXPECT_TRUE(page.noiseRow()->isVisible());
    model_.meetingMicCleaned_.set(false);
    EXPECT_FALSE(page.noiseRow()->isVisible());
}

TEST_F(TalkbackViews, DuckingSlotsNameOutputsOrPositionsAndKeepLevels)
{
    output(QStringLiteral("A"));
    output(QStringLiteral("B"));
    // Gives the first output a channel and the second none, and there is no third. That covers the
    // three kinds of slot: output with channel, output without, and bare position.
    auto channel = std::make_shared<TalkbackChannel>(outputs_[0]);
    channel->duckingVolume.set(0.999f);
    model_.channels().set({channel});
    TalkbackDuckingVolumeSliders sliders(model_, *streams_);
    EXPECT_EQ(sliders.slotLabel(0)->text(), QStringLiteral("A"));
    EXPECT_EQ(sliders.slotLabel(1)->text(), QStringLiteral("B"));
    // Slots count from 0 but the fallback names count from 1, so slot 2 reads 3 and the last of
    // the sixteen, slot 15, reads 16.
    EXPECT_EQ(sliders.slotLabel(2)->text(), QStringLiteral("MivoISO 3"));
    EXPECT_EQ(sliders.slotLabel(15)->text(), QStringLiteral("MivoISO 16"));
    EXPECT_EQ(sliders.dividerCount(), 15);
    EXPECT_TRUE(sliders.slotHasChannel(0));
    EXPECT_FALSE(sliders.slotHasChannel(1));
    // The percentage is cut off, not rounded: 0.999 shows 99%, so 100% is never claimed for a
    // level below full.
    EXPECT_EQ(sliders.slotSlider(0)->percentLabel()->text(), QStringLiteral("99%"));

    // Moving the fifth slot keeps a level for position 4.
    sliders.slotSlider(4)->slider()->setValue(250);
    EXPECT_FLOAT_EQ(model_.duckingVolume(4), 0.25f);
    EXPECT_EQ(sliders.slotSlider(4)->percentLabel()->text(), QStringLiteral("25%"));
    EXPECT_TRUE(sliders.slotSlider(4)->resetButton()->isEnabled());
    sliders.slotSlider(4)->resetButton()->click();
    EXPECT_FLOAT_EQ(model_.duckingVolume(4), 0.4f);
    EXPECT_FALSE(sliders.slotSlider(4)->resetButton()->isEnabled());
    // A channel's slot moves the channel's own level.
    sliders.slotSlider(0)->slider()->setValue(0);
    // Zero is a valid level and must be stored and shown as such, not taken for a missing one.
    EXPECT_FLOAT_EQ(channel->duckingVolume.get(), 0.0f);
    EXPECT_EQ(sliders.slotSlider(0)->percentLabel()->text(), QStringLiteral("0%"));
}

// An output renamed (over OSC or in its card) relabels its slot at once,
// with or without a channel, before and after the slots are rebuilt; a slot
// no longer follows an output that left its position.
TEST_F(TalkbackViews, DuckingSlotsFollowRenamesAtOnce)
{
    output(QStringLiteral("A"));
    output(QStringLiteral("B"));
    output(QStringLiteral("C"));
    model_.channels().set({std::make_shared<TalkbackChannel>(outputs_[0])});
    TalkbackDuckingVolumeSliders sliders(model_, *streams_);
    // Asks for the label anew at each call. A rebuild replaces the slots, so a label pointer kept
    // from before could be left dangling.
    const auto label = [&](int slot) { return sliders.slotLabel(slot)->text(); };

    outputs_[0]->name.set(QStringLiteral("Host cam"));   // a slot with a channel
    outputs_[1]->name.set(QStringLiteral("Guest 1"));    // a slot without
    EXPECT_EQ(label(0), QStringLiteral("Host cam"));
    EXPECT_EQ(label(1), QStringLiteral("Guest 1"));
    EXPECT_EQ(sliders.slotLabel(1)->toolTip(), QStringLiteral("Guest 1")); // the whole name of a long one
    EXPECT_EQ(label(2), QStringLiteral("C"));

    // Rebuilt for a change of channels: the new slots follow too.
    model_.channels().set({});
    outputs_[2]->name.set(QStringLiteral("Wide"));
    EXPECT_EQ(label(2), QStringLiteral("Wide"));
    EXPECT_FALSE(sliders.slotHasChannel(0));

    // The first output leaves: its old slot follows the output now there, not the one that left.
    MISOStreamPtr gone = outputs_[0];
    streams_->remove(gone);
    EXPECT_EQ(label(0), QStringLiteral("Guest 1"));
    gone->name.set(QStringLiteral("Gone"));
    EXPECT_EQ(label(0), QStringLiteral("Guest 1"));
    // Two outputs remain, so the third slot has none and falls back to the name of its position.
    EXPECT_EQ(label(2), QStringLiteral("MivoISO 3"));
    // outputs_ was not changed by the removal: index 1 there is the output that now fills slot 0.
    outputs_[1]->name.set(QStringLiteral("Guest one"));
    EXPECT_EQ(label(0), QStringLiteral("Guest one"));
}

// The wheel over a level's track scrolls the page and leaves the stored
// level alone; only a level the operator gave the keyboard focus (a
// deliberate click or Tab) takes the wheel.
TEST_F(TalkbackViews, TheWheelScrollsThePageUnlessTheLevelHasTheFocus)
{
    model_.noiseSuppressionEnabled().set(true);
    TalkbackSettings page(model_, *streams_);
    page.resize(TalkbackSettings::kPageWidth, 420); // shorter than the page: it scrolls
    page.show();
    page.activateWindow();
    // The test turns on who has the keyboard focus, which needs an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    auto* scroll = page.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    struct Case {
        const char* name;
        LevelSlider* level;
        // Reads the level from the model and not from the slider, so a change that reaches the
        // store without showing is caught as well.
        std::function<float()> stored;
    };
    const std::vector<Case> cases = {
        {"sixth ducking slot", page.duckingSliders()->slotSlider(5), [this] { return model_.duckingVolume(5); }},
        {"noise suppression", page.noiseLevel(), [this] { return model_.noiseSuppressionLevel().get(); }},
    };
    for (const Case& c : cases) {
        QSlider* track = c.level->slider();
        scroll->verticalScrollBar()->setValue(0);
        // Keeps 150 pixels between the track and the edge of the view, after starting from the top
        // so that each row is scrolled the same way.
        scroll->ensureWidgetVisible(track, 0, 150);
        QApplication::processEvents();
        // Takes the focus back from the slider that the row before left focused.
        page.setFocus();
        ASSERT_FALSE(track->hasFocus()) << c.name;
        const float before = c.stored();
        const int shown = track->value();
        const int scrolled = scroll->verticalScrollBar()->value();
        const QString percent = c.level->percentLabel()->text();

        // A turn of -1 goes downwards: it raises the scroll bar's value when the page takes it and
        // lowers the level when the slider does. The two outcomes can therefore be told apart.
        turnWheel(track, -1);
        EXPECT_EQ(c.stored(), before) << c.name << ": the stored level moved";
        EXPECT_EQ(c.level->percentLabel()->text(), percent) << c.name;
        EXPECT_GT(scroll->verticalScrollBar()->value(), scrolled) << c.name << ": the page did not scroll";
        EXPECT_EQ(track->value(), shown) << c.name;

        // Given the focus, the level takes the wheel and the page stays.
        track->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(track->hasFocus()) << c.name;
        // Measured again, since the first turn has moved the page.
        const int still = scroll->verticalScrollBar()->value();
        turnWheel(track, -1);
        EXPECT_LT(c.stored(), before) << c.name << ": the focused level ignored the wheel";
        EXPECT_EQ(scroll->verticalScrollBar()->value(), still) << c.name;
    }
}

TEST_F(TalkbackViews, LevelsThatAreNoNumbersOrOutOfRangeShowTheDefaultAndAreNeverSent)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float noise;
        float ducking;
    };
    // The ducking scale ends at 1 and the noise scale at 100, so 1.5 and 150 lie above them. The
    // infinite row uses both signs, one for each level.
    const std::vector<Case> cases = {
        {"not a number", nan, nan}, {"infinite", inf, -inf}, {"above", 150.0f, 1.5f}, {"below", -5.0f, -0.2f}};
    output(QStringLiteral("A"));
    for (const Case& c : cases) {
        auto channel = std::make_shared<TalkbackChannel>(outputs_[0]);
        // Set before the observer below is attached, so the count holds only what the page writes.
        channel->duckingVolume.set(c.ducking);
        int channelWrites = 0;
        auto watch = channel->duckingVolume.observe([&](const auto&...) { ++channelWrites; });
        model_.channels().set({channel});
        // Slot 3 has neither output nor channel and so reads the level kept for position 3, while
        // slot 0 reads the channel's. Both sources get the same bad value.
        model_.positionLevels.set({{3, c.ducking}});
        model_.noiseSuppressionLevel().set(c.noise);
        // Cleared after the preparation and before the page is built, so that only writes made by
        // the page can show up.
        model_.writes.clear();

        TalkbackSettings page(model_, *streams_);
        auto* noise = page.noiseLevel();
        EXPECT_EQ(noise->percentLabel()->text(), QStringLiteral("50%")) << c.name;
        EXPECT_EQ(noise->slider()->value(), LevelSlider::kSteps / 2) << c.name;
        // A bad level counts as the default, so there is nothing to reset, even though the stored
        // value differs.
        EXPECT_FALSE(noise->resetButton()->isEnabled()) << c.name;
        for (int slot : {0, 3}) {
            auto* level = page.duckingSliders()->slotSlider(slot);
            EXPECT_EQ(level->percentLabel()->text(), QStringLiteral("40%")) << c.name << slot;
            EXPECT_EQ(level->slider()->value(), 400) << c.name << slot;
            EXPECT_FALSE(level->resetButton()->isEnabled()) << c.name << slot;
        }
        // Showing the default must not write it back: the stored bad values stay as they are, in
        // the model and in the channel.
        EXPECT_TRUE(model_.writes.empty()) << c.name;
        EXPECT_EQ(channelWrites, 0) << c.name;
    }
}

TEST(TalkbackLevels, PercentagesAndResetRule)
{
    struct Case {
        float level;
        LevelScale scale;
        const char* text;
        bool modified;
    };
    // Text and reset rule are separate: 0.4005 and 0.402 both read 40%, but only the second is far
    // enough from 0.4 to count as modified. As a float, 0.29 is slightly below 0.29, so plain
    // cutting of its hundredfold could give 28; 29% is required. 100.5 is out of range and is
    // treated as the default of 50.
    const std::vector<Case> cases = {
        {0.4f, kDuckingLevelScale, "40%", false},      {0.4005f, kDuckingLevelScale, "40%", false},
        {0.402f, kDuckingLevelScale, "40%", true},     {0.999f, kDuckingLevelScale, "99%", true},
        {0.0f, kDuckingLevelScale, "0%", true},        {0.29f, kDuckingLevelScale, "29%", true},
        {50.0f, kNoiseSuppressionScale, "50%", false}, {49.9f, kNoiseSuppressionScale, "49%", true},
        {100.0f, kNoiseSuppressionScale, "100%", true}, {100.5f, kNoiseSuppressionScale, "50%", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(levelPercentText(c.level, c.scale), QString::fromLatin1(c.text)) << c.level;
        EXPECT_EQ(isLevelModified(c.level, c.scale), c.modified) << c.level;
    }
}
