/*
 * Keeps a table of simulated SDI channels, keyed by maker, device key and channel number, and
 * offers them as outputs. Plugging a device in and restoring a saved output both go through
 * makeEntry, so the same key leads to the same object whichever comes first. An entry in use
 * outlives an unplug as an orphan, while an unused one is retired. Each entry refers back to the
 * table weakly and reports changes of its running state there, which settles which AJA channels
 * are blocked by a UHD neighbour. The output kinds at the end reach the table through weak
 * pointers too.
 */
#include "misolib/SDIOutputs.h"

#include "misolib/MISOLibNotifications.h"
#include "misolib/OutputDefaults.h"
#include "misolib/OutputSink.h"

#include "core/NotificationCenter.h"
#include "core/rt/ReleasePool.h"

#include <algorithm>

namespace mivo {

namespace {

// Serves both as the first part of the table key and as the index into driverVersions_, so the two
// values must stay distinct and within that container.
int makerIndex(SDIMaker m) { return m == SDIMaker::BMD ? 0 : 1; }

QString makerName(SDIMaker m) { return m == SDIMaker::BMD ? QStringLiteral("BMD") : QStringLiteral("AJA"); }

// Judged by height alone: 2160 counts as UHD and 1080 does not.
bool isUHD(const MISOLibStreamResolution& r) { return r.height > 1080; }

} // namespace

// The bus is held weakly because its table holds the entries by shared pointer; a strong pointer
// back would keep both alive for good.
MISOLibSDIOutput::MISOLibSDIOutput(SDIMaker maker, std::uint64_t persistentID, QString serial, int channel,
                                   bool uhdCapable, std::weak_ptr<MISOLibSimulatedSDI> bus)
    : maker_(maker), persistentID_(persistentID), serial_(std::move(serial)), channel_(channel),
      uhdCapable_(uhdCapable), bus_(std::move(bus))
{
}

QString MISOLibSDIOutput::className() const
{
    // The same two names are set as className in sdiKind below, so a change has to be made in both
    // places.
    return maker_ == SDIMaker::BMD ? QStringLiteral("MISOLibBMDOutput") : QStringLiteral("MISOLibAJAOutput");
}

QVariant MISOLibSDIOutput::valueForKey(const QString& key) const
{
    // These keys are answered for AJA only; for BMD they go to the base class like any other key.
    if (maker_ == SDIMaker::AJA) {
        if (key == QLatin1String("persistentIDObject"))
            return serial_;
        if (key == QLatin1String("channelIndex"))
            return channel_;
        if (key == QLatin1String("amBlockedBySiblingUHD"))
            return int(blockedBySibling_);
    }
    return MISOLibOutputDestination::valueForKey(key);
}

std::vector<MISOLibStreamResolution> MISOLibSDIOutput::availableResolutions() const
{
    auto all = broadcastResolutions();
    // Without UHD the two 2160-line formats drop out and seven of the nine remain, in the order of
    // the list.
    if (!uhdCapable_)
        std::erase_if(all, isUHD);
    return all;
}

std::optional<QString> MISOLibSDIOutput::unavailabilityReasonForResolution(const MISOLibStreamResolution& resolution) const
{
    // No value means that nothing stands in the way. Only a UHD format on an AJA channel needs the
    // second link, so everything else leaves here.
    if (maker_ != SDIMaker::AJA || !isUHD(resolution))
        return std::nullopt;
    const auto bus = bus_.lock();
    const auto other = bus ? bus->sibling(maker_, serial_, channel_) : nullptr;
    // Any running sibling is in the way, whatever its format. If channel 1 is asked for UHD while
    // channel 2 runs at 1080p30, the text names channels 1 and 2 and says that 2 is in use.
    if (!other || !other->plugged_ || !other->output().run().laneRunning())
        return std::nullopt;
    return QStringLiteral("UHD (4K) needs both links of channels %1 and %2: channel %3 is in use")
        .arg(QString::number(std::min(channel_, other->channel_)), QString::number(std::max(channel_, other->channel_)),
             QString::number(other->channel_));
}

std::unique_ptr<OutputSink> MISOLibSDIOutput::makeSink() { return std::make_unique<StandInSink>(); }

QJsonObject MISOLibSDIOutput::archivePart() const
{
    QJsonObject o;
    o.insert(QStringLiteral("maker"), makerName(maker_));
    // The 64-bit id is written as text, since a JSON number read as a double is exact only up to 2
    // to the power of 53.
    if (maker_ == SDIMaker::BMD)
        o.insert(QStringLiteral("persistentID"), QString::number(persistentID_));
    else
        o.insert(QStringLiteral("serial"), serial_);
    o.insert(QStringLiteral("channelIndex"), channel_);
    o.insert(QStringLiteral("deviceName"), output().deviceName());
    return o;
}

void MISOLibSDIOutput::runningChanged()
{
    // For BMD this undoes the offset makeEntry added, giving back the device's key: channel 3 with
    // id 102 yields 102 - 2 = 100. Once the bus is gone there is nobody to tell.
    if (auto bus = bus_.lock())
        bus->channelStateChanged(maker_, maker_ == SDIMaker::BMD ? QString::number(persistentID_ - (channel_ - 1))
                                                                 : serial_);
}

QStringList MISOLibSimulatedSDI::versionLines() const
{
    return {QStringLiteral("MISOLib SDI runtime: stand-in (simulated devices; outputs pace and count frames, no "
                           "signal leaves this machine; inputs make a counted test picture and a tone per embedded "
                           "audio channel)")};
}

void MISOLibSimulatedSDI::teardown()
{
    // Only the outputs are destroyed; the entries themselves stay in the table.
    for (auto& [key, entry] : entries_)
        entry->output().destroy();
}

QString MISOLibSimulatedSDI::deviceKey(const MISOLibSDIDeviceDescription& d)
{
    // A BMD id of zero becomes the text "0", which plug and claim both refuse as no identity.
    return d.maker == SDIMaker::BMD ? QString::number(d.persistentID) : d.serial;
}

// Finds or creates the entry of one channel. The name and the UHD flag count only on creation: an
// entry found keeps its own, which is why plug sets uhdCapable_ again afterwards.
std::shared_ptr<MISOLibSDIOutput> MISOLibSimulatedSDI::makeEntry(SDIMaker maker, const QString& key, int channel,
                                                                 const QString& name, bool uhd)
{
    const Key k{makerIndex(maker), key, channel};
    auto it = entries_.find(k);
    if (it != entries_.end())
        return it->second;
    // A BMD channel has an id of its own, counted up from the device's: with base 100, channel 2
    // gets 101. The table key keeps the base.
    const std::uint64_t base = maker == SDIMaker::BMD ? key.toULongLong() : 0;
    auto entry = destinationOf<MISOLibSDIOutput>(MISOLibStreamOutput::make(
        maker == SDIMaker::BMD ? QStringLiteral("bmd") : QStringLiteral("aja"), name,
        std::make_unique<MISOLibSDIOutput>(maker, maker == SDIMaker::BMD ? base + std::uint64_t(channel - 1) : 0,
                                           maker == SDIMaker::AJA ? key : QString(), channel, uhd, weak_from_this())));
    entry->output().setPickerTooltip(kStandInNote);
    entries_.emplace(k, entry);
    return entry;
}

void MISOLibSimulatedSDI::plug(const MISOLibSDIDeviceDescription& device, std::shared_ptr<const media::PcmSound> sound)
{
    const QString key = deviceKey(device);
    // A device without an identity or with a channel count outside 1 to 16 is ignored without a
    // notification.
    if (key.isEmpty() || key == QLatin1String("0") || device.channels < 1 || device.channels > 16)
        return;
    std::vector<MISOLibStreamOutputPtr> reconnected;
    for (int ch = 1; ch <= device.channels; ++ch) {
        const QString name = device.channels > 1 ? QStringLiteral("%1 (%2)").arg(device.name, QString::number(ch)) : device.name;
        // Asked before makeEntry, which would create the entry and make the answer true for a new
        // channel as well.
        const bool existed = entries_.count(Key{makerIndex(device.maker), key, ch}) != 0;
        auto entry = makeEntry(device.maker, key, ch, name, device.uhdCapable);
        entry->uhdCapable_ = device.uhdCapable;
        entry->standInSound_ = sound;
        // Plugging in a device that is already there refreshes its UHD flag and sound but reports
        // no reconnection. Neither does a channel seen for the first time; only an entry that was
        // waiting unplugged does.
        if (!entry->plugged_) {
            entry->plugged_ = true;
            if (existed)
                reconnected.push_back(entry->outputPtr());
        }
    }
    // Runs after the loop, because whether a channel is blocked depends on its sibling's plugged_,
    // which has to be set for the whole device first.
    channelStateChanged(device.maker, key);
    NotificationCenter::shared().post(QString::fromLatin1(MISOLibSDIDevicesChangedNotification));
    if (MISOLib::hasShared()) {
        MISOLibOutputDefaults::reportDestinationsChanged();
        MISOLibOutputDefaults::reportDestinationDetailsChanged();
    }
    const char* note = device.maker == SDIMaker::BMD ? MISOLibBMDDeviceReconnectedNotification
                                                     : MISOLibAJADeviceReconnectedNotification;
    // Sent last, one for each output, so a receiver finds the flags of all channels already
    // settled.
    for (const auto& entry : reconnected)
        NotificationCenter::shared().post(QString::fromLatin1(note), std::any(entry));
}

void MISOLibSimulatedSDI::unplug(SDIMaker maker, const QString& key)
{
    bool any = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
        const auto& [k, entry] = *it;
        // An entry already unplugged is passed over, so a second unplug of the same device changes
        // nothing and posts nothing.
        if (std::get<0>(k) != makerIndex(maker) || std::get<1>(k) != key || !entry->plugged_) {
            ++it;
            continue;
        }
        any = true;
        // Cleared before the stop, so whatever reacts to the stop already sees the channel as
        // gone.
        entry->plugged_ = false;
        entry->output().run().stop();
        // An entry in use stays in the table as an orphan; plug finds it there by its key and
        // reports it as reconnected.
        if (entry->inUse_) {
            ++it;
        } else {
            // A frame thread may still hold it for a moment: it dies on the main thread.
            ReleasePool::shared().retire(entry->outputPtr());
            // The erase has to follow the retire, because k and entry refer into the element that
            // it removes.
            it = entries_.erase(it);
        }
    }
    if (!any)
        return;
    NotificationCenter::shared().post(QString::fromLatin1(MISOLibSDIDevicesChangedNotification));
    if (maker == SDIMaker::AJA)
        NotificationCenter::shared().post(QString::fromLatin1(MISOLibAJACardStateChangedNotification));
    if (MISOLib::hasShared()) {
        MISOLibOutputDefaults::reportDestinationsChanged();
        MISOLibOutputDefaults::reportDestinationDetailsChanged();
    }
}

