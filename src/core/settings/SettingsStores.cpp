/*
 * Keeps the fixed table of settings stores and a map from store key to the functions that encode
 * and load that store. Registration checks the key against the table first, so the map holds known
 * keys only. A caller then asks functions() for the pair, and null means that nobody is registered
 * for the store.
 */
#include "core/settings/SettingsStores.h"

namespace mivo {

const std::array<SettingsStoreInfo, kSettingsStoreCount>& settingsStores()
{
    // The row order must match MyKeys, because settingsStoreKey() uses the enum value as index:
    // talkbackStore is 12 and must stay the thirteenth row.
    static const std::array<SettingsStoreInfo, kSettingsStoreCount> stores = {{
        {"streamStore", "stream", 1},
        {"oscStore", "osc", 1},
        {"audioStore", "audio", 1},
        {"recordingStore", "recording", 1},
        {"captureEngineStore", "capture engine", 1},
        {"advancedAudio", "advanced audio default", 1},
        {"embeddedAudio", "embedded audio default", 1},
        {"participantStore", "participant manager", 1},
        {"srtStore", "SRT", 1},
        {"diskRecordingStore", "disk recording", 1},
        {"interfaceSettingsStore", "interface", 1},
        {"autoAssignStore", "auto assign", 1},
        {"talkbackStore", "talkback", 2},
        {"audioInputStore", "audio input", 2},
        {"audioInputRoutingStore", "audio input routing", 2},
        {"meetingMicrophoneRoutingStore", "meeting microphone routing", 2},
    }};
    return stores;
}

int settingsStoreIndex(const QString& key)
{
    const auto& stores = settingsStores();
    for (int i = 0; i < kSettingsStoreCount; ++i)
        if (key == QLatin1String(stores[size_t(i)].key))
            return i;
    return -1;
}

QString settingsStoreKey(MyKeys key) { return QLatin1String(settingsStores()[size_t(key)].key); }

bool SettingsStoreRegistry::registerStore(const QString& key, SettingsStoreFunctions functions)
{
    const int index = settingsStoreIndex(key);
    // Both functions are required, so whoever finds an entry can call either one without testing
    // it.
    if (index < 0 || !functions.encode || !functions.load)
        return false;
    stores_[key] = std::move(functions);
    return true;
}

bool SettingsStoreRegistry::registerOwner(SettingsStoreOwner& owner)
{
    // The lambdas keep this bare pointer, so the owner must outlive its entry or be removed with
    // unregisterStore() first.
    SettingsStoreOwner* o = &owner;
    return registerStore(owner.storeKey(),
                         {[o](QString* error) { return o->encodeSettings(error); },
                          [o](const QJsonObject& s, QString* error) { return o->loadSettings(s, error); }});
}

void SettingsStoreRegistry::unregisterStore(const QString& key) { stores_.erase(key); }

bool SettingsStoreRegistry::hasOwner(const QString& key) const { return stores_.count(key) != 0; }

const SettingsStoreFunctions* SettingsStoreRegistry::functions(const QString& key) const
{
    auto it = stores_.find(key);
    // The pointer refers into the map and dangles once the key is unregistered.
    return it == stores_.end() ? nullptr : &it->second;
}

} // namespace mivo
