// The recording views on the offscreen platform: the toolbar control in each
// state, its popovers and confirmation, the badge, and the settings page with
// its locking. Screenshots go to the build's artifacts folder.

#include "ui/recording/RecordingBadge.h"
#include "ui/recording/RecordingButton.h"
#include "ui/recording/RecordingSettingsView.h"
#include "ui/recording/RecordingWiring.h"
#include "ui/shell/FocusWalk.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/SettingsWindow.h"

#include "recording/RecordingManager.h"
#include "streams/StreamManagerModel.h"
#include "system/Workspace.h"

#include "ui/shell/Theme.h"

#include "recording/RecordingTestSupport.h"
#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::ui;

namespace {

class RecordingViewsTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        auto services = installRecordingServices(dir.filePath(QStringLiteral("rec")));
        settings = services.settings;
        model = services.model;
        manager = services.manager;
        for (const char* name : {"Host camera", "Guest 1", "Guest 2"})
            model->append(MISOStream::create(QString::fromUtf8(name)));
    }
    void TearDown() override
    {
        removeRecordingServices(*model, manager);
        CoreFixture::TearDown();
    }
    MISOStreamPtr stream(int i) const { return model->streams.get()[std::size_t(i)]; }

    QTemporaryDir dir;
    std::shared_ptr<RecordingSettings> settings;
    std::shared_ptr<StreamManagerModel> model;
    std::shared_ptr<RecordingManager> manager;
};

