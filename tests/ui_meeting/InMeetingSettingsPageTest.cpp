// The In-meeting settings page over the simulated meeting: its "Video"
// section holds the preview (400 × 225), the input source and the chosen
// source's own picker (with the reset button for a raw input), and the
// "Disable in-app camera preview" switch while the webcam is the source;
// its "Audio" section the meeting microphone and speaker. The switch is the
// operator's: it stores the choice at once, and the previews follow it.

#include "MeetingViewsFixture.h"

#include "ui/meeting/InMeetingSettingsPage.h"
#include "ui/meeting/MeetingPickerViews.h"
#include "ui/meeting/MeetingViewSlots.h"

#include "core/UserDefaults.h"
#include "meeting/control/InMeetingSettings.h"
#include "ui/shell/GeneralSettings.h"
#include "ui/shell/SettingsModel.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/Theme.h"
#include "ui/shell/WindowPlacement.h"
#include "videoin/devices/DeviceModel.h"
#include "videoin/models/NDIInputViewModel.h"
#include "videoin/preview/DuplicatePreviewSpaceGate.h"
#include "videoin/preview/MeetingVideoPreviewModel.h"

#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::test;
using videoin::InputSourceMode;
using videoin::MISODuplicatePreviewSpaceGate;

namespace {

class InMeetingSettingsPageTest : public MeetingViewsFixture {
protected:
    void SetUp() override
    {
        MeetingViewsFixture::SetUp();
        MeetingViewSlots::fill(MeetingViewSlot::settingsPreview, [](QWidget* parent) {
            auto* preview = new QWidget(parent);
            preview->setObjectName(QStringLiteral("settingsPreview"));
            return preview;
        });
        auto* layout = new QVBoxLayout(window.get());
        page = new InMeetingSettings(window.get());
        layout->addWidget(page);
        window->show();
        drainMainThread();
    }
    void TearDown() override
    {
        window.reset();
        SettingsViewController::resetShared();
        SettingsPages::unregisterPage(ApplicationSettingsTab::inMeeting);
        screenAreaOf() = savedScreenArea;
        MeetingViewSlots::clear();
        videoin::NDIInputViewModel::setShared(nullptr);
        MISODuplicatePreviewSpaceGate::setShared(nullptr);
        MeetingViewsFixture::TearDown();
    }
    QWidget* section(const char* name) const { return page->findChild<QWidget*>(QString::fromLatin1(name)); }
    // The pickers and buttons on screen under `root`, by name, top to bottom.
    static QStringList controlsShown(QWidget* root)
    {
        QStringList names;
        for (auto* w : root->findChildren<QWidget*>())
            if ((qobject_cast<MeetingPickerView*>(w) || qobject_cast<RawVideoInputResetButton*>(w) || qobject_cast<ToggleSwitch*>(w)) &&
                w->isVisibleTo(root))
                names << w->objectName();
        return names;
    }
    ToggleSwitch* disableSwitch() const { return page->findChild<ToggleSwitch*>(QStringLiteral("disableDuplicateCameraPreview")); }
    // `w`'s rectangle in `root`'s coordinates.
    static QRect placeIn(const QWidget* w, const QWidget* root) { return {w->mapTo(root, QPoint(0, 0)), w->size()}; }

    // The settings window as the program opens it, on a screen of the
    // control window's size, showing the In-meeting page.
    InMeetingSettings* openSettingsWindow()
    {
        window.reset(); // the fixture's own page
        screenAreaOf() = [](const QWidget*) { return QRect(0, 0, 1350, 700); };
        SettingsPages::registerPage(ApplicationSettingsTab::inMeeting,
                                    [](QWidget* parent) -> QWidget* { return new InMeetingSettings(parent); });
        SettingsViewController::showSharedWindow(ApplicationSettingsTab::inMeeting);
        // Focus moves within the active window only, as on a desktop.
        EXPECT_TRUE(QTest::qWaitForWindowActive(SettingsViewController::shared()));
        drainMainThread();
        return SettingsViewController::shared()->findChild<InMeetingSettings*>();
    }
    // The page's enabled Tab stops, ordered as they read: row by row, left to right.
    static QList<QWidget*> controlsInReadingOrder(InMeetingSettings* page)
    {
        QList<QWidget*> controls;
        for (auto* w : page->findChildren<QWidget*>())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(page))
                controls << w;
        std::sort(controls.begin(), controls.end(), [page](QWidget* a, QWidget* b) {
            const QRect ra = placeIn(a, page), rb = placeIn(b, page);
            return ra.center().y() != rb.center().y() && std::abs(ra.center().y() - rb.center().y()) > 4
                       ? ra.center().y() < rb.center().y()
                       : ra.left() < rb.left();
        });
        return controls;
    }

