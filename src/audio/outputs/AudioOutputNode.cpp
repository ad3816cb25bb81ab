#include "audio/outputs/AudioOutputNode.h"

#include "audio/outputs/AudioDevice.h"

#include "core/settings/StoredValues.h"
#include "core/MainThread.h"
#include "streams/StreamManagerModel.h"

#include <cmath>

namespace mivo {

void MISOAudioOutputNode::updateRenderNode()
{
    auto dev = device();
    if (!outputItem_ || !dev)
        return;
    dev->setRenderItemWith(mode(), language(), selectionIndex(), outputItem_);
}

std::optional<MISOAudioOutputNode::LiveRoute> MISOAudioOutputNode::liveRoute() const
{
    const auto dev = device();
    if (!dev || !outputItem_)
        return std::nullopt;
    const auto actual = dev->renderNodeOfChannel(channelIndex);
    LiveRoute live;
    live.mode = actual ? actual->mode : MISOAudioChannelMode::off;
    live.samePick = live.mode == mode();
    switch (live.mode) {
    case MISOAudioChannelMode::participant: {
        live.samePick = live.samePick && actual->mivoID == selectionIndex();
        const auto p = actual->participant.lock();
        live.detail = p && p->userName.get() ? *p->userName.get() : QStringLiteral("ID %1").arg(actual->mivoID);
        break;
    }
    case MISOAudioChannelMode::interpretation:
        live.samePick = live.samePick && actual->languageName.value_or(QString()) == language();
        live.detail = actual->languageName.value_or(QString());
        break;
    case MISOAudioChannelMode::output: {
        const auto followed = actual->followedStream();
        StreamManagerModel* model = MISOAudioDevice::streamModel();
        const auto& list = model ? model->streams.get() : std::vector<MISOStreamPtr>{};
        const int i = selectionIndex();
        live.samePick = live.samePick && i >= 0 && i < int(list.size()) && list[std::size_t(i)] == followed;
        live.detail = followed ? followed->name.get() : QString();
        break;
    }
    default:
        break;
    }
    return live;
}

std::optional<unsigned> MISOAudioOutputNode::liveGainReduction() const
{
    if (!outputItem_ || !device())
        return std::nullopt;
    return outputItem_->gainReduction();
}

void MISOAudioOutputNode::applyPick()
{
    if (outputItem_)
        outputItem_->setPlayback(outputItem_->inputItem(), pan(), gainReduction(), delay());
    if (const auto live = liveRoute(); live && !live->samePick)
        updateRenderNode();
}

void MISOAudioOutputNode::setOutputItem(std::shared_ptr<MISOLibAudioOutputItem> item)
{
    const bool changed = item && item != outputItem_;
    outputItem_ = std::move(item);
    if (!changed)
        return;
    outputItem_->setPlayback(outputItem_->inputItem(), pan(), gainReduction(), delay());
    updateRenderNode();
}

void MISOAudioOutputNode::setMode(MISOAudioChannelMode mode)
{
    if (mode_.set(mode))
        updateRenderNode();
}

void MISOAudioOutputNode::setSelectionIndex(int index)
{
    if (selectionIndex_.set(index))
        updateRenderNode();
}

void MISOAudioOutputNode::setLanguage(const QString& language)
{
    if (!language_.set(language))
        return;
    updateRenderNode();
    printLine(QStringLiteral("set langauge to %1").arg(language).toUtf8().constData());
}

void MISOAudioOutputNode::setParticipant(MOSCParticipantPtr participant)
{
    if (participant == participant_)
        return;
    participant_ = std::move(participant);
    const auto id = participant_ ? participant_->mivoID.get() : 0;
    const int selection = id >= 0 && id <= INT32_MAX ? static_cast<int>(id) : 0;
    updateRenderNode();
    setSelectionIndex(selection); // re-renders again when it changed
}

void MISOAudioOutputNode::setPan(unsigned pan)
{
    if (pan_.set(pan) && outputItem_)
        outputItem_->setPan(pan);
}

void MISOAudioOutputNode::setGainReduction(unsigned gain)
{
    if (gain_.set(gain) && outputItem_)
        outputItem_->setGainReduction(gain);
}

void MISOAudioOutputNode::setDelay(float seconds)
{
    if (!std::isfinite(seconds))
        return;
    if (delay_.set(seconds) && outputItem_)
        outputItem_->setDelay(seconds);
}

QString MISOAudioOutputNode::selectionUnitType() const
{
    return mode() == MISOAudioChannelMode::output ? QStringLiteral("Output") : QString();
}

QStringList MISOAudioOutputNode::selectionOptions(int streamCount) const
{
    QStringList out;
    if (mode() == MISOAudioChannelMode::output)
        for (int i = 1; i <= streamCount; ++i)
            out << QStringLiteral("Output %1").arg(i);
    return out;
}

QJsonObject MISOAudioOutputNode::encode() const
{
    QJsonObject o;
    o.insert(QStringLiteral("audioMode"), static_cast<int>(mode()));
    o.insert(QStringLiteral("selectionIndex"), selectionIndex());
    o.insert(QStringLiteral("language"), language());
    o.insert(QStringLiteral("panMode"), static_cast<qint64>(pan()));
    o.insert(QStringLiteral("gainReduction"), static_cast<qint64>(gainReduction()));
    o.insert(QStringLiteral("delay"), static_cast<double>(delay()));
    return o;
}

std::shared_ptr<MISOAudioOutputNode> MISOAudioOutputNode::decode(const QJsonObject& entry)
{
    return decode(StoredValues(QStringLiteral("audioStore"), entry));
}

std::shared_ptr<MISOAudioOutputNode> MISOAudioOutputNode::decode(const StoredValues& entry)
{
    auto node = std::make_shared<MISOAudioOutputNode>();
    const auto mode = entry.whole("audioMode", 0, kAudioChannelModeCount - 1, QStringLiteral("off is used"));
    node->setMode(mode ? static_cast<MISOAudioChannelMode>(*mode) : MISOAudioChannelMode::off);
    node->setPan(static_cast<unsigned>(entry.whole("panMode", 0, 0, UINT32_MAX)));
    // A channel stored without a readable gain plays at 0 dB: the library's
    // value 0 is Mute, and silence is not what an operator stored.
    node->setGainReduction(static_cast<unsigned>(entry.whole("gainReduction", MISOLibAudioChannelGainUnity, 0, UINT32_MAX)));
    // A participant is not stored: the channel waits for one to be chosen again.
    const std::int64_t selection = entry.whole("selectionIndex", 0, INT32_MIN, INT32_MAX);
    node->setSelectionIndex(node->mode() == MISOAudioChannelMode::participant ? -1 : static_cast<int>(selection));
    node->setLanguage(entry.text("language", QString()));
    node->setDelay(static_cast<float>(entry.number("delay", 0.0, -3.4e38, 3.4e38)));
    return node;
}

} // namespace mivo
