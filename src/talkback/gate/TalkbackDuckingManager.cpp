#include "talkback/gate/TalkbackDuckingManager.h"

#include "talkback/gate/TalkbackAudioGate.h"

#include "core/Logging.h"

#include <algorithm>

namespace mivo::talkback {

// A participant hears the operator until the gate closes, a tail after
// the voice ended: a duck released sooner comes back at the next word.
static_assert(TalkbackDuckingManager::kRestoreDelay >= TalkbackAudioGate::kTailDuration);

namespace {
float clampedLevel(float v) { return std::max(0.0f, std::min(1.0f, v)); }

// Emptied but keeping its room (`clear` would free it): the next voice
// start ducks into it without allocating.
void emptyKeepingRoom(QSet<QString>& set)
{
    set.removeIf([](const QString&) { return true; });
}
} // namespace

TalkbackDuckingManager::TalkbackDuckingManager(AudioInputRoutingManager& routing, std::weak_ptr<TalkbackDuckingModel> model)
    : routing_(routing), model_(std::move(model))
{
}

// ---------------------------------------------------------------- common steps

void TalkbackDuckingManager::applyBackgroundVolume(float volume, const QString& sdkChannelID, Send send)
{
    auto m = model_.lock();
    if (m && send == Send::nowOrQueue)
        m->setChannelBackgroundVolumeNowOrQueue(clampedLevel(volume), sdkChannelID);
    else if (m)
        m->queueSetChannelBackgroundVolume(clampedLevel(volume), sdkChannelID);
}

void TalkbackDuckingManager::publish()
{
    // Rebuilt in place, so that it keeps its room for the next voice start.
    // Element by element: `|=` may share the other set instead, and the next change of either would copy.
    emptyKeepingRoom(ducked_);
    for (const QString& id : openDucked_)
        ducked_.insert(id);
    for (const auto& [device, state] : deviceStates_)
        for (const QString& id : state.duckedChannelIDs)
            ducked_.insert(id);
    if (auto m = model_.lock())
        m->setIsDucking(!ducked_.isEmpty());
}

std::optional<DuckingChannel> TalkbackDuckingManager::channelBySDKID(const QString& sdkChannelID) const
{
    if (auto m = model_.lock())
        for (const auto& c : m->channels())
            if (c.sdkChannelID && *c.sdkChannelID == sdkChannelID)
                return c;
    return std::nullopt;
}

bool TalkbackDuckingManager::isOpen(const DuckingChannel& c) const
{
    auto m = model_.lock();
    return m && (m->isTalkingToAll() || m->activeChannelIDs().contains(c.id));
}

bool TalkbackDuckingManager::holds(const DeviceState& state) const
{
    return state.isVoiceActive || (state.holdUntil && Clock::currentTime() < *state.holdUntil);
}

bool TalkbackDuckingManager::heldByTalkingDevice(const QString& sdkChannelID, const DeviceID& except) const
{
    for (const auto& [id, state] : deviceStates_)
        if (!(id == except) && holds(state) && state.duckedChannelIDs.contains(sdkChannelID))
            return true;
    return false;
}

// ---------------------------------------------------------------- permission

void TalkbackDuckingManager::setDuckingAllowed(bool allowed)
{
    if (allowed == allowed_)
        return;
    allowed_ = allowed;
    if (!allowed) {
        restoreAll();
    } else {
        for (const auto& [id, state] : deviceStates_)
            if (state.isVoiceActive)
                duckChannelsForDevice(id);
        // Channels that are open now count under `channelOpen`.
        if (auto m = model_.lock(); m && m->duckingTrigger() == DuckingTrigger::channelOpen)
            duckActiveChannels(m->activeChannelIDs());
    }
    publish();
}

// ---------------------------------------------------------------- voice

void TalkbackDuckingManager::voiceStarted(const DeviceID& device)
{
    auto m = model_.lock();
    if (!m || m->duckingTrigger() != DuckingTrigger::audioDetected)
        return;
    DeviceState& state = deviceStates_[device];
    state.isVoiceActive = true;
    state.holdUntil.reset();
    // The duck is what the participant hears: its call goes first (at once
    // when the SDK queue is idle); what the views read follows. Only this
    // device's records changed, so the ducked set grows by its channels.
    if (allowed_)
        duckChannelsForDevice(device, Send::nowOrQueue);
    for (const QString& id : state.duckedChannelIDs)
        ducked_.insert(id);
    m->setIsDucking(!ducked_.isEmpty());
}

void TalkbackDuckingManager::voiceEnded(const DeviceID& device)
{
    auto m = model_.lock();
    if (!m || m->duckingTrigger() != DuckingTrigger::audioDetected)
        return;
    auto it = deviceStates_.find(device);
    if (it == deviceStates_.end())
        return;
    it->second.isVoiceActive = false;
    it->second.holdUntil = Clock::currentTime() + kRestoreDelay;
    startRestoreCheckTimerIfNeeded();
}

void TalkbackDuckingManager::startRestoreCheckTimerIfNeeded(Duration delay)
{
    // One check at a time: a later voice end neither moves nor restarts it;
    // the check itself comes back for a device whose hold is not over yet.
    if (restoreCheck_.isActive())
        return;
    restoreCheck_.start(delay, false, [this] {
        const TimePoint now = Clock::currentTime();
        std::vector<DeviceID> silent;
        std::optional<TimePoint> next;
        for (const auto& [id, state] : deviceStates_) {
            if (state.isVoiceActive || state.duckedChannelIDs.isEmpty())
                continue;
            if (state.holdUntil && now < *state.holdUntil)
                next = next ? std::min(*next, *state.holdUntil) : *state.holdUntil;
            else
                silent.push_back(id);
        }
        restoreDevices(silent);
        publish();
        if (next)
            startRestoreCheckTimerIfNeeded(*next - now);
    });
}

void TalkbackDuckingManager::duckChannelsForDevice(const DeviceID& device, Send send)
{
    auto m = model_.lock();
    const AudioInputRoutingManager::Table* table = routing_.table(device);
    if (!m || !table)
        return;
    DeviceState& state = deviceStates_[device];
    const bool toAll = m->isTalkingToAll();
    const QSet<QUuid> active = toAll ? QSet<QUuid>{} : m->activeChannelIDs();
    // Straight from the device's routes, each output looked up by its id: an
    // output fed by two of its channels is met twice and found ducked the second time.
    for (const auto& outputs : *table)
        for (const QUuid& streamID : outputs) {
            const auto c = m->channelForStream(streamID);
            if (!c || !c->sdkChannelID || !(toAll || active.contains(c->id)) || state.duckedChannelIDs.contains(*c->sdkChannelID))
                continue;
            // Already ducked by another talking device: it stays at its level, nothing is sent again.
            if (!heldByTalkingDevice(*c->sdkChannelID, device))
                applyBackgroundVolume(c->duckingVolume, *c->sdkChannelID, send);
            state.duckedChannelIDs.insert(*c->sdkChannelID);
        }
}

void TalkbackDuckingManager::restoreDevices(const std::vector<DeviceID>& devices)
{
    // Each channel is sent full volume once, however many of the devices held it.
    QSet<QString> restored;
    for (const DeviceID& device : devices) {
        auto it = deviceStates_.find(device);
        if (it == deviceStates_.end() || it->second.duckedChannelIDs.isEmpty())
            continue;
        int count = 0;
        for (const QString& id : it->second.duckedChannelIDs) {
            // A channel another talking input feeds stays ducked: that input holds it now.
            if (heldByTalkingDevice(id, device))
                continue;
            if (!restored.contains(id))
                applyBackgroundVolume(1.0f, id);
            restored.insert(id);
            ++count;
        }
        logMessage(4, QStringLiteral("TalkbackDucking: restored %1 channel(s) for device %2").arg(
                QString::number(count), device.describe()));
        emptyKeepingRoom(it->second.duckedChannelIDs);
    }
}

void TalkbackDuckingManager::restoreAll()
{
    std::vector<DeviceID> all;
    for (const auto& [id, state] : deviceStates_)
        all.push_back(id);
    restoreDevices(all);
    for (const QString& id : openDucked_)
        applyBackgroundVolume(1.0f, id);
    openDucked_.clear();
}

void TalkbackDuckingManager::removeDevice(const DeviceID& device)
{
    if (auto it = deviceStates_.find(device); it != deviceStates_.end()) {
        // Gone: its voice no longer holds anything.
        it->second.isVoiceActive = false;
        restoreDevices({device});
        deviceStates_.erase(device);
    }
    publish();
}

void TalkbackDuckingManager::reset()
{
    for (auto& [id, state] : deviceStates_)
        state.isVoiceActive = false;
    restoreAll();
    restoreCheck_.stop();
    deviceStates_.clear();
    publish();
}

// ---------------------------------------------------------------- the model's reports

void TalkbackDuckingManager::reevaluateDevice(const DeviceID& device)
{
    auto it = deviceStates_.find(device);
    if (!allowed_ || it == deviceStates_.end() || !it->second.isVoiceActive)
        return;
    auto m = model_.lock();
    if (!m)
        return;
    QSet<QString> wanted;
    const auto channels = m->channels();
    for (const QUuid& streamID : routing_.streamIDsForDevice(device))
        for (const auto& c : channels)
            if (c.streamID == streamID && c.sdkChannelID && isOpen(c))
                wanted.insert(*c.sdkChannelID);
    DeviceState& state = it->second;
    for (const QString& id : QSet<QString>(state.duckedChannelIDs).subtract(wanted)) {
        state.duckedChannelIDs.remove(id);
        if (!heldByTalkingDevice(id, device))
            applyBackgroundVolume(1.0f, id);
    }
    for (const QString& id : wanted) {
        if (state.duckedChannelIDs.contains(id))
            continue;
        const auto c = channelBySDKID(id);
        if (!c)
            continue;
        if (!heldByTalkingDevice(id, device))
            applyBackgroundVolume(c->duckingVolume, id);
        state.duckedChannelIDs.insert(id);
    }
    publish();
}

bool TalkbackDuckingManager::duckOpenChannel(const DuckingChannel& c)
{
    if (!c.sdkChannelID || openDucked_.contains(*c.sdkChannelID))
        return false;
    applyBackgroundVolume(c.duckingVolume, *c.sdkChannelID);
    openDucked_.insert(*c.sdkChannelID);
    return true;
}

void TalkbackDuckingManager::duckActiveChannels(const QSet<QUuid>& activated)
{
    auto m = model_.lock();
    if (!allowed_ || !m)
        return;
    bool changed = false;
    if (m->isTalkingToAll()) {
        for (const auto& c : m->channels())
            changed = duckOpenChannel(c) || changed;
    } else {
        // Only the activated channels can change: a press looks up its one channel.
        for (const QUuid& id : activated)
            if (const auto c = m->channelWithID(id))
                changed = duckOpenChannel(*c) || changed;
    }
    // Nothing sent, nothing recorded: the ducked set and `isDucking` stand.
    if (changed)
        publish();
}

bool TalkbackDuckingManager::anyVoiceActive() const
{
    return std::any_of(deviceStates_.begin(), deviceStates_.end(), [](const auto& d) { return d.second.isVoiceActive; });
}

bool TalkbackDuckingManager::duckIfItsInputTalks(const DuckingChannel& c)
{
    if (!c.sdkChannelID)
        return false;
    const auto routed = routing_.routedInput(c.streamID);
    if (!routed)
        return false;
    auto it = deviceStates_.find(routed->first);
    if (it == deviceStates_.end() || !it->second.isVoiceActive || it->second.duckedChannelIDs.contains(*c.sdkChannelID))
        return false;
    applyBackgroundVolume(c.duckingVolume, *c.sdkChannelID);
    it->second.duckedChannelIDs.insert(*c.sdkChannelID);
    return true;
}

void TalkbackDuckingManager::duckActivatedChannelsIfVoiceActive(const QSet<QUuid>& activated)
{
    auto m = model_.lock();
    // Without voice on any input no activated channel is ducked: a press in silence reads no channel.
    if (!allowed_ || !m || !anyVoiceActive())
        return;
    bool changed = false;
    for (const QUuid& id : activated)
        if (const auto c = m->channelWithID(id))
            changed = duckIfItsInputTalks(*c) || changed;
    if (changed)
        publish();
}

void TalkbackDuckingManager::restoreChannels(const QSet<QString>& sdkChannelIDs)
{
    for (const QString& id : sdkChannelIDs) {
        applyBackgroundVolume(1.0f, id);
        openDucked_.remove(id);
        for (auto& [device, state] : deviceStates_)
            state.duckedChannelIDs.remove(id);
    }
    publish();
}

void TalkbackDuckingManager::transitionToChannelOpen(const QSet<QUuid>& activeChannelIDs, bool isTalkingToAll)
{
    auto m = model_.lock();
    if (!m) {
        reset();
        return;
    }
    restoreCheck_.stop();
    const QSet<QString> before = ducked_;
    QSet<QString> wanted;
    if (allowed_)
        for (const auto& c : m->channels())
            if (c.sdkChannelID && (isTalkingToAll || activeChannelIDs.contains(c.id)))
                wanted.insert(*c.sdkChannelID);
    for (const QString& id : before)
        if (!wanted.contains(id))
            applyBackgroundVolume(1.0f, id);
    for (const QString& id : wanted)
        if (!before.contains(id))
            if (const auto c = channelBySDKID(id))
                applyBackgroundVolume(c->duckingVolume, id);
    deviceStates_.clear();
    // What stays ducked is recorded, so that it is restored when it closes.
    openDucked_ = wanted;
    publish();
}

void TalkbackDuckingManager::transitionToAudioDetected(const std::unordered_set<DeviceID>& devicesWithVoice)
{
    const QSet<QString> before = ducked_;
    if (before.isEmpty())
        return;
    restoreCheck_.stop();
    deviceStates_.clear();
    openDucked_.clear();
    auto m = model_.lock();
    if (!m || !allowed_) {
        for (const QString& id : before)
            applyBackgroundVolume(1.0f, id);
        publish();
        return;
    }
    bool silentHolder = false;
    for (const auto& c : m->channels()) {
        if (!c.sdkChannelID || !before.contains(*c.sdkChannelID) || !isOpen(c))
            continue;
        const auto routed = routing_.routedInput(c.streamID);
        if (!routed)
            continue;
        DeviceState& state = deviceStates_[routed->first];
        state.duckedChannelIDs.insert(*c.sdkChannelID);
        const bool talking = devicesWithVoice.count(routed->first) > 0;
        state.isVoiceActive = state.isVoiceActive || talking;
        silentHolder = silentHolder || !talking;
    }
    QSet<QString> kept;
    for (const auto& [id, state] : deviceStates_)
        kept |= state.duckedChannelIDs;
    for (const QString& id : before)
        if (!kept.contains(id))
            applyBackgroundVolume(1.0f, id);
    if (silentHolder)
        startRestoreCheckTimerIfNeeded();
    publish();
}

// ---------------------------------------------------------------- the model's hooks

void TalkbackDuckingManager::activeChannelsChanged(const QSet<QUuid>& from, const QSet<QUuid>& to)
{
    // Nothing ducked to restore and nothing to duck: the model is not looked at.
    if (ducked_.isEmpty() && (!allowed_ || to.isEmpty()))
        return;
    auto m = model_.lock();
    if (!m)
        return;
    // A closed channel matters only when something is ducked. Every ducked
    // channel was open before this change, so the closed ones are among those
    // it deactivated: each is looked up alone (a release: one).
    if (!ducked_.isEmpty()) {
        QSet<QString> closed;
        for (const QUuid& id : from)
            if (!to.contains(id))
                if (const auto c = m->channelWithID(id); c && c->sdkChannelID && ducked_.contains(*c->sdkChannelID) && !isOpen(*c))
                    closed.insert(*c->sdkChannelID);
        if (!closed.isEmpty())
            restoreChannels(closed);
    }
    // The activated channels, each looked up once (a press: one), without a set made of them.
    const auto activated = [&](const QUuid& id) { return !from.contains(id); };
    if (!allowed_ || to.isEmpty() || std::none_of(to.cbegin(), to.cend(), activated))
        return;
    const bool channelOpen = m->duckingTrigger() == DuckingTrigger::channelOpen;
    if (channelOpen && m->isTalkingToAll()) {
        duckActiveChannels({}); // every channel is open
        return;
    }
    // Without voice on any input no activated channel is ducked.
    if (!channelOpen && !anyVoiceActive())
        return;
    bool changed = false;
    for (const QUuid& id : to)
        if (activated(id))
            if (const auto c = m->channelWithID(id))
                changed = (channelOpen ? duckOpenChannel(*c) : duckIfItsInputTalks(*c)) || changed;
    if (changed)
        publish();
}

void TalkbackDuckingManager::triggerChanged(int trigger, const QSet<QUuid>& active, bool talkingToAll)
{
    if (trigger == int(DuckingTrigger::channelOpen))
        transitionToChannelOpen(active, talkingToAll);
    else
        transitionToAudioDetected(devicesWithVoice_ ? devicesWithVoice_() : std::unordered_set<DeviceID>{});
}

void TalkbackDuckingManager::talkToAllChanged(bool on)
{
    auto m = model_.lock();
    if (!m)
        return;
    if (!on) {
        restoreClosedChannels();
        return;
    }
    if (m->duckingTrigger() == DuckingTrigger::channelOpen) {
        duckActiveChannels({});
        return;
    }
    // Every channel routed from a talking input is open now.
    if (allowed_)
        for (const auto& [id, state] : deviceStates_)
            if (state.isVoiceActive)
                duckChannelsForDevice(id);
    publish();
}

void TalkbackDuckingManager::restoreClosedChannels()
{
    auto m = model_.lock();
    if (!m)
        return;
    QSet<QString> closed;
    for (const auto& c : m->channels())
        if (c.sdkChannelID && ducked_.contains(*c.sdkChannelID) && !isOpen(c))
            closed.insert(*c.sdkChannelID);
    if (!closed.isEmpty())
        restoreChannels(closed);
}

void TalkbackDuckingManager::routingChanged()
{
    auto m = model_.lock();
    if (!m || (m->activeChannelIDs().isEmpty() && !m->isTalkingToAll()))
        return;
    std::vector<DeviceID> devices;
    for (const auto& [id, state] : deviceStates_)
        devices.push_back(id);
    for (const auto& d : devices)
        reevaluateDevice(d);
}

} // namespace mivo::talkback
