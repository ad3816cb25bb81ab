/*
 * Builds the camera manager and the SDI, AJA and NDI source models, and joins them to the input
 * bridges by callbacks. A choice made in a model travels through its callbacks to a bridge or to
 * the camera manager, and the camera manager finds the picture of the active source through its
 * hooks. In the other direction, the outputs list asks whether a destination is the card now
 * selected as the camera. Many callbacks use shared bridges and models without a check, so the
 * bridges must exist before installation.
 */
#include "VirtualCameraStartup.h"

#include "audio/inputs/AudioInputIdentity.h"
#include "audio/meetingmic/AudioInputsViewModel.h"
#include "audio/meetingmic/MeetingMicrophoneRoutingManager.h"
#include "core/NotificationCenter.h"
#include "misolib/MISOLib.h"
#include "misolib/MISOLibNotifications.h"
#include "misolib/NDIInput.h"
#include "misolib/SDIOutputs.h"
#include "streams/StreamManagerModel.h"
#include "streams/capture/CaptureNeighbours.h"
#include "videoin/AJAInputBridge.h"
#include "videoin/BMDInputBridge.h"
#include "videoin/NDIInputBridge.h"
#include "videoin/camera/MISOVideoInputManager.h"
#include "videoin/models/CardInputViewModels.h"
#include "videoin/models/NDIInputViewModel.h"

#include <set>
#include <utility>

