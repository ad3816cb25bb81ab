/*
 * Keeps an audio device's channels and their routing while the library device behind it comes and
 * goes. The ingestor supplies input and output items: a render node wraps an input item and stands
 * for one source, and an output node holds one channel's settings and its output item.
 * setRenderItemWith links an output item to a render node, which channels with the same source
 * share. setDevice remembers the routes when a device leaves, and deviceChanged plays them again
 * through setRenderItemWith on the next one. encode and decode store the channel settings and the
 * last known device identity.
 */
#include "audio/outputs/AudioDevice.h"

#include "audio/outputs/AudioDefaults.h"

#include "participants/ParticipantManager.h"
#include "streams/StreamManagerModel.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/settings/StoredValues.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace mivo {

namespace {

std::function<StreamManagerModel*()>& streamModelResolver()
{
    // One resolver serves all devices. As a function-local static it exists from the first call
    // on, whatever the order of static initialisation.
    static std::function<StreamManagerModel*()> resolve;
    return resolve;
}

void say(const char* line) { printLine(line); }

} // namespace

void MISOAudioDevice::setStreamModelResolver(std::function<StreamManagerModel*()> resolve)
{
    streamModelResolver() = std::move(resolve);
}

StreamManagerModel* MISOAudioDevice::streamModel()
{
    const auto& resolve = streamModelResolver();
    return resolve ? resolve() : nullptr;
}

std::shared_ptr<MISOAudioDevice> MISOAudioDevice::create(std::shared_ptr<MISOLibAudioBackend> backend)
{
    // Built as a shared_ptr because deviceChanged hands weak_from_this() to the output nodes, and
    // that is empty for an object no shared_ptr owns.
    return std::make_shared<MISOAudioDevice>(Token{}, std::move(backend));
}

MISOAudioDevice::MISOAudioDevice(Token, std::shared_ptr<MISOLibAudioBackend> backend)
    : ingestor_(std::make_shared<MISOLibAudioIngestor>(std::move(backend)))
{
}

QString MISOAudioDevice::name() const
{
    if (device_ && !device_->name().isEmpty())
        return device_->name();
    if (cachedName)
        return *cachedName;
    return QStringLiteral("no name");
}

void MISOAudioDevice::setDevice(MISOLibAudioDevicePtr device)
{
    MISOLibAudioDevicePtr old = std::exchange(device_, std::move(device));
    online_ = device_ != nullptr;
    deviceChanged(old);
}

