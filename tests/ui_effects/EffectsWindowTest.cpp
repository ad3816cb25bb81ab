// The effects window's controller and behaviour on the real picture model
// and real output objects: opening only with the Metal renderer, the two
// confirmation sheets, switching outputs, an output object replaced under
// the open window, a settings load, Apply and Auto Apply, and the reactions
// that tie the window state, the model and the output together.

#include "ui/effects/pages/PAColorPage.h"
#include "ui/effects/window/ProcAmpAdjustmentView.h"
#include "ui/effects/pages/ProcAmpControlsPanel.h"
#include "ui/effects/preview/ProcAmpPreviewVideoView.h"
#include "ui/effects/scopes/ProcAmpScopeViews.h"
#include "ui/effects/window/ProcAmpSettingsWindowController.h"

#include "streams/StreamManagerModel.h"
#include "streams/presentation/StreamPresentation.h"

#include "misolib/MISOLib.h"

#include "core/settings/PersistenceManager.h"
#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/SharedViews.h"
#include "support/IndicatorContrast.h"
#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"
#include "ui/shell/Theme.h"
#include "ui/shell/WindowPlacement.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QStyleOptionButton>
#include <QMenu>
#include <QToolButton>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <thread>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::test;

namespace {

using Controller = mivo::ui::ProcAmpSettingsWindowController;

// Runs the real window controller on two streams, a and b, that sit in the shared stream model. A
// test opens the window through the controller's static show(), then edits the picture model, sets
// window state or clicks widgets, and reads the outcome from the output's committed and preview
// picture sets, its preview state and its frame route. Work that the code puts off by a turn needs
// drainMainThread() before it shows, and throttled or timed work needs advance(). The tests with
// live pictures feed frames from a second thread and poll with waitUntil() instead.
class EffectsWindowTest : public CoreFixture {
protected:
    // The shared library state is reset before the streams exist, so their outputs start from it.
    // The order of the two addStream() calls matters too: a comes first in the list, which the
    // fallback to the first output and the picker's order depend on.
    void SetUp() override
    {
        CoreFixture::SetUp();
        MISOLib::resetShared();
        Controller::installHooks(hooks);
        a = addStream("MivoISO 1");
        b = addStream("MivoISO 2");
    }
    // Goes backwards through the set-up: window and services first, then the bindings, then the
    // streams. The drain lets work queued by that teardown run before the shared library state is
    // reset.
    void TearDown() override
    {
        resetAllServices(); // the window goes with the process-wide state
        bindings.clear();
        a.reset();
        b.reset();
        drainMainThread();
        MISOLib::resetShared();
        CoreFixture::TearDown();
    }
    MISOStreamPtr addStream(const QString& name)
    {
        auto s = MISOStream::create(name, MISOLibStreamOutput::create());
        StreamManagerModel::shared().append(s);
        // The stream's name-tag and auto-crop fields reach its output, as in the program.
        bindings.push_back(std::make_unique<PresentationBinding>(s));
        return s;
    }
    // Needs a renderer type that lets the window open, so tests that don't set one rely on the
    // fixture's starting state. The drain is needed because show() may finish its work a turn
    // later. The check is an EXPECT because gtest's ASSERT macros don't compile in a function that
    // returns a value.
    Controller& open(const MISOStreamPtr& s)
    {
        Controller::show(s);
        drainMainThread();
        EXPECT_TRUE(Controller::sessionController());
        return *Controller::sessionController();
    }
    // Looked up afresh on each call because switching outputs builds a new content. A reference
    // kept from before a switch would still mean the old one, so call this again after changing
    // streams.
    ProcAmpAdjustmentView& content() { return *Controller::sessionController()->content(); }
    // The model belongs to the content, so it changes with the stream shown. It stays the same
    // object when only the output object of the shown stream is replaced.
    ProcAmpSettings& model() { return content().settings(); }
    // Edits the model and lets the unapplied-changes mirror catch up.
    void edit(const std::function<void(ProcAmpSettings&)>& change)
    {
        change(model());
        // This brings hasUnappliedChanges up to date but not the output's preview picture. That
        // push is throttled, so a test that reads the preview set must also advance the time.
        drainMainThread();
    }
    // Presses the sheet button with the given label and lets the consequences run, so callers can
    // check the result straight away. A failed ASSERT in here leaves this helper only; the calling
    // test goes on.
    static void answer(Controller& c, const QString& button)
    {
        ASSERT_TRUE(c.openSheet());
        QMessageBox* sheet = c.openSheet();
        EXPECT_EQ(sheet->text(), QStringLiteral("Unapplied Changes"));
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        // Exactly two choices are expected. The loop below matches by label and would silently
        // click nothing if the label were missing, in which case the caller's next checks fail.
        ASSERT_EQ(sheet->buttons().size(), 2);
        for (QAbstractButton* bt : sheet->buttons())
            if (bt->text() == button)
                bt->click();
        drainMainThread();
    }

