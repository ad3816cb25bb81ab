#pragma once
// SDI outputs of the two device makers the program supports, and the
// simulated devices behind them: this machine has neither their cards nor
// their runtimes, so the devices are stand-ins that behave as the interface
// promises (persistent identities, channels, hot-plug, a UHD channel
// blocking its sibling) and play out and count frames without a signal.
// A scenario or a test plugs and unplugs them. A channel that an output uses
// (handed out by `makeOutputWith` or restored from an archive, until its
// `destroy`) stays as an orphan when its device is pulled out; the others
// leave the destinations with the device.

#include "misolib/MISOLib.h"
#include "misolib/StreamOutput.h"

#include "core/media/PcmSound.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace mivo {

enum class SDIMaker { BMD, AJA };

// The embedded audio every input channel of a simulated card carries (48 kHz).
inline constexpr int kMISOLibSDIEmbeddedAudioChannels = 8;

// Posted when a simulated device is plugged in or pulled out (either maker).
inline constexpr const char* MISOLibSDIDevicesChangedNotification = "MISOLibSDIDevicesChangedNotification";

struct MISOLibSDIDeviceDescription {
    SDIMaker maker = SDIMaker::BMD;
    QString name;
    // BMD: the persistent id of the first channel (the others count up).
    std::uint64_t persistentID = 0;
    // AJA: the card's serial, its persistent id object.
    QString serial;
    int channels = 1;
    bool uhdCapable = true;
};

class MISOLibSimulatedSDI;

// The destination of an SDI output: one channel of a device. Handed
// around as a pointer that keeps its output alive.
class MISOLibSDIOutput final : public MISOLibOutputDestination {
public:
    MISOLibSDIOutput(SDIMaker maker, std::uint64_t persistentID, QString serial, int channel, bool uhdCapable,
                     std::weak_ptr<MISOLibSimulatedSDI> bus);

    QString className() const override;
    bool amOrphaned() const override { return !plugged_; }
    bool canAssign() const override { return plugged_ && !blockedBySibling_; }
    std::uint64_t persistentID() const override { return maker_ == SDIMaker::BMD ? persistentID_ : 0; }
    std::uint32_t capabilities() const override
    {
        return media::AcceptsAudio | media::HardwareCard | media::PersistentDevice | media::StandIn;
    }
    QVariant valueForKey(const QString& key) const override;
    std::vector<MISOLibStreamResolution> availableResolutions() const override;
    // AJA cards pair their channels (1 with 2, 3 with 4, ...): a UHD format
    // takes both links, so it is not offered while the sibling channel plays.
    bool availableResolutionsConstrainedByHardware() const override { return maker_ == SDIMaker::AJA; }
    std::optional<QString> unavailabilityReasonForResolution(const MISOLibStreamResolution& resolution) const override;
    int outputIndex() const override { return channel_; }
    std::unique_ptr<OutputSink> makeSink() override;
    bool present() const override { return plugged_ && !blockedBySibling_; }
    QJsonObject archivePart() const override;
    void runningChanged() override;
    void destroyed() override { inUse_ = false; }

    SDIMaker maker() const { return maker_; }
    const QString& serial() const { return serial_; }
    int channelIndex() const { return channel_; }
    bool blockedBySiblingUHD() const { return blockedBySibling_; }
    // The device is plugged in.
    bool plugged() const { return plugged_; }
    // An output uses this channel: handed out and not destroyed since.
    bool inUse() const { return inUse_; }
    // The library hands this channel out as an output.
    void markInUse() { inUse_ = true; }

private:
    friend class MISOLibSimulatedSDI;

    SDIMaker maker_;
    std::uint64_t persistentID_;
    QString serial_;
    int channel_;
    bool uhdCapable_;
    std::shared_ptr<const media::PcmSound> standInSound_; // of the device, as last plugged
    bool plugged_ = false;
    bool blockedBySibling_ = false;
    bool inUse_ = false;
    std::weak_ptr<MISOLibSimulatedSDI> bus_;
};

class MISOLibSimulatedSDI : public MISOLibComponent, public std::enable_shared_from_this<MISOLibSimulatedSDI> {
public:
    static inline const QString kStandInNote =
        QStringLiteral("Simulated SDI output: no card is installed, frames are paced and counted only");