// Moves to another library device, or to none, in a fixed order: remember the routes, clear the
// sources and links, hand the device to the ingestor, fit the output nodes to its channels, then
// play the routes again. Being given the same device changes nothing.
void MISOAudioDevice::deviceChanged(const MISOLibAudioDevicePtr& old)
{
    if (old == device_)
        return;
    if (old) {
        // Must run before the links are cut below, as renderNodeOfChannel finds a source through
        // them. With no old device the list is left alone, so the routes from the unplug, and
        // those asked for since, wait for the next device.
        routesBeforeUnbind_.assign(outputNodes_.size(), std::nullopt);
        for (std::size_t i = 0; i < outputNodes_.size(); ++i)
            if (const auto node = renderNodeOfChannel(static_cast<int>(i)))
                routesBeforeUnbind_[i] = Route{node->mode, node->mivoID, node->languageName, node->outputStream};
    }
    // Every source starts over on the new device; no channel is attached
    // until the steps below attach it again.
    for (const auto& node : renderNodes_) {
        node->mode = MISOAudioChannelMode::off;
        node->outputStream.reset();
        node->mivoID = 0;
        node->participant.reset();
        node->languageName.reset();
        node->subscribers.clear();
    }
    for (const auto& out : outputNodes_) {
        out->inputNode.reset();
        if (out->outputItem())
            out->outputItem()->setInputItem(nullptr);
    }
    // Without a device the cached identity stays, so name() and encode() still describe the one
    // last seen.
    if (device_) {
        cachedName = device_->name();
        cachedAudioDeviceID = device_->audioDeviceID();
        cachedUID = device_->uid();
    }
    ingestor_->setDevice(device_);
    const auto outputs = ingestor_->outputItems();
    const int n = device_ ? device_->outputChannelCount() : 0;
    // The output nodes and the remembered routes stay as they are here, ready for a later device
    // with enough items.
    if (!device_ || n <= 0 || static_cast<int>(outputs.size()) < n) {
        audioRoutingChanged();
        return;
    }
    // The pool follows the ingestor's input items (a device with more
    // channels than before brings more of them).
    ensurePool();

    auto self = weak_from_this();
    // Going from 8 channels to 2 drops the last six nodes with their settings; going back up makes
    // new ones from the defaults.
    if (static_cast<int>(outputNodes_.size()) > n)
        outputNodes_.resize(static_cast<std::size_t>(n));
    const auto& defaults = AdvancedAudioSettingsViewModel::shared();
    while (static_cast<int>(outputNodes_.size()) < n) {
        const int i = static_cast<int>(outputNodes_.size());
        auto node = std::make_shared<MISOAudioOutputNode>(self, outputs[static_cast<std::size_t>(i)]);
        node->channelIndex = i;
        outputNodes_.push_back(node);
        node->setMode(defaults.defaultChannelMode.get());
        node->setPan(defaults.panForChannel(i));
        // The stored gain has 64 bits and the setter takes an unsigned; without the cap a large
        // value would wrap to a small one.
        node->setGainReduction(static_cast<unsigned>(std::min<std::uint64_t>(defaults.defaultGainIndex.get(), UINT32_MAX)));
        node->setDelay(defaults.defaultDelaySeconds.get());
        // The setters pass only changed values: the item gets them all here.
        const auto& item = outputs[static_cast<std::size_t>(i)];
        item->setPlayback(item->inputItem(), node->pan(), node->gainReduction(), node->delay());
    }
    for (int i = 0; i < n; ++i) {
        const auto& node = outputNodes_[static_cast<std::size_t>(i)];
        node->channelIndex = i;
        if (node->device() == nullptr)
            node->setDeviceReference(self);
        const auto& item = outputs[static_cast<std::size_t>(i)];
        // A node that has another item, or none, takes over the current one and passes it the pan,
        // gain and delay the node holds.
        if (node->outputItem() != item) {
            node->storeOutputItem(item);
            item->setPlayback(item->inputItem(), node->pan(), node->gainReduction(), node->delay());
        }
    }
    auto visibility = channelVisibility.get();
    visibility.resize(static_cast<std::size_t>(n), true);
    channelVisibility = visibility;

    const StreamManagerModel* model = streamModel();
    const auto streams = model ? model->streams.get() : std::vector<MISOStreamPtr>{};
    auto routes = std::exchange(routesBeforeUnbind_, {});
    for (std::size_t i = 0; i < outputNodes_.size(); ++i) {
        const auto& node = outputNodes_[i];
        if (!node->outputItem())
            continue;
        if (i < routes.size() && routes[i]) {
            const Route& r = *routes[i];
            int selection = static_cast<int>(r.mivoID);
            if (r.mode == MISOAudioChannelMode::output) {
                const auto it = std::find(streams.begin(), streams.end(), r.stream.lock());
                // The stream is found again by identity, because its place in the list can have
                // changed: if it was at 2 and an earlier one is gone, 1 is used. A stream no
                // longer listed gives -1, no selection.
                selection = r.stream.lock() && it != streams.end() ? static_cast<int>(it - streams.begin()) : -1;
            }
            setRenderItemWith(r.mode, r.language, selection, node->outputItem());
        } else if (node->mode() != MISOAudioChannelMode::off) {
            // Channels without a remembered route start from the output node's own settings. An
            // empty language becomes nullopt, because setRenderItemWith compares optionals and an
            // empty text would differ from none.
            const auto language = node->language().isEmpty() ? std::nullopt : std::optional<QString>(node->language());
            setRenderItemWith(node->mode(), language, node->selectionIndex(), node->outputItem());
        }
    }
    audioRoutingChanged();
}

