// The audio commands over OSC: route a participant to a channel, set a
// channel's mode, gain reduction or interpretation language, and report the
// routing and the levels of every channel. Refusals are log lines only.

#include "audio/outputs/AudioManager.h"

#include "osc/MOSCManager.h"
#include "participants/NameMatching.h"
#include "participants/ParticipantManager.h"
#include "participants/SdkAccess.h"

#include "core/Logging.h"

#include <QMetaType>

#include <cmath>

namespace mivo {

namespace {

bool isNumber(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// A sent number as an integer (fractions cut); none for a non-number, NaN,
// ±inf or a value beyond 32 bits, which take the command's refusal path.
std::optional<int> intArg(const QVariant& v)
{
    if (!isNumber(v))
        return std::nullopt;
    const double d = v.toDouble();
    // The range test comes before the cast, since casting a double that does not fit an int is
    // undefined. 2147483647.5 is refused, while 2.9 passes and becomes 2.
    if (!std::isfinite(d) || d < -2147483648.0 || d > 2147483647.0)
        return std::nullopt;
    return static_cast<int>(std::trunc(d));
}

void generalRefusal(const QString& text) { logMessage(1, text); }
void oscRefusal(const QString& text) { logOSCMessage(1, text); }

// The first label the sent text matches as a pattern, or -1.
int matchLabel(const QStringList& labels, const QString& pattern)
{
    // The lowest matching position wins, so the order of the labels decides when a pattern fits
    // several of them.
    for (int i = 0; i < labels.size(); ++i)
        if (asciiWildcardMatch(labels.at(i), mosc_asciiFoldedForNameMatch(pattern)))
            return i;
    return -1;
}

struct Target {
    MISOAudioDevicePtr device;
    int channel = 0; // one-based, as sent
    QVariant value;
};

// Shared steps of the set commands: [channel, value] or [device, channel, value].
std::optional<Target> resolveSetTarget(MISOAudioManager& manager, const QVariantList& args)
{
    // The callers have checked that at least two arguments came and that the first is a number;
    // args.at below relies on it. The channel is converted here, but its range is left to
    // channelItem.
    auto& lister = manager.audioDeviceLister();
    if (lister.devices.get().empty()) {
        generalRefusal(QStringLiteral("No audio devices configured"));
        return std::nullopt;
    }
    Target t;
    long long index = 0;
    if (args.size() == 3) {
        if (!isNumber(args.at(1))) {
            oscRefusal(QStringLiteral("Incorrect arguments sent for message"));
            return std::nullopt;
        }
        const auto device = intArg(args.at(0));
        // An unusable device number becomes -1 and not 0, so that it is not taken for the index
        // used when no device is sent.
        index = device.value_or(-1);
        t.channel = intArg(args.at(1)).value_or(0);
        t.value = args.at(2);
    } else {
        // Every count other than three is read as channel and value, on device index 0; arguments
        // after the second are ignored.
        t.channel = intArg(args.at(0)).value_or(0);
        t.value = args.at(1);
    }
    t.device = lister.deviceAt(index);
    if (!t.device) {
        generalRefusal(QStringLiteral("no device for sent index"));
        return std::nullopt;
    }
    return t;
}

// The channel's output item, when the channel is within the bound device and its items.
std::shared_ptr<MISOLibAudioOutputItem> channelItem(const MISOAudioDevicePtr& device, int channel)
{
    // Both counts are checked because the item list and the bound channels may differ in length.
    // Channel 1 is items[0]; 0, which also stands for an unusable channel number, gives null.
    const auto items = device->ingestor().outputItems();
    if (channel < 1 || channel > device->boundChannelCount() || channel > static_cast<int>(items.size()))
        return nullptr;
    return items[static_cast<std::size_t>(channel - 1)];
}

// The shared steps of the mode and gain commands: the channel's target and a
// position in `labels`, sent as a number or as a label pattern. None (after
// the refusal's log line) when anything is wrong.
struct PickedValue {
    // When pickFromLabels returns one of these, item is not null and position is a valid index
    // into its labels, so the callers use both without a test.
    Target target;
    std::shared_ptr<MISOLibAudioOutputItem> item;
    int position = -1;
};
std::optional<PickedValue> pickFromLabels(MISOAudioManager& manager, const MOSCMessage& message,
                                          const QStringList& labels, const QString& outOfBounds,
                                          const QString& noMatch)
{
    // A message without arguments becomes an empty list, which the size test refuses before
    // args.at(0) is reached.
    const QVariantList args = message.arguments.value_or(QVariantList{});
    if (args.size() < 2 || !isNumber(args.at(0))) {
        oscRefusal(QStringLiteral("Incorrect arguments sent for message"));
        return std::nullopt;
    }
    const auto target = resolveSetTarget(manager, args);
    if (!target)
        return std::nullopt;
    PickedValue picked{*target, nullptr, -1};
    // For example, [2, 4] means device index 0, channel 2 and position 4, and its item is
    // items[1]; [1, 2, 4] is the same on device index 1. A number is cut to its whole part, so 4.7
    // also picks 4, and one that intArg refuses becomes -1 and fails the bounds test.
    if (isNumber(target->value)) {
        picked.position = intArg(target->value).value_or(-1);
        if (picked.position < 0 || picked.position >= labels.size()) {
            generalRefusal(outOfBounds);
            return std::nullopt;
        }
    } else if (target->value.metaType().id() == QMetaType::QString) {
        picked.position = matchLabel(labels, target->value.toString());
        if (picked.position < 0) {
            oscRefusal(noMatch);
            return std::nullopt;
        }
    } else {
        oscRefusal(QStringLiteral("Incorrect argument sent"));
        return std::nullopt;
    }
    picked.item = channelItem(target->device, target->channel);
    if (!picked.item) {
        generalRefusal(QStringLiteral("Index out of bounds for audio channel"));
        return std::nullopt;
    }
    return picked;
}

void onSetAudioMode(MISOAudioManager& manager, const MOSCMessage& message)
{
    const auto picked = pickFromLabels(manager, message, MISOAudioOutputNode::getModeStrings(),
                                       QStringLiteral("Index out of bounds for audio channel mode"),
                                       QStringLiteral("Incorrect mode sent"));
    if (!picked)
        return;
    // The position is cast straight to a mode, so getModeStrings must list the modes in enum
    // order. The message carries no stream or participant, hence -1 as the selection.
    picked->target.device->setRenderItemForMode(static_cast<MISOAudioChannelMode>(picked->position), -1, picked->item);
    logMessage(3, QStringLiteral("Updated Mode"));
}

void onSetGainReduction(MISOAudioManager& manager, const MOSCMessage& message)
{
    // A number is a position in the label list, and a label names the same
    // position: both forms give the same gain.
    const auto picked = pickFromLabels(manager, message, MISOLibAudioChannelGainHelper::allLabels(),
                                       QStringLiteral("Index out of bounds for audio channel gain"),
                                       QStringLiteral("Incorrect gain sent"));
    if (!picked)
        return;
    // Where valueFor gives none, unity gain is set instead.
    const auto gain = MISOLibAudioChannelGainHelper::valueFor(picked->position);
    picked->item->setGainReduction(static_cast<unsigned>(gain.value_or(MISOLibAudioChannelGainUnity)));
    logMessage(3, QStringLiteral("Updated Gain"));
}

void onSetLanguage(MISOAudioManager& manager, const MOSCMessage& message)
{
    const QVariantList args = message.arguments.value_or(QVariantList{});
    // The language comes last: at position 2 after a device and a channel, otherwise at 1. The
    // size test in the condition below must stay first, because args.at may not run past the end
    // of the list.
    const int languageAt = args.size() == 3 ? 2 : 1;
    if (args.size() < 2 || !isNumber(args.at(0)) || args.at(languageAt).metaType().id() != QMetaType::QString) {
        logOSCMessage(1, QStringLiteral("Incorrect arguments sent for language message (need int channel, string "
                                        "language; got %1 args)")
                             .arg(args.size()));
        return;
    }
    const auto target = resolveSetTarget(manager, args);
    if (!target)
        return;
    const auto item = channelItem(target->device, target->channel);
    if (!item) {
        generalRefusal(QStringLiteral("Index out of bounds for audio channel"));
        return;
    }
    const QString language = target->value.toString();
    if (language.size() <= 1) {
        generalRefusal(QStringLiteral("Invalid Language Sent"));
        return;
    }
    target->device->setRenderItemForIterpretationWithLanguage(language, item);
}

// Routes one participant to a channel. The arguments are [channel] or [device, channel]; the
// participant comes apart from them as userID. Each failed test ends the command with a log line,
// and no routing changes before the last call.
void onPinAudioISO(MISOAudioManager& manager, std::uint32_t userID, const QVariantList& args)
{
    if (args.isEmpty() || !isNumber(args.at(0))) {
        oscRefusal(QStringLiteral("Incorrect arguments sent for pinAudioISO message"));
        return;
    }
    auto& lister = manager.audioDeviceLister();
    if (lister.devices.get().empty()) {
        generalRefusal(QStringLiteral("No audio devices configured"));
        return;
    }
    long long index = 0;
    int channel = 0;
    if (args.size() == 2) {
        if (!isNumber(args.at(1))) {
            oscRefusal(QStringLiteral("Incorrect arguments sent for message"));
            return;
        }
        index = intArg(args.at(0)).value_or(-1);
        channel = intArg(args.at(1)).value_or(0);
    } else {
        channel = intArg(args.at(0)).value_or(0);
    }
    const auto device = lister.deviceAt(index);
    if (!device) {
        // Nothing to route to: the command ends here.
        generalRefusal(QStringLiteral("no device for sent index"));
        return;
    }
    // A userID of 0 is replaced by the local user's own ID. When myself() gives nothing, id stays
    // 0 and goes to the lookup as it is.
    std::int64_t id = userID;
    if (id == 0)
        if (const auto me = participants::sdk::myself())
            id = me->userID;
    if (channel < 1 || channel > device->boundChannelCount()) {
        generalRefusal(QStringLiteral("Index out of bounds for pin channel"));
        return;
    }
    const auto participant = MOSCParticipantManager::shared().participantWithMivoID(id, false);
    if (!participant) {
        generalRefusal(QStringLiteral("user with sent mivoID not found"));
        return;
    }
    // The earlier test covered the device's channel count; this one covers the list that channel -
    // 1 indexes below.
    const auto items = device->ingestor().outputItems();
    if (channel > static_cast<int>(items.size())) {
        generalRefusal(QStringLiteral("Index out of bounds for pin channel output items"));
        return;
    }
    // The found participant's own mivoID is routed, not the ID that was looked up. The routing
    // takes an int, so a value outside 0..INT32_MAX is passed as -1, no selection, and not as a
    // truncated number that could name someone else.
    const auto mivoID = participant->mivoID.get();
    device->setRenderItemForMode(MISOAudioChannelMode::participant,
                                 mivoID >= 0 && mivoID <= INT32_MAX ? static_cast<int>(mivoID) : -1,
                                 items[static_cast<std::size_t>(channel - 1)]);
}

// Builds one reply segment per output item of each bound device. A channel without a source is
// reported too, as "Off" with an empty name.
std::vector<MOSCResponseMessageSegments> audioRouting(MISOAudioManager& manager)
{
    std::vector<MOSCResponseMessageSegments> out;
    for (const auto& device : manager.audioDeviceLister().devices.get()) {
        const auto& bound = device->device();
        if (!bound)
            continue;
        const auto items = device->ingestor().outputItems();
        for (int c = 0; c < static_cast<int>(items.size()); ++c) {
            const auto node = device->renderNodeOfChannel(c);
            QString name;
            if (node && node->mivoID >= 1)
                if (const auto p = MOSCParticipantManager::shared().participantWithMivoID(node->mivoID, false))
                    name = p->userName.get().value_or(QString());
            MOSCResponseMessageSegments seg;
            // The channel is sent one-based, while renderNodeOfChannel took the zero-based index.
            // The gain goes out as text behind a minus sign: a reduction of 6 reads "-6".
            seg.arguments = OscValues{
                OscValue::string(bound->name()),
                OscValue::int32(bound->outputChannelCount()),
                OscValue::int32(c + 1),
                OscValue::string(node ? audioChannelModeLabel(node->mode) : QStringLiteral("Off")),
                OscValue::string(QStringLiteral("-%1").arg(items[static_cast<std::size_t>(c)]->gainReduction())),
                OscValue::string(name),
            };
            out.push_back(std::move(seg));
        }
    }
    return out;
}

std::vector<MOSCResponseMessageSegments> audioLevels(MISOAudioManager& manager)
{
    std::vector<MOSCResponseMessageSegments> out;
    int number = 0;
    for (const auto& device : manager.audioDeviceLister().devices.get()) {
        // Counted before the unbound test, so an unbound device uses up its number: with the first
        // of two devices unbound, the second still reports as 2.
        ++number;
        if (!device->device())
            continue;
        const int channels = std::min(device->boundChannelCount(),
                                      static_cast<int>(device->ingestor().outputItems().size()));
        for (int c = 1; c <= channels; ++c) {
            MOSCResponseMessageSegments seg;
            const float level = device->ingestor().getLevelForOutput(c - 1);
            // The factor scales the level and the cast cuts the fraction: a level of 4 is sent as
            // 51, and 10 gives 127.5, sent as 127.
            seg.arguments = OscValues{OscValue::int32(number), OscValue::int32(c),
                                      OscValue::int32(static_cast<std::int32_t>(level * 12.75f))};
            out.push_back(std::move(seg));
        }
    }
    return out;
}

} // namespace

void MISOAudioManager::registerMessages()
{
    auto& osc = MOSCManager::shared();
    // The handlers keep this weak pointer beside the raw `this` and lock it before they touch the
    // manager, so a message that arrives after the flag is gone does nothing. A strong copy would
    // keep the flag alive and defeat the test.
    std::weak_ptr<bool> alive = alive_;
    osc.addOSCMessageUserActionForPart(
        QStringLiteral("audioISO"), MOSCRequireHostMode::hostToActOnOthers, 1,
        [this, alive](const MOSCMessage&, std::uint32_t userID, const QVariantList& args, std::optional<MOSCError>&) {
            if (alive.lock())
                onPinAudioISO(*this, userID, args);
        });
    using Report = std::vector<MOSCResponseMessageSegments> (*)(MISOAudioManager&);
    const std::pair<const char*, std::pair<const char*, Report>> reports[] = {
        {"getAudioLevels", {"audioLevels", audioLevels}},
        {"getAudioRouting", {"audioRouting", audioRouting}},
    };
    for (const auto& [word, reply] : reports) {
        // Copied out of the table, so the handler holds the function pointer itself and not a
        // reference into an array that ends with this function.
        const Report report = reply.second;
        osc.addOSCMessageActionForFullMessage(
            QString::fromLatin1(word), MOSCRequireHostMode::none, 0,
            [this, alive, report](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                if (!alive.lock())
                    return std::nullopt;
                return report(*this);
            },
            QString::fromLatin1(reply.first));
    }
    using Setter = void (*)(MISOAudioManager&, const MOSCMessage&);
    // These commands send no reply: their handler returns nullopt whether the change was made or
    // refused.
    const std::pair<const char*, Setter> setters[] = {
        {"setAudioMode", onSetAudioMode},
        {"setAudioGainReduction", onSetGainReduction},
        {"setAudioChannelLanguage", onSetLanguage},
    };
    for (const auto& [word, setter] : setters)
        osc.addOSCMessageActionForFullMessage(
            QString::fromLatin1(word), MOSCRequireHostMode::none, 1,
            [this, alive, setter](const MOSCMessage& m, std::optional<MOSCError>&) -> MOSCResponse {
                if (alive.lock())
                    setter(*this, m);
                return std::nullopt;
            });
}

} // namespace mivo