TEST_F(RecordingViewsTest, TheButtonShowsEachStateAndAsksBeforeItStops)
{
    RecordingButton button(model, *manager, *settings, true);
    button.resize(button.sizeHint());
    button.show();
    EXPECT_EQ(button.iconName(), QStringLiteral("record.circle"));
    EXPECT_EQ(button.mainButton()->text(), QStringLiteral("Configure Recording"));
    EXPECT_FALSE(button.ellipsisButton()->isVisible());
    EXPECT_FALSE(button.durationLabel()->isVisible());
    saveScreenshot(button, QStringLiteral("recording-button-idle"));

    // Idle: a click opens the popover listing every output, all ticked by default.
    button.mainButton()->click();
    ASSERT_TRUE(button.showMenu());
    ASSERT_TRUE(button.popoverContent());
    auto toggles = button.popoverContent()->toggles();
    ASSERT_EQ(toggles.size(), 3u);
    EXPECT_EQ(toggles[1]->text(), QStringLiteral("Guest 1"));
    EXPECT_TRUE(toggles[1]->isChecked());
    EXPECT_TRUE(button.popoverContent()->startButton()->isVisible());
    saveScreenshot(*button.popover(), QStringLiteral("recording-popover-idle"));

    // An output added while the popover is open is listed at once.
    model->append(MISOStream::create(QStringLiteral("Late arrival")));
    EXPECT_EQ(button.popoverContent()->toggles().size(), 4u);
    EXPECT_TRUE(button.popoverContent()->toggles().back()->isVisible());
    EXPECT_EQ(button.popoverContent()->toggles().back()->text(), QStringLiteral("Late arrival"));

    // "Deselect All": the pill and a disabled start; one tick enables it again.
    button.popoverContent()->deselectAllButton()->click();
    EXPECT_FALSE(button.popoverContent()->startButton()->isEnabled());
    EXPECT_EQ(button.warningPill()->text(), QStringLiteral("No outputs selected"));
    EXPECT_TRUE(button.warningPill()->isVisible());
    button.popoverContent()->toggles()[0]->click();
    EXPECT_EQ(settings->selectedStreamIDs.get(), QSet<QUuid>{stream(0)->id});
    EXPECT_TRUE(button.popoverContent()->startButton()->isEnabled());
    EXPECT_FALSE(button.warningPill()->isVisible());
    button.popoverContent()->selectAllButton()->click();
    EXPECT_EQ(settings->selectedStreamIDs.get().size(), 4);

    // Start: the popover closes, the capsule turns into the stop control.
    button.popoverContent()->startButton()->click();
    ASSERT_EQ(manager->state.get(), RecordingManagerState::recording);
    EXPECT_FALSE(button.showMenu());
    EXPECT_EQ(button.iconName(), QStringLiteral("stop.fill"));
    EXPECT_EQ(button.mainButton()->text(), QStringLiteral("Stop Recording"));
    advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(button.durationLabel()->text(), QStringLiteral("00:01.50"));
    EXPECT_TRUE(button.ellipsisButton()->isVisible());
    button.resize(button.sizeHint());
    saveScreenshot(button, QStringLiteral("recording-button-recording"));

    // While recording the popover (through the ellipsis) locks the selection.
    button.ellipsisButton()->click();
    ASSERT_TRUE(button.showMenu());
    EXPECT_FALSE(button.popoverContent()->selectAllButton()->isEnabled());
    EXPECT_FALSE(button.popoverContent()->toggles()[0]->isEnabled());
    EXPECT_FALSE(button.popoverContent()->startButton()->isVisible());
    saveScreenshot(*button.popover(), QStringLiteral("recording-popover-recording"));
    button.toggleMenu();
    EXPECT_FALSE(button.showMenu());

    // Strain: the control grows by a square as tall as the capsule. Starts
    // from none: on a busy machine the recorder may have reported strain.
    manager->strainedOutputNames.set({});
    const QSize plain = button.sizeHint();
    manager->strainedOutputNames.set({QStringLiteral("Guest 2")});
    EXPECT_TRUE(button.strainButton()->isVisible());
    EXPECT_EQ(button.sizeHint(), QSize(plain.width() + plain.height(), plain.height()));
    button.strainButton()->click();
    ASSERT_TRUE(button.showStrainPopover());
    EXPECT_EQ(button.strainPopover()->findChildren<QLabel*>(QStringLiteral("strainedOutput")).size(), 1);
    saveScreenshot(*button.strainPopover(), QStringLiteral("recording-strain-popover"));
    manager->strainedOutputNames.set({});
    EXPECT_FALSE(button.strainButton()->isVisible());
    EXPECT_FALSE(button.showStrainPopover());
    EXPECT_EQ(button.sizeHint(), plain);

    // Low disk: the red pill, whatever the state.
    manager->lowDiskSpaceWarning.set(true);
    EXPECT_EQ(button.warningPill()->text(), QStringLiteral("\u26A0 Low disk space"));

    // A click while recording asks first; "Cancel" keeps recording, "Stop" stops.
    button.mainButton()->click();
    ASSERT_TRUE(button.showStopConfirmation());
    QMessageBox* box = button.stopConfirmation();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Stop Recording?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Are you sure you want to stop recording all 4 output(s)?"));
    saveScreenshot(*box, QStringLiteral("recording-stop-confirmation"));
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QLatin1String("Cancel"))
            b->click();
    EXPECT_EQ(manager->state.get(), RecordingManagerState::recording);
    button.mainButton()->click();
    for (QAbstractButton* b : button.stopConfirmation()->buttons())
        if (b->text() == QLatin1String("Stop"))
            b->click();
    EXPECT_EQ(manager->state.get(), RecordingManagerState::stopping);
    EXPECT_EQ(button.mainButton()->text(), QStringLiteral("Stopping..."));
    EXPECT_EQ(button.iconName(), QStringLiteral("record.circle"));
    EXPECT_EQ(button.durationLabel()->text(), QString());
    EXPECT_FALSE(button.capsule()->isEnabled());
    saveScreenshot(button, QStringLiteral("recording-button-stopping"));
    ASSERT_TRUE(waitUntil([&] { return manager->state.get() == RecordingManagerState::idle; }, std::chrono::seconds(30)));
    EXPECT_EQ(button.mainButton()->text(), QStringLiteral("Configure Recording"));
}

