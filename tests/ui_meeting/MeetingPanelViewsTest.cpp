// The Meeting tab's panel and the return feed over the simulated meeting:
// the meeting-window toggle and the settings button reach the client (as
// its record of the calls shows), both views show the row of the chosen
// input source, an AJA channel's own picker included, with the camera
// caption's warning for a capture device taken as the webcam, their camera
// pickers show what the meeting uses as cameras come and go, and the
// microphone picker's hint while the program feeds the meeting microphone.

#include "MeetingViewsFixture.h"

#include "support/PickerShown.h"
#include "ui/controls/HoverHint.h"
#include "ui/meeting/InMeetingButtons.h"
#include "ui/meeting/MeetingButtonGroup.h"
#include "ui/meeting/MeetingPickerViews.h"
#include "ui/meeting/MeetingPreviewAndControls.h"
#include "ui/meeting/MeetingTab.h"
#include "ui/meeting/MeetingWindowButtons.h"
#include "ui/meeting/ReturnFeed.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "meeting/control/MeetingWindowControls.h"
#include "mivosdk/sim/SimDevices.h"
#include "mivosdk/sim/SimMeetingWindows.h"
#include "videoin/devices/DeviceModel.h"
#include "videoin/models/NDIInputViewModel.h"
#include "videoin/pickers/MicrophoneFeed.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

#include <set>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::test;
using namespace std::chrono_literals;
using videoin::InputSourceMode;

namespace {

class MeetingPanelViewsTest : public MeetingViewsFixture {
protected:
    void TearDown() override
    {
        window.reset();
        videoin::NDIInputViewModel::setShared(nullptr);
        MeetingViewsFixture::TearDown();
    }
    template <class View>
    View* place()
    {
        auto* layout = new QVBoxLayout(window.get());
        auto* view = new View(window.get());
        layout->addWidget(view);
        window->show();
        drainMainThread();
        return view;
    }
    // The pickers on screen under `root`, by name, top to bottom and left to right.
    static QStringList pickersShown(QWidget* root)
    {
        QStringList names;
        for (auto* p : root->findChildren<MeetingPickerView*>())
            if (p->isVisibleTo(root))
                names << p->objectName();
        return names;
    }
};

} // namespace

TEST_F(MeetingPanelViewsTest, TheToggleAndTheSettingsButtonReachTheMeetingClient)
{
    auto* tab = place<MeetingTab>();
    MeetingWindowButtons* buttons = tab->panel()->windowButtons();
    QPushButton* toggle = buttons->toggle();
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide Mivo Window"));
    joinMeeting();
    ASSERT_TRUE(toggle->isEnabled());
    QTest::mouseClick(toggle, Qt::LeftButton);
    auto& windows = sim->meetingWindows();
    ASSERT_EQ(windows.componentCalls.size(), kHiddenMeetingComponents.size());
    EXPECT_EQ(toggle->text(), QStringLiteral("Show Mivo Window"));

    windows.componentCalls.clear();
    QTest::mouseClick(buttons->findChild<OpenMivoSettingsButton*>(), Qt::LeftButton);
    using Call = mivosdk::sim::SimMeetingWindows::ComponentCall;
    EXPECT_EQ(windows.componentCalls, std::vector<Call>({{7, true, false, false}}));
    EXPECT_EQ(windows.hiddenSettingComponents, std::set<int>({0, 1}));
}

