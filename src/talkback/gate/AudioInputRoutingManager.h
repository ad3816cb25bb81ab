#pragma once
// Which input channels are heard on which talkback channel: for every chosen
// audio input, one set of output ids per input channel (the outputs whose
// talkback channel that input channel feeds), and which outputs' talkback
// channels are enabled now. Stored as "audioInputRoutingStore".
//
// The audio threads never read this table: the talkback voice gating
// (AdvancedTalkbackManager.h) turns it into routes of the media core, from
// each routed channel's gate to the talkback-channel sinks of the enabled
// outputs, and republishes them when `routingRevision` or
// `enabledTalkbackChannels` moves.
//
// The operator's changes go through `replaceRouting`, which keeps each
// output fed by at most one input channel. A change aimed at an input
// without a table, or at a channel outside it, is refused whole: nothing is
// cleared first. Main thread only.

#include "talkback/IdOrder.h"
#include "talkback/TalkbackAudioSide.h"

#include "audio/inputs/AudioInputIdentity.h"

#include "core/Clock.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace mivo::talkback {

class AudioInputRoutingManager final : public TalkbackRouting, public SharedInstance<AudioInputRoutingManager> {
public:
    using DeviceID = audioin::AudioDeviceIdentifier;
    using Table = std::vector<std::set<QUuid>>;

    struct Neighbours {
        // The ids of the output list, in order (the stream manager's).
        std::function<std::vector<QUuid>()> streamIDs;
        // The input is among the chosen ones and present.
        std::function<bool(const DeviceID&)> usable;
        // A human name for log lines and the OSC replies.
        std::function<QString(const DeviceID&)> name;
    };
    void setNeighbours(Neighbours n) { n_ = std::move(n); }
    // Keeps `watch` (the output list's observation, which calls `streamsChanged`).
    void keepStreamWatch(Subscription watch) { streamWatch_ = std::move(watch); }
    // A burst of output-list changes gives one synchronisation, 200 ms after the last.
    void streamsChanged()
    {
        streamSync_.start(kStreamQuietTime, false, [this] { syncWithStreams(); });
    }
    static constexpr Duration kStreamQuietTime = std::chrono::milliseconds(200);

    Observable<std::uint64_t> routingRevision{0, NotifyPolicy::OnEveryAssignment};
    // Moves whenever the talkback model's channels or their SDK ids change:
    // the sinks routes go to may have changed.
    Observable<std::uint64_t> sinksRevision{0, NotifyPolicy::OnEveryAssignment};

    // ---- queries ----
    bool isRouted(const DeviceID& device, int inputChannel, const QUuid& streamID) const;
    // The first input channel whose set holds the output.
    std::optional<std::pair<DeviceID, int>> routedInput(const QUuid& streamID) const;
    std::vector<QUuid> streamIDsForDevice(const DeviceID& device) const;
    std::set<int> routedInputChannels(const DeviceID& device) const;
    // Routes of the input's first `channels` channels (all its rows when negative).
    int getNumberOfRoutedChannels(const DeviceID& device, int channels = -1) const;
    const Table* table(const DeviceID& device) const;
    const std::unordered_map<DeviceID, Table>& tables() const { return tables_; }
    std::vector<QUuid> knownStreamIDs() const { return known_; }

    // ---- changes ----
    void configureDevice(const DeviceID& device, int inputChannels);
    void removeDevice(const DeviceID& device);
    void migrateDeviceID(const DeviceID& from, const DeviceID& to);
    // Adds or removes one route; false (nothing changed) outside the input's table.
    bool setRouting(bool enabled, const DeviceID& device, int inputChannel, const QUuid& streamID);
    // Makes the channel the output's only route; false (nothing changed) outside the input's table.
    bool replaceRouting(const DeviceID& device, int inputChannel, const QUuid& streamID);
    // Brings the tables and the enabled sets in line with the output list.
    void syncWithStreams();
    void disableAllTalkbackChannels();

    // ---- TalkbackRouting ----
    std::optional<TalkbackRoutedInput> routedDeviceChannel(const QUuid& streamID) const override;
    bool isRouted(const QUuid& streamID) const override { return routedInput(streamID).has_value(); }
    std::optional<bool> routedInputUsable(const QUuid& streamID) const override;
    void channelsChanged() override { sinksRevision = sinksRevision.get() + 1; }

    // ---- the store ----
    QJsonObject encode() const;
    void loadSettings(const QJsonObject& store);

private:
    void raiseRevision()
    {
        firstRoutesStale_ = true;
        routingRevision = routingRevision.get() + 1;
    }
    void prune(const std::function<bool(const QUuid&)>& gone);

    Neighbours n_;
    Subscription streamWatch_;
    Timer streamSync_;
    std::unordered_map<DeviceID, Table> tables_;
    std::vector<QUuid> known_;
    bool seenStreams_ = false;
    // Routes loaded from the store name outputs no synchronisation has seen
    // yet; the first synchronisation after a load drops those that are not
    // in the list (outputs deleted while the program was not running).
    bool pruneUnseen_ = false;
    // Each output's first channel in a walk of the tables (what `routedInput`
    // answers), sorted by output; stale after any change of the tables.
    struct FirstRoute {
        QUuid output;
        DeviceID device;
        int channel = 0;
        std::size_t order = 0; // place in the walk
    };
    mutable std::vector<FirstRoute> firstRoutes_;
    mutable bool firstRoutesStale_ = true;
};

} // namespace mivo::talkback
