// The capture engine's views on the offscreen platform: the toolbar pill,
// the three capture sheets and their dismissal, and the capture rows of the
// General settings page bound to their values.

#include "ShellTestSupport.h"

#include "ui/capture/CaptureEngineToggle.h"
#include "ui/capture/CaptureSettingsRows.h"
#include "ui/shell/FocusWalk.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ControlWindowRoot.h"
#include "ui/shell/GeneralSettings.h"
#include "ui/shell/LayoutReview.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/ShellAuth.h"

#include "misolib/MISOLib.h"

#include "core/UserDefaults.h"
#include "support/WidgetArtifacts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

using namespace mivo;
using namespace mivo::ui;

namespace {

// Puts one capture toggle in a window of its own, on a model whose state the tests set by hand.
// requests_ counts the permission requests sent to the host and settingsOpened_ the clicks on the
// gear, so a test can tell a refusal from a request.
class CaptureViewsTest : public test::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // The library's shared state is reset before and after each test, so one test's state does
        // not reach the next.
        MISOLib::resetShared();
        model_ = StreamManagerModel::create();
        // A state the controls ask for is written straight to the model, so a click on the switch
        // can reach RUNNING without an engine to answer. The last callback only counts.
        controls_ = std::make_shared<LocalCaptureControls>(
            model_, [this](MISOStreamManagerState s) { model_->state.set(s); }, [this] { ++requests_; });
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        // The window owns the toggle as its Qt parent. toggle_ is a plain pointer that must not be
        // used once window_ is reset.
        toggle_ = new CaptureEngineToggle(model_, controls_, inMeeting_, [this] { ++settingsOpened_; }, window_.get());
        layout->addWidget(toggle_);
        window_->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes first because its toggle was built on the model, the controls and
        // inMeeting_. The capture views that some tests install are removed next, before the
        // controls and the model they were given are released.
        window_.reset();
        removeCaptureViews();
        controls_.reset();
        model_.reset();
        QApplication::processEvents();
        MISOLib::resetShared();
        ShellFixture::TearDown();
    }
    void setState(MISOStreamManagerState s)
    {
        // Events are processed after the change so that sheets and labels have caught up before a
        // test looks at them.
        model_->state.set(s);
        QApplication::processEvents();
    }
    // The name must be that of a label inside the sheet, as the result of the search is used
    // directly.
    static QString text(QWidget* sheet, const char* name) { return sheet->findChild<QLabel*>(QLatin1String(name))->text(); }

    std::shared_ptr<StreamManagerModel> model_;
    std::shared_ptr<LocalCaptureControls> controls_;
    Observable<bool> inMeeting_{true};
    std::unique_ptr<QWidget> window_;
    CaptureEngineToggle* toggle_ = nullptr;
    int requests_ = 0;
    int settingsOpened_ = 0;
};

// Outside a meeting the pill reads "Capture Disabled" in all three states listed, though the
// switch stays on for RUNNING and REQUESTING_PERMISSION. Debouncing changes neither text nor
// colour; it just disables the switch. The switch is thus enabled when in a meeting and not
// debouncing: the row {true, RUNNING, true} expects it disabled but still on.
TEST_F(CaptureViewsTest, PillShowsTheEngineStateAndGatesTheSwitch)
{
    using S = MISOStreamManagerState;
    const struct Row {
        bool inMeeting;
        S state;
        bool debouncing;
        const char* text;
        const char* colour;
        bool switchEnabled, switchOn;
    } table[] = {
        {false, S::OFF, false, "Capture Disabled", "capture-engine-disabled", false, false},
        {false, S::RUNNING, false, "Capture Disabled", "capture-engine-disabled", false, true},
        {false, S::REQUESTING_PERMISSION, false, "Capture Disabled", "capture-engine-disabled", false, true},
        {true, S::OFF, false, "Capture Disabled", "fill-global-error", true, false},
        {true, S::RUNNING, false, "Capture Enabled", "fill-global-success", true, true},
        {true, S::RUNNING, true, "Capture Enabled", "fill-global-success", false, true},
        {true, S::OFF, true, "Capture Disabled", "fill-global-error", false, false},
    };
    for (const auto& row : table) {
        controls_->alwaysRequestStreamPermissionFromHost().set(true); // no prompt in the way
        inMeeting_.set(row.inMeeting);
        model_->isDebouncing.set(row.debouncing);
        // The state is set last because setState also processes the events, after which all three
        // values can be checked together.
        setState(row.state);
        EXPECT_EQ(toggle_->statusText(), QLatin1String(row.text));
        EXPECT_EQ(toggle_->statusLabel()->text(), QLatin1String(row.text));
        EXPECT_EQ(toggle_->captureSwitch()->accessibleName(), QLatin1String(row.text));
        EXPECT_EQ(toggle_->backgroundColorName(), QLatin1String(row.colour));
        EXPECT_EQ(toggle_->captureSwitch()->isEnabled(), row.switchEnabled) << row.text;
        EXPECT_EQ(toggle_->captureSwitch()->isChecked(), row.switchOn) << row.text;
        // Half-transparent white outside a meeting.
        EXPECT_EQ(toggle_->statusLabel()->styleSheet().contains(QStringLiteral("128")), !row.inMeeting);
    }
    // The last row leaves inMeeting_ true, so the request now shows its own text instead of the
    // "Capture Disabled" that the third row expects outside a meeting.
    controls_->alwaysRequestStreamPermissionFromHost().set(false);
    setState(S::REQUESTING_PERMISSION);
    EXPECT_EQ(toggle_->statusText(), QStringLiteral("Requesting Permission..."));
}