bool MISOLibSimulatedSDI::hasChannel(SDIMaker maker, const QString& key, int channel) const
{
    // Being in the table is not enough, since orphans are there too.
    auto it = entries_.find(Key{makerIndex(maker), key, channel});
    return it != entries_.end() && it->second->plugged_;
}

bool MISOLibSimulatedSDI::hasBMDChannel(std::uint64_t persistentID) const
{
    return bmdEntry(persistentID) != nullptr;
}

std::shared_ptr<const media::PcmSound> MISOLibSimulatedSDI::standInSound(SDIMaker maker, const QString& key, int channel) const
{
    auto it = entries_.find(Key{makerIndex(maker), key, channel});
    return it != entries_.end() && it->second->plugged_ ? it->second->standInSound_ : nullptr;
}

std::shared_ptr<const media::PcmSound> MISOLibSimulatedSDI::bmdStandInSound(std::uint64_t persistentID) const
{
    const MISOLibSDIOutput* entry = bmdEntry(persistentID);
    return entry ? entry->standInSound_ : nullptr;
}

// Searches by the channel's own id, which is not the table key: with base 100, id 101 finds
// channel 2. The pointer belongs to the table and is good only until the entry is erased.
const MISOLibSDIOutput* MISOLibSimulatedSDI::bmdEntry(std::uint64_t persistentID) const
{
    for (const auto& [k, entry] : entries_)
        if (entry->maker_ == SDIMaker::BMD && entry->persistentID_ == persistentID && entry->plugged_)
            return entry.get();
    return nullptr;
}