TEST_F(MeetingPanelViewsTest, ThePanelAndTheReturnFeedShowTheChosenSourcesOwnPicker)
{
    auto* tab = place<MeetingTab>();
    auto* feed = new ReturnFeed(window.get());
    window->layout()->addWidget(feed);
    drainMainThread();
    struct Case {
        InputSourceMode mode;
        QStringList panel;
        QStringList feed;
    };
    const std::vector<Case> cases{
        {InputSourceMode::NDI, {"ndiSourcePicker", "microphonePicker", "speakerPicker"},
         {"inputSourcePicker", "ndiSourcePicker", "microphonePicker", "speakerPicker"}},
        {InputSourceMode::SDI, {"sdiSourcePicker", "microphonePicker", "speakerPicker"},
         {"inputSourcePicker", "sdiSourcePicker", "microphonePicker", "speakerPicker"}},
        {InputSourceMode::AJA, {"ajaSourcePicker", "microphonePicker", "speakerPicker"},
         {"inputSourcePicker", "ajaSourcePicker", "microphonePicker", "speakerPicker"}},
        {InputSourceMode::Hardware, {"cameraPicker", "microphonePicker", "speakerPicker"},
         {"inputSourcePicker", "cameraPicker", "microphonePicker", "speakerPicker"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        videoin::NDIInputViewModel::shared().setInputSourceMode(c.mode);
        drainMainThread();
        EXPECT_EQ(pickersShown(tab->panel()->deviceRows()), c.panel);
        EXPECT_EQ(pickersShown(feed), c.feed);
        // The panel's four picker rows read as one column: one left edge.
        std::set<int> lefts;
        for (QWidget* root : {static_cast<QWidget*>(tab->panel()->inputSource()), static_cast<QWidget*>(tab->panel()->deviceRows())})
            for (auto* p : root->findChildren<MeetingPickerView*>())
                if (p->isVisibleTo(root))
                    lefts.insert(p->mapTo(window.get(), QPoint()).x());
        EXPECT_EQ(lefts.size(), 1u) << "the panel's pickers start at " << lefts.size() << " different edges";
    }
    EXPECT_EQ(pickersShown(tab->panel()->inputSource()), QStringList{"inputSourcePicker"});

    // A Blackmagic device taken as the webcam: the camera caption warns, in both views.
    DeviceModel::shared().selectedCamera = SDKDeviceInfoStruct{"bm1", "Blackmagic UltraStudio", true};
    drainMainThread();
    for (QWidget* root : {static_cast<QWidget*>(tab->panel()->deviceRows()), static_cast<QWidget*>(feed)}) {
        QStringList warnings;
        for (auto* caption : root->findChildren<SelectionCaptionLabel*>())
            if (caption->warningIcon()->isVisibleTo(root))
                warnings << caption->warningIcon()->toolTip();
        EXPECT_EQ(warnings, QStringList{"Recommend using Blackmagic Desktop Video Input Source instead and selecting a device directly"});
    }
}

// While the program feeds the meeting microphone, the disabled microphone
// picker explains why in a popover 400 wide that opens above it while the
// pointer rests on it, clear of the speaker row and the exit button under
// it, never as a tooltip; it closes when the pointer leaves, at Escape and
// at a click elsewhere. In the panel and in the return feed.
TEST_F(MeetingPanelViewsTest, TheManagedMicrophoneHintIsAPopoverAboveThePicker)
{
    auto* tab = place<MeetingTab>();
    auto* feed = new ReturnFeed(window.get());
    window->layout()->addWidget(feed);
    joinMeeting();
    videoin::meetingMicFedByProgram().set(true);
    const auto restore = qScopeGuard([] { videoin::meetingMicFedByProgram().set(false); });
    drainMainThread();
    const auto globalRect = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint()), w->size()); };
    for (QWidget* root : {static_cast<QWidget*>(tab->panel()->deviceRows()), static_cast<QWidget*>(feed)}) {
        SCOPED_TRACE(root->objectName().toStdString());
        auto* mic = root->findChild<MeetingPickerView*>(QStringLiteral("microphonePicker"));
        auto* speaker = root->findChild<MeetingPickerView*>(QStringLiteral("speakerPicker"));
        ASSERT_TRUE(mic && speaker && mic->hint());
        EXPECT_FALSE(mic->isEnabled());
        EXPECT_TRUE(mic->toolTip().isEmpty()) << "the hint is a tooltip";
        EXPECT_FALSE(mic->hint()->isShown()) << "shown on its own";

        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(mic->mapToGlobal(QPoint(5, 5))));
        QApplication::sendEvent(mic, &enter);
        ASSERT_TRUE(mic->hint()->isShown());
        const QWidget* popover = mic->hint()->popover();
        const QRect at = globalRect(popover);
        EXPECT_EQ(at.width(), MeetingPickerView::kIsoManagedHintWidth);
        EXPECT_LE(at.bottom(), globalRect(mic).top()) << "the hint is not above the picker";
        EXPECT_FALSE(at.intersects(globalRect(speaker))) << "the hint covers the speaker row";
        if (root != feed)
            EXPECT_FALSE(at.intersects(globalRect(tab->panel()->exitButton()))) << "the hint covers the exit button";
        auto* text = popover->findChild<QLabel*>(QStringLiteral("hoverHintText"));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->textFormat(), Qt::RichText);
        EXPECT_TRUE(text->text().contains(QStringLiteral("<b>Mivo Managed Audio</b>")));

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(mic, &leave);
        EXPECT_FALSE(mic->hint()->isShown()) << "still shown after the pointer left";

        QApplication::sendEvent(mic, &enter);
        ASSERT_TRUE(mic->hint()->isShown());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        EXPECT_FALSE(mic->hint()->isShown()) << "Escape left it open";

        QApplication::sendEvent(mic, &enter);
        ASSERT_TRUE(mic->hint()->isShown());
        QTest::mouseClick(speaker, Qt::LeftButton);
        EXPECT_FALSE(mic->hint()->isShown()) << "a click elsewhere left it open";
    }
    // The meeting client manages its microphone again: no hint.
    videoin::meetingMicFedByProgram().set(false);
    drainMainThread();
    auto* mic = tab->panel()->deviceRows()->findChild<MeetingPickerView*>(QStringLiteral("microphonePicker"));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(mic->mapToGlobal(QPoint(5, 5))));
    QApplication::sendEvent(mic, &enter);
    EXPECT_FALSE(mic->hint()->isShown());
}

