#pragma once
// The output library's process-wide manager: its logger hook, its set-up
// and version log, and its part in the quit sequence.
//
// The library grows by components (outputs, recorder, audio devices,
// inputs). Each registers here and takes part in the life cycle: set-up and
// the version log in registration order, shut-down preparation and teardown
// in reverse order, so what was made last goes first.

#include "misolib/MISOLibLogger.h"
#include "misolib/NetworkInterfaces.h"
#include "misolib/OutputKinds.h"
#include "misolib/OutputRetirement.h"
#include "misolib/PropertiesModel.h"

#include "core/Clock.h"
#include "core/SharedInstance.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace mivo {

class MISOLibSimulatedSDI;

class MISOLibComponent {
public:
    virtual ~MISOLibComponent() = default;
    virtual QString componentName() const = 0;
    virtual void setup() {}
    // Lines for the version log ("name version" and the like).
    virtual QStringList versionLines() const { return {}; }
    // Stop taking new work; still able to finish what runs.
    virtual void prepareForShutdown() {}
    // Release every device, thread and file.
    virtual void teardown() {}
};

enum class MISOLibState { Created, SetUp, PreparingShutdown, TornDown };

class MISOLib : public SharedInstance<MISOLib> {
public:
    // Installs its defaults for outputs and kinds (OutputDefaults.h).
    MISOLib();
    ~MISOLib();

    static MISOLib& sharedManager() { return shared(); }

    // The library's lines go to this logger; null silences them. Any thread.
    void setLogger(std::shared_ptr<MISOLibLogger> logger);
    std::shared_ptr<MISOLibLogger> logger() const;
    void log(int level, const QString& message) const;

    // Main thread. Adding a component after set-up sets it up at once.
    void registerComponent(std::shared_ptr<MISOLibComponent> component);

    // Idempotent: a second call does nothing.
    void setup();
    // Writes the library's version and those of its components (level 4).
    void logVersions() const;
    // Quit sequence, first step: components stop taking new work.
    void prepareForShutdown();
    // Quit sequence, last library step: components release everything.
    void teardown();

    MISOLibState state() const;

    // ---- outputs (main thread unless said otherwise) ----

    // Logs through the shared instance's logger; nothing when there is none.
    static void logIfShared(int level, const QString& message);

    MISOLibPropertiesModel& propertiesModel() { return properties_; }

    // Registers a kind of destination; its destinations follow those of the
    // kinds registered before it. A second kind with an id already taken is
    // refused (false, and a log line): the first one stays.
    bool registerOutputKind(MISOLibOutputKind kind);
    const MISOLibOutputKind* outputKind(const QString& id) const;
    const std::vector<MISOLibOutputKind>& outputKinds() const { return kinds_; }
    // Whether the kind of `output` has every bit of `capability` (false for
    // an output of no registered kind).
    bool outputHasCapability(const MISOLibStreamOutput& output, unsigned capability) const;

    // Every destination, kind by kind in registration order.
    std::vector<MISOLibStreamOutputPtr> availableDevices() const;
    // Looks at the destinations again; posts
    // MISOLibStreamOutputsChangedNotification when the list changed.
    void devicesDidUpdate();
    // A destination's state changed (plugged, unplugged, blocked, a display
    // left): posts MISOLibStreamDetailChangedNotification.
    void destinationDetailsChanged();
    // A new output like destination entry `entry`, or null.
    MISOLibStreamOutputPtr makeOutputWith(const MISOLibStreamOutputPtr& entry,
                                          const MISOLibStreamResolution& resolution, const QString& name);

    // SDI devices: forgets unplugged devices no output in `inUse` refers to,
    // and the claims that restoring outputs makes on devices.
    void setSDIDevices(std::shared_ptr<MISOLibSimulatedSDI> sdi);
    MISOLibSimulatedSDI* sdiDevices() const { return sdi_.get(); }
    const std::shared_ptr<MISOLibSimulatedSDI>& sharedSDIDevices() const { return sdi_; }
    void removeUnreferencedBMDOrphansExcluding(const std::vector<MISOLibStreamOutputPtr>& inUse);
    void removeUnreferencedAJAOrphansExcluding(const std::vector<MISOLibStreamOutputPtr>& inUse);
    void resetBMDDeserializationClaims();
    void resetAJADeserializationClaims();
    std::optional<QString> getBMDDesktopVideoVersion() const;

    // The NDI settings changed: makes the configuration again from the
    // stored NDI keys, then posts MISOLibNDIConfigDidChangeNotification.
    void rebuildNDIConfigJSON();
    // The configuration the last rebuild made (empty before the first).
    QByteArray ndiConfigJSON() const { return ndiConfig_; }

    // The machine's usable network interfaces, in interface-index order
    // (NetworkInterfaces.h); empty when there are none. From set-up to
    // teardown the library looks at them every few seconds and posts
    // MISOLibNetworkInterfacesDidChangeNotification when they changed.
    MISOLibNetworkInterfaceList availableNetworkInterfaces() const;
    // Looks at the interfaces now; posts the notification when they changed.
    void networkInterfacesDidUpdate();
    // Where the interfaces come from; null means this machine's (tests).
    void setNetworkInterfaceSource(MISOLibHostInterfaceSource source);
    static constexpr Duration kNetworkInterfaceCheckInterval = std::chrono::seconds(5);
    // How long the teardown waits for retired outputs to join their threads.
    static constexpr Duration kRetirementBound = MISOLibOutputRetirement::kBound;

private:
    std::vector<std::shared_ptr<MISOLibComponent>> componentsSnapshot() const;

    MISOLibPropertiesModel properties_;
    QByteArray ndiConfig_;
    std::vector<MISOLibOutputKind> kinds_;
    // Weak: an object that died and one made later at its address are told apart.
    std::vector<std::weak_ptr<MISOLibStreamOutput>> lastDevices_;
    std::shared_ptr<MISOLibSimulatedSDI> sdi_;
    MISOLibHostInterfaceSource interfaceSource_;
    MISOLibNetworkInterfaceList lastInterfaces_;
    Timer interfaceTimer_;

    mutable std::mutex mutex_;
    std::shared_ptr<MISOLibLogger> logger_;
    std::vector<std::shared_ptr<MISOLibComponent>> components_;
    MISOLibState state_ = MISOLibState::Created;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The library's version, as its version log writes it.
inline constexpr const char* kMISOLibVersion = "3.0.0";

} // namespace mivo
