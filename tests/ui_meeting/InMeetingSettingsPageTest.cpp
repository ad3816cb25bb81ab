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
#include "ui/shell/GeneralSettings.h"
#include "ui/shell/Theme.h"
#include "videoin/models/NDIInputViewModel.h"
#include "videoin/preview/DuplicatePreviewSpaceGate.h"
#include "videoin/preview/MeetingVideoPreviewModel.h"

#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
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

    InMeetingSettings* page = nullptr;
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