// The control is a stop of the toolbar's Tab order: "Configure Recording"
// while idle, "Stop Recording" and its menu button while recording, each
// showing a ring in the focus colour while it has the focus.
TEST_F(RecordingViewsTest, EachButtonOfTheControlShowsTheKeyboardFocus)
{
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* button = new RecordingButton(model, *manager, *settings, true, &window);
    row->addWidget(button);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QList<QWidget*> stops;
    QStringList findings = walkFocus(&window, 40, &stops);
    EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(stops.contains(button->mainButton())) << "Tab reaches Configure Recording";

    settings->selectedStreamIDs.set({stream(0)->id});
    button->clickMain();
    button->popoverContent()->startButton()->click();
    ASSERT_EQ(manager->state.get(), RecordingManagerState::recording);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    stops.clear();
    findings = walkFocus(&window, 40, &stops);
    EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(stops.contains(button->mainButton()) && stops.contains(button->ellipsisButton()));
    manager->stopRecording();
}

// A toolbar sizes the control once, while idle: the capsule is as wide as
// its widest content, so the running timer (hours included) is never cut.
TEST_F(RecordingViewsTest, TheCapsuleHoldsItsTimerWhateverItsHostSizedItFor)
{
    RecordingButton button(model, *manager, *settings, true);
    button.setFixedSize(button.sizeHint());
    button.show();
    const QSize idle = button.sizeHint();
    settings->selectedStreamIDs.set({stream(0)->id});
    button.clickMain();
    button.popoverContent()->startButton()->click();
    ASSERT_EQ(manager->state.get(), RecordingManagerState::recording);
    advance(std::chrono::seconds(8));
    for (const double seconds : {8.0, 3 * 3600 + 8.0}) {
        SCOPED_TRACE(seconds);
        manager->recordedDuration.set(seconds); // hours without running the clock through them
        QApplication::processEvents();
        const QLabel* timer = button.durationLabel();
        ASSERT_TRUE(timer->isVisible());
        const int needed = timer->fontMetrics().horizontalAdvance(timer->text());
        EXPECT_GE(timer->width(), needed) << timer->text().toStdString();
        const QRect onButton(timer->mapTo(&button, QPoint(0, 0)), timer->size());
        EXPECT_TRUE(button.rect().contains(onButton)) << "the timer lies inside what the host shows";
        // On a busy machine the recorder may report strain while this runs:
        // its square beside the capsule is the one growth allowed.
        const int strainSquare = button.strainButton()->isVisible() ? idle.height() : 0;
        EXPECT_EQ(button.sizeHint(), QSize(idle.width() + strainSquare, idle.height()))
            << "the width does not depend on the state";
    }
    saveScreenshot(button, QStringLiteral("recording-button-hours"));
    manager->stopRecording();
}

// The popover names the folder the files go to before the first recording,
// follows a change of it, and "Open Folder" opens that folder.
TEST_F(RecordingViewsTest, ThePopoverNamesTheFolderRecordingsGoToAndOpensIt)
{
    Workspace::setShared(std::make_shared<Workspace>());
    std::vector<QUrl> opened;
    Workspace::shared().setOpener([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    RecordingPopoverContent content(*settings, *manager, model, {});
    content.show();
    QLabel* folder = content.folderLabel();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isVisible());
    const QString dir = QDir::toNativeSeparators(settings->outputDirectory.get());
    EXPECT_EQ(folder->text(), QStringLiteral("Recordings go to:\n") + dir);
    EXPECT_EQ(folder->toolTip(), dir);
    for (const QString& line : folder->text().split(QLatin1Char('\n')))
        EXPECT_LE(folder->fontMetrics().horizontalAdvance(line), folder->contentsRect().width()) << line.toStdString();
    const QString other = QDir(dir).filePath(QStringLiteral("Show"));
    settings->outputDirectory = other;
    EXPECT_TRUE(folder->text().endsWith(QDir::toNativeSeparators(other)));
    content.openFolderButton()->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(other));
    Workspace::setShared(std::make_shared<Workspace>());
}