void MISOAudioDevice::ensurePool()
{
    const auto inputs = ingestor_->inputItems();
    // A pool made for other items (never expected: the ingestor keeps its
    // items) is made again rather than left pointing at the wrong ones.
    for (std::size_t i = 0; i < renderNodes_.size() && i < inputs.size(); ++i)
        if (renderNodes_[i]->inputItem() != inputs[i]) {
            renderNodes_.clear();
            break;
        }
    if (renderNodes_.empty() && !inputs.empty())
        say("making nodes..");
    // Node i wraps input item i, so the size of the pool is also the index of the next item to
    // wrap.
    while (renderNodes_.size() < inputs.size())
        renderNodes_.push_back(std::make_shared<MISOAudioRenderNode>(inputs[renderNodes_.size()]));
}

// Gives a channel its source in three steps: detach it from the old one, look for a render node
// that already plays the wanted source, or else claim a free node. `selection` is a position in
// the stream list for output mode and a mivoID for participant mode; no other mode uses it to
// choose a source. If channel 1 plays participant 7 and channel 2 asks for 7, both become
// subscribers of one node.
void MISOAudioDevice::setRenderItemWith(MISOAudioChannelMode mode, const std::optional<QString>& language,
                                        std::optional<int> selection,
                                        const std::shared_ptr<MISOLibAudioOutputItem>& outputItem)
{
    if (!outputItem)
        return;
    // Leave the old source; a render node without subscribers is free again.
    outputItem->setInputItem(nullptr);
    for (const auto& node : renderNodes_) {
        auto& subs = node->subscribers;
        const auto before = subs.size();
        // This happens even if the same source is asked for again: a node left by its last
        // subscriber turns off and can be claimed anew below.
        std::erase(subs, outputItem);
        if (subs.size() != before) {
            say("removing from old node..");
            if (subs.empty())
                node->mode = MISOAudioChannelMode::off;
        }
    }
    MISOAudioOutputNodePtr owner;
    for (const auto& node : outputNodes_)
        if (node->outputItem() == outputItem) {
            owner = node;
            break;
        }
    if (owner)
        owner->inputNode.reset();
    // Away, what is asked now replaces what the channel played when the
    // device left: the replug plays this, not the route from before.
    if (!device_ && owner) {
        const auto i = std::size_t(owner->channelIndex);
        if (routesBeforeUnbind_.size() < outputNodes_.size())
            routesBeforeUnbind_.resize(outputNodes_.size());
        Route r{mode, selection.value_or(-1), language, {}};
        if (mode == MISOAudioChannelMode::output) {
            const StreamManagerModel* model = streamModel();
            const auto streams = model ? model->streams.get() : std::vector<MISOStreamPtr>{};
            const int sel = selection.value_or(-1);
            // The stream is remembered by pointer and not by position, since the list can change
            // before the device returns.
            if (sel >= 0 && sel < static_cast<int>(streams.size()))
                r.stream = streams[std::size_t(sel)];
        }
        if (i < routesBeforeUnbind_.size())
            routesBeforeUnbind_[i] = r;
    }
    if (mode == MISOAudioChannelMode::off) {
        audioRoutingChanged();
        return;
    }

    if (device_ && boundChannelCount() > 0)
        ensurePool();
    const int sel = selection.value_or(-1);
    const StreamManagerModel* model = streamModel();
    const auto streams = model ? model->streams.get() : std::vector<MISOStreamPtr>{};
    const bool validStream = sel >= 0 && sel < static_cast<int>(streams.size());

    MISOAudioRenderNodePtr chosen;
    MISOAudioRenderNodePtr freeNode;
    for (const auto& node : renderNodes_) {
        // The first free node is noted but the search goes on, since a node already playing the
        // source takes precedence.
        if (node->mode == MISOAudioChannelMode::off) {
            if (!freeNode)
                freeNode = node;
            continue;
        }
        if (node->mode != mode)
            continue;
        bool match = false;
        switch (mode) {
        case MISOAudioChannelMode::output: {
            const auto followed = node->followedStream();
            // A selection of -1 joins a node that follows no stream; a valid position joins the
            // node that follows that stream.
            match = (sel == -1 && !followed) || (validStream && followed == streams[static_cast<std::size_t>(sel)]);
            break;
        }
        case MISOAudioChannelMode::participant:
            match = node->mivoID == sel;
            break;
        case MISOAudioChannelMode::interpretation:
            // Two empty optionals compare equal, so channels without a language share one node.
            match = node->languageName == language;
            break;
        default:
            // The remaining modes have nothing to tell two sources apart, so one node per mode
            // serves all their channels.
            match = true;
            break;
        }
        if (match) {
            chosen = node;
            break;
        }
    }
    if (!chosen && freeNode) {
        say("not found anything so hoping to use empty..");
        chosen = freeNode;
        // Setting the mode claims the node. The fields below are cleared before the new ones are
        // filled in, so that a value from its earlier use cannot match a later request.
        chosen->mode = mode;
        chosen->mivoID = 0;
        chosen->participant.reset();
        chosen->languageName.reset();
        chosen->outputStream.reset();
        if (mode == MISOAudioChannelMode::output && validStream) {
            chosen->outputStream = streams[static_cast<std::size_t>(sel)];
        } else if (mode == MISOAudioChannelMode::participant) {
            chosen->mivoID = sel;
            // hasShared is asked first, so that routing does not reach for a participant manager
            // before there is one.
            if (sel > 0 && MOSCParticipantManager::hasShared())
                chosen->participant = MOSCParticipantManager::shared().participantWithMivoID(sel, false);
        }
        else if (mode == MISOAudioChannelMode::interpretation) {
            chosen->languageName = language;
            if (!language)
                say("no language");
        }
        // A source that starts anew must not play what the node held before.
        chosen->inputItem()->reset();
    }
    // With no match and no free node the channel stays without a source, as it was already
    // detached above.
    if (!chosen) {
        say("no spare renderers - why??");
        logMessage(1, QStringLiteral("no spare renderers - why??"));
        audioRoutingChanged();
        return;
    }
    if (outputItem->inputItem() != chosen->inputItem().get()) {
        // The link and the subscriber list change together, because detaching uses the list to
        // tell when a node has become free.
        outputItem->setInputItem(chosen->inputItem().get());
        chosen->subscribers.push_back(outputItem);
        say(QStringLiteral("found now got subscribers %1").arg(chosen->subscribers.size()).toUtf8().constData());
    }
    if (owner)
        owner->inputNode = chosen;
    audioRoutingChanged();
}

