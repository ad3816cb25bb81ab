/*
 * Keeps voice gates in step with the routed input channels and turns their events into voice
 * notices per device. A routing change goes through syncVADs, which drops and adds gates, and then
 * publishRoutes, which rebuilds the candidates and applies the plan. A change of the open outputs
 * takes a shorter way: markOpen edits the kept plan in place, and publishRoutes steps in when that
 * cannot work. Both ways share candidates_, wanted_, candidatesByOutput_ and plan_, whose
 * positions and order must agree.
 */
#include "talkback/gate/AdvancedTalkbackManager.h"

#include "talkback/gate/TalkbackDuckingManager.h"
#include "talkback/gate/TalkbackRoutePlan.h"

#include "audio/inputs/AudioInputPort.h"

#include "core/Logging.h"
#include "core/media/MediaCore.h"

#include <algorithm>

namespace mivo::talkback {

AdvancedTalkbackManager::AdvancedTalkbackManager(AudioInputRoutingManager& routing, TalkbackDuckingManager* ducking,
                                                 Neighbours n)
    : routing_(routing), ducking_(ducking), n_(std::move(n))
{
    // The fallback is settled first because the owner handle comes from the core.
    if (!n_.core)
        n_.core = &media::MediaCore::shared();
    owner_ = n_.core->newOwner();
    // The callback holds a bare `this`, so the destructor must take it back.
    if (ducking_)
        ducking_->setDevicesWithVoice([this] { return devicesWithActiveVoice(); });
}

AdvancedTalkbackManager::~AdvancedTalkbackManager()
{
    // This can still call voiceChanged and changes the routing, so the routing and whatever the
    // neighbours refer to must outlive the manager.
    deactivate();
    if (ducking_)
        ducking_->setDevicesWithVoice({});
    if (gone_)
        gone_();
}

void AdvancedTalkbackManager::activate()
{
    if (active_)
        return;
    // Set before the sync below, which returns at once while this is false.
    active_ = true;
    int connected = 0;
    if (n_.eligibleDevices)
        for (const auto& [id, count] : n_.eligibleDevices()) {
            // A key in this map is what makes a device known; its gates come with the sync below.
            deviceChannelCounts_[id] = count;
            ++connected;
        }
    // Every later change of the table, the enabled outputs or the bound
    // channels puts the routes around the gates right again.
    subscriptions_.push_back(routing_.routingRevision.observe([this](auto, auto) { syncVADsWithRouting(); }));
    subscriptions_.push_back(routing_.enabledTalkbackChannels.observe(
        [this](const QSet<QUuid>& now, const QSet<QUuid>& before) { openOutputsChanged(now, before); }));
    subscriptions_.push_back(routing_.sinksRevision.observe([this](auto, auto) { publishRoutes(); }));
    syncVADsWithRouting();
    logMessage(3, QStringLiteral("AdvancedTB: activated as consumer for %1 device(s)").arg(connected));
}

void AdvancedTalkbackManager::deactivate()
{
    if (!active_)
        return;
    active_ = false;
    // The observers go before disableAllTalkbackChannels below, whose change of the enabled set
    // would otherwise come back into openOutputsChanged.
    subscriptions_.clear();
    // The gates are moved out and the map emptied first, so a voiceChanged callback during the
    // drop finds no half-removed gates here.
    std::vector<std::pair<DeviceID, Gate>> all;
    for (auto& [device, channels] : gates_)
        for (auto& [c, g] : channels)
            all.emplace_back(device, std::move(g));
    gates_.clear();
    // The session's end restores ducking itself; the voice activity empties.
    dropGates(std::move(all), false);
    // Dropping the gates has already ended the voice of those still active; this ends whatever
    // count is left above zero.
    for (const auto& [device, count] : deviceVoiceCount_)
        if (count > 0 && n_.voiceChanged)
            n_.voiceChanged(device, false);
    deviceVoiceCount_.clear();
    deviceChannelCounts_.clear();
    routing_.disableAllTalkbackChannels();
    logMessage(3, QStringLiteral("AdvancedTB: deactivated consumer"));
}

void AdvancedTalkbackManager::configureDevice(const DeviceID& device, int channelCount)
{
    // The count is just recorded: syncVADs takes the channels that get gates from the routing
    // table.
    deviceChannelCounts_[device] = channelCount;
    syncVADs(device);
    publishRoutes();
}

void AdvancedTalkbackManager::removeDevice(const DeviceID& device)
{
    if (ducking_)
        ducking_->removeDevice(device);
    std::vector<std::pair<DeviceID, Gate>> dropped;
    if (auto it = gates_.find(device); it != gates_.end()) {
        for (auto& [c, g] : it->second)
            dropped.emplace_back(device, std::move(g));
        gates_.erase(it);
    }
    // Ducking has forgotten the device already; what is left is its voice activity.
    dropGates(std::move(dropped), false);
    // The subscript may add a zero entry for a device that had none; the erase below takes it out
    // again.
    if (deviceVoiceCount_[device] > 0 && n_.voiceChanged)
        n_.voiceChanged(device, false);
    deviceVoiceCount_.erase(device);
    deviceChannelCounts_.erase(device);
}

void AdvancedTalkbackManager::syncVADsWithRouting()
{
    if (!active_)
        return;
    // The ids are copied so that a callback which adds or removes devices during syncVADs cannot
    // upset the walk.
    std::vector<DeviceID> known;
    for (const auto& [id, count] : deviceChannelCounts_)
        known.push_back(id);
    for (const auto& id : known)
        syncVADs(id);
    publishRoutes();
}

void AdvancedTalkbackManager::syncDevices()
{
    if (!active_ || !n_.eligibleDevices)
        return;
    // With A and B known and B and C eligible, C is added with its gates, A is removed and B keeps
    // its gates. The routes are published once, after both steps.
    const auto eligible = n_.eligibleDevices();
    std::unordered_set<DeviceID> wanted;
    for (const auto& [id, count] : eligible) {
        wanted.insert(id);
        if (!deviceChannelCounts_.count(id)) {
            deviceChannelCounts_[id] = count;
            syncVADs(id);
        }
    }
    // Collected before removing, because removeDevice erases from the map walked here and still
    // uses its argument after that erase.
    std::vector<DeviceID> gone;
    for (const auto& [id, count] : deviceChannelCounts_)
        if (!wanted.count(id))
            gone.push_back(id);
    for (const auto& id : gone)
        removeDevice(id);
    publishRoutes();
}

void AdvancedTalkbackManager::syncVADs(const DeviceID& device)
{
    // With gates on channels 0 and 2 and routes from 2 and 3, channel 0 loses its gate, 2 keeps
    // its gate and voice state, and 3 gets a new one.
    const std::set<int> routed = routing_.routedInputChannels(device);
    auto& channels = gates_[device];
    std::vector<std::pair<DeviceID, Gate>> dropped;
    for (auto it = channels.begin(); it != channels.end();) {
        if (!routed.count(it->first)) {
            dropped.emplace_back(device, std::move(it->second));
            it = channels.erase(it);
        } else {
            ++it;
        }
    }
    // The device itself stays, so ducking must hear of a voice that ends with its gate.
    dropGates(std::move(dropped), true);
    for (int c : routed)
        if (!channels.count(c))
            addGate(device, c);
    // An existing count is left alone, since gates that stayed may be in voice.
    deviceVoiceCount_.try_emplace(device, 0);
}

void AdvancedTalkbackManager::addGate(const DeviceID& device, int channel)
{
    // The order follows the needs: the gate takes the drain's queue, and the core takes the gate.
    // No routes are made here; the callers of syncVADs publish them afterwards.
    Gate g;
    g.drain = std::make_unique<MediaEventDrain>([this, device](const media::MediaEvent& e) { voiceEvent(device, e); },
                                                QStringLiteral("Talkback gate"));
    g.gate = std::make_shared<TalkbackAudioGate>(g.drain->queue(), audioin::AudioInputPort::channelKey(channel));
    // Channels count from 0 but are named from 1, so channel 0 of "Mic" becomes "Mic 1".
    const QString name = (n_.name ? n_.name(device) : device.describe()) + QStringLiteral(" %1").arg(channel + 1);
    g.in = n_.core->addAudioStage({"talkback-gate", media::Medium::Audio, media::Role::Sink, name.toStdString(), media::Stage},
                                  g.gate);
    gates_[device][channel] = std::move(g);
}

void AdvancedTalkbackManager::dropGates(std::vector<std::pair<DeviceID, Gate>> dropped, bool tellDucking)
{
    if (dropped.empty())
        return;
    std::vector<media::EndpointId> ids;
    for (const auto& [device, g] : dropped)
        ids.push_back(g.in);
    // Returns once no delivery can reach the gates: from here on the main
    // thread is the only one that touches them.
    n_.core->remove(ids);
    for (auto& [device, g] : dropped) {
        // Waiting events are counted before the gate's state is read. A start still in the queue
        // takes the count from 0 to 1, and the end below brings it back to 0; undrained, that end
        // would meet a zero count and be ignored.
        g.drain->drainNow();
        if (g.gate->isVoiceActive())
            channelVoiceEnded(device, tellDucking);
        g.gate->reset();
    }
}

std::vector<TalkbackGateRoutes> AdvancedTalkbackManager::gateRoutes() const
{
    std::vector<TalkbackGateRoutes> routed;
    for (const auto& [device, channels] : gates_) {
        const auto* table = routing_.table(device);
        const media::EndpointId input = n_.inputEndpoint ? n_.inputEndpoint(device) : media::EndpointId{};
        for (const auto& [c, g] : channels) {
            TalkbackGateRoutes r{input, audioin::AudioInputPort::channelKey(c), g.in, g.gate->source(), {}};
            // A device without a table, or a channel past its end (channel 2 in a table of two),
            // still yields an entry, with no outputs.
            if (table && std::size_t(c) < table->size())
                r.outputs.assign((*table)[std::size_t(c)].begin(), (*table)[std::size_t(c)].end());
            routed.push_back(std::move(r));
        }
    }
    return routed;
}

media::RoutePlan AdvancedTalkbackManager::plan() const
{
    // Worked out afresh from the routing, without reading or changing the kept candidates_ and
    // plan_.
    return talkbackRoutePlan(gateRoutes(), routing_.enabledTalkbackChannels.get(), n_.talkbackSink);
}

void AdvancedTalkbackManager::publishRoutes()
{
    if (!active_)
        return;
    candidates_ = talkbackRouteCandidates(gateRoutes(), n_.talkbackSink);
    const QSet<QUuid>& open = routing_.enabledTalkbackChannels.get();
    candidatesByOutput_.clear();
    wanted_.resize(candidates_.size());
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        auto& c = candidates_[i];
        // A candidate without an output is never open and stays out of the index, so markOpen does
        // not reach it.
        c.open = !c.output.isNull() && open.contains(c.output);
        wanted_[i] = c.wanted();
        if (!c.output.isNull())
            candidatesByOutput_.emplace_back(c.output, std::uint32_t(i));
    }
    // The order must be the one markOpen searches by. If A sorts before B, the entries (B,1),
    // (A,2), (B,3) become (A,2), (B,1), (B,3).
    std::sort(candidatesByOutput_.begin(), candidatesByOutput_.end(), [](const auto& a, const auto& b) {
        return IdHalvesLess{}(a.first, b.first) || (a.first == b.first && a.second < b.second);
    });
    candidateInputs_.clear();
    for (const auto& [device, channels] : gates_)
        candidateInputs_.emplace_back(device, n_.inputEndpoint ? n_.inputEndpoint(device) : media::EndpointId{});
    collectWantedRoutes(candidates_, plan_);
    applyPlan();
}