    // Filled in by installHooks() during SetUp. Tests call reseedPictureCorrection themselves to
    // play the end of a settings load.
    SettingsDocumentHooks hooks;
    std::vector<std::unique_ptr<PresentationBinding>> bindings;
    MISOStreamPtr a, b;
};

TEST_F(EffectsWindowTest, OpensOnlyWithTheMetalRendererAndThenStaysOne)
{
    // Type 0 is the software renderer and 1 is Metal. The refusal is checked first, while no
    // window exists, since a window that is already open survives a later change of renderer.
    MISOLib::sharedManager().propertiesModel().rendererType = 0;
    Controller::show(a);
    drainMainThread();
    EXPECT_FALSE(Controller::sessionController()) << "software renderer: nothing opens";
    EXPECT_FALSE(a->outputStream()->preview().procAmpLivePreviewView());

    MISOLib::sharedManager().propertiesModel().rendererType = 1;
    // The screen area comes from a replaceable global function. A fixed 1920 x 1080 makes the
    // opening position predictable on whatever machine runs the test, and the usual function goes
    // back as soon as the window has been placed.
    const auto usual = screenAreaOf();
    screenAreaOf() = [](const QWidget*) { return QRect(0, 0, 1920, 1080); };
    Controller& c = open(a);
    screenAreaOf() = usual;
    ASSERT_TRUE(c.window());
    EXPECT_TRUE(c.window()->isVisible());
    EXPECT_EQ(c.window()->windowTitle(), QStringLiteral("Output Effects"));
    EXPECT_EQ(c.window()->minimumSize(), QSize(800, 500));
    // The declared minimum of 800 is smaller than what the content needs, 950 + 300 = 1250. The
    // layout's hint is therefore the limit that counts for the width.
    EXPECT_GE(c.window()->minimumSizeHint().width(), 950 + 300) << "the content's minimum wins";
    EXPECT_GE(c.window()->width(), 950 + 300) << "it opens no narrower than its content";
    EXPECT_EQ(c.window()->pos(), QPoint(100, 100)) << "where a full-HD screen has the room";
    EXPECT_EQ(a->outputStream()->preview().procAmpLivePreviewView(), c.livePreview().view());
    EXPECT_TRUE(a->outputStream()->preview().drawCroppedForPreview());

    // The same output again: forward, reconnect, no sheet even with edits.
    edit([](auto& m) { m.exposure = 0.5; });
    // Reading the token before show(), right after it and again after a drain separates the two
    // facts: the second show() does ask for a reconnect, and it does so a turn later.
    const QUuid token = c.uiState().reconnectToken.get();
    Controller::show(a);
    EXPECT_EQ(c.uiState().reconnectToken.get(), token) << "deferred a turn";
    drainMainThread();
    EXPECT_NE(c.uiState().reconnectToken.get(), token);
    EXPECT_FALSE(c.openSheet());
    EXPECT_EQ(Controller::sessionController(), &c);
}

TEST_F(EffectsWindowTest, SwitchingAsksFirstWithUnappliedEditsAndDetachesTheOldOutput)
{
    Controller& c = open(a);
    // Bypass and scopes are set before the switch so that the old output has something to lose:
    // its bypass flag and its frame handler must both be gone afterwards.
    content().uiState().bypass = true;
    content().uiState().activeProcAmpScopes = {ProcAmpScopeType::histogram};
    EXPECT_TRUE(a->outputStream()->preview().procAmpBypass());
    EXPECT_TRUE(a->outputStream()->routes().postProcessedFrameHandler());

    edit([](auto& m) { m.exposure = 0.8; });
    EXPECT_TRUE(c.uiState().hasUnappliedChanges.get());
    // With unapplied edits show() only puts up the sheet. The controller keeps a as its stream
    // until the sheet is answered, and Cancel leaves both the stream and the 0.8 as they were.
    Controller::show(b);
    answer(c, QStringLiteral("Cancel"));
    EXPECT_EQ(c.stream(), a) << "Cancel keeps the output and its edits";
    EXPECT_DOUBLE_EQ(model().exposure.get(), 0.8);

    Controller::show(b);
    EXPECT_EQ(c.openSheet()->informativeText(),
              QStringLiteral("You have unapplied output effects that will be lost if you switch outputs."));
    answer(c, QStringLiteral("OK"));
    EXPECT_EQ(c.stream(), b);
    const auto& old = a->outputStream();
    EXPECT_FALSE(old->routes().postProcessedFrameHandler());
    EXPECT_FALSE(old->preview().procAmpBypass());
    EXPECT_FALSE(old->preview().procAmpLivePreviewView());
    EXPECT_EQ(b->outputStream()->preview().procAmpLivePreviewView(), c.livePreview().view());
    EXPECT_EQ(content().stream(), b) << "a fresh content for the new output";
    // model() now returns the new content's model, seeded from b's committed picture. The 0.8
    // typed for a is dropped and doesn't follow the window to b.
    EXPECT_DOUBLE_EQ(model().exposure.get(), 0.0);
    EXPECT_TRUE(b->outputStream()->routes().postProcessedFrameHandler()) << "the window state carries over: scopes stay on";

    // Without edits the switch is immediate.
    drainMainThread();
    EXPECT_FALSE(c.uiState().hasUnappliedChanges.get());
    // No drain follows this call: without edits the switch is complete when show() returns.
    Controller::show(a);
    EXPECT_FALSE(c.openSheet());
    EXPECT_EQ(c.stream(), a);
}

TEST_F(EffectsWindowTest, ClosingHidesAndDropsPreviewEditsAfterConfirmation)
{
    Controller& c = open(a);
    edit([](auto& m) { m.contrast = 1.5; });
    // An output holds two picture sets, the committed one that goes out and the preview one that
    // the window draws. The model pushes edits to the preview set after a short delay, so right
    // after the edit it still holds 1.0.
    EXPECT_FLOAT_EQ(a->outputStream()->picture(MISOLibPictureTarget::preview).color.contrast, 1.0f) << "not yet: throttled";
    advance(std::chrono::milliseconds(50));
    EXPECT_FLOAT_EQ(a->outputStream()->picture(MISOLibPictureTarget::preview).color.contrast, 1.5f);

    // The close is refused while the question is open, so the window has to stay visible. Only the
    // OK further down hides it.
    c.window()->close();
    EXPECT_TRUE(c.window()->isVisible()) << "asks first";
    EXPECT_EQ(c.openSheet()->informativeText(),
              QStringLiteral("You have unapplied output effects that will be lost if you close this window."));
    answer(c, QStringLiteral("Cancel"));
    EXPECT_TRUE(c.window()->isVisible());
    c.window()->close();
    answer(c, QStringLiteral("OK"));
    EXPECT_FALSE(c.window()->isVisible());
    EXPECT_FLOAT_EQ(a->outputStream()->picture(MISOLibPictureTarget::preview).color.contrast, 1.0f) << "the preview set is the committed one";
    EXPECT_DOUBLE_EQ(model().contrast.get(), 1.0) << "the content re-read the committed values";
    EXPECT_EQ(Controller::sessionController(), &c) << "hidden, never destroyed";
    // The hidden window is shown again within this call, so no drain is needed before looking at
    // it.
    Controller::show(a);
    EXPECT_TRUE(c.window()->isVisible());
}

TEST_F(EffectsWindowTest, AReplacedOutputObjectTakesTheWindowAlong)
{
    Controller& c = open(a);
    // The address and the row count are noted before the swap. Together they show that the
    // replacement rebuilds the row once but leaves the model object, and so the user's edits, in
    // place.
    ProcAmpSettings* modelBefore = &model();
    const int rows = content().rowBuilds();
    edit([](auto& m) {
        m.cropScale = 2.0;
        m.saturation = 1.4;
    });
    advance(std::chrono::milliseconds(50));
    // The exposure is written straight to the output, past the model. The new output can show 0.3
    // as its committed value only if it was copied over from the old one.
    MISOLibPictureSettings committed = a->outputStream()->picture();
    committed.color.exposure = 0.3f;
    a->outputStream()->setPicture(committed);

    // A pointer of its own keeps the old output alive after the swap, so the test can check that
    // the live preview was taken off it.
    const auto previous = a->outputStream();
    a->setOutputStream(MISOLibStreamOutput::create());
    // The checks up to the drain pin down what setOutputStream() does at once: preview, colours
    // and row move immediately, while the crop in the preview set stays at identity. The 2.0
    // arrives with the queued reconnect, when the model pushes its own crop.
    const auto& now = a->outputStream();
    EXPECT_FALSE(previous->preview().procAmpLivePreviewView());
    EXPECT_EQ(now->preview().procAmpLivePreviewView(), c.livePreview().view()) << "the preview moved";
    EXPECT_FLOAT_EQ(now->picture().color.exposure, 0.3f) << "committed values carried over";
    EXPECT_FLOAT_EQ(now->picture(MISOLibPictureTarget::preview).color.saturation, 1.4f) << "preview colour carried over";
    EXPECT_EQ(now->picture(MISOLibPictureTarget::preview).crop, CropPose{}) << "identity until the reconnect";
    EXPECT_EQ(&model(), modelBefore) << "the model stays";
    EXPECT_EQ(content().rowBuilds(), rows + 1) << "the row is built afresh";

    drainMainThread(); // the reconnect request
    EXPECT_EQ(model().outputStream(), now);
    EXPECT_FLOAT_EQ(now->picture(MISOLibPictureTarget::preview).crop.scale, 2.0f) << "the model pushed its crop";
    EXPECT_DOUBLE_EQ(model().saturation.get(), 1.4) << "edits kept";

    // Another stream's replacement copies only committed values.
    const auto bOld = b->outputStream();
    // The window shows a, so replacing b's output must neither attach a live preview to it nor
    // take the one away from a.
    b->setOutputStream(MISOLibStreamOutput::create());
    EXPECT_FALSE(b->outputStream()->preview().procAmpLivePreviewView());
    EXPECT_EQ(now->preview().procAmpLivePreviewView(), c.livePreview().view());
}

TEST_F(EffectsWindowTest, ASettingsLoadFollowsTheOutputByName)
{
    // Opened on the second stream on purpose. If the reload fell back to the first output instead
    // of matching the name, the window would land on a2 and the check below would notice.
    Controller& c = open(b);
    edit([](auto& m) { m.exposure = 1.0; });
    // The load recreated every output.
    auto& streams = StreamManagerModel::shared();
    auto a2 = MISOStream::create("MivoISO 1", MISOLibStreamOutput::create());
    auto b2 = MISOStream::create("MivoISO 2", MISOLibStreamOutput::create());
    // The whole list is replaced by new stream objects, so the name is what links the window's old
    // stream to its successor.
    streams.streams = std::vector<MISOStreamPtr>{a2, b2};
    ASSERT_TRUE(hooks.reseedPictureCorrection);
    hooks.reseedPictureCorrection();
    drainMainThread();
    EXPECT_EQ(c.stream(), b2) << "the same name, no confirmation";
    EXPECT_FALSE(c.openSheet());
    EXPECT_EQ(b2->outputStream()->preview().procAmpLivePreviewView(), c.livePreview().view());
    EXPECT_FALSE(b->outputStream()->preview().procAmpLivePreviewView());

    // No output of that name: the first one.
    b2->name = QStringLiteral("Renamed");
    // The stream in the window is now called "Renamed" and the list holds only "MivoISO 1". No
    // name matches, so the first entry is taken.
    streams.streams = std::vector<MISOStreamPtr>{a2};
    hooks.reseedPictureCorrection();
    EXPECT_EQ(c.stream(), a2);
    // No outputs at all: it stays where it is.
    streams.streams = std::vector<MISOStreamPtr>{};
    hooks.reseedPictureCorrection();
    EXPECT_EQ(c.stream(), a2);
    // Still listed: re-seeded from the committed values.
    streams.streams = std::vector<MISOStreamPtr>{a2};
    edit([](auto& m) { m.tint = 20; });
    a2->overlayNameOverride = QString();
    model().overlayName = QStringLiteral("typed");
    // The window's stream is still in the list, so it stays and its model is read again. The
    // unapplied tint of 20 falls back to the committed 0, and the typed name gives way to the
    // stream's empty override.
    hooks.reseedPictureCorrection();
    drainMainThread();
    EXPECT_DOUBLE_EQ(model().tint.get(), 0.0);
    EXPECT_EQ(model().overlayName.get(), QString()) << "the stream's override, also when empty";
}

TEST_F(EffectsWindowTest, ApplyCommitsAndLeavesTheCropToAutoCrop)
{
    open(a);
    auto* panel = content().panel();
    ASSERT_TRUE(panel);
    const auto& out = a->outputStream();
    // Both passes share one window. Auto-crop comes first, so the committed crop scale is still
    // 1.0 when the second pass begins and has to become 1.5 there.
    for (bool autoCrop : {true, false}) {
        a->autoCropEnabled = autoCrop;
        edit([](auto& m) {
            // Added to the current value so that each pass makes a real change: 0 to 0.25 in the
            // first, 0.25 to 0.5 in the second. A fixed value would already be committed the
            // second time round.
            m.exposure = m.exposure.get() + 0.25;
            m.cropScale = 1.5;
            m.overlayNameMode = PANameTagNameMode::manual;
            m.overlayName = QStringLiteral("Host");
            m.showNameTag = true;
        });
        model().editingOverlayID = QUuid::createUuid();
        QTest::mouseClick(panel->applyButton(), Qt::LeftButton);
        drainMainThread();
        EXPECT_FALSE(model().editingOverlayID.get()) << "the click and the commit end overlay editing; auto-crop " << autoCrop;
        EXPECT_FLOAT_EQ(out->picture().color.exposure, float(model().exposure.get()));
        EXPECT_FLOAT_EQ(out->picture().crop.scale, autoCrop ? 1.0f : 1.5f) << "auto-crop " << autoCrop;
        EXPECT_EQ(a->overlayNameMode.get(), PANameTagNameMode::manual);
        EXPECT_EQ(a->overlayNameOverride.get(), QStringLiteral("Host"));
        EXPECT_TRUE(a->showOverlayName.get());
        EXPECT_EQ(model().committedOverlayName, QStringLiteral("Host"));
        // The flag equals autoCrop because Apply commits everything except the crop while
        // auto-crop is on. The model's 1.5 then still differs from the committed 1.0; with
        // auto-crop off nothing is left over.
        EXPECT_EQ(Controller::sessionController()->uiState().hasUnappliedChanges.get(), autoCrop)
            << "with auto-crop on the manual crop stays unapplied";
    }
}

TEST_F(EffectsWindowTest, TheAutoApplyMenuCommitsAndTheModelCommitsAfterRest)
{
    open(a);
    auto* panel = content().panel();
    EXPECT_EQ(panel->applyButton()->text(), QStringLiteral("Apply"));
    // The menu entry for the mode already in force is disabled, so plain Apply can't be chosen
    // twice.
    EXPECT_FALSE(panel->applyModeAction()->isEnabled());
    edit([](auto& m) { m.vibrance = 0.4; });
    const auto commits = model().commits();
    panel->autoApplyModeAction()->trigger();
    drainMainThread();
    // Two separate paths commit here, the menu handler and the reaction to autoApply turning on.
    // Anyone who merges them has to change this count as well.
    EXPECT_EQ(model().commits(), commits + 2) << "from the menu and from the mode change";
    EXPECT_FLOAT_EQ(a->outputStream()->picture().color.vibrance, 0.4f);
    EXPECT_TRUE(panel->autoApplyEnabled());
    // The fallback passed is false, so reading true shows that the choice was really stored.
    EXPECT_TRUE(defaultBool(QString::fromLatin1(keys::outputEffectsAutoApply), false));
    EXPECT_EQ(panel->applyButton()->text(), QStringLiteral("Auto Apply"));
    EXPECT_EQ(panel->applyGroup()->toolTip(), QStringLiteral("Changes are applied automatically"));

    // The model's own commit 500 ms after the last edit; the handler copies the name tag to the stream.
    edit([](auto& m) {
        m.overlayNameMode = PANameTagNameMode::manual;
        m.overlayName = QStringLiteral("Auto");
        m.vibrance = -0.2;
    });
    // 600 ms is longer than the 500 ms of rest the model waits for, so the delayed commit has run
    // by now.
    advance(std::chrono::milliseconds(600));
    drainMainThread();
    EXPECT_FLOAT_EQ(a->outputStream()->picture().color.vibrance, -0.2f);
    EXPECT_EQ(a->overlayNameOverride.get(), QStringLiteral("Auto"));

    const auto before = model().commits();
    panel->applyModeAction()->trigger();
    drainMainThread();
    EXPECT_EQ(model().commits(), before) << "switching off commits nothing";
    EXPECT_FALSE(model().autoApply.get());
}

TEST_F(EffectsWindowTest, ResetAllAppearsWithModificationsAndTheFooterNeedsMetal)
{
    open(a);
    auto* panel = content().panel();
    drainMainThread();
    EXPECT_FALSE(panel->resetAllButton()->isVisibleTo(panel));
    // Lifts the first curve point from its neutral place on the diagonal, (0.25, 0.25), to (0.25,
    // 0.4). Reset All has to bring it back there.
    edit([](auto& m) { m.toneCurveP1 = QPointF(0.25, 0.4); });
    EXPECT_TRUE(panel->resetAllButton()->isVisibleTo(panel)) << "a curve marks no header but shows Reset All";
    // Turned on just so that the click has something to turn off: Reset All also ends auto-crop.
    a->autoCropEnabled = true;
    QTest::mouseClick(panel->resetAllButton(), Qt::LeftButton);
    drainMainThread();
    EXPECT_EQ(model().toneCurveP1.get(), QPointF(0.25, 0.25));
    EXPECT_FALSE(a->autoCropEnabled.get());
    EXPECT_FALSE(panel->resetAllButton()->isVisibleTo(panel));
    EXPECT_TRUE(panel->footer()->isEnabled());
    // The renderer changes under an open window. The window stays, but its footer is disabled and
    // the warning shows at once, without a drain.
    MISOLib::sharedManager().propertiesModel().rendererType = 0;
    EXPECT_FALSE(panel->footer()->isEnabled());
    EXPECT_TRUE(content().metalWarning()->isVisibleTo(&content()));
}

TEST_F(EffectsWindowTest, TheTabIsRememberedAndAnUnknownOneShowsColor)
{
    // Stored before the window opens, because the remembered tab is read when the panel is built.
    // An unknown name must lead to the colour page and not to an empty panel.
    setDefaultString(QString::fromLatin1(keys::outputEffectsSelectedTab), QStringLiteral("bogus"));
    open(a);
    auto* panel = content().panel();
    EXPECT_EQ(panel->selectedTab(), PAControlsTab::color);
    EXPECT_TRUE(panel->colorPage());
    // No overlay has this random id. It is there only to show that changing the tab ends overlay
    // editing.
    model().editingOverlayID = QUuid::createUuid();
    QTest::mouseClick(panel->tabCell(PAControlsTab::cropping), Qt::LeftButton);
    EXPECT_EQ(defaultString(QString::fromLatin1(keys::outputEffectsSelectedTab)), QStringLiteral("cropping"));
    EXPECT_FALSE(model().editingOverlayID.get());
    EXPECT_FALSE(panel->colorPage());
}

TEST_F(EffectsWindowTest, ATabClickSelectsAtOnceAndCrossesTheLookOverInFifteenHundredthsOfASecond)
{
    // Stored explicitly so the test starts from a known tab whatever the default is. The look then
    // has to begin at exactly 1.0, without an animation running.
    setDefaultString(QString::fromLatin1(keys::outputEffectsSelectedTab), QStringLiteral("color"));
    open(a);
    auto* panel = content().panel();
    auto* color = panel->tabCell(PAControlsTab::color);
    auto* cropping = panel->tabCell(PAControlsTab::cropping);
    EXPECT_EQ(color->selectedLook(), 1.0) << "the window opens on its tab without a crossover";
    EXPECT_FALSE(color->selectionAnimation().isRunning());

    QTest::mouseClick(cropping, Qt::LeftButton);
    EXPECT_EQ(panel->selectedTab(), PAControlsTab::cropping) << "the selection is written at once";
    EXPECT_TRUE(cropping->isSelected());
    EXPECT_FALSE(color->isSelected());
    EXPECT_FALSE(panel->colorPage());
    EXPECT_EQ(cropping->selectionAnimation().duration(), std::chrono::milliseconds(150));
    EXPECT_EQ(cropping->selectedLook(), 0.0);
    // Half of the 150 ms. The bounds of 0.25 and 0.75 are wide so that the exact shape of the
    // easing doesn't matter; what counts is that the look is clearly between its two ends.
    advance(std::chrono::milliseconds(75));
    EXPECT_GT(cropping->selectedLook(), 0.25) << "half way";
    EXPECT_LT(cropping->selectedLook(), 0.75);
    EXPECT_NEAR(color->selectedLook(), 1 - cropping->selectedLook(), 1e-9) << "one look crosses over to the other";
    // 75 + 100 = 175 ms, past the end of the 150 ms crossover, so both cells must have reached
    // their final values exactly.
    advance(std::chrono::milliseconds(100));
    EXPECT_EQ(cropping->selectedLook(), 1.0);
    EXPECT_EQ(color->selectedLook(), 0.0);
    EXPECT_FALSE(cropping->selectionAnimation().isRunning());
}

// The experimental banner and the renderer warning sit above the pictures,
// never over one: in each arrangement of preview and scopes.
TEST_F(EffectsWindowTest, TheWarningsLeaveEveryPictureUncovered)
{
    auto& renderer = MISOLib::sharedManager().propertiesModel().rendererType;
    renderer = 1;
    open(a);
    QWidget* window = Controller::sessionController()->window();
    window->resize(1350, 700);
    using T = ProcAmpScopeType;
    // One arrangement to lay out. The window is opened with renderer 1, since it wouldn't open
    // otherwise, and the last case changes to 0 afterwards; only then is the renderer warning on
    // show together with the banner.
    struct Case {
        std::set<T> scopes;
        int renderer;
    };
    const Case cases[] = {{{}, 1}, {{T::histogram}, 1}, {{T::histogram, T::waveform}, 1},
                          {{T::histogram, T::waveform, T::vectorscope}, 1},
                          {{T::histogram, T::waveform, T::vectorscope}, 0}};
    for (const Case& k : cases) {
        renderer = k.renderer;
        content().uiState().activeProcAmpScopes = k.scopes;
        advance(std::chrono::milliseconds(300)); // the warnings slide to their place
        // Lets pending layout work finish, so that the rectangles read below are the final ones.
        QCoreApplication::processEvents();
        ASSERT_TRUE(content().banner()->isVisible());
        if (k.scopes.size() == 3)
            saveScreenshot(*window, QStringLiteral("effects-three-scopes-renderer-%1").arg(k.renderer));
        // Warnings and pictures have different parents, so their own coordinates can't be
        // compared. Everything is mapped into the window first.
        const auto placeOf = [&](QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
        std::vector<QWidget*> pictures{content().preview()};
        for (auto* v : content().scopeViews())
            pictures.push_back(v);
        // A hidden warning is skipped, because the place it last had says nothing about what the
        // user sees.
        for (QWidget* w : {static_cast<QWidget*>(content().banner()), content().metalWarning()}) {
            if (!w->isVisible())
                continue;
            for (QWidget* picture : pictures)
                EXPECT_FALSE(placeOf(w).intersects(placeOf(picture)))
                    << k.scopes.size() << " scopes, renderer " << k.renderer << ": " << w->objectName().toStdString()
                    << " over " << picture->metaObject()->className();
        }
    }
}

// "Auto-cropping", "Show guides", "Show name tag" and the overlays' "Show":
// each switch's frame stands out from the panel, on or off.
TEST_F(EffectsWindowTest, EverySwitchOfThePagesCanBeSeenOnOrOff)
{
    Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    MISOLib::sharedManager().propertiesModel().rendererType = 1;
    a->autoCropEnabled = true; // "Show guides" is for auto-cropping
    open(a);
    QWidget* window = Controller::sessionController()->window();
    auto* panel = content().panel();
    // Counts the switches that were really examined. Without it the test would pass even if the
    // search below found none.
    int seen = 0;
    for (PAControlsTab tab : {PAControlsTab::cropping, PAControlsTab::overlays}) {
        QTest::mouseClick(panel->tabCell(tab), Qt::LeftButton);
        advance(std::chrono::milliseconds(200));
        // (A switch disabled by another shows dimmed, as its label does.)
        for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
            // findChildren() also returns switches that are hidden or scrolled out of sight. Those
            // have no pixels in the window's picture, so measuring them would read whatever is
            // drawn there instead.
            if (!box->isVisible() || box->visibleRegion().isEmpty() || !box->isEnabled())
                continue;
            ++seen;
            const bool was = box->isChecked();
            for (bool on : {false, true}) {
                // Setting the state in code repaints the box without writing the model, so putting
                // back the old state afterwards is enough to undo it.
                box->setChecked(on); // the model follows clicks only
                QStyleOptionButton option;
                option.initFrom(box);
                // The style knows where the indicator sits inside the box. The rectangle is moved
                // into window coordinates because the picture it is measured in is a grab of the
                // whole window.
                const QRect r = box->style()
                                    ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                    .translated(box->mapTo(window, QPoint(0, 0)));
                EXPECT_GE(test::indicatorFrameContrast(window->grab().toImage(), r), 3.0)
                    << box->parentWidget()->objectName().toStdString() << (on ? " on" : " off");
            }
            box->setChecked(was);
        }
    }
    EXPECT_GE(seen, 3) << "the cropping page's two and the name tag's";
}

TEST_F(EffectsWindowTest, WindowStateReachesTheOutputOnChangesOnly)
{
    open(a);
    const auto& out = a->outputStream();
    auto& ui = content().uiState();
    EXPECT_FALSE(out->routes().postProcessedFrameHandler()) << "no scopes: no handler";
    ui.bypass = true;
    // The checks in this test come straight after each assignment: window state reaches the output
    // synchronously, without a drain. The cropped preview needs both conditions, bypass off and a
    // crop preview mode other than the full view.
    EXPECT_TRUE(out->preview().procAmpBypass());
    EXPECT_FALSE(out->preview().drawCroppedForPreview()) << "the bypassed preview shows the whole picture";
    EXPECT_TRUE(content().preview()->showingInputLabel()->isVisibleTo(content().preview()));
    ui.bypass = false;
    EXPECT_TRUE(out->preview().drawCroppedForPreview());
    EXPECT_FALSE(content().preview()->showingInputLabel()->isVisibleTo(content().preview()));
    model().cropPreviewMode = PACropPreviewMode::fullView;
    EXPECT_FALSE(out->preview().drawCroppedForPreview());

    // Given with the waveform first on purpose. The views must come out in their own order,
    // histogram first and waveform last, whatever order the scopes were named in.
    ui.activeProcAmpScopes = {ProcAmpScopeType::waveform, ProcAmpScopeType::histogram, ProcAmpScopeType::vectorscope};
    EXPECT_TRUE(out->routes().postProcessedFrameHandler());
    const auto views = content().scopeViews();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0]->type(), ProcAmpScopeType::histogram) << "in the fixed order";
    EXPECT_EQ(views[2]->type(), ProcAmpScopeType::waveform);
    ui.activeProcAmpScopes = std::set<ProcAmpScopeType>{};
    EXPECT_FALSE(out->routes().postProcessedFrameHandler());
    EXPECT_TRUE(content().scopeViews().empty());

    // Guides and the mask drop the overlay selection.
    const QUuid id = QUuid::createUuid();
    // The content's selection and the model's editing overlay mirror each other both ways. This
    // direction is tested here; further down the id is set on the model and read from the content.
    content().selectedOverlayID = id;
    EXPECT_EQ(model().editingOverlayID.get(), id) << "selection and editing overlay stay equal";
    ui.activeGuides = {GuideOverlay::thirdsGrid};
    EXPECT_FALSE(content().selectedOverlayID.get());
    EXPECT_FALSE(model().editingOverlayID.get());
    model().editingOverlayID = id;
    EXPECT_EQ(content().selectedOverlayID.get(), id);
    ui.aspectRatioOverlay = AspectRatioOverlay::oneOne;
    EXPECT_FALSE(content().selectedOverlayID.get());
}