// Orphans are included, unlike in presentChannels, which lists plugged channels only.
std::vector<MISOLibStreamOutputPtr> MISOLibSimulatedSDI::destinations(SDIMaker maker) const
{
    std::vector<MISOLibStreamOutputPtr> out;
    for (const auto& [k, entry] : entries_)
        if (std::get<0>(k) == makerIndex(maker))
            out.push_back(entry->outputPtr());
    return out;
}

std::vector<MISOLibSimulatedSDI::PresentChannel> MISOLibSimulatedSDI::presentChannels(SDIMaker maker) const
{
    std::vector<PresentChannel> out;
    for (const auto& [k, entry] : entries_)
        if (std::get<0>(k) == makerIndex(maker) && entry->plugged())
            out.push_back({entry->output().deviceName(), entry->persistentID(), entry->serial(), entry->channelIndex()});
    return out;
}

// Reserves one channel for a saved output and returns its object, or null with the reason in
// error. A device that is not here is taken to be UHD capable, so none of its formats is held back
// until plug sets the real flag; an entry already in the table ignores the name and flag passed
// here.
MISOLibStreamOutputPtr MISOLibSimulatedSDI::claim(SDIMaker maker, const QString& key, int channel,
                                                  const QString& deviceName, QString* error)
{
    if (key.isEmpty() || key == QLatin1String("0") || channel < 1 || channel > 16) {
        if (error)
            *error = QStringLiteral("no device identity");
        return nullptr;
    }
    const Key k{makerIndex(maker), key, channel};
    // Two saved outputs can name the same channel. The first gets it and the second is refused,
    // until resetClaims clears the maker's claims.
    if (claimed_.count(k)) {
        if (error)
            *error = QStringLiteral("%1 is already restored for another output").arg(deviceName);
        return nullptr;
    }
    claimed_.insert(k);
    // A device that is not here gets an orphan object, found again when it is plugged in.
    auto entry =
        makeEntry(maker, key, channel, deviceName.isEmpty() ? QStringLiteral("SDI %1").arg(channel) : deviceName, true);
    // From here on an unplug keeps the entry instead of retiring it.
    entry->inUse_ = true;
    return entry->outputPtr();
}