void AdvancedTalkbackManager::openOutputsChanged(const QSet<QUuid>& now, const QSet<QUuid>& before)
{
    if (!active_)
        return;
    // The sets are read from the routing's kept ids: a walk reads all of a
    // set's buckets, used or not. A candidate gone stale stops the marking.
    const auto stale = [&](const QSet<QUuid>& in, const QSet<QUuid>& other, bool open) {
        return routing_.anyEnabledIn(in, [&](const QUuid& id) { return !other.contains(id) && !markOpen(id, open); });
    };
    marked_.clear();
    // Marking that stops halfway leaves the flags and plan_ partly changed; that is harmless
    // because publishRoutes then makes them anew.
    const bool current = inputsUnchanged() && !stale(now, before, true) && !stale(before, now, false);
    if (current)
        applyPlan(planWhole_);
    else
        publishRoutes();
}

bool AdvancedTalkbackManager::markOpen(const QUuid& output, bool open)
{
    // The sink is asked for only when opening; closing takes out the route as it was made, even if
    // its sink has left.
    const media::EndpointId sink = open && n_.talkbackSink ? n_.talkbackSink(output) : media::EndpointId{};
    // The plan follows in place: a route that comes or goes is put at (or
    // taken from) its candidate's place, after the wanted ones before it.
    // The output's candidates are found in the index, in plan order.
    auto entry = std::lower_bound(candidatesByOutput_.begin(), candidatesByOutput_.end(), output,
                                  [](const auto& e, const QUuid& id) { return IdHalvesLess{}(e.first, id); });
    for (; entry != candidatesByOutput_.end() && entry->first == output; ++entry) {
        const auto c = candidates_.begin() + std::ptrdiff_t(entry->second);
        // A sink that came or went since the candidates were made: they are made anew.
        if (open && !(c->route.sink == sink))
            return false;
        const bool was = c->wanted();
        c->open = open;
        if (c->wanted() == was)
            continue;
        wanted_[entry->second] = !was;
        // The wanted candidates before this one give its place in the plan. With wanted_ at
        // 1,0,1,0 and the last one opening, two come before it, so its route goes in at position
        // 2.
        const auto at = std::count(wanted_.begin(), wanted_.begin() + std::ptrdiff_t(entry->second), std::uint8_t(1));
        // An insert may go at the very end, while an erase needs a route at that place: in a plan
        // of two routes, position 2 suits the first but not the second.
        if (std::size_t(at) > plan_.audio.size() || (was && std::size_t(at) == plan_.audio.size()))
            return false; // not the plan of these candidates: made anew
        if (std::find(marked_.begin(), marked_.end(), c->route.source) == marked_.end())
            marked_.push_back(c->route.source);
        if (was)
            plan_.audio.erase(plan_.audio.begin() + at);
        else
            plan_.audio.insert(plan_.audio.begin() + at, c->route);
    }
    return true;
}

