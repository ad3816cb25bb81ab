/*
 * Keeps the latest emoji reaction of a meeting participant on that participant's record and a
 * running count per type for webinar reactions. The SDK callbacks feed it: a meeting reaction is
 * resolved to a user id and goes through sendEmojiChanged, while a webinar reaction raises an
 * entry in reactionCounts_. The two OSC commands set up by registerMessages read that same vector
 * or zero its first six entries.
 */
#include "features/reactions/ReactionManager.h"

#include "features/FeatureRecords.h"
#include "core/Logging.h"
#include "osc/MOSCManager.h"
#include "participants/ParticipantManager.h"

#include <limits>

namespace mivo {

namespace {
// Entries below this count exist from construction on and are the ones a reset clears.
constexpr std::size_t kBaseTypes = 6;
}

MOSCReactionManager::MOSCReactionManager() : reactionCounts_(kBaseTypes, 0) {}

void MOSCReactionManager::registerMessages()
{
    auto& osc = MOSCManager::shared();
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("getWebinarReactionCounts"), MOSCRequireHostMode::none, 0,
        [this](const MOSCMessage&, std::optional<MOSCError>&) { return onOSCGetReactionCounts(); },
        QStringLiteral("webinarReactionCounts"));
    osc.addOSCMessageActionForFullMessage(QStringLiteral("resetWebinarReactionCounts"), MOSCRequireHostMode::none, 0,
                                          [this](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                                              // Returning nullopt means the reset sends no reply;
                                              // a client that wants the new counts has to ask for
                                              // them.
                                              onOSCResetReactionCounts();
                                              return std::nullopt;
                                          });
}

MOSCResponse MOSCReactionManager::onOSCGetReactionCounts()
{
    if (reactionCounts_.size() < kBaseTypes)
        onOSCResetReactionCounts();
    MOSCResponseMessageSegments segment;
    OscValues values;
    // One int32 per entry in type order, so the reply has six arguments at first and grows with
    // the vector: once type 8 has been seen it carries eight.
    for (const auto count : reactionCounts_)
        values.push_back(OscValue::int32(count));
    segment.arguments = std::move(values);
    return std::vector<MOSCResponseMessageSegments>{std::move(segment)};
}

void MOSCReactionManager::onOSCResetReactionCounts()
{
    // Only the six standard types; counts of further types are kept.
    for (std::size_t i = 0; i < kBaseTypes; ++i) {
        if (i < reactionCounts_.size())
            reactionCounts_[i] = 0;
        else
            reactionCounts_.push_back(0);
    }
}

void MOSCReactionManager::sendEmojiChanged(std::int32_t userId, std::int32_t reactionType)
{
    features::writeOnRecord(userId, [reactionType](MOSCParticipant& p) { p.lastReactionType = reactionType; });
}

void MOSCReactionManager::onEmojiReactionReceived(MivoSDKUserID sender, MivoSDKEmojiReactionType type, std::int32_t)
{
    // Widened to 64 bits so that the range check below sees the id before it is narrowed.
    std::int64_t id = sender;
    // Sender 0 is taken as the local user and replaced by our own id, which may itself be unusable
    // and is therefore checked too.
    if (id == 0)
        id = MOSCParticipantManager::shared().model().getMyUserID();
    if (id <= 0 || id > std::numeric_limits<std::int32_t>::max()) {
        logMessage(2, QStringLiteral("reaction %1 from an unknown sender ignored").arg(type));
        return;
    }
    sendEmojiChanged(std::int32_t(id), type);
}

void MOSCReactionManager::onEmojiReactionReceivedInWebinar(MivoSDKEmojiReactionType type)
{
    if (type == 0)
        return;
    // The list grows to the type: a type from a broken or hostile client must not make it huge.
    if (type < 0 || type > kMaxReactionType) {
        logMessage(2, QStringLiteral("ignoring webinar reaction of unknown type %1").arg(type));
        return;
    }
    // Type t lives at index t - 1. With six entries, type 8 resizes to eight, leaves type 7 at 0
    // and raises index 7 to 1.
    if (reactionCounts_.size() < std::size_t(type))
        reactionCounts_.resize(std::size_t(type), 0);
    auto& count = reactionCounts_[std::size_t(type) - 1];
    // The count stops at the int32 maximum, since one more step would be signed overflow.
    if (count < std::numeric_limits<std::int32_t>::max())
        ++count;
}

} // namespace mivo