    InMeetingSettings* page = nullptr;
    std::function<QRect(const QWidget*)> savedScreenArea = screenAreaOf();
};

} // namespace

TEST_F(InMeetingSettingsPageTest, TheVideoAndAudioSectionsShowTheRowsOfTheChosenSource)
{
    QWidget* video = section("VideoSection");
    QWidget* audio = section("AudioSection");
    ASSERT_TRUE(video && audio);
    auto* preview = video->findChild<QWidget*>(QStringLiteral("settingsPreview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisibleTo(video));
    EXPECT_EQ(preview->size(), QSize(400, 225));

    struct Case {
        InputSourceMode mode;
        QStringList video;
    };
    const std::vector<Case> cases{
        {InputSourceMode::NDI, {"inputSourcePicker", "ndiSourcePicker", "rawVideoInputReset"}},
        {InputSourceMode::SDI, {"inputSourcePicker", "sdiSourcePicker", "rawVideoInputReset"}},
        {InputSourceMode::AJA, {"inputSourcePicker", "ajaSourcePicker", "rawVideoInputReset"}},
        {InputSourceMode::Hardware, {"disableDuplicateCameraPreview", "inputSourcePicker", "cameraPicker"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        videoin::NDIInputViewModel::shared().setInputSourceMode(c.mode);
        drainMainThread();
        EXPECT_EQ(controlsShown(video), c.video);
        EXPECT_EQ(controlsShown(audio), (QStringList{"microphonePicker", "speakerPicker"}));
    }
    EXPECT_EQ(disableSwitch()->toolTip(), QString::fromLatin1(kDisablePreviewHelp));
}

TEST_F(InMeetingSettingsPageTest, TheDisablePreviewSwitchIsStoredAndThePreviewsFollowIt)
{
    auto& gate = MISODuplicatePreviewSpaceGate::shared();
    videoin::MeetingVideoPreviewModel tabPreview;
    Observable<bool> settingsShown{true};
    videoin::MeetingVideoPreviewModel pagePreview(settingsShown);
    ASSERT_FALSE(gate.disableDuplicateCameraPreview.get());
    ASSERT_EQ(tabPreview.content.get(), videoin::MeetingPreviewContent::camera);
    ASSERT_EQ(pagePreview.content.get(), videoin::MeetingPreviewContent::camera);

    ToggleSwitch* toggle = disableSwitch();
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(gate.disableDuplicateCameraPreview.get());
    EXPECT_TRUE(UserDefaults::shared().boolForKey(QString::fromLatin1(videoin::kDisableDuplicateCameraPreviewKey)));
    EXPECT_EQ(tabPreview.content.get(), videoin::MeetingPreviewContent::previewOff);
    EXPECT_EQ(pagePreview.content.get(), videoin::MeetingPreviewContent::previewOff);

    // The next start reads it back.
    EXPECT_TRUE(std::make_unique<MISODuplicatePreviewSpaceGate>()->disableDuplicateCameraPreview.get());

    // Switched on again, from the page: the camera comes back.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(UserDefaults::shared().boolForKey(QString::fromLatin1(videoin::kDisableDuplicateCameraPreviewKey)));
    EXPECT_EQ(tabPreview.content.get(), videoin::MeetingPreviewContent::camera);
    settingsShown = false;
    EXPECT_EQ(pagePreview.content.get(), videoin::MeetingPreviewContent::previewUnavailable);
}

// The whole page in a window of the control window's size and of a full-HD
// display: every control and caption lies inside the window and none covers
// another; the pictures are kept as artifacts.
TEST_F(InMeetingSettingsPageTest, TheWholePageFitsAt1350x700AndAt1920x1080)
{
    MeetingViewSlots::clear(); // the preview's black stand-in
    for (const QSize size : {QSize(1350, 700), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        QWidget frame;
        frame.setPalette(Theme::darkPalette()); // as the program shows it
        frame.setAutoFillBackground(true);
        frame.resize(size);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new InMeetingSettings(&frame));
        frame.show();
        drainMainThread();
        std::vector<std::pair<QString, QRect>> placed;
        for (auto* w : frame.findChildren<QWidget*>()) {
            const bool control = qobject_cast<MeetingPickerView*>(w) || qobject_cast<ToggleSwitch*>(w) ||
                                 qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w);
            if (!control || !w->isVisibleTo(&frame) || w->size().isEmpty())
                continue;
            const QRect r(w->mapTo(&frame, QPoint(0, 0)), w->size());
            const QString name = w->objectName() + QLatin1Char('/') + QString::fromLatin1(w->metaObject()->className());
            EXPECT_TRUE(frame.rect().contains(r)) << name.toStdString() << " outside the window";
            placed.emplace_back(name, r);
        }
        for (std::size_t i = 0; i < placed.size(); ++i)
            for (std::size_t j = i + 1; j < placed.size(); ++j) {
                const auto& [a, ra] = placed[i];
                const auto& [b, rb] = placed[j];
                const bool nested = ra.contains(rb) || rb.contains(ra); // a label inside its own row
                EXPECT_TRUE(nested || !ra.intersects(rb)) << a.toStdString() << " covers " << b.toStdString();
            }
        EXPECT_TRUE(saveScreenshot(frame, QStringLiteral("in-meeting-settings-%1x%2").arg(size.width()).arg(size.height())));
    }
}

// The labelled pickers read as one list: one label column, one left edge,
// one width; the microphone is not a compact picker pushed to the end.
TEST_F(InMeetingSettingsPageTest, TheLabelledPickersShareOneLabelColumnAndOneLeftEdge)
{
    for (const InputSourceMode mode : {InputSourceMode::Hardware, InputSourceMode::NDI, InputSourceMode::AJA}) {
        SCOPED_TRACE(int(mode));
        videoin::NDIInputViewModel::shared().setInputSourceMode(mode);
        drainMainThread();
        auto* mic = page->findChild<MeetingPickerView*>(QStringLiteral("microphonePicker"));
        auto* speaker = page->findChild<MeetingPickerView*>(QStringLiteral("speakerPicker"));
        auto* source = page->findChild<MeetingPickerView*>(QStringLiteral("inputSourcePicker"));
        ASSERT_TRUE(mic && speaker && source);
        const QRect m = placeIn(mic, page), s = placeIn(speaker, page), i = placeIn(source, page);
        EXPECT_EQ(m.left(), s.left()) << "the microphone and speaker pickers start at one edge";
        EXPECT_EQ(m.width(), s.width()) << "and are as wide";
        EXPECT_EQ(s.left(), i.left()) << "as the input source picker in the Video section";
        EXPECT_EQ(m.right(), s.right());
        // The captions start at one edge too, and each ends before its picker.
        QWidget* micCaption = mic->parentWidget()->layout()->itemAt(0)->widget();
        QWidget* speakerCaption = speaker->parentWidget()->layout()->itemAt(0)->widget();
        EXPECT_EQ(placeIn(micCaption, page).left(), placeIn(speakerCaption, page).left());
        EXPECT_LT(placeIn(micCaption, page).right(), m.left());
        EXPECT_GT(m.width(), page->width() / 2) << "the microphone picker fills its row";
    }
}

// At the settings window's first size (on a screen of the control window's
// 1350 x 700) the whole page is in view: no control, caption or button is
// cut at the bottom edge or needs scrolling to.
TEST_F(InMeetingSettingsPageTest, AtTheSettingsWindowsFirstSizeEveryControlIsWhollyInView)
{
    for (const InputSourceMode mode : {InputSourceMode::Hardware, InputSourceMode::NDI}) {
        SCOPED_TRACE(int(mode));
        videoin::NDIInputViewModel::shared().setInputSourceMode(mode);
        InMeetingSettings* shown = openSettingsWindow();
        ASSERT_NE(shown, nullptr);
        SettingsViewController* settings = SettingsViewController::shared();
        EXPECT_EQ(settings->height(), 600) << "the window's first height";
        auto* scroll = shown->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        QWidget* viewport = scroll->viewport();
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "nothing to scroll to";
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "a scroll bar that scrolls nothing";
        int controls = 0;
        for (auto* w : shown->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<MeetingPickerView*>(w) || qobject_cast<QLabel*>(w);
            if (!control || !w->isVisibleTo(shown) || w->size().isEmpty())
                continue;
            ++controls;
            EXPECT_TRUE(viewport->rect().contains(placeIn(w, viewport)))
                << w->objectName().toStdString() << " / " << w->metaObject()->className() << " is cut at "
                << placeIn(w, viewport).bottom() << " of " << viewport->height();
        }
        EXPECT_GE(controls, 10);
        EXPECT_GE(shown->preview()->height(), 144) << "the preview shrinks, but stays a preview";
        EXPECT_NEAR(double(shown->preview()->width()) / shown->preview()->height(), 16.0 / 9, 0.01);
        EXPECT_TRUE(saveScreenshot(*settings, QStringLiteral("in-meeting-settings-first-size-%1").arg(int(mode))));
        SettingsViewController::resetShared();
    }

    // Where the room is there, the preview has its full 400 x 225.
    InMeetingSettings* shown = openSettingsWindow();
    SettingsViewController::shared()->resize(1350, 900);
    drainMainThread();
    EXPECT_EQ(shown->preview()->size(), QSize(400, 225));
}

// Tab walks every control of the page in reading order, each showing a
// focus mark, even in the window's smallest size, where the page scrolls:
// the focused control is scrolled into view whole. Each works by keyboard.
TEST_F(InMeetingSettingsPageTest, TabWalksEveryControlInReadingOrderWithAMarkAndEachWorksByKeyboard)
{
    struct Case {
        InputSourceMode mode;
        QStringList order;
    };
    const std::vector<Case> cases{
        {InputSourceMode::Hardware,
         {"disableDuplicateCameraPreview", "inputSourcePicker", "cameraPicker", "microphonePicker", "speakerPicker",
          "forceGalleryView", "openMivoSettings"}},
        {InputSourceMode::NDI,
         {"inputSourcePicker", "ndiSourcePicker", "rawVideoInputReset", "microphonePicker", "speakerPicker",
          "forceGalleryView", "openMivoSettings"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        InMeetingSettings* shown = openSettingsWindow();
        ASSERT_NE(shown, nullptr);
        SettingsViewController* settings = SettingsViewController::shared();
        // Chosen while the page is open: its rows are made anew.
        videoin::NDIInputViewModel::shared().setInputSourceMode(c.mode);
        drainMainThread();
        settings->resize(settings->minimumSize());
        drainMainThread();
        QWidget* viewport = shown->findChild<QScrollArea*>()->viewport();

        const QList<QWidget*> reading = controlsInReadingOrder(shown);
        QStringList readingNames;
        for (QWidget* w : reading)
            readingNames << w->objectName();
        ASSERT_EQ(readingNames, c.order) << "every control, as the page reads";
        // Into the page by keyboard, from what comes before it.
        reading.front()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(reading.front(), Qt::Key_Backtab);
        QTest::keyClick(settings->focusWidget(), Qt::Key_Tab);
        QStringList walked;
        for (int i = 0; i < int(reading.size()); ++i) {
            QWidget* focused = settings->focusWidget();
            ASSERT_TRUE(focused && viewport->isAncestorOf(focused)) << "Tab left the page after " << walked.join(u',').toStdString();
            walked << focused->objectName();
            EXPECT_TRUE(viewport->rect().contains(placeIn(focused, viewport)))
                << focused->objectName().toStdString() << " is focused out of view";
            const QImage marked = focused->grab().toImage();
            QTest::keyClick(focused, Qt::Key_Tab);
            drainMainThread();
            EXPECT_NE(focused->grab().toImage(), marked) << focused->objectName().toStdString() << " shows no focus mark";
        }
        EXPECT_EQ(walked, c.order) << "Tab follows the reading order";
        SettingsViewController::resetShared();
    }

    // By keyboard alone: Space flips a switch and presses a button, Return
    // presses the button too, arrows choose in a picker.
    videoin::NDIInputViewModel::shared().setInputSourceMode(InputSourceMode::Hardware);
    InMeetingSettings* shown = openSettingsWindow();
    auto key = [&](const char* name, Qt::Key k) {
        auto* w = shown->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr) << name;
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w, k);
        drainMainThread();
    };
    key("disableDuplicateCameraPreview", Qt::Key_Space);
    EXPECT_TRUE(MISODuplicatePreviewSpaceGate::shared().disableDuplicateCameraPreview.get());
    key("disableDuplicateCameraPreview", Qt::Key_Space);
    EXPECT_FALSE(MISODuplicatePreviewSpaceGate::shared().disableDuplicateCameraPreview.get());
    key("forceGalleryView", Qt::Key_Space);
    EXPECT_TRUE(MOSCInMeetingSettings::shared().forceGalleryView.get());
    key("forceGalleryView", Qt::Key_Space);
    EXPECT_FALSE(MOSCInMeetingSettings::shared().forceGalleryView.get());

    ASSERT_EQ(DeviceModel::shared().selectedMic.get().deviceName, QStringLiteral("Built-in Microphone"));
    key("microphonePicker", Qt::Key_Down);
    EXPECT_EQ(DeviceModel::shared().selectedMic.get().deviceName, QStringLiteral("USB Headset"));
    key("microphonePicker", Qt::Key_Up);
    EXPECT_EQ(DeviceModel::shared().selectedMic.get().deviceName, QStringLiteral("Built-in Microphone"));

    auto& meetingWindows = sim->meetingWindows();
    for (const Qt::Key k : {Qt::Key_Space, Qt::Key_Return}) {
        meetingWindows.componentCalls.clear();
        key("openMivoSettings", k);
        EXPECT_EQ(meetingWindows.componentCalls.size(), 1u) << "the meeting's settings open";
    }
}