bool AdvancedTalkbackManager::inputsUnchanged() const
{
    for (const auto& [device, input] : candidateInputs_)
        if (!((n_.inputEndpoint ? n_.inputEndpoint(device) : media::EndpointId{}) == input))
            return false;
    return true;
}

void AdvancedTalkbackManager::applyPlan(bool onlyMarked)
{
    if (onlyMarked)
        n_.core->applyChanged(owner_, plan_, marked_, applied_);
    else
        applied_ = n_.core->apply(owner_, plan_);
    const media::ApplyReport& applied = applied_;
    // When false, this makes the next press apply the full plan.
    planWhole_ = applied.ok();
    if (planWhole_)
        return;
    // A route turned away (a sink that left meanwhile) keeps the others going.
    for (const auto& refused : applied.refused) {
        const auto sink = n_.core->descriptor(refused.sink);
        logMessage(2, QStringLiteral("AdvancedTB: talkback route to %1 refused: %2")
                          .arg(sink ? QString::fromStdString(sink->name) : QStringLiteral("a sink that left"),
                               QString::fromLatin1(media::routeRefusalText(refused.why))));
    }
    // plan_ keeps the refused routes and planWhole_ stays false, so the next apply tries them
    // again unless they have left the plan by then.
    n_.core->apply(owner_, media::withoutRefused(plan_, applied.refused));
}