void MISOAudioDevice::participantRejoined(const MOSCParticipant& participant, std::int64_t oldID, std::int64_t newID)
{
    // IDs beyond INT32_MAX are left out because followParticipantID is given an int.
    if (oldID == newID || newID <= 0 || newID > INT32_MAX)
        return;
    for (const auto& node : renderNodes_) {
        // Both the ID and the participant object must fit, so a node with the same number but
        // another participant is left alone. A matching node keeps its subscribers, so the new ID
        // needs no rerouting and no reset.
        if (node->mode != MISOAudioChannelMode::participant || node->mivoID != oldID ||
            node->participant.lock().get() != &participant)
            continue;
        node->mivoID = newID;
        for (const auto& out : outputNodes_)
            if (out->inputNode.lock() == node && out->selectionIndex() == oldID)
                out->followParticipantID(static_cast<int>(newID));
    }
    // A device away now plays the participant again when it comes back.
    for (auto& route : routesBeforeUnbind_)
        if (route && route->mode == MISOAudioChannelMode::participant && route->mivoID == oldID)
            route->mivoID = newID;
    audioRoutingChanged();
}

MISOAudioRenderNodePtr MISOAudioDevice::renderNodeOfChannel(int index) const
{
    const auto outputs = ingestor_->outputItems();
    if (index < 0 || index >= static_cast<int>(outputs.size()))
        return nullptr;
    // Follows the link from the output item to its input item, then looks up the node wrapping
    // that. Null means an index out of range, a channel without input, or an input outside the
    // pool.
    const MISOLibAudioInputItem* in = outputs[static_cast<std::size_t>(index)]->inputItem();
    if (!in)
        return nullptr;
    for (const auto& node : renderNodes_)
        if (node->inputItem().get() == in)
            return node;
    return nullptr;
}