TEST_F(MeetingPanelViewsTest, WaitingToEnterAMeetingOffersLeaveAndKeepsTheMeetingButtonsDisabled)
{
    struct Case {
        const char* what;
        std::function<void()> setUp;
        int waitingStatus;
    };
    const Case cases[] = {
        {"in the waiting room", [this] { sim->setLocalWaitingRoom(true); }, 10},
        {"waiting for the host", [this] { sim->setJoinBeforeHost(false); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window = std::make_unique<QWidget>();
        window->resize(1350, 700);
        auto* tab = place<MeetingTab>();
        QWidget* buttons = tab->buttons();
        QWidget* row = tab->panel()->inMeetingRow();
        QAbstractButton* leave = tab->panel()->exitButton();
        QAbstractButton* audio = tab->panel()->audioButton();
        ASSERT_TRUE(buttons && row && leave && audio);
        EXPECT_FALSE(row->isVisibleTo(window.get())) << "not in a meeting: nothing to leave";
        const QRect panelBefore = tab->panel()->geometry();

        sim->setLocalUser(QStringLiteral("Operator"), UserRole_Attendee);
        c.setUp();
        statuses.clear();
        joinMeeting();
        ASSERT_FALSE(statuses.empty());
        ASSERT_EQ(statuses.back(), c.waitingStatus);
        EXPECT_FALSE(buttons->isEnabled()) << "New Meeting, PMI, Join and Events wait too";
        EXPECT_TRUE(leave->isVisibleTo(window.get()));
        EXPECT_FALSE(audio->isVisibleTo(window.get())) << "no microphone before entering";
        drainMainThread();
        EXPECT_EQ(tab->panel()->geometry(), panelBefore) << "the panel does not jump as the row comes";

        QTest::mouseClick(leave, Qt::LeftButton);
        settle(2s);
        EXPECT_NE(statuses.back(), c.waitingStatus) << "left";
        EXPECT_TRUE(buttons->isEnabled());
        EXPECT_FALSE(row->isVisibleTo(window.get()));
        sim->setLocalWaitingRoom(false);
        sim->setJoinBeforeHost(true);
    }
}

// The camera pickers of the panel and the return feed as the meeting's
// cameras come and go: each shows the meeting's camera, "No devices found"
// once the last one is pulled out, a camera in use that the list lacks as
// not found, and "—" when none is chosen; never an entry that is not chosen.
TEST_F(MeetingPanelViewsTest, TheCameraPickersShowWhatTheMeetingUsesNeverAnEntryThatIsNotChosen)
{
    // As the composition root does: the simulated client's cameras are the machine's.
    sim->devices().camerasChanged = [] {
        NotificationCenter::shared().post(QString::fromLatin1(MOSCCameraDevicesChangedNotification));
    };
    auto* tab = place<MeetingTab>();
    auto* feed = new ReturnFeed(window.get());
    window->layout()->addWidget(feed);
    drainMainThread();
    std::vector<MeetingPickerView*> pickers;
    for (QWidget* root : {static_cast<QWidget*>(tab->panel()->deviceRows()), static_cast<QWidget*>(feed)})
        pickers.push_back(root->findChild<MeetingPickerView*>(QStringLiteral("cameraPicker")));
    ASSERT_TRUE(pickers[0] && pickers[1]);

    struct Step {
        const char* what;
        std::function<void()> act;
        QString shows;
    };
    const Step steps[] = {
        {"at first", [] {}, QStringLiteral("Integrated Camera")},
        {"the last camera pulled out", [this] { sim->devices().unplugCamera(QStringLiteral("sim-camera-1")); },
         QStringLiteral("No devices found")},
        {"a camera plugged in", [this] { sim->devices().plugCamera(QStringLiteral("cam-2"), QStringLiteral("Desk Camera")); },
         QStringLiteral("Desk Camera")},
        {"a camera in use that the list lacks",
         [] { DeviceModel::shared().selectedCamera = SDKDeviceInfoStruct{"cam-gone", "Old Camera", true}; },
         QStringLiteral("Old Camera — not found")},
        {"no camera chosen", [] { DeviceModel::shared().selectedCamera = SDKDeviceInfoStruct::placeholder(); },
         QStringLiteral("—")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        settle();
        drainMainThread();
        for (MeetingPickerView* picker : pickers)
            EXPECT_EQ(shownText(*picker), step.shows);
    }
    sim->devices().camerasChanged = nullptr;
}