TEST_F(EffectsWindowTest, ChangingTheSelectionUnderAutoApplyCommitsFirst)
{
    open(a);
    model().autoApply = true;
    content().selectedOverlayID = QUuid::createUuid();
    edit([](auto& m) { m.shadows = 0.3; });
    // Counted after Auto Apply was turned on, since that change commits by itself. The edit's own
    // delayed commit isn't due yet, so the one extra commit below comes from the change of
    // selection.
    const auto commits = model().commits();
    content().selectedOverlayID = QUuid::createUuid();
    EXPECT_EQ(model().commits(), commits + 1);
    EXPECT_FLOAT_EQ(a->outputStream()->picture().color.shadows, 0.3f);

    model().autoApply = false;
    edit([](auto& m) { m.shadows = -0.3; });
    content().selectedOverlayID = std::nullopt;
    EXPECT_EQ(model().commits(), commits + 1) << "without Auto Apply the edit stays unapplied";
}

TEST_F(EffectsWindowTest, AutoCropPoseFillsTheModelsCrop)
{
    open(a);
    // Puts 1.25 into the committed set only, a value different from the engine's 2.0. When
    // auto-crop ends, it is then clear which of the two the model went back to.
    a->outputStream()->editPicture(MISOLibPictureTarget::committed,
                                   [](MISOLibPictureSettings& p) { p.crop.scale = 1.25f; });
    a->autoCropEnabled = true;
    // The pose is written by hand in place of a running engine. The model and the scope feed's
    // copy follow as soon as the value changes.
    a->autoCropEngine->appliedScale = 2.0;
    a->autoCropEngine->appliedPanX = 0.1;
    EXPECT_DOUBLE_EQ(model().cropScale.get(), 2.0);
    EXPECT_DOUBLE_EQ(model().cropPanX.get(), 0.1);
    EXPECT_EQ(content().behaviour().scopeFeed()->crop().scale, 2.0f) << "the lane's copy follows";
    a->autoCropEnabled = false;
    EXPECT_DOUBLE_EQ(model().cropScale.get(), 1.25) << "the output's committed crop comes back";
    // Auto-crop is off now, so the engine's 3.0 must be ignored and the model keeps 1.25.
    a->autoCropEngine->appliedScale = 3.0;
    EXPECT_DOUBLE_EQ(model().cropScale.get(), 1.25) << "only while auto-crop runs";
}

} // namespace

