// The device model over the simulated client: the start-up poll until the
// client lists real devices, selections that follow the client, the name
// filter, and the camera kept and restored around raw input modes (never the
// program's own virtual camera).

#include "SimHarness.h"

#include "videoin/devices/DeviceModel.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "misolib/AudioDevices.h"
#include "mivosdk/sim/SimAudioSetting.h"
#include "mivosdk/sim/SimDevices.h"

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;
using Kind = mivosdk::sim::SimDevices::Kind;

namespace {

const QString kVirtualCamera = QStringLiteral("mivo_virtual_camera");

class DeviceModelTest : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        ready_ = NotificationCenter::shared().addObserver(QString::fromLatin1(MOSCDevicesReadyNotification),
                                                          [this](const Notification&) { ++readyPosts_; });
    }
    void TearDown() override
    {
        model_.reset();
        DeviceModel::resetShared();
        SimFixture::TearDown();
    }
    DeviceModel& make()
    {
        model_ = std::make_shared<DeviceModel>();
        DeviceModel::setShared(model_);
        return *model_;
    }
    mivosdk::sim::SimDevices& client() { return sim().devices(); }
    MivoSDKVideoSetting& video() { return *sim().getSettingService()->getVideoSetting(); }
    // The client's selection calls since the last call.
    QStringList takeCalls()
    {
        QStringList out = client().calls.filter(QStringLiteral("select")) + sim().audioSetting().calls.filter(QStringLiteral("select"));
        client().calls.clear();
        sim().audioSetting().calls.clear();
        return out;
    }
    static QStringList ids(const SDKDeviceList& list)
    {
        QStringList out;
        for (const auto& d : list)
            out << d.deviceId + (d.isSelectedDevice ? QStringLiteral("*") : QString());
        return out;
    }

    std::shared_ptr<DeviceModel> model_;
    Subscription ready_;
    int readyPosts_ = 0;
};

TEST_F(DeviceModelTest, StartUpPollRunsUntilTheClientListsAMicrophoneAndASpeaker)
{
    client().listsAvailable = false; // the client offers no device lists yet
    DeviceModel& m = make();
    const SDKDeviceList placeholderOnly{SDKDeviceInfoStruct::placeholder()};
    EXPECT_EQ(ids(m.mics.get()), ids(placeholderOnly));
    EXPECT_EQ(ids(m.speakers.get()), ids(placeholderOnly));
    EXPECT_EQ(ids(m.cameras.get()), ids(placeholderOnly));
    EXPECT_EQ(m.selectedMic.get().deviceName, QStringLiteral("No devices found"));
    EXPECT_TRUE(m.deviceListsNeedPopulating());
    takeCalls();

    settle(3s); // ticks on placeholders: every selection stays, the client is not called
    EXPECT_TRUE(m.isPolling());
    EXPECT_TRUE(takeCalls().isEmpty());

    client().list(Kind::Speaker).clear(); // microphones but no speaker at all
    client().listsAvailable = true;
    settle(2s);
    EXPECT_EQ(ids(m.mics.get()), (QStringList{"sim-mic-1*", "sim-mic-2"})); // without the client's own microphone
    EXPECT_TRUE(m.isPolling());
    EXPECT_EQ(readyPosts_, 0);

    client().setSoundServerDevices({{"src-a", "Studio Mic", false}}, {{"sink-a", "Monitors", false}});
    settle(2s);
    EXPECT_FALSE(m.isPolling());
    EXPECT_EQ(readyPosts_, 1);
    EXPECT_EQ(m.selectedMic.get().deviceId, QStringLiteral("src-a"));
    EXPECT_EQ(m.selectedSpeaker.get().deviceId, QStringLiteral("sink-a"));
    settle(5s);
    EXPECT_EQ(readyPosts_, 1);
}

