#pragma once
// The sixteen stores of the settings document, in their fixed order (the
// order of saving and loading), and the registry through which each
// subsystem names the owner of its store.
//
// The settings document knows none of the stores' contents. An owner turns
// its state into a JSON object and takes it back; it registers once, at
// start-up, before the document is loaded:
//
//   SettingsStoreRegistry::shared().registerOwner(
//       QStringLiteral("talkbackStore"), [] { return &TalkbackViewModel::shared(); });
//
// Any class with `QJsonObject encode() const` (or
// `std::optional<QJsonObject> encode(QString* error) const`) and a
// `loadSettings(const QJsonObject&)` returning void or bool, optionally with
// a trailing `QString* error`, can be registered this way. A class may also
// derive from SettingsStoreOwner. A store whose owner is not registered is
// kept: its text is written back unchanged at every save.

#include "core/SharedInstance.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <concepts>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>

namespace mivo {

// Store indices, also the order of saving and loading.
enum class MyKeys : int {
    streamStore = 0,
    oscStore,
    audioStore,
    recordingStore,
    captureEngineStore,
    advancedAudio,
    embeddedAudio,
    participantStore,
    srtStore,
    diskRecordingStore,
    interfaceSettingsStore,
    autoAssignStore,
    talkbackStore,
    audioInputStore,
    audioInputRoutingStore,
    meetingMicrophoneRoutingStore,
};
inline constexpr int kSettingsStoreCount = 16;

struct SettingsStoreInfo {
    const char* key;
    const char* words; // in "Failed to save <words> settings with error ..."
    int saveFailureLevel;
};

// The sixteen stores in order.
const std::array<SettingsStoreInfo, kSettingsStoreCount>& settingsStores();
// Index of a store key, or -1 for a key that is none of the sixteen.
int settingsStoreIndex(const QString& key);
QString settingsStoreKey(MyKeys key);

// An owner of one store.
class SettingsStoreOwner {
public:
    virtual ~SettingsStoreOwner() = default;
    virtual QString storeKey() const = 0;
    // The store's JSON object; none with `error` set when it cannot be made.
    virtual std::optional<QJsonObject> encodeSettings(QString* error) const = 0;
    // Takes the store back; false with `error` set when it is refused.
    virtual bool loadSettings(const QJsonObject& settings, QString* error) = 0;
};

// The owner's two operations, looked up at each save and load.
struct SettingsStoreFunctions {
    std::function<std::optional<QJsonObject>(QString* error)> encode;
    std::function<bool(const QJsonObject&, QString* error)> load;
};

class SettingsStoreRegistry : public SharedInstance<SettingsStoreRegistry> {
public:
    // Registers (or replaces) the owner of `key`; false for a key that is
    // none of the sixteen.
    bool registerStore(const QString& key, SettingsStoreFunctions functions);
    bool registerOwner(SettingsStoreOwner& owner);

    // `resolve` is asked at every save and load (so a replaced singleton is
    // the one used); it may return null while the owner does not exist.
    template <class T>
    bool registerOwner(const QString& key, std::function<T*()> resolve);
    template <class F>
    bool registerOwner(const QString& key, F resolve)
        requires std::is_invocable_v<F>
    {
        using T = std::remove_pointer_t<std::invoke_result_t<F>>;
        return registerOwner<T>(key, std::function<T*()>(std::move(resolve)));
    }

    void unregisterStore(const QString& key);
    bool hasOwner(const QString& key) const;
    const SettingsStoreFunctions* functions(const QString& key) const;

private:
    std::map<QString, SettingsStoreFunctions> stores_;
};

// What an owner's encode and loadSettings take and give, asked at namespace
// scope (inside the lambdas below, one compiler crashes on these questions).
namespace settings_owner {
template <class T>
concept EncodesWithError = requires(const T* o, QString* e) {
    { o->encode(e) } -> std::convertible_to<std::optional<QJsonObject>>;
};
template <class T>
concept LoadsWithErrorAndVerdict = requires(T* o, const QJsonObject& s, QString* e) {
    { o->loadSettings(s, e) } -> std::convertible_to<bool>;
};
template <class T>
concept LoadsWithError = requires(T* o, const QJsonObject& s, QString* e) { o->loadSettings(s, e); };
template <class T>
concept LoadsWithVerdict = requires(T* o, const QJsonObject& s) {
    { o->loadSettings(s) } -> std::convertible_to<bool>;
};
} // namespace settings_owner

template <class T>
bool SettingsStoreRegistry::registerOwner(const QString& key, std::function<T*()> resolve)
{
    SettingsStoreFunctions f;
    f.encode = [resolve](QString* error) -> std::optional<QJsonObject> {
        const T* owner = resolve();
        if (!owner) {
            *error = QStringLiteral("the store's owner does not exist");
            return std::nullopt;
        }
        if constexpr (settings_owner::EncodesWithError<T>)
            return owner->encode(error);
        else
            return owner->encode();
    };
    f.load = [resolve](const QJsonObject& settings, QString* error) -> bool {
        T* owner = resolve();
        if (!owner) {
            *error = QStringLiteral("the store's owner does not exist");
            return false;
        }
        if constexpr (settings_owner::LoadsWithErrorAndVerdict<T>)
            return owner->loadSettings(settings, error);
        else if constexpr (settings_owner::LoadsWithError<T>) {
            owner->loadSettings(settings, error);
            return error->isEmpty();
        } else if constexpr (settings_owner::LoadsWithVerdict<T>) {
            if (owner->loadSettings(settings))
                return true;
            *error = QStringLiteral("the store's settings were refused");
            return false;
        } else {
            owner->loadSettings(settings);
            return true;
        }
    };
    return registerStore(key, std::move(f));
}

} // namespace mivo