// The white status text stands out from the pill in every state, as the
// layout review reads it from the pill's picture.
// The gear and the switch are stops of the toolbar's Tab order, each with a
// ring in the focus colour while it has the focus, the switch on or off
// (its track in the pill's grey when on).
TEST_F(CaptureViewsTest, GearAndSwitchShowTheKeyboardFocusOnOrOff)
{
    Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    for (const auto state : {MISOStreamManagerState::OFF, MISOStreamManagerState::RUNNING}) {
        setState(state);
        // Keyboard focus moves only within an active window, so the walk waits until the window is
        // active.
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        QList<QWidget*> stops;
        // The walk returns its complaints as texts and fills stops with the widgets it reached. An
        // empty list of complaints alone would not show that the gear and the switch were reached,
        // hence the second check.
        const QStringList findings = walkFocus(window_.get(), 20, &stops);
        EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(stops.contains(toggle_->settingsButton()) && stops.contains(toggle_->captureSwitch()));
    }
}

// One row is enough outside a meeting, since text and colour name are the same there for OFF,
// RUNNING and REQUESTING_PERMISSION, as the table of the first test shows. The permission
// preference is on so that the last row raises no sheet over the pill.
TEST_F(CaptureViewsTest, PillStatusReadsAtThreeToOneInEveryState)
{
    using S = MISOStreamManagerState;
    const struct Row {
        bool inMeeting;
        S state;
    } table[] = {{false, S::OFF}, {true, S::OFF}, {true, S::RUNNING}, {true, S::REQUESTING_PERMISSION}};
    controls_->alwaysRequestStreamPermissionFromHost().set(true); // no prompt in the way
    for (const auto& row : table) {
        inMeeting_.set(row.inMeeting);
        setState(row.state);
        const QStringList found = reviewWindowLayout(window_.get(), QRect(0, 0, 1920, 1080));
        EXPECT_TRUE(found.isEmpty()) << toggle_->statusText().toStdString() << ":\n"
                                     << found.join(QLatin1Char('\n')).toStdString();
    }
}

// inMeeting_ starts true, so the switch can be clicked. No events are processed between a click
// and its checks: the new state has to be in the model, and back in the switch, by the time
// click() returns.
TEST_F(CaptureViewsTest, SwitchStartsAndStopsTheEngineAndGearOpensSettings)
{
    toggle_->captureSwitch()->click();
    EXPECT_EQ(model_->state.get(), MISOStreamManagerState::RUNNING);
    EXPECT_TRUE(toggle_->captureSwitch()->isChecked());
    toggle_->captureSwitch()->click();
    EXPECT_EQ(model_->state.get(), MISOStreamManagerState::OFF);
    EXPECT_EQ(toggle_->settingsButton()->accessibleName(), QStringLiteral("Open settings"));
    toggle_->settingsButton()->click();
    EXPECT_EQ(settingsOpened_, 1);
}

