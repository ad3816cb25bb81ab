/*
 * Ties the talkback routing to the stream list and the audio inputs through callbacks, so each
 * side looks the other up when it needs it. The routing manager is created first and must exist
 * before the store owner or the inputs' callbacks are used, since those reach it through shared()
 * without a check.
 */
#include "TalkbackAudioStartup.h"

#include "talkback/TalkbackModel.h"
#include "talkback/gate/AudioInputRoutingManager.h"
#include "talkback/gate/GatedTalkbackAudioSide.h"

#include "audio/meetingmic/AudioInputsViewModel.h"
#include "core/settings/SettingsStores.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

namespace mivo {

using talkback::AudioInputRoutingManager;

void installTalkbackWithAudio()
{
    auto& routing = AudioInputRoutingManager::create();
    AudioInputRoutingManager::Neighbours n;
    n.streamIDs = [] {
        std::vector<QUuid> ids;
        for (const auto& s : StreamManagerModel::shared().streams.get())
            ids.push_back(s->id);
        return ids;
    };
    // The first selected input with a matching identifier decides: it counts as usable only while
    // it is connected. An identifier that is not selected is not usable.
    n.usable = [](const audioin::AudioDeviceIdentifier& id) {
        if (!meetingmic::AudioInputsViewModel::hasShared())
            return false;
        for (const auto& d : meetingmic::AudioInputsViewModel::shared().selectedInputDevices.get())
            if (d && d->cachedAudioDeviceID.get() == id)
                return d->isConnected();
        return false;
    };
    n.name = [](const audioin::AudioDeviceIdentifier& id) { return id.describe(); };
    routing.setNeighbours(std::move(n));
    // The routing keeps this subscription, and the check inside turns a list change without a
    // routing manager into a no-op.
    routing.keepStreamWatch(StreamManagerModel::shared().streams.observe([](const auto&, const auto&) {
        if (AudioInputRoutingManager::hasShared())
            AudioInputRoutingManager::shared().streamsChanged();
    }));
    // A talkback model that is already installed stays, together with its audio side.
    if (!TalkbackModel::current())
        TalkbackModel::install({.audio = std::make_shared<talkback::GatedTalkbackAudioSide>(), .mediaCore = nullptr});
}

void registerTalkbackRoutingStore()
{
    SettingsStoreRegistry::shared().registerOwner(settingsStoreKey(MyKeys::audioInputRoutingStore),
                                                  [] { return &AudioInputRoutingManager::shared(); });
}

void connectTalkbackRoutingToInputs()
{
    auto& inputs = meetingmic::AudioInputsViewModel::shared();
    inputs.setTalkbackRouting(
        [](const audioin::AudioDeviceIdentifier& id, int channels) { AudioInputRoutingManager::shared().configureDevice(id, channels); },
        [](const audioin::AudioDeviceIdentifier& from, const audioin::AudioDeviceIdentifier& to) {
            AudioInputRoutingManager::shared().migrateDeviceID(from, to);
        });
}

} // namespace mivo