// ---- live pictures ----

namespace {

// A flat I420 picture handed to the output as the meeting's frames are.
struct GreyFrame {
    static constexpr int kW = 640, kH = 360;
    // A dark grey with neutral chroma: I420 carries no colour at 128. Every pixel is the same, so
    // the mean brightness can be compared without caring about scaling or position.
    std::vector<std::uint8_t> y = std::vector<std::uint8_t>(kW * kH, 90);
    std::vector<std::uint8_t> uv = std::vector<std::uint8_t>(kW * kH / 4, 128);
    // The length covers all three planes: 640 x 360 = 230400 luma bytes plus twice 57600 chroma
    // bytes makes 345600. One buffer serves as both chroma planes because they are equal. Note
    // that the height is passed before the width.
    void sendTo(MISOLibStreamOutput& out)
    {
        out.onYUV420RawDataReceived(std::uint64_t(y.size() + 2 * uv.size()), kH, kW, y.data(), uv.data(), uv.data(), 0,
                                    0);
    }
};

// Averages every fourth pixel of the middle half in each direction, so borders and anything drawn
// near the edges don't count. A 640 x 360 image gives 80 x 45 = 3600 samples. The result is -1
// when there is no image or it is too small to sample, which no real grey value can be.
double meanGrey(const QImage& img)
{
    if (img.isNull())
        return -1;
    double sum = 0;
    int count = 0;
    for (int y = img.height() / 4; y < img.height() * 3 / 4; y += 4)
        for (int x = img.width() / 4; x < img.width() * 3 / 4; x += 4, ++count)
            sum += qGray(img.pixel(x, y));
    return count ? sum / count : -1;
}

} // namespace