TEST_F(CaptureViewsTest, PermissionPromptAppearsOnRequestingAndEscapeSwitchesTheEngineOff)
{
    // The mode is set before the request because the wording of the sheet follows it. The next
    // test leaves the mode alone and gets the Recording headline.
    controls_->captureMode().set(MISOCaptureMode::liveStream);
    setState(MISOStreamManagerState::REQUESTING_PERMISSION);
    auto* sheet = toggle_->permissionPrompt();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(text(sheet, "headline"), QStringLiteral("You do not have Live Streaming permission"));
    EXPECT_EQ(text(sheet, "body"),
              QStringLiteral("MivoISO is set to Live Stream for capture mode, obtain Live Streaming permission or prompt the host to grant it?"));
    test::saveScreenshot(*sheet, QStringLiteral("capture-permission-prompt"));
    // Escape counts as a refusal: the engine goes to OFF, the flag is lowered and no request
    // reaches the host.
    QTest::keyClick(sheet, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(model_->state.get(), MISOStreamManagerState::OFF);
    EXPECT_FALSE(controls_->isPresentingPermissionPrompt().get());
    // The toggle is asked again instead of looking at sheet, which may already be deleted after
    // the close.
    EXPECT_FALSE(toggle_->permissionPrompt());
    EXPECT_EQ(requests_, 0);
}

// The button closes the sheet as Escape does, but the state must stay REQUESTING_PERMISSION,
// because the host has yet to answer. Switching off here would throw away the request just sent.
TEST_F(CaptureViewsTest, RequestPermissionClosesThePromptWithoutSwitchingOff)
{
    setState(MISOStreamManagerState::REQUESTING_PERMISSION);
    auto* sheet = toggle_->permissionPrompt();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(text(sheet, "headline"), QStringLiteral("You do not have Recording permission"));
    sheet->button(QStringLiteral("Request Permission"))->click();
    QApplication::processEvents();
    EXPECT_EQ(requests_, 1);
    EXPECT_FALSE(toggle_->permissionPrompt());
    EXPECT_EQ(model_->state.get(), MISOStreamManagerState::REQUESTING_PERMISSION);
    // The mark that tells a request from a refusal is down again after the close, so it does not
    // carry over to the next prompt.
    EXPECT_FALSE(toggle_->permissionPromptDidRequest());
    // The host answers: the engine runs and no prompt comes back.
    setState(MISOStreamManagerState::RUNNING);
    EXPECT_FALSE(toggle_->permissionPrompt());

    // Dismissed by the controller (the engine left the request state) without
    // a request: the engine is not touched since it no longer requests.
    setState(MISOStreamManagerState::OFF);
    // Entering the request state a second time brings a new prompt; the request made earlier does
    // not suppress it.
    setState(MISOStreamManagerState::REQUESTING_PERMISSION);
    ASSERT_TRUE(toggle_->permissionPrompt());
    setState(MISOStreamManagerState::RUNNING);
    EXPECT_FALSE(toggle_->permissionPrompt());
    EXPECT_EQ(model_->state.get(), MISOStreamManagerState::RUNNING);
}

// The checkbox in the sheet and the row on the settings page are built separately on the same
// controls, so an edit in one has to show in the other and in the stored preference. The value
// goes to true by the box, to false by the row, then to true again by the row.
TEST_F(CaptureViewsTest, PromptCheckboxAndSettingsRowEditOnePreference)
{
    auto page = std::make_unique<QWidget>();
    QWidget* row = makeAlwaysRequestPermissionRow(controls_, page.get());
    auto* rowToggle = row->findChild<ToggleSwitch*>(QStringLiteral("alwaysRequestStreamPermissionFromHost"));
    ASSERT_TRUE(rowToggle);
    setState(MISOStreamManagerState::REQUESTING_PERMISSION);
    // The cast is needed to reach alwaysRequestBox(). A null pointer stays null through it, so the
    // check below still catches a missing sheet.
    auto* sheet = static_cast<CapturePermissionPromptSheet*>(toggle_->permissionPrompt());
    ASSERT_TRUE(sheet);
    sheet->alwaysRequestBox()->click();
    EXPECT_TRUE(rowToggle->isChecked());
    EXPECT_TRUE(UserDefaults::shared().boolForKey(QLatin1String(LocalCaptureControls::kAlwaysRequestKey)));
    rowToggle->click();
    EXPECT_FALSE(sheet->alwaysRequestBox()->isChecked());
    EXPECT_FALSE(UserDefaults::shared().boolForKey(QLatin1String(LocalCaptureControls::kAlwaysRequestKey)));
    // With the preference on, the request goes to the host without a prompt.
    rowToggle->click();
    // The engine has to leave the request state and enter it again for the preference to take
    // effect. The first entry showed a prompt and sent nothing, so the count is exactly 1 after
    // the second.
    setState(MISOStreamManagerState::OFF);
    setState(MISOStreamManagerState::REQUESTING_PERMISSION);
    EXPECT_FALSE(toggle_->permissionPrompt());
    EXPECT_EQ(requests_, 1);
}

// The engine runs throughout, so a sheet that switched it off when dismissed, as the permission
// prompt does, would fail the state check.
TEST_F(CaptureViewsTest, RestrictedAndCloudSheetsOnlyLowerTheirFlag)
{
    setState(MISOStreamManagerState::RUNNING);
    // flag refers to the observable inside the controls, so setting it through a const row still
    // raises the real one. sheet is a function because the pointer differs over time: a sheet
    // while the flag is up, null after the close.
    const struct {
        Observable<bool>& flag;
        std::function<PromptSheet*()> sheet;
        const char* headline;
        Qt::Key key;
    } table[] = {
        {controls_->isPresentingRestrictedRecordingPrompt(), [this] { return toggle_->restrictedRecordingPrompt(); },
         "This meeting has restricted recording permission", Qt::Key_Return},
        {controls_->isPresentingCloudRecordingConflictPrompt(), [this] { return toggle_->cloudRecordingConflictPrompt(); },
         "Capture cannot start", Qt::Key_unknown},
    };
    for (const auto& row : table) {
        row.flag.set(true);
        QApplication::processEvents();
        PromptSheet* sheet = row.sheet();
        ASSERT_TRUE(sheet) << row.headline;
        EXPECT_EQ(text(sheet, "headline"), QLatin1String(row.headline));
        // Key_unknown serves as a marker for clicking OK instead of pressing a key, so one sheet
        // is closed by keyboard and the other by mouse action.
        if (row.key == Qt::Key_unknown)
            sheet->button(QStringLiteral("OK"))->click();
        else
            QTest::keyClick(sheet, row.key);
        QApplication::processEvents();
        EXPECT_FALSE(row.flag.get()) << row.headline;
        EXPECT_FALSE(row.sheet()) << row.headline;
        EXPECT_EQ(model_->state.get(), MISOStreamManagerState::RUNNING) << row.headline;
    }
    // The body is read from a sheet built directly, without the toggle. The temporary sheet lives
    // until its text has been copied out.
    EXPECT_EQ(text(std::make_unique<RestrictedRecordingPromptSheet>([] {}, nullptr).get(), "body"),
              QStringLiteral("The meeting owner must enable \"Record to computer files\" and restart the meeting, or you can "
                             "switch Capture permissions mode to Live Stream."));
}

TEST_F(CaptureViewsTest, SettingsRowsChangeTheirValuesAndThePickerFollowsTheEngine)
{
    // The capture views are installed before the page is built, so the page can include their
    // rows. TearDown removes them again.
    installCaptureViews(model_, controls_);
    GeneralSettings page;
    page.resize(700, 900);
    page.show();
    QApplication::processEvents();
    for (const char* name : {"CaptureOutput_CapturePermissions", "CaptureOutput_AutostartOnJoin", "CaptureOutput_AlwaysRequestPermission"})
        EXPECT_TRUE(page.rowPlace(QLatin1String(name))->isVisible()) << name;
    auto* picker = page.findChild<QComboBox*>(QStringLiteral("capturePermissionsMode"));
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Record"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Live Stream"));
    // The binding is tried in both directions: index 1 writes liveStream to the controls, and
    // record set in the controls brings the picker back to index 0.
    picker->setCurrentIndex(1);
    EXPECT_EQ(controls_->captureMode().get(), MISOCaptureMode::liveStream);
    controls_->captureMode().set(MISOCaptureMode::record);
    EXPECT_EQ(picker->currentIndex(), 0);

    controls_->alwaysRequestStreamPermissionFromHost().set(true);
    // Of these three states, RUNNING alone locks the picker; the mode can still be changed while
    // permission is being requested. The preference set above keeps the prompt away in the last
    // state.
    for (auto [state, enabled] : {std::pair{MISOStreamManagerState::RUNNING, false}, {MISOStreamManagerState::OFF, true},
                                  {MISOStreamManagerState::REQUESTING_PERMISSION, true}}) {
        setState(state);
        EXPECT_EQ(picker->isEnabled(), enabled) << int(state);
    }
    auto* autostart = page.findChild<ToggleSwitch*>(QStringLiteral("autoStartOnMeetingJoin"));
    ASSERT_TRUE(autostart);
    // As with the picker, the click must reach the controls and a change in the controls must
    // reach the switch.
    autostart->click();
    EXPECT_TRUE(controls_->autoStartOnMeetingJoin().get());
    controls_->autoStartOnMeetingJoin().set(false);
    EXPECT_FALSE(autostart->isChecked());
    setState(MISOStreamManagerState::OFF);
    test::saveScreenshot(page, QStringLiteral("general-settings-capture-rows"));
}