// An output whose embedded audio is Off records a silent track: the popover
// names the selected ones before the recording starts, and follows changes.
TEST_F(RecordingViewsTest, ThePopoverNamesTheSelectedOutputsThatCarryNoAudio)
{
    stream(0)->audioMode = MISOAudioMode::Mix;
    stream(1)->audioMode = MISOAudioMode::Off;
    stream(2)->audioMode = MISOAudioMode::ISO;
    RecordingPopoverContent content(*settings, *manager, model, {});
    content.show();
    QLabel* silent = content.silentOutputsLabel();
    ASSERT_TRUE(silent);
    EXPECT_TRUE(silent->isVisible());
    EXPECT_EQ(silent->text(), QStringLiteral("No audio (embedded audio Off): Guest 1"));
    saveScreenshot(content, QStringLiteral("recording-popover-silent-output"));

    content.toggles()[1]->click(); // not recorded: nothing to say
    EXPECT_FALSE(silent->isVisible());
    stream(0)->audioMode = MISOAudioMode::Off;
    stream(2)->audioMode = MISOAudioMode::Off;
    EXPECT_EQ(silent->text(), QStringLiteral("No audio (embedded audio Off): Host camera, Guest 2"));
    stream(2)->name = QStringLiteral("Wide");
    EXPECT_EQ(silent->text(), QStringLiteral("No audio (embedded audio Off): Host camera, Wide"));
    stream(0)->audioMode = MISOAudioMode::ISO;
    stream(2)->audioMode = MISOAudioMode::Mix;
    EXPECT_FALSE(silent->isVisible());
}

TEST_F(RecordingViewsTest, TheCompactLookShowsTheIconAloneAndAClickWhileRecordingAsksToStop)
{
    RecordingButton button(model, *manager, *settings, false);
    button.show();
    EXPECT_TRUE(button.mainButton()->text().isEmpty());
    manager->startRecording();
    ASSERT_EQ(manager->state.get(), RecordingManagerState::recording);
    EXPECT_FALSE(button.durationLabel()->isVisible());
    EXPECT_FALSE(button.ellipsisButton()->isVisible());
    button.mainButton()->click();
    EXPECT_TRUE(button.showStopConfirmation());
    EXPECT_FALSE(button.showMenu());
    saveScreenshot(button, QStringLiteral("recording-button-compact"));
}

TEST_F(RecordingViewsTest, TheBadgeShowsOnRecordedOutputsAndTheirFailures)
{
    settings->selectedStreamIDs.set({stream(0)->id, stream(1)->id});
    RecordingBadge recorded(stream(0), *manager);
    RecordingBadge failing(stream(1), *manager);
    RecordingBadge idle(stream(2), *manager);
    RecordingButton button(model, *manager, *settings, true);
    button.show();
    EXPECT_TRUE(recorded.text().isEmpty());
    manager->startRecording();
    EXPECT_EQ(recorded.text(), QStringLiteral("REC"));
    EXPECT_TRUE(idle.text().isEmpty());
    recorded.resize(recorded.sizeHint());
    recorded.show();
    saveScreenshot(recorded, QStringLiteral("recording-badge"));
    // A failure stops the recording: the failed output keeps its mark (what
    // failed is its tooltip) once the others' marks are gone, and the
    // toolbar shows it beside the idle capsule, until the next start.
    manager->recorderFailed(manager->activeRecorders().at(stream(1)->id).get(), QStringLiteral("Disk unplugged"));
    EXPECT_EQ(manager->state.get(), RecordingManagerState::stopping);
    ASSERT_TRUE(waitUntil([&] {
        drainMainThread();
        return manager->state.get() == RecordingManagerState::idle;
    }));
    EXPECT_EQ(failing.text(), QStringLiteral("ERR"));
    EXPECT_EQ(failing.toolTip(), QStringLiteral("Recording stopped: Disk unplugged"));
    EXPECT_EQ(failing.accessibleName(), QStringLiteral("ERR")) << "what a screen reader, and the window's list of texts, read";
    EXPECT_EQ(failing.accessibleDescription(), failing.toolTip());
    EXPECT_TRUE(recorded.text().isEmpty());
    EXPECT_TRUE(idle.text().isEmpty());
    EXPECT_TRUE(button.errorMark()->isVisible());
    EXPECT_EQ(button.capsule()->toolTip(), QStringLiteral("Disk unplugged"));
    button.resize(button.sizeHint());
    saveScreenshot(button, QStringLiteral("recording-button-failed-output"));
    failing.resize(failing.sizeHint());
    failing.show();
    saveScreenshot(failing, QStringLiteral("recording-badge-failed"));
    manager->startRecording();
    EXPECT_EQ(failing.text(), QStringLiteral("REC"));
    EXPECT_TRUE(failing.toolTip().isEmpty());
    EXPECT_FALSE(button.errorMark()->isVisible());
    manager->stopRecording();
}