namespace mivo {

using namespace videoin;

namespace {

// Not owned here. The models read it through a callback each time, so it can be set before or
// after installation, and it must be reset to null before the object it points to is destroyed.
MeetingCameraDevices* g_devices = nullptr;

std::vector<MISOLibSimulatedSDI::PresentChannel> plugged(SDIMaker maker)
{
    // Without the library or its simulated cards the result is an empty list, which the models see
    // as no card plugged in.
    auto* sdi = MISOLib::hasShared() ? MISOLib::sharedManager().sdiDevices() : nullptr;
    return sdi ? sdi->presentChannels(maker) : std::vector<MISOLibSimulatedSDI::PresentChannel>{};
}

// The inputs the audio side has chosen, whose card the device lists keep
// showing while it is unplugged.
template <typename Card, typename Key>
std::set<Key> audioUsed(Key (*key)(const Card&))
{
    // Identifiers of another kind give null from as<Card>() and are skipped, as are empty entries.
    // The set drops duplicates, so two selected inputs with the same key count once.
    std::set<Key> used;
    if (meetingmic::AudioInputsViewModel::hasShared())
        for (const auto& d : meetingmic::AudioInputsViewModel::shared().selectedInputDevices.get())
            if (const Card* card = d ? d->cachedAudioDeviceID.get().template as<Card>() : nullptr)
                used.insert(key(*card));
    return used;
}

VirtualCameraHooks cameraHooks()
{
    VirtualCameraHooks h;
    h.sourcePort = [](std::uint64_t source) -> media::EndpointId {
        // A source other than these three gets a default endpoint.
        switch (source) {
        case MISOVideoInputSourceNDI: return MISONDIInputBridge::shared().picture().endpoint();
        case MISOVideoInputSourceSDI: return MISOBMDInputBridge::shared().picture().endpoint();
        case MISOVideoInputSourceAJA: return MISOAJAInputBridge::shared().picture().endpoint();
        default: return {};
        }
    };
    h.applyTargetSize = [](unsigned w, unsigned hgt) {
        QStringList set;
        // Takes a pointer because the SDI and AJA inputs can be absent; the NDI input is a
        // reference, so its address is passed. Each call adds one entry, which keeps the result in
        // the order NDI, SDI, AJA. With 1920 by 1080 and no AJA input, the first two inputs get
        // that size and the list reads SET, SET, nil(SKIPPED).
        auto apply = [&](auto* input) {
            if (input) {
                input->setTargetOutputWidth(w);
                input->setTargetOutputHeight(hgt);
            }
            set << (input ? QStringLiteral("SET") : QStringLiteral("nil(SKIPPED)"));
        };
        apply(&MISONDIInputBridge::shared().ndiVideoInput());
        apply(MISOBMDInputBridge::shared().bmdVideoInput());
        apply(MISOAJAInputBridge::shared().ajaVideoInput());
        return set;
    };
    return h;
}

void installModels()
{
    SDIInputViewModel::Neighbours sdi;
    sdi.devices = [] {
        std::vector<MISOLibBMDInputSourceInfo> list;
        for (const auto& c : plugged(SDIMaker::BMD))
            list.push_back({c.deviceName, std::int64_t(c.persistentID), c.audioChannels, true});
        return list;
    };
    sdi.connectVideo = [](std::int64_t id, bool force) {
        return MISOBMDInputBridge::shared().connectToDeviceWithPersistentID(id, kMISOMediaTypeVideo, force);
    };
    sdi.disconnectVideo = [](std::int64_t id) { MISOBMDInputBridge::shared().disconnectVideoDevice(id); };
    sdi.videoDevicePersistentID = [] { return MISOBMDInputBridge::shared().videoDevicePersistentID(); };
    sdi.bridgeActive = [] { return MISOBMDInputBridge::shared().active(); };
    sdi.forceReregister = [] { MISOVideoInputManager::shared().forceReregister(); };
    sdi.audioUsedIDs = [] {
        return audioUsed<audioin::AudioDeviceIdentifier::SDI, std::int64_t>([](const auto& c) { return c.persistentID; });
    };
    SDIInputViewModel::setShared(std::make_shared<SDIInputViewModel>(std::move(sdi)));

    AJAInputViewModel::Neighbours aja;
    aja.devices = [] {
        std::vector<MISOLibAJAInputSourceInfo> list;
        for (const auto& c : plugged(SDIMaker::AJA))
            list.push_back({c.deviceName, c.serial, c.channelIndex, true, c.audioChannels});
        return list;
    };
    aja.connectVideo = [](const QVariant& id, int channel, bool force) {
        return MISOAJAInputBridge::shared().connectToDeviceWithPersistentID(id, channel, kMISOMediaTypeVideo, force);
    };
    aja.disconnectVideo = [](const QVariant& id, int channel) {
        MISOAJAInputBridge::shared().disconnectVideoWithPersistentID(id, channel);
    };
    aja.videoConnection = []() -> std::pair<QVariant, int> {
        auto* in = MISOAJAInputBridge::shared().ajaVideoInput();
        // Without an input object the result is an empty QVariant with channel 0, so the variant
        // has to be looked at before the channel means anything.
        return in ? std::pair{in->connectedDevicePersistentID(), int(in->connectedChannelIndex())} : std::pair<QVariant, int>{};
    };
    aja.bridgeActive = [] { return MISOAJAInputBridge::shared().active(); };
    // An identifier that has no token becomes a null string instead of an error.
    aja.token = [](const QVariant& id) { return audioin::AJAPersistentIDToken::string(id).value_or(QString()); };
    aja.audioUsedChannels = [] {
        // An AJA input is keyed by card token and channel together, so channels 0 and 1 of one
        // card are two entries. The SDI key above is the persistent ID alone.
        return audioUsed<audioin::AudioDeviceIdentifier::AJA, std::pair<QString, int>>(
            [](const auto& c) { return std::pair{c.persistentIDToken, int(c.channelIndex)}; });
    };
    AJAInputViewModel::setShared(std::make_shared<AJAInputViewModel>(std::move(aja)));

    // Built last: its reconnect and restart callbacks go to the shared SDI and AJA models, which
    // are set by now.
    NDIInputViewModel::Neighbours n;
    n.setActiveVideoSource = [](std::uint64_t s) { MISOVideoInputManager::shared().setActiveVideoSource(s); };
    n.setCameraEnabled = [](bool on) { MISOVideoInputManager::shared().setEnabled(on); };
    n.restartVideoInput = [](const QString& reason, std::function<void()> rebuild) {
        return MISOVideoInputManager::shared().restartVideoInputForReason(reason, rebuild);
    };
    // A mode other than these three changes no bridge.
    n.setBridgeActive = [](RawInputMode m, bool on) {
        if (m == RawInputMode::NDI)
            MISONDIInputBridge::shared().setActive(on);
        else if (m == RawInputMode::SDI)
            MISOBMDInputBridge::shared().setActive(on);
        else if (m == RawInputMode::AJA)
            MISOAJAInputBridge::shared().setActive(on);
    };
    n.connectNDI = [](const MISOLibNDISourceInfoPtr& s, unsigned type) { MISONDIInputBridge::shared().connectToSource(s, type); };
    n.disconnectNDIVideo = [] { MISONDIInputBridge::shared().disconnectVideoSource(); };
    n.connectedNDISourceName = [] {
        const auto s = MISONDIInputBridge::shared().ndiVideoInput().connectedSource();
        // The source pointer can be null, and the name is then an empty string.
        return s ? s->fullName : QString();
    };
    n.ndiSources = [] { return MISOLibNDISourceFinder::shared().sources(); };
    // Only the two card models are asked to reconnect; for NDI this callback does nothing.
    n.attemptReconnectToSavedDevice = [](RawInputMode m) {
        if (m == RawInputMode::SDI)
            SDIInputViewModel::shared().attemptReconnectToSavedDevice();
        else if (m == RawInputMode::AJA)
            AJAInputViewModel::shared().attemptReconnectToSavedDevice();
    };
    n.restartVideoSession = [](RawInputMode m) {
        if (m == RawInputMode::SDI)
            SDIInputViewModel::shared().restartVideoSession();
        else if (m == RawInputMode::AJA)
            AJAInputViewModel::shared().restartVideoSession();
    };
    n.devices = [] { return g_devices; };
    n.startCaptureForSelectedDevice = [] {
        // The meeting microphone routing is optional here, and the camera source model works
        // without it.
        if (meetingmic::MeetingMicrophoneRoutingManager::hasShared())
            meetingmic::MeetingMicrophoneRoutingManager::shared().startCaptureForSelectedDevice();
    };
    n.syncRawAudioInputState = [] {
        if (meetingmic::AudioInputsViewModel::hasShared())
            meetingmic::AudioInputsViewModel::shared().syncRawAudioInputState();
    };
    n.updateStreamOutputList = [] {
        if (const auto model = StreamManagerModel::sharedPtr())
            model->updateStreamOutputList();
    };
    NDIInputViewModel::setShared(std::make_shared<NDIInputViewModel>(std::move(n)));
}

// The card used as the meeting camera is no output destination.
QString cameraSourceClaim(const MISOLibStreamOutput& d)
{
    // An empty result means the destination is not claimed. This check comes first because the
    // list may ask before the models are set.
    if (!NDIInputViewModel::hasShared())
        return {};
    const InputSourceMode mode = NDIInputViewModel::shared().inputSourceMode.get();
    if (mode == InputSourceMode::SDI) {
        const std::int64_t id = SDIInputViewModel::shared().selectedDevicePersistentID();
        // An ID of 0 stands for no selection and must not match a destination whose own ID is 0.
        // The cast compares the same 64 bits as unsigned, so a selected ID of -1 matches
        // 18446744073709551615.
        if (id != 0 && d.destination().persistentID() == std::uint64_t(id))
            return QStringLiteral("In use as SDI Input");
    } else if (mode == InputSourceMode::AJA) {
        const auto& aja = AJAInputViewModel::shared();
        const QVariant channel = d.destination().valueForKey(QStringLiteral("channelIndex"));
        const QVariant device = d.destination().valueForKey(QStringLiteral("persistentIDObject"));
        bool ok = false;
        // The order matters: toInt sets ok, so ok is tested after it. A destination without a
        // channel index converts to 0 with ok false, and without that last test it could match a
        // selection of channel 0. Card and channel must both agree, so the other channels of the
        // same card stay available.
        if (aja.hasCompleteSelection() && device == aja.selectedDevicePersistentID() &&
            channel.toInt(&ok) == aja.selectedChannelIndex() && ok)
            return QStringLiteral("In use as AJA Input");
    }
    return {};
}

} // namespace

void setMeetingCameraDevices(MeetingCameraDevices* devices) { g_devices = devices; }

void installVirtualCamera()
{
    // The manager has to exist before anything below, since the bracket and the models reach it
    // through shared().
    auto& camera = MISOVideoInputManager::create();
    camera.setHooks(cameraHooks());
    // The capture engine's bracket around its raw-data stop holds the camera's sends and re-arms it after.
    auto& bracket = CaptureNeighbours::shared().videoInputs;
    bracket.onBegin = [] { MISOVideoInputManager::shared().beginRawDataTeardown(); };
    bracket.onEnd = [] { MISOVideoInputManager::shared().endRawDataTeardown(); };
    // Must run before the two refreshes at the end, which use the shared SDI and AJA models
    // without a check.
    installModels();
    StreamManagerModel::shared().cameraSourceClaim = cameraSourceClaim;
    // The cards already plugged in are listed now.
    SDIInputViewModel::shared().refreshDeviceList();
    AJAInputViewModel::shared().refreshDeviceList();
}

} // namespace mivo