TEST_F(CaptureViewsTest, OlderPreferenceKeyIsCarriedOver)
{
    auto& d = UserDefaults::shared();
    // The newer key is removed so that the older one alone can supply the value. The constructor
    // must both read it and store it under the newer key.
    d.setBool(QLatin1String(LocalCaptureControls::kOlderAlwaysRequestKey), true);
    d.remove(QLatin1String(LocalCaptureControls::kAlwaysRequestKey));
    // Empty callbacks are enough, as this object is asked for neither a state change nor a
    // permission request.
    LocalCaptureControls fresh(model_, {}, {});
    EXPECT_TRUE(fresh.alwaysRequestStreamPermissionFromHost().get());
    EXPECT_TRUE(d.boolForKey(QLatin1String(LocalCaptureControls::kAlwaysRequestKey)));
}

TEST_F(CaptureViewsTest, ToolbarShowsThePillInTheMainShell)
{
    // The pill examined here is a second toggle that the shell creates on the same model and
    // controls, not toggle_. Its meeting state follows ShellAuth, so changing inMeeting_ would not
    // affect it.
    installCaptureViews(model_, controls_);
    auto& auth = ShellAuth::shared();
    auth.sdkIsAuthorized = true;
    auth.authStatus = AuthStatus::authenticated;
    auth.inMeeting = true;
    setState(MISOStreamManagerState::RUNNING);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* content = new HostingViewController(&window);
    layout->addWidget(content);
    window.resize(1350, 700);
    window.show();
    QApplication::processEvents();
    auto* pill = window.findChild<CaptureEngineToggle*>();
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->statusText(), QStringLiteral("Capture Enabled"));
    // The engine is still RUNNING, so the change of text and the disabled switch come from leaving
    // the meeting alone.
    auth.inMeeting = false;
    QApplication::processEvents();
    EXPECT_EQ(pill->statusText(), QStringLiteral("Capture Disabled"));
    EXPECT_FALSE(pill->captureSwitch()->isEnabled());
    auth.inMeeting = true;
    QApplication::processEvents();
    test::saveScreenshot(*content->root()->toolbar(), QStringLiteral("toolbar-capture-pill"));

    // The pill was placed once, at the size of its first text; every later
    // text is read whole in the same place (no "Requesting Permi").
    controls_->alwaysRequestStreamPermissionFromHost().set(true); // no prompt in the way
    for (MISOStreamManagerState s : {MISOStreamManagerState::REQUESTING_PERMISSION, MISOStreamManagerState::OFF,
                                     MISOStreamManagerState::RUNNING}) {
        setState(s);
        const QLabel* label = pill->statusLabel();
        // The label must be at least as wide as its text in its own font. A label wide enough
        // could still stick out past the pill's edge, hence the second check.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->text().toStdString();
        EXPECT_TRUE(pill->rect().contains(label->geometry())) << label->text().toStdString();
    }
}

} // namespace