QJsonObject MISOAudioDevice::encode() const
{
    QJsonObject o;
    // An absent name is stored as "" so that every stored entry reads back.
    o.insert(QStringLiteral("deviceName"), cachedName.value_or(QString()));
    o.insert(QStringLiteral("deviceID"), static_cast<qint64>(cachedAudioDeviceID));
    // The server renumbers its devices at every start: the name it keeps is what identifies one.
    if (cachedUID)
        o.insert(QStringLiteral("deviceUID"), *cachedUID);
    o.insert(QStringLiteral("enabled"), enabled.get());
    QJsonArray nodes;
    // Written in channel order, which matters because decode numbers the nodes by their position.
    for (const auto& node : outputNodes_)
        nodes.append(node->encode());
    o.insert(QStringLiteral("outputNodes"), nodes);
    QJsonArray visibility;
    for (bool v : channelVisibility.get())
        visibility.append(v);
    o.insert(QStringLiteral("channelVisibility"), visibility);
    return o;
}

// Rebuilds the device without binding it: the output nodes get their settings and index here, and
// deviceChanged gives them the items of a real device.
std::shared_ptr<MISOAudioDevice> MISOAudioDevice::decode(const StoredValues& entry,
                                                          std::shared_ptr<MISOLibAudioBackend> backend)
{
    auto device = create(std::move(backend));
    // A null name reads as the empty name, as an absent one does.
    if (!entry.value("deviceName").isNull())
        device->cachedName = entry.text("deviceName", QString());
    else
        device->cachedName = QString();
    device->cachedAudioDeviceID = static_cast<std::uint32_t>(entry.whole("deviceID", 0, 0, UINT32_MAX));
    if (const QString uid = entry.text("deviceUID", QString()); !uid.isEmpty())
        device->cachedUID = uid;
    device->enabled = entry.flag("enabled", true);
    const QJsonValue nodes = entry.value("outputNodes");
    if (nodes.isArray()) {
        int index = 0;
        for (const auto& n : nodes.toArray()) {
            const QString at = QStringLiteral("outputNodes[%1]").arg(index);
            if (!n.isObject())
                entry.refuse(at, n, QStringLiteral("the channel's defaults are used"));
            // A refused entry is still decoded, from an empty object, so it keeps its place and
            // the channels after it are not shifted.
            auto node = MISOAudioOutputNode::decode(entry.entry(at + QLatin1Char('.'), n.toObject()));
            node->setDeviceReference(device);
            node->channelIndex = index++;
            device->outputNodes_.push_back(std::move(node));
        }
    } else if (!nodes.isUndefined()) {
        entry.refuse("outputNodes", QStringLiteral("the device has no channels until it is found"));
    }
    const QJsonValue visibility = entry.value("channelVisibility");
    std::vector<bool> flags;
    if (visibility.isArray()) {
        const QJsonArray list = visibility.toArray();
        for (qsizetype k = 0; k < list.size(); ++k) {
            if (!list[k].isBool())
                entry.refuse(QStringLiteral("channelVisibility[%1]").arg(k), list[k], QStringLiteral("visible is used"));
            // An entry that is not a bool still adds a flag, since skipping it would move the
            // later flags to the wrong channels.
            flags.push_back(list[k].isBool() ? list[k].toBool() : true);
        }
    } else {
        if (!visibility.isUndefined())
            entry.refuse("channelVisibility", QStringLiteral("every channel is visible"));
        flags.assign(device->outputNodes_.size(), true);
    }
    device->channelVisibility = flags;
    return device;
}

} // namespace mivo