// The participant's camera: a frame every 10 ms from a thread of its own, as the meeting delivers them.
class Camera {
public:
    // The thread starts inside the initialiser list and uses out_ and frame_ at once, so both must
    // be constructed by then. The declaration order of the members guarantees that.
    explicit Camera(MISOLibStreamOutputPtr out)
        : out_(std::move(out)), thread_([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  frame_.sendTo(*out_);
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }

private:
    MISOLibStreamOutputPtr out_;
    GreyFrame frame_;
    // Must stay the last member. Members are destroyed in reverse order, so the jthread first asks
    // its loop to stop and joins it, and only then do the frame and the output pointer go.
    // Declared earlier, it could still be sending a frame that is already destroyed.
    std::jthread thread_;
};

TEST_F(EffectsWindowTest, DraggingExposureBrightensThePreviewAndTheOutputOnlyAfterApply)
{
    Controller& c = open(a);
    c.window()->resize(1250, 700);
    const auto out = a->outputStream();
    const auto onAir = out->preview().openPreviewTap(); // what the output sends
    auto* preview = content().preview();
    const auto previewGrey = [&] { return meanGrey(c.livePreview().latest()); };
    const auto onAirGrey = [&] { return meanGrey(onAir->latest()); };
    Camera camera(out);
    // Waits until both pictures are really there and agree. The lower bound of 50 rules out a
    // black picture and the -1 of a missing one, and more than three paints show that the preview
    // keeps moving.
    ASSERT_TRUE(waitUntil([&] {
        return preview->paintedPictures() > 3 && onAirGrey() > 50 && std::abs(previewGrey() - onAirGrey()) <= 3;
    }, std::chrono::seconds(10))) << "the preview moves and shows the output's picture: " << previewGrey() << " "
                                   << onAirGrey();
    EXPECT_TRUE(preview->displayTimerActive());
    // The brightness before the drag is the yardstick for everything below: the preview must rise
    // by more than 15 while the output stays within 3 of it.
    const double before = onAirGrey();

    // Drag Exposure to the right with the mouse.
    auto* slider = content().panel()->colorPage()->slider(QStringLiteral("Exposure"))->standardSlider();
    ASSERT_TRUE(slider);
    ASSERT_TRUE(slider->isVisible());
    const QRect groove = slider->rect();
    // The drag starts in the middle of the slider and goes right in five equal steps, 5/14 of the
    // width in all. It ends at about 86 % of the width, still inside the widget.
    const QPoint from(groove.width() / 2, groove.height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 5; ++step)
        QTest::mouseMove(slider, from + QPoint(step * groove.width() / 14, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, from + QPoint(5 * groove.width() / 14, 0));
    ASSERT_GT(model().exposure.get(), 0.3) << "the drag wrote the model";
    advance(std::chrono::milliseconds(50)); // the model's 16 ms push to the preview set

    EXPECT_TRUE(waitUntil([&] { return previewGrey() > before + 15; }, std::chrono::seconds(10)))
        << "the preview brightens: " << previewGrey() << " from " << before;
    // Checked after the preview has brightened, so the edit has demonstrably gone through the
    // renderer and yet hasn't reached the output.
    EXPECT_NEAR(onAirGrey(), before, 3) << "the output does not, before Apply";
    saveScreenshot(*c.window(), QStringLiteral("output-effects-window"));

    QTest::mouseClick(content().panel()->applyButton(), Qt::LeftButton);
    // Both conditions are needed: the output has to become brighter, and it has to match what the
    // preview promised.
    EXPECT_TRUE(waitUntil([&] { return onAirGrey() > before + 15 && std::abs(onAirGrey() - previewGrey()) <= 4; },
                          std::chrono::seconds(10)))
        << "after Apply the output too: " << onAirGrey() << " beside " << previewGrey();
}

TEST_F(EffectsWindowTest, ScopesFollowTheAnalyserWhileTheCropChangesUnderIt)
{
    open(a);
    const auto out = a->outputStream();
    Camera camera(out);
    content().uiState().activeProcAmpScopes = {ProcAmpScopeType::histogram, ProcAmpScopeType::waveform};
    const auto views = content().scopeViews();
    ASSERT_EQ(views.size(), 2u);
    int edits = 0;
    // The lane reads the crop while the main thread keeps changing it.
    ASSERT_TRUE(waitUntil([&] {
        // Each poll writes another crop scale, running from 1.01 up to 1.49, then 1.00 and round
        // again. The analyser thread therefore meets a changing crop for as long as the wait
        // lasts.
        model().cropScale = 1.0 + 0.01 * (++edits % 50);
        return content().scopeAnalyzer().analysesDone() >= 3 && !views[1]->data().waveformR.empty();
    }, std::chrono::seconds(10)));
    // All pixels of the flat frame have the same luma, so the histogram must gather in one place
    // instead of spreading out.
    const auto& hist = views[0]->data().histogramL;
    EXPECT_GT(*std::max_element(hist.begin(), hist.end()), 0.5f) << "a flat picture: one tall luma bin";
    EXPECT_EQ(views[0]->data(), content().scopeAnalyzer().data.get()) << "the views show what was published";

    content().uiState().activeProcAmpScopes = std::set<ProcAmpScopeType>{};
    EXPECT_FALSE(out->routes().postProcessedFrameHandler());
    const auto done = content().scopeAnalyzer().analysesDone();
    waitUntil([] { return false; }, std::chrono::milliseconds(200)); // frames keep coming meanwhile
    // One more analysis is allowed because a frame may already have been in work when the handler
    // was removed.
    EXPECT_LE(content().scopeAnalyzer().analysesDone(), done + 1) << "no more frames reach the analyser";

}

TEST_F(EffectsWindowTest, ThePickerListsEveryOutputAndTheSameOneAsksNothing)
{
    Controller& c = open(a);
    edit([](auto& m) { m.exposure = 0.4; });
    QMenu* menu = content().streamPicker()->menu();
    ASSERT_TRUE(menu);
    // The menu is filled when it is about to open. Emitting the signal by hand fills it without
    // showing a popup.
    emit menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("MivoISO 1"));
    // The entry carries the stream's id and not only its name, so outputs with equal names can
    // still be told apart.
    EXPECT_EQ(menu->actions()[1]->objectName(), b->id.toString());
    EXPECT_EQ(content().streamPicker()->text(), QStringLiteral("MivoISO 1"));
    menu->actions()[0]->trigger();
    drainMainThread();
    EXPECT_FALSE(c.openSheet()) << "the output already shown: no confirmation";
    menu->actions()[1]->trigger();
    answer(c, QStringLiteral("OK"));
    EXPECT_EQ(c.stream(), b);
}

TEST_F(EffectsWindowTest, VideoSizeFallsBackToTheResolutionThenFullHD)
{
    open(a);
    auto res = a->outputStream()->model().resolution.get();
    res.width = 1280;
    res.height = 720;
    a->outputStream()->model().resolution = res;
    EXPECT_EQ(content().videoSize(), QSizeF(1280, 720)) << "before the first frame";
    // One zero side is enough to make the resolution unusable: 0 x 720 falls through to 1920 x
    // 1080 instead of giving a picture without width.
    res.width = 0;
    a->outputStream()->model().resolution = res;
    EXPECT_EQ(content().videoSize(), QSizeF(1920, 1080));
}

TEST_F(EffectsWindowTest, TheParticipantFeedsThePreviewsFallbackName)
{
    open(a);
    drainMainThread();
    EXPECT_EQ(model().previewFallbackOverlayName.get(), QStringLiteral("Participant Name"));
    auto guest = MOSCParticipant::make(16778240);
    guest->userName = QStringLiteral("Robin Hart");
    // The fallback name is for the preview only, so a participant joining must not commit the
    // user's pending edits. The equal count at the end shows that.
    const auto commits = model().commits();
    a->participant = guest;
    EXPECT_EQ(model().previewFallbackOverlayName.get(), QStringLiteral("Robin Hart"));
    EXPECT_EQ(model().commits(), commits) << "without a commit";
}

TEST_F(EffectsWindowTest, EditingAnOverlayEndsWhenAnotherOneChanges)
{
    open(a);
    // The test relies on the two default-made items having different ids.
    CustomImageOverlayItem first, second;
    model().customImageOverlays = std::vector<CustomImageOverlayItem>{first, second};
    model().editingOverlayID = first.id;
    // A copy is changed and assigned back as a whole list, so the reaction has to find out by
    // itself which item differs from before. Moving the edited item keeps it in editing; touching
    // the other one ends it.
    auto items = model().customImageOverlays.get();
    items[0].positionX = 0.3; // the edited one moves
    model().customImageOverlays = items;
    EXPECT_EQ(model().editingOverlayID.get(), first.id);
    items[1].opacity = 0.5; // another one changes
    model().customImageOverlays = items;
    EXPECT_FALSE(model().editingOverlayID.get());
    model().editingOverlayID = second.id;
    content().selectedOverlayID = second.id;
    // The second item was selected and is missing from the new list, so the selection must be
    // cleared and not point to an overlay that no longer exists.
    model().customImageOverlays = std::vector<CustomImageOverlayItem>{first};
    EXPECT_FALSE(content().selectedOverlayID.get()) << "the selected overlay is gone";
}

TEST_F(EffectsWindowTest, FullScreenClosesAndTheBannerStaysClosed)
{
    Controller& c = open(a);
    ASSERT_TRUE(content().banner());
    ASSERT_TRUE(content().banner()->closeButton());
    content().banner()->closeButton()->click();
    // Read with true as the fallback, so false can only come from the close button having stored
    // it.
    EXPECT_FALSE(defaultBool(QString::fromLatin1(keys::outputEffectsExperimentalWarning), true));

    c.window()->showFullScreen();
    if (!c.window()->isFullScreen())
        GTEST_SKIP() << "this platform has no full screen";
    c.window()->close();
    drainMainThread();
    EXPECT_FALSE(c.openSheet());
    EXPECT_FALSE(c.window()->isVisible()) << "closed without asking";
    Controller::show(a);
    EXPECT_TRUE(c.window()->isVisible());
    // The stored choice outlives hiding and showing the window: the banner doesn't come back with
    // it.
    EXPECT_FALSE(content().banner()->isVisible()) << "closed for every later window";
}