// ---------------------------------------------------------------- voice

std::size_t AdvancedTalkbackManager::drainEvents()
{
    std::size_t n = 0;
    for (auto& [device, channels] : gates_)
        for (auto& [c, g] : channels)
            n += g.drain->drainNow();
    return n;
}

void AdvancedTalkbackManager::voiceEvent(const DeviceID& device, const media::MediaEvent& e)
{
    if (e.kind == media::MediaEventKind::VoiceStarted)
        channelVoiceStarted(device);
    else if (e.kind == media::MediaEventKind::VoiceEnded)
        channelVoiceEnded(device);
}

void AdvancedTalkbackManager::channelVoiceStarted(const DeviceID& device)
{
    // With two channels in voice the count goes 0, 1, 2, 1, 0, and the neighbours hear of the
    // first and last steps alone.
    if (deviceVoiceCount_[device]++ != 0)
        return;
    if (ducking_)
        ducking_->voiceStarted(device);
    if (n_.voiceChanged)
        n_.voiceChanged(device, true);
}

void AdvancedTalkbackManager::channelVoiceEnded(const DeviceID& device, bool tellDucking)
{
    int& count = deviceVoiceCount_[device];
    // An end without a counted start is ignored. A count of -1 would make the next start look like
    // a later channel, and its notice would be lost.
    if (count == 0)
        return;
    if (--count != 0)
        return;
    // Without tellDucking the count and the voiceChanged notice still follow; just the call to
    // ducking is left out.
    if (ducking_ && tellDucking)
        ducking_->voiceEnded(device);
    if (n_.voiceChanged)
        n_.voiceChanged(device, false);
}

// ---------------------------------------------------------------- queries

std::unordered_set<AdvancedTalkbackManager::DeviceID> AdvancedTalkbackManager::knownDeviceIDs() const
{
    std::unordered_set<DeviceID> out;
    for (const auto& [id, count] : deviceChannelCounts_)
        out.insert(id);
    return out;
}

std::unordered_set<AdvancedTalkbackManager::DeviceID> AdvancedTalkbackManager::devicesWithActiveVoice() const
{
    std::unordered_set<DeviceID> out;
    // Devices that fell silent keep an entry at zero, so being in the map does not mean being in
    // voice.
    for (const auto& [id, count] : deviceVoiceCount_)
        if (count > 0)
            out.insert(id);
    return out;
}

std::shared_ptr<TalkbackAudioGate> AdvancedTalkbackManager::gate(const DeviceID& device, int channel) const
{
    const auto it = gates_.find(device);
    if (it == gates_.end())
        return nullptr;
    const auto g = it->second.find(channel);
    // The caller shares ownership: the gate object may outlive its removal from the core, by then
    // reset.
    return g == it->second.end() ? nullptr : g->second.gate;
}

std::size_t AdvancedTalkbackManager::gateCount() const
{
    std::size_t n = 0;
    // A device with no routed channel may keep an empty map here, which adds nothing.
    for (const auto& [device, channels] : gates_)
        n += channels.size();
    return n;
}

} // namespace mivo::talkback