TEST_F(DeviceModelTest, SelectionsFollowTheClientAndThePushesGoBack)
{
    DeviceModel& m = make();
    EXPECT_FALSE(m.isPolling());
    EXPECT_EQ(m.selectedMic.get().deviceId, QStringLiteral("sim-mic-1"));
    takeCalls();

    // An assignment of the record already selected is pushed again but tells nobody.
    int told = 0;
    auto watch = m.selectedMic.observe([&](const SDKDeviceInfoStruct&, const SDKDeviceInfoStruct&) { ++told; });
    m.selectMic(m.selectedMic.get());
    EXPECT_EQ(takeCalls(), QStringList{"selectAudioDevice sim-mic-1"});
    EXPECT_EQ(told, 0);

    // The selected microphone is pulled out: the client moves on, the
    // system's device list changes, and the model follows both.
    client().setSoundServerDevices({{"src-b", "Desk Mic", false}}, {{"sink-a", "Monitors", false}});
    NotificationCenter::shared().post(QString::fromLatin1(MISOLibAudioInputsDidChangeNotification));
    settle();
    EXPECT_EQ(ids(m.mics.get()), QStringList{"src-b*"});
    EXPECT_EQ(m.selectedMic.get().deviceId, QStringLiteral("src-b"));
    EXPECT_EQ(m.selectedSpeaker.get().deviceId, QStringLiteral("sink-a"));
    EXPECT_TRUE(takeCalls().contains(QStringLiteral("selectAudioDevice src-b")));

    // The client selects its own virtual microphone: kept as the selection, never offered.
    auto* audio = sim().getSettingService()->getAudioSetting();
    audio->selectAudioDevice(true, mivosdk::sim::SimDevices::kVirtualMicId, mivosdk::sim::SimDevices::kVirtualMicName);
    settle();
    EXPECT_EQ(m.selectedMic.get().deviceName, mivosdk::sim::SimDevices::kVirtualMicName);
    EXPECT_EQ(ids(m.selectableMics()), QStringList{"src-b*"});

    // Only the selected camera's flag changed: the model takes the record, the client is not called.
    client().list(Kind::Camera)[0].isSelectedDevice = false;
    takeCalls();
    m.refreshDevices();
    EXPECT_FALSE(m.selectedCamera.get().isSelectedDevice);
    EXPECT_TRUE(takeCalls().filter(QStringLiteral("selectCamera")).isEmpty());
    client().list(Kind::Camera)[0].isSelectedDevice = true;

    // A camera plugged in shows after the next meeting start's refresh.
    client().plugCamera(QStringLiteral("cam-2"), QStringLiteral("Desk Camera"));
    NotificationCenter::shared().post(QString::fromLatin1(MOSCMeetingStartNotification));
    EXPECT_EQ(ids(m.cameras.get()), (QStringList{"sim-camera-1*", "cam-2"}));
}

// Cameras plugged in and pulled out while the program runs reach the lists
// and the selection by themselves, without a meeting start or a controller
// asking for the list: told by the machine's camera list (what the
// composition root posts), or, for a camera the client moves to, by the
// client's own selection callback.
TEST_F(DeviceModelTest, CamerasThatComeAndGoAreFollowedWithoutAMeetingStart)
{
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList cameras;
        QString selected;
    };
    const auto plug = [this](const char* id, const char* name) { return [=, this] { client().plugCamera(id, name); }; };
    const auto pull = [this](const char* id) { return [=, this] { client().unplugCamera(id); }; };
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "told by the machine's camera list" : "told only by the client's selection");
        client().camerasChanged = told ? std::function<void()>([] {
            NotificationCenter::shared().post(QString::fromLatin1(MOSCCameraDevicesChangedNotification));
        })
                                       : nullptr;
        // Untold, the model hears only of a camera the client moves to: one that comes when it had none.
        client().list(Kind::Camera) = told ? std::vector<SDKDeviceInfo>{{"sim-camera-1", "Integrated Camera", true}}
                                           : std::vector<SDKDeviceInfo>{};
        DeviceModel& m = make();
        settle();
        const std::vector<Step> steps = told ? std::vector<Step>{
            {"a second camera", plug("cam-2", "Desk Camera"), {"sim-camera-1*", "cam-2"}, "sim-camera-1"},
            {"the one in use pulled out", pull("sim-camera-1"), {"cam-2*"}, "cam-2"},
            {"the last one pulled out", pull("cam-2"), {}, ""},
            {"one plugged in again", plug("cam-3", "Cam Three"), {"cam-3*"}, "cam-3"},
        } : std::vector<Step>{
            {"one plugged in while there was none", plug("cam-3", "Cam Three"), {"cam-3*"}, "cam-3"},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.act();
            settle();
            EXPECT_EQ(ids(m.cameras.get()), step.cameras);
            EXPECT_EQ(m.selectedCamera.get().deviceId, step.selected);
        }
        model_.reset();
        DeviceModel::resetShared();
    }
    client().camerasChanged = nullptr;
}