TEST_F(RecordingViewsTest, TheSettingsPageLocksWhatTheRecordersAreGivenWhileRecording)
{
    RecordingSettingsView page(*settings, *manager);
    page.resize(560, 640);
    page.show();
    // The folder button names the desktop's file manager, not another platform's.
    EXPECT_EQ(page.showInFileManagerButton()->toolTip(), QStringLiteral("Show in File Manager"));
    // The preview follows the naming and the container; empty prefix and suffix.
    EXPECT_EQ(page.previewLabel()->text(), QStringLiteral("2026-01-01_") +
                                               clock().currentDateTime().toLocalTime().toString(QStringLiteral("HH-mm-ss")) +
                                               QStringLiteral("-Output 1.mov"));
    // mkv is not offered; mxf shows the buffer block; ProRes hides the bitrate.
    EXPECT_EQ(page.formatPicker()->count(), 3);
    EXPECT_FALSE(page.bufferBlock()->isVisible());
    EXPECT_TRUE(page.bitrateRow()->isVisible());
    settings->videoCodec.set(RecordingVideoCodec::proRes422LT);
    EXPECT_FALSE(page.bitrateRow()->isVisible());
    page.formatPicker()->setCurrentIndex(1); // mp4
    emit page.formatPicker()->activated(1);
    EXPECT_EQ(settings->videoCodec.get(), RecordingVideoCodec::h264);
    EXPECT_TRUE(page.bitrateRow()->isVisible());
    EXPECT_EQ(page.codecPicker()->count(), 2);
    settings->format.set(RecordingFormat::mkv);
    EXPECT_EQ(page.formatPicker()->currentIndex(), -1);
    EXPECT_TRUE(page.bufferBlock()->isVisible());
    page.bufferSlider()->setValue(8);
    EXPECT_EQ(settings->pipelineDepth.get(), 8);
    EXPECT_EQ(page.bufferLabel()->text(), QStringLiteral("8 frames"));
    page.setPipelineDepthFromSlider(7.5);
    EXPECT_EQ(settings->pipelineDepth.get(), 8);

    // Typing keeps the text as typed; leaving the field cleans it.
    page.prefixField()->setFocus();
    page.prefixField()->setText(QString());
    QTest::keyClicks(page.prefixField(), QStringLiteral(" My/Show "));
    EXPECT_EQ(page.prefixField()->text(), QStringLiteral(" My/Show "));
    emit page.prefixField()->editingFinished();
    EXPECT_EQ(settings->fileNamePrefix.get(), QStringLiteral("My_Show"));
    EXPECT_EQ(page.prefixField()->text(), QStringLiteral("My_Show"));
    EXPECT_TRUE(page.previewLabel()->text().startsWith(QStringLiteral("My_Show-2026-01-01_")));
    EXPECT_TRUE(page.previewLabel()->text().endsWith(QStringLiteral("-Output 1.mkv")));

    // Out-of-range numbers are clamped and shown clamped.
    page.bitrateField()->setText(QStringLiteral("250"));
    emit page.bitrateField()->editingFinished();
    EXPECT_EQ(settings->videoBitrateMbps.get(), 100.0);
    EXPECT_EQ(page.bitrateField()->text(), QStringLiteral("100"));

    // A cancelled chooser changes nothing; a chosen folder is taken and measured.
    const QString before = settings->outputDirectory.get();
    page.chooseDirectory = [] { return std::optional<QString>(); };
    page.browseButton()->click();
    EXPECT_EQ(settings->outputDirectory.get(), before);
    const QString other = dir.filePath(QStringLiteral("elsewhere"));
    page.chooseDirectory = [&] { return std::optional<QString>(other); };
    page.browseButton()->click();
    EXPECT_EQ(settings->outputDirectory.get(), other);
    saveScreenshot(page, QStringLiteral("recording-settings-idle"));

    manager->startRecording();
    ASSERT_EQ(manager->state.get(), RecordingManagerState::recording);
    for (QWidget* w : std::initializer_list<QWidget*>{page.browseButton(), page.prefixField(), page.suffixField(),
                                                      page.formatPicker(), page.codecPicker(), page.bitrateField(),
                                                      page.bufferSlider()}) {
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
        EXPECT_EQ(w->toolTip(), QStringLiteral("Recording must be stopped to change this setting."));
    }
    for (QWidget* w : std::initializer_list<QWidget*>{page.autoSelectToggle(), page.lowDiskField(),
                                                      page.showInFileManagerButton(), page.diskSpace()->refreshButton()})
        EXPECT_TRUE(w->isEnabled());
    saveScreenshot(page, QStringLiteral("recording-settings-locked"));
    manager->stopRecording();
    ASSERT_TRUE(waitUntil([&] { return manager->state.get() == RecordingManagerState::idle; }, std::chrono::seconds(30)));
    EXPECT_TRUE(page.prefixField()->isEnabled());
    EXPECT_TRUE(page.prefixField()->toolTip().isEmpty());
}