// Forgets the claims only; the entries and their in-use marks stay, so the same channels can be
// claimed again.
void MISOLibSimulatedSDI::resetClaims(SDIMaker maker)
{
    std::erase_if(claimed_, [&](const Key& k) { return std::get<0>(k) == makerIndex(maker); });
}

// Drops the maker's entries that are both unplugged and absent from inUse. The caller's list
// decides here, not the entry's own in-use mark. Plugged channels stay even when unused, as
// destinations goes on offering them.
void MISOLibSimulatedSDI::removeUnreferencedOrphans(SDIMaker maker, const std::vector<MISOLibStreamOutputPtr>& inUse)
{
    bool removed = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
        // A copy of the shared pointer, so the entry outlives its removal from the table until the
        // end of this round.
        const auto entry = it->second;
        const bool used = std::any_of(inUse.begin(), inUse.end(),
                                      [&](const MISOLibStreamOutputPtr& o) { return o.get() == &entry->output(); });
        if (std::get<0>(it->first) == makerIndex(maker) && !entry->plugged_ && !used) {
            entry->output().destroy();
            ReleasePool::shared().retire(entry->outputPtr());
            it = entries_.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    // One report after the loop, however many entries went.
    if (removed && MISOLib::hasShared())
        MISOLibOutputDefaults::reportDestinationsChanged();
}

std::optional<QString> MISOLibSimulatedSDI::driverVersion(SDIMaker maker) const
{
    return driverVersions_[makerIndex(maker)];
}

void MISOLibSimulatedSDI::setDriverVersion(SDIMaker maker, const QString& version)
{
    driverVersions_[makerIndex(maker)] = version;
}

std::shared_ptr<MISOLibSDIOutput> MISOLibSimulatedSDI::sibling(SDIMaker maker, const QString& key, int channel) const
{
    // An odd channel pairs with the next and an even one with the one before: 3 gives 4, and 4
    // gives 3. The sibling may be an orphan, so callers check plugged_ themselves.
    const int other = channel % 2 ? channel + 1 : channel - 1;
    const auto it = entries_.find(Key{makerIndex(maker), key, other});
    return it == entries_.end() ? nullptr : it->second;
}

// Works out anew which channels of one AJA card are blocked, and stops those that have just become
// so. Channels of a BMD device do not share links, so the call ends at once for them.
void MISOLibSimulatedSDI::channelStateChanged(SDIMaker maker, const QString& key)
{
    if (maker != SDIMaker::AJA)
        return;
    // Channels pair up (1 with 2, 3 with 4, ...): a running UHD channel
    // takes its sibling's link.
    bool changed = false;
    for (auto& [k, entry] : entries_) {
        if (std::get<0>(k) != makerIndex(maker) || std::get<1>(k) != key)
            continue;
        const int sibling = entry->channel_ % 2 ? entry->channel_ + 1 : entry->channel_ - 1;
        auto it = entries_.find(Key{makerIndex(maker), key, sibling});
        // All three must hold: a sibling that is unplugged, idle or running at 1080 lines or fewer
        // blocks nothing. With channel 1 running 2160p25, channel 2 is blocked.
        const bool blocked = it != entries_.end() && it->second->plugged_ &&
                             it->second->output().run().laneRunning() &&
                             isUHD(it->second->output().model().resolution.get());
        if (entry->blockedBySibling_ != blocked) {
            // Set before the stop: should stopping lead back here through runningChanged, the flag
            // already matches and the channel is not stopped again. Clearing the flag does not
            // restart the channel.
            entry->blockedBySibling_ = blocked;
            if (blocked)
                entry->output().run().stop();
            changed = true;
        }
    }
    // A channel that starts or stops changes which formats its sibling offers.
    NotificationCenter::shared().post(QString::fromLatin1(MISOLibAJACardStateChangedNotification));
    if (changed && MISOLib::hasShared())
        MISOLibOutputDefaults::reportDestinationDetailsChanged();
}

namespace {

MISOLibOutputKind sdiKind(SDIMaker maker, std::shared_ptr<MISOLibSimulatedSDI> sdi)
{
    MISOLibOutputKind k;
    k.id = maker == SDIMaker::BMD ? QStringLiteral("bmd") : QStringLiteral("aja");
    k.name = maker == SDIMaker::BMD ? QStringLiteral("SDI (BMD)") : QStringLiteral("SDI (AJA)");
    k.className = maker == SDIMaker::BMD ? QStringLiteral("MISOLibBMDOutput") : QStringLiteral("MISOLibAJAOutput");
    k.capabilities = MISOLibOutputCapabilityVideo | MISOLibOutputCapabilityAudio | MISOLibOutputCapabilityStandIn |
                     MISOLibOutputCapabilityHardware;
    k.standInNote = MISOLibSimulatedSDI::kStandInNote;
    k.resolutions = [] { return broadcastResolutions(); };
    // The functions below capture this weak pointer, so a kind does not keep the bus alive. Once
    // the bus is gone, destinations gives an empty list and unarchive fails with an error.
    std::weak_ptr<MISOLibSimulatedSDI> weak = sdi;
    k.destinations = [weak, maker] {
        auto bus = weak.lock();
        return bus ? bus->destinations(maker) : std::vector<MISOLibStreamOutputPtr>{};
    };
    // A device channel is one output: the entry itself is handed out.
    k.make = [](const MISOLibStreamOutputPtr& entry, const MISOLibStreamResolution& resolution, const QString&) {
        auto* sdiOut = entry ? entry->destinationAs<MISOLibSDIOutput>() : nullptr;
        // Null is returned for a missing entry, for a destination of another type and for a
        // channel that cannot be assigned now.
        if (!sdiOut || !sdiOut->canAssign())
            return MISOLibStreamOutputPtr();
        const auto offered = sdiOut->availableResolutions();
        // The format is taken only if the channel offers exactly this one, name and rate included.
        // Otherwise the output keeps the format it has and is still handed out.
        if (resolution.isUsable() && std::find(offered.begin(), offered.end(), resolution) != offered.end())
            entry->model().resolution.set(resolution);
        entry->restartStream();
        sdiOut->markInUse();
        return entry;
    };
    k.unarchive = [weak, maker](const QJsonObject& d, const QString&, QString* error) -> MISOLibStreamOutputPtr {
        auto bus = weak.lock();
        if (!bus) {
            if (error)
                *error = QStringLiteral("no SDI devices are set up");
            return nullptr;
        }
        const QString key = maker == SDIMaker::BMD ? d.value(QStringLiteral("persistentID")).toString()
                                                   : d.value(QStringLiteral("serial")).toString();
        const double channel = d.value(QStringLiteral("channelIndex")).toDouble(1);
        // The values come from a saved file. A missing channel counts as 1, and the negated test
        // also refuses NaN. The range is checked before the conversion to int: 2.5 becomes channel
        // 2, while 16.5 is refused. An empty key passes here and is turned away by claim.
        if (key.size() > 128 || !(channel >= 1 && channel <= 16)) {
            if (error)
                *error = QStringLiteral("damaged device identity");
            return nullptr;
        }
        auto out = bus->claim(maker, key, int(channel), d.value(QStringLiteral("deviceName")).toString().left(256),
                              error);
        // Null means that claim refused and has already filled in the error.
        if (out)
            out->restartStream();
        return out;
    };
    return k;
}

} // namespace

MISOLibOutputKind makeBMDOutputKind(std::shared_ptr<MISOLibSimulatedSDI> sdi) { return sdiKind(SDIMaker::BMD, std::move(sdi)); }
MISOLibOutputKind makeAJAOutputKind(std::shared_ptr<MISOLibSimulatedSDI> sdi) { return sdiKind(SDIMaker::AJA, std::move(sdi)); }

} // namespace mivo