TEST_F(DeviceModelTest, CameraSelectionsAroundRawInputModes)
{
    client().plugCamera(QStringLiteral("cam-2"), QStringLiteral("Desk Camera"));
    DeviceModel& m = make();
    const SDKDeviceInfoStruct desk = m.cameras.get().at(1);
    takeCalls();

    m.activateNDIInput();
    EXPECT_EQ(m.cameraIdBeforeNDIInput.get(), QStringLiteral("sim-camera-1"));
    m.selectCamera(desk); // a picker's choice while NDI is the camera: the model only
    EXPECT_EQ(m.selectedCamera.get().deviceId, QStringLiteral("cam-2"));
    m.activateSDIInput(); // straight on to another raw mode keeps the camera to restore
    EXPECT_EQ(m.virtualInputMode.get(), DeviceModel::VirtualInputMode::sdi);
    EXPECT_EQ(m.cameraIdBeforeNDIInput.get(), QStringLiteral("sim-camera-1"));
    EXPECT_TRUE(takeCalls().isEmpty());

    m.deactivateSDIInput(false); // no restore: the saved camera waits for the next mode
    EXPECT_EQ(m.virtualInputMode.get(), DeviceModel::VirtualInputMode::none);
    EXPECT_EQ(m.cameraIdBeforeNDIInput.get(), QStringLiteral("sim-camera-1"));
    EXPECT_TRUE(takeCalls().isEmpty());

    m.activateAJAInput();
    m.deactivateAJAInput(true); // one selection in the client; the model follows its callback
    EXPECT_EQ(takeCalls(), QStringList{"selectCamera sim-camera-1"});
    EXPECT_EQ(m.cameraIdBeforeNDIInput.get(), std::nullopt);
    settle();
    EXPECT_EQ(m.selectedCamera.get().deviceId, QStringLiteral("sim-camera-1"));

    // Nothing saved and no camera to offer: nothing is selected.
    client().listsAvailable = false;
    m.activateNDIInput();
    m.cameraIdBeforeNDIInput = std::nullopt;
    takeCalls();
    m.deactivateNDIInput(true);
    EXPECT_TRUE(takeCalls().isEmpty());
    EXPECT_EQ(m.cameraIdBeforeNDIInput.get(), std::nullopt);
}

// The program's own camera, selected in the client while a raw input feeds
// it, would otherwise be "restored" at the end of the mode: the meeting would
// keep a camera that nobody feeds any more.
TEST_F(DeviceModelTest, TheProgramsOwnCameraIsNeverTheCameraToRestore)
{
    struct Road {
        const char* name;
        std::function<void(DeviceModel&)> run;
    };
    const Road roads[] = {
        {"selected before the mode began (and still a second later)",
         [this](DeviceModel& m) {
             video().selectCamera(kVirtualCamera);
             settle();
             m.activateNDIInput();
             settle(1500ms);
         }},
        {"reported by the client's callback during the mode",
         [this](DeviceModel& m) {
             m.activateSDIInput();
             video().selectCamera(kVirtualCamera);
             settle(1500ms);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // The client lists only its virtual camera, selected by nobody.
        client().list(Kind::Camera) = {{kVirtualCamera, kVirtualCamera, false}};
        settle();
        DeviceModel& m = make();
        road.run(m);
        const auto saved = m.cameraIdBeforeNDIInput.get();
        EXPECT_TRUE(!saved || saved->isEmpty()) << saved->toStdString();
        // Leaving the mode restores a real camera: the first one that is not the program's.
        client().plugCamera(QStringLiteral("sim-camera-1"), QStringLiteral("Integrated Camera"));
        settle();
        takeCalls();
        m.deactivateAJAInput(true); // selected, then assigned in mode none, which selects it once more
        EXPECT_EQ(takeCalls(), QStringList({"selectCamera sim-camera-1", "selectCamera sim-camera-1"}));
        model_.reset();
        DeviceModel::resetShared();
    }
}

} // namespace