// The shell's toolbar and settings window get the recording views; the
// popover's "Recording Settings" opens that page.
TEST_F(RecordingViewsTest, TheShellHostsTheButtonAndThePopoverOpensTheRecordingPage)
{
    installRecordingViews();
    Observable<bool> expanded{true};
    std::unique_ptr<QWidget> made(ShellScreens::makeRecordingButton(nullptr, expanded));
    auto* button = qobject_cast<RecordingButton*>(made.get());
    ASSERT_TRUE(button);
    expanded.set(false); // the window got narrower
    EXPECT_FALSE(button->useExpandedButtonStyle());
    EXPECT_TRUE(button->mainButton()->text().isEmpty());
    button->show();
    button->clickMain();
    ASSERT_TRUE(button->popoverContent());
    button->popoverContent()->settingsButton()->click();
    ASSERT_TRUE(SettingsViewController::shared());
    EXPECT_TRUE(qobject_cast<RecordingSettingsView*>(SettingsViewController::shared()->content()->currentPage()));
    SettingsViewController::resetShared();
    ShellScreens::clear();
    SettingsPages::unregisterPage(ApplicationSettingsTab::recording);
}

TEST(RecordingDiskSpace, ByteTextsAndColours)
{
    EXPECT_EQ(DiskSpaceView::byteText(1099511627776ull), QStringLiteral("1.0 TB"));
    EXPECT_EQ(DiskSpaceView::byteText(536870912ull), QStringLiteral("0.5 GB"));
    EXPECT_EQ(DiskSpaceView::byteText(std::uint64_t(999.9 * double(1ull << 30))), QStringLiteral("999.9 GB"));
    EXPECT_EQ(DiskSpaceView::byteText(0), QStringLiteral("0.0 GB"));
    EXPECT_EQ(DiskSpaceView::spaceColor(49, 1000), QColor(255, 59, 48));
    EXPECT_EQ(DiskSpaceView::spaceColor(50, 1000), QColor(255, 149, 0));
    EXPECT_EQ(DiskSpaceView::spaceColor(150, 1000), QColor(52, 199, 89));
}

} // namespace
