/*
 * Holds, for each audio input, one row of output ids per input channel, answers lookups on those
 * rows and turns them into JSON and back. Each change to the rows marks the lookup index behind
 * `routedInput` stale, mostly through `raiseRevision`, which also moves the revision that
 * observers follow. `syncWithStreams` compares the rows with the current output list and lets
 * `prune` clear outputs from the rows and the enabled set. `loadSettings` merges stored rows first
 * and synchronises afterwards, so that stored routes are checked once the list has entries.
 */
#include "talkback/gate/AudioInputRoutingManager.h"

#include "audio/inputs/AudioInputDevice.h"
#include "core/Logging.h"

#include <QJsonArray>

#include <algorithm>

namespace mivo::talkback {

namespace {
// Log lines and the store share this form, upper case without braces; the loader parses it back
// with QUuid's string constructor.
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
} // namespace

// ---------------------------------------------------------------- queries

const AudioInputRoutingManager::Table* AudioInputRoutingManager::table(const DeviceID& device) const
{
    const auto it = tables_.find(device);
    return it == tables_.end() ? nullptr : &it->second;
}

bool AudioInputRoutingManager::isRouted(const DeviceID& device, int inputChannel, const QUuid& streamID) const
{
    // An input without a table gives null here and so false below, as does a negative channel or
    // one past the last row.
    const Table* t = table(device);
    return t && inputChannel >= 0 && std::size_t(inputChannel) < t->size() && (*t)[std::size_t(inputChannel)].count(streamID);
}

// When several sets hold the output, the earliest in the walk wins: the lowest channel within one
// input, and between inputs whatever order the hash map iterates in. The call may rebuild the
// mutable index, so even this const method belongs on the main thread.
std::optional<std::pair<AudioInputRoutingManager::DeviceID, int>> AudioInputRoutingManager::routedInput(const QUuid& streamID) const
{
    // Asked at every talk press (the banners): read from an index of each
    // output's first channel, made again after the tables changed.
    if (firstRoutesStale_) {
        // `order` is the index's size before each push, so it counts 0, 1, 2 along the walk. If
        // the only routes are output X on channels 2 and 5 of one input, they get orders 0 and 1,
        // and the answer is channel 2.
        firstRoutes_.clear();
        for (const auto& [device, t] : tables_)
            for (std::size_t c = 0; c < t.size(); ++c)
                for (const QUuid& output : t[c])
                    firstRoutes_.push_back({output, device, int(c), firstRoutes_.size()});
        // By output, each output's first place in the tables' walk first.
        std::sort(firstRoutes_.begin(), firstRoutes_.end(), [](const FirstRoute& a, const FirstRoute& b) {
            // std::sort does not keep equal elements in their former order, so the walk position
            // has to be a second key.
            return IdHalvesLess{}(a.output, b.output) || (a.output == b.output && a.order < b.order);
        });
        firstRoutesStale_ = false;
    }
    // The search must use the ordering of the sort. It lands on the first entry not less than the
    // id, which may be the end or another output's entry, hence the equality test after it.
    const auto it = std::lower_bound(firstRoutes_.begin(), firstRoutes_.end(), streamID,
                                     [](const FirstRoute& r, const QUuid& id) { return IdHalvesLess{}(r.output, id); });
    if (it == firstRoutes_.end() || !(it->output == streamID))
        return std::nullopt;
    return std::pair{it->device, it->channel};
}

std::vector<QUuid> AudioInputRoutingManager::streamIDsForDevice(const DeviceID& device) const
{
    // Collecting in a set lists an output once even when several channels feed it; the result
    // follows QUuid's ordering, not that of the output list.
    std::set<QUuid> all;
    if (const Table* t = table(device))
        for (const auto& set : *t)
            all.insert(set.begin(), set.end());
    return {all.begin(), all.end()};
}

std::set<int> AudioInputRoutingManager::routedInputChannels(const DeviceID& device) const
{
    std::set<int> out;
    if (const Table* t = table(device))
        for (std::size_t c = 0; c < t->size(); ++c)
            if (!(*t)[c].empty())
                out.insert(int(c));
    return out;
}

int AudioInputRoutingManager::getNumberOfRoutedChannels(const DeviceID& device, int channels) const
{
    // Counts routes, not channels: rows {A, B}, {}, {A} give 3, and 2 when `channels` is 2. A
    // limit above the row count is harmless, as the loop also stops at the last row.
    int n = 0;
    if (const Table* t = table(device))
        for (std::size_t c = 0; c < t->size() && (channels < 0 || c < std::size_t(channels)); ++c)
            n += int((*t)[c].size());
    return n;
}

std::optional<TalkbackRoutedInput> AudioInputRoutingManager::routedDeviceChannel(const QUuid& streamID) const
{
    const auto routed = routedInput(streamID);
    if (!routed)
        return std::nullopt;
    TalkbackRoutedInput r;
    // Without a `name` function the identity describes itself; without a `usable` function the
    // input counts as not usable. The channel stays zero-based, as in the table.
    r.device = n_.name ? n_.name(routed->first) : routed->first.describe();
    r.channel = routed->second;
    r.usable = n_.usable && n_.usable(routed->first);
    return r;
}

std::optional<bool> AudioInputRoutingManager::routedInputUsable(const QUuid& streamID) const
{
    const auto routed = routedInput(streamID);
    // No value means that no input feeds the output, which callers can tell apart from false, an
    // input that is routed but not usable.
    if (!routed)
        return std::nullopt;
    return n_.usable && n_.usable(routed->first);
}

// ---------------------------------------------------------------- changes

void AudioInputRoutingManager::configureDevice(const DeviceID& device, int inputChannels)
{
    syncWithStreams();
    // Creates an empty table for a new input even when the count is zero or negative. With 8 rows
    // held, a count of 2 leaves 8, and a count of 16 appends 8 empty ones.
    Table& t = tables_[device];
    // A table never loses channels here: a stored route outlives a short count.
    if (inputChannels > 0 && std::size_t(inputChannels) > t.size())
        t.resize(std::size_t(inputChannels));
    raiseRevision();
}

void AudioInputRoutingManager::removeDevice(const DeviceID& device)
{
    // Erasing an unknown input changes nothing, but the revision still moves and its observers
    // run.
    tables_.erase(device);
    raiseRevision();
}

void AudioInputRoutingManager::migrateDeviceID(const DeviceID& from, const DeviceID& to)
{
    auto it = tables_.find(from);
    if (it == tables_.end())
        return;
    // The rows are moved out and the old entry erased before the new key is written: an insertion
    // may rehash and invalidate `it`, and with equal ids the table is put back instead of being
    // lost. A table already held under `to` is replaced, not merged.
    Table moved = std::move(it->second);
    tables_.erase(it);
    tables_[to] = std::move(moved);
    // Index entries carry the device id and would still name the old one.
    firstRoutesStale_ = true;
}

// Touches this one set only. Unlike `replaceRouting` it leaves the output's other routes alone, so
// enabling can leave an output with several inputs.
bool AudioInputRoutingManager::setRouting(bool enabled, const DeviceID& device, int inputChannel, const QUuid& streamID)
{
    auto it = tables_.find(device);
    const bool inside = it != tables_.end() && inputChannel >= 0 && std::size_t(inputChannel) < it->second.size();
    if (inside) {
        auto& set = it->second[std::size_t(inputChannel)];
        if (enabled)
            set.insert(streamID);
        else
            set.erase(streamID);
    }
    raiseRevision();
    return inside;
}

bool AudioInputRoutingManager::replaceRouting(const DeviceID& device, int inputChannel, const QUuid& streamID)
{
    // Checked before anything is cleared: a tick on a channel that is not
    // there must not take the output's working route away.
    const Table* target = table(device);
    if (!target || inputChannel < 0 || std::size_t(inputChannel) >= target->size()) {
        // The message counts channels from 1, so index 0 is logged as channel 1.
        logMessage(2, QStringLiteral("Talkback routing: channel %1 of %2 does not exist — route to output %3 unchanged")
                          .arg(QString::number(inputChannel + 1), n_.name ? n_.name(device) : device.describe(),
                               uuidText(streamID)));
        raiseRevision(); // the box the operator ticked is drawn unticked again
        return false;
    }
    // The target's own row is cleared too, then filled again below. The revision moves once, after
    // both steps, so its observers do not meet the output without a route halfway through.
    for (auto& [id, t] : tables_)
        for (auto& set : t)
            set.erase(streamID);
    tables_[device][std::size_t(inputChannel)].insert(streamID);
    raiseRevision();
    return true;
}

// Rows are emptied but not removed, since a row's position is its channel number. The routing
// revision is left to the callers, which raise it once the pruning is done.
void AudioInputRoutingManager::prune(const std::function<bool(const QUuid&)>& gone)
{
    for (auto& [id, t] : tables_)
        for (auto& set : t)
            std::erase_if(set, gone);
    firstRoutesStale_ = true; // before the enabled set's listeners ask
    QSet<QUuid> open = enabledStreams();
    open.removeIf(gone);
    setEnabledTalkbackChannels(open);
}

void AudioInputRoutingManager::syncWithStreams()
{
    if (!n_.streamIDs)
        return;
    const std::vector<QUuid> now = n_.streamIDs();
    const std::set<QUuid> present(now.begin(), now.end());
    // An empty list is not taken as proof that the stored outputs are gone. The flag then stays
    // set and the check waits for a call that finds entries; otherwise a load before the list is
    // filled would wipe every stored route.
    if (pruneUnseen_ && !now.empty()) {
        pruneUnseen_ = false;
        std::size_t gone = 0;
        // Counts routes rather than outputs: a missing output held by two channels adds 2.
        for (const auto& [id, t] : tables_)
            for (const auto& set : t)
                gone += std::size_t(std::count_if(set.begin(), set.end(), [&](const QUuid& s) { return !present.count(s); }));
        if (gone > 0)
            logMessage(2, QStringLiteral("Talkback routing: stored routes to outputs that no longer exist dropped: %1; "
                                         "they are left out of the next save")
                              .arg(gone));
        prune([&](const QUuid& s) { return !present.count(s); });
        known_ = now;
        seenStreams_ = true;
        raiseRevision();
        return;
    }
    // The vectors are compared in order, so a mere reordering goes on and moves the revision
    // without pruning. `seenStreams_` lets the first call through even if the list is as empty as
    // the initial `known_`.
    if (seenStreams_ && now == known_)
        return;
    const std::vector<QUuid> before = known_;
    known_ = now;
    seenStreams_ = true;
    // Only outputs that leave a list seen before lose their routes.
    std::set<QUuid> removed;
    // With A, B known and B, C present now, only A is removed. A route to D, found in neither
    // list, stays.
    for (const QUuid& s : before)
        if (!present.count(s))
            removed.insert(s);
    if (!removed.empty())
        prune([&](const QUuid& s) { return removed.count(s) > 0; });
    raiseRevision();
}

// Only the enabled set is emptied; the routes stay for the next use.
void AudioInputRoutingManager::disableAllTalkbackChannels() { setEnabledTalkbackChannels({}); }

// ---------------------------------------------------------------- the store

QJsonObject AudioInputRoutingManager::encode() const
{
    QJsonArray entries;
    for (const auto& [id, t] : tables_) {
        QJsonArray routes;
        // Empty rows are written as empty lists because the position is the channel: an input
        // whose second channel alone feeds X is stored as [[], [X]].
        for (const auto& set : t) {
            QStringList ids;
            for (const QUuid& s : set)
                ids << uuidText(s);
            ids.sort();
            routes.append(QJsonArray::fromStringList(ids));
        }
        entries.append(QJsonObject{{QStringLiteral("id"), id.encode()}, {QStringLiteral("routes"), routes}});
    }
    return QJsonObject{{QStringLiteral("deviceChannelRoutes"), entries}};
}

namespace {
// One stored entry into `loaded`; the reason when it cannot be used.
QString readTalkbackRoutesEntry(const QJsonValue& entry, std::unordered_map<audioin::AudioDeviceIdentifier,
                                                                            AudioInputRoutingManager::Table>& loaded)
{
    // An empty text returned means success. The rows reach `loaded` only in the last step, so a
    // refused entry leaves nothing half read behind.
    if (!entry.isObject())
        return QStringLiteral("not an object");
    const QJsonObject o = entry.toObject();
    const auto id = audioin::AudioDeviceIdentifier::read(o.value(QStringLiteral("id")));
    if (!id)
        return id.error().message;
    const QJsonValue routes = o.value(QStringLiteral("routes"));
    if (!routes.isArray())
        return QStringLiteral("the routes of %1 are not a list").arg(id.value().describe());
    if (routes.toArray().size() > audioin::kMaxInputChannels)
        return QStringLiteral("%1 has %2 channels; no input has more than %3")
            .arg(id.value().describe(), QString::number(routes.toArray().size()),
                 QString::number(audioin::kMaxInputChannels));
    AudioInputRoutingManager::Table t;
    for (const QJsonValue& channel : routes.toArray()) {
        if (!channel.isArray())
            return QStringLiteral("a channel of %1 is not a list").arg(id.value().describe());
        std::set<QUuid> set;
        for (const QJsonValue& s : channel.toArray()) {
            // Text that is no UUID parses to the null id. One such route refuses the whole entry,
            // not just itself.
            const QUuid u(s.toString());
            if (!s.isString() || u.isNull())
                return QStringLiteral("a route of %1 names no output").arg(id.value().describe());
            set.insert(u);
        }
        t.push_back(std::move(set));
    }
    // `emplace` does not overwrite, so the first entry for an input wins and a later duplicate is
    // reported.
    if (!loaded.emplace(id.value(), std::move(t)).second)
        return QStringLiteral("it names %1 again").arg(id.value().describe());
    return {};
}
} // namespace

void AudioInputRoutingManager::loadSettings(const QJsonObject& store)
{
    // Each entry stands alone: one that cannot be read is dropped and named,
    // the others are loaded (so the next save keeps them).
    std::unordered_map<DeviceID, Table> loaded;
    const QJsonValue list = store.value(QStringLiteral("deviceChannelRoutes"));
    // A missing key passes without a message. In both cases `toArray` gives an empty array, so the
    // loop below does nothing.
    if (store.contains(QStringLiteral("deviceChannelRoutes")) && !list.isArray())
        logMessage(2, QStringLiteral("Talkback routing: the stored routes cannot be read — routes in memory kept"));
    int index = 0;
    for (const QJsonValue& entry : list.toArray()) {
        const QString why = readTalkbackRoutesEntry(entry, loaded);
        if (!why.isEmpty())
            logMessage(2, QStringLiteral("Talkback routing: stored entry %1 dropped (%2); it is left out of the next save")
                              .arg(QString::number(index), why));
        ++index;
    }
    // A stored table replaces the one in memory for the same input; inputs the store does not name
    // keep theirs.
    for (auto& [id, t] : loaded)
        tables_[id] = std::move(t);
    firstRoutesStale_ = true;
    pruneUnseen_ = true;
    syncWithStreams();
    // Needed besides the synchronisation, which can return without moving the revision, for
    // instance when the output list is unchanged and empty.
    raiseRevision();
}

} // namespace mivo::talkback