    QString componentName() const override { return QStringLiteral("SDI devices"); }
    QStringList versionLines() const override;
    void teardown() override;

    // Main thread. A device plugged in again gets its orphaned output objects
    // back, each announced as reconnected. Its inputs play `sound` on their
    // first embedded audio channels instead of their tones (null: tones only).
    void plug(const MISOLibSDIDeviceDescription& device, std::shared_ptr<const media::PcmSound> sound = nullptr);
    // BMD devices by their first persistent id, AJA cards by serial. Channels
    // in use become orphans; the others leave the destinations.
    void unplug(SDIMaker maker, const QString& key);
    void unplug(SDIMaker maker, std::uint64_t persistentID) { unplug(maker, QString::number(persistentID)); }

    // The output objects of every device seen and not forgotten, plugged
    // in or orphaned, by device identity and channel.
    std::vector<MISOLibStreamOutputPtr> destinations(SDIMaker maker) const;
    // The channels of the plugged devices of `maker`, as inputs name them.
    struct PresentChannel {
        QString deviceName;
        std::uint64_t persistentID = 0; // Blackmagic: the channel's own
        QString serial;                 // AJA: the card's
        int channelIndex = 0;
        int audioChannels = kMISOLibSDIEmbeddedAudioChannels; // embedded in the channel's input
    };
    std::vector<PresentChannel> presentChannels(SDIMaker maker) const;
    // The output object of a channel for an output being restored: the
    // first claim of a channel per load gets it (an orphan object when the
    // device is not here); a second claim is refused.
    MISOLibStreamOutputPtr claim(SDIMaker maker, const QString& key, int channel, const QString& deviceName,
                                 QString* error);
    void resetClaims(SDIMaker maker);
    // Forgets orphaned outputs that no object of `inUse` is.
    void removeUnreferencedOrphans(SDIMaker maker, const std::vector<MISOLibStreamOutputPtr>& inUse);
    // The maker's driver version: none until a device description gave one
    // (a stand-in has no driver; scenarios name one to show its check).
    std::optional<QString> driverVersion(SDIMaker maker) const;
    // What a device of `maker` reports as its driver version ("12.9").
    void setDriverVersion(SDIMaker maker, const QString& version);

    // Whether a plugged device has that channel (inputs connect to it); a
    // Blackmagic input is named by its channel's own persistent id.
    bool hasChannel(SDIMaker maker, const QString& key, int channel) const;
    bool hasBMDChannel(std::uint64_t persistentID) const;
    // The sound a plugged device was described with (null: none, or not plugged).
    std::shared_ptr<const media::PcmSound> standInSound(SDIMaker maker, const QString& key, int channel) const;
    std::shared_ptr<const media::PcmSound> bmdStandInSound(std::uint64_t persistentID) const;

    // A channel started or stopped: siblings of a UHD channel are blocked.
    void channelStateChanged(SDIMaker maker, const QString& key);

private:
    using Key = std::tuple<int, QString, int>; // maker, device key, channel
    static QString deviceKey(const MISOLibSDIDeviceDescription& d);
    // The plugged Blackmagic channel with that persistent id, or null.
    const MISOLibSDIOutput* bmdEntry(std::uint64_t persistentID) const;
    std::shared_ptr<MISOLibSDIOutput> makeEntry(SDIMaker maker, const QString& key, int channel, const QString& name,
                                                bool uhd);

    // Ordered device by device (maker, identity), channels in order.
    std::map<Key, std::shared_ptr<MISOLibSDIOutput>> entries_;
    std::set<Key> claimed_;
    std::optional<QString> driverVersions_[2];

public:
    // The channel paired with `channel` on the same AJA card, or null.
    std::shared_ptr<MISOLibSDIOutput> sibling(SDIMaker maker, const QString& key, int channel) const;
};

// The output kinds of both makers, destinations from `sdi`.
MISOLibOutputKind makeBMDOutputKind(std::shared_ptr<MISOLibSimulatedSDI> sdi);
MISOLibOutputKind makeAJAOutputKind(std::shared_ptr<MISOLibSimulatedSDI> sdi);

} // namespace mivo
