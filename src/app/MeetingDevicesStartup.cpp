#include "MeetingDevicesStartup.h"

#include "audio/outputs/AudioManager.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "core/SharedInstance.h"
#include "meeting/auth/AuthService.h"
#include "meeting/session/Neighbours.h"
#include "misolib/AudioDevices.h"
#include "mivosdk/sim/SimDevices.h"
#include "mivosdk/sim/SimMeeting.h"
#include "videoin/devices/DeviceModel.h"
#include "videoin/models/MeetingCameraDevices.h"

namespace mivo {

namespace {

std::vector<SDKDeviceInfo> asClientDevices(const std::vector<MISOLibAudioDevicePtr>& devices)
{
    std::vector<SDKDeviceInfo> out;
    for (const auto& d : devices)
        out.push_back({d->uid(), d->name(), false});
    return out;
}

// Hands the sound server's devices to the simulated client now and after
// every change the server reports, tells the program when the simulated
// client's cameras (the machine's cameras here) come and go, and wires the
// device model to the client's settings once the SDK is authorised. Lives
// as long as the program's services.
class MeetingDeviceWiring : public SharedInstance<MeetingDeviceWiring> {
public:
    ~MeetingDeviceWiring()
    {
        if (auto* sim = mivosdk::sim::SimMeeting::current())
            sim->devices().camerasChanged = nullptr;
    }
    void start()
    {
        if (auto* sim = mivosdk::sim::SimMeeting::current())
            sim->devices().camerasChanged = postCameraDevicesChanged;
        push();
        for (const char* name : {MISOLibAudioDevicesDidChangeNotification, MISOLibAudioInputsDidChangeNotification})
            watch_.push_back(NotificationCenter::shared().addObserver(QString::fromLatin1(name),
                                                                      [this](const Notification&) { push(); }));
        authorized_ = AuthService::shared().sdkIsAuthorized.observe([](bool now, bool) {
            if (now && DeviceModel::hasShared())
                DeviceModel::shared().wireSettingDelegates();
        });
    }

private:
    void push()
    {
        auto* sim = mivosdk::sim::SimMeeting::current();
        const auto& backend = MISOAudioManager::shared().backend();
        if (!sim || !backend)
            return;
        sim->devices().setSoundServerDevices(asClientDevices(backend->inputDevices()),
                                             asClientDevices(backend->outputDevices()));
    }

    std::vector<Subscription> watch_;
    Subscription authorized_;
};

class DeviceModelCameraDevices final : public videoin::MeetingCameraDevices {
public:
    void activateRawInput(videoin::RawInputMode mode) override
    {
        if (!DeviceModel::hasShared())
            return;
        auto& m = DeviceModel::shared();
        switch (mode) {
        case videoin::RawInputMode::NDI: m.activateNDIInput(); break;
        case videoin::RawInputMode::SDI: m.activateSDIInput(); break;
        case videoin::RawInputMode::AJA: m.activateAJAInput(); break;
        case videoin::RawInputMode::None: break;
        }
    }
    void deactivateRawInput(videoin::RawInputMode mode, bool restoreCamera) override
    {
        if (!DeviceModel::hasShared())
            return;
        auto& m = DeviceModel::shared();
        switch (mode) {
        case videoin::RawInputMode::NDI: m.deactivateNDIInput(restoreCamera); break;
        case videoin::RawInputMode::SDI: m.deactivateSDIInput(restoreCamera); break;
        case videoin::RawInputMode::AJA: m.deactivateAJAInput(restoreCamera); break;
        case videoin::RawInputMode::None: break;
        }
    }
    void refreshDevices() override
    {
        if (DeviceModel::hasShared())
            DeviceModel::shared().refreshDevices();
    }
    bool deviceListsNeedPopulating() const override
    {
        return !DeviceModel::hasShared() || DeviceModel::shared().deviceListsNeedPopulating();
    }
};

} // namespace

void postCameraDevicesChanged()
{
    if (NotificationCenter::hasShared())
        NotificationCenter::shared().post(QString::fromLatin1(MOSCCameraDevicesChangedNotification));
}

videoin::MeetingCameraDevices& meetingCameraDevices()
{
    static DeviceModelCameraDevices devices;
    return devices;
}

void installMeetingDevices()
{
    // The client learns of a change before the model re-reads it (the model
    // waits a turn after the same notifications).
    MeetingDeviceWiring::create().start();
    auto& model = DeviceModel::create();
    model.registerMessages();
    // Lists filled at once: nobody polls, so the models waiting for the
    // devices are told here.
    if (!model.deviceListsNeedPopulating())
        NotificationCenter::shared().post(QString::fromLatin1(MOSCDevicesReadyNotification));
    MeetingNeighbours hooks;
    hooks.diagLogCameraSelection = [](const QString& context) { DeviceModel::shared().diagLogCameraSelection(context); };
    setMeetingNeighbours(hooks);
}

} // namespace mivo
