// The talkback OSC commands and their status replies.

#include "talkback/TalkbackModel.h"

#include "talkback/TalkbackInternal.h"

#include "meeting/session/MeetingUIManager.h"
#include "osc/MOSCManager.h"
#include "participants/Participant.h"
#include "participants/ParticipantManager.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

namespace mivo {

using namespace talkback;

namespace {

// This text answers a missing first argument or one that isn't an integer; an integer out of range
// gets its own message in channelNumber, which quotes the number and the valid range.
const QString kIndexText = QStringLiteral("Talkback channel index must be an int starting at 1");
const QString kLevelText = QStringLiteral("Talkback ducking level must be an int from 0 to 100");

// An OSC 32- or 64-bit integer at `position`; a boolean, a float, a text or
// anything else is not one.
std::optional<std::int64_t> integerArgument(const MOSCMessage& m, int position)
{
    // Callers pass fixed positions 0 or 1. A message without an argument list and one that is too
    // short both end here, so the handlers need no count check of their own.
    if (!m.arguments || position >= m.arguments->size())
        return std::nullopt;
    const QVariant& v = m.arguments->at(position);
    // The stored type is tested before the value is read because QVariant's own conversions are
    // generous: toLongLong would turn the text "3", a boolean or a double into a number.
    switch (v.metaType().id()) {
    case QMetaType::Int:
        return v.toInt();
    case QMetaType::LongLong:
        return v.toLongLong();
    default:
        return std::nullopt;
    }
}

// Channel number n, valid from 1 to `limit`.
std::optional<std::int64_t> channelNumber(const MOSCMessage& m, std::int64_t limit, std::optional<MOSCError>& error)
{
    // On failure `error` is filled and nothing is returned, so a handler only has to return as
    // well. The caller chooses `limit`: the latch commands pass the number of usable outputs, the
    // ducking command the fixed sixteen.
    const auto n = integerArgument(m, 0);
    if (!n) {
        error = MOSCError::invalidArgument(kIndexText);
        return std::nullopt;
    }
    // With three outputs and their count as the limit, 1 to 3 pass while 0 and 4 are refused. With
    // no outputs the limit is 0 and every number is refused.
    if (*n < 1 || *n > limit) {
        error = MOSCError::invalidArgument(
            QStringLiteral("Talkback channel index '%1' is out of range (valid 1...%2)").arg(
                    QString::number(*n), QString::number(limit)));
        return std::nullopt;
    }
    return n;
}

// Three outputs give 3, twenty give 16. The list is read at each call, so the limit moves as
// outputs come and go.
std::int64_t talkbackChannelLimit()
{
    return std::min<std::int64_t>(std::int64_t(StreamManagerModel::shared().streams.get().size()),
                                  kMaxChannels);
}

// The output position of talkback channel number n (1 to min(outputs, 16)).
std::optional<int> talkbackStreamIndex(std::int64_t channelNumber)
{
    // The handlers dereference the result unchecked. That holds because they have just passed the
    // same number through channelNumber with this same limit, with nothing in between that edits
    // the output list; keep the two steps together.
    if (channelNumber < 1 || channelNumber > talkbackChannelLimit())
        return std::nullopt;
    return int(channelNumber - 1);
}

// Packs all values as 32-bit integers into a single message, so a client reads them by position.
// The per-channel status below answers with one segment per channel instead.
MOSCResponse oneSegment(const std::vector<int>& values)
{
    MOSCResponseMessageSegments segment;
    OscValues args;
    for (int v : values)
        args.push_back(OscValue::int32(v));
    segment.arguments = std::move(args);
    return std::vector<MOSCResponseMessageSegments>{std::move(segment)};
}

} // namespace

namespace {

// One row per channel: number, count, routed, latched, ducked, level,
// participant (present, id, name, gallery index, user id).
std::vector<MOSCResponseMessageSegments> talkbackChannelStatusSegments(TalkbackModel& model)
{
    // A reference to the live list, not a copy: the loop below must stay read-only, since an edit
    // to the outputs while it runs would leave the reference and the row count stale.
    const auto& streams = StreamManagerModel::shared().streams.get();
    const int n = int(std::min<std::size_t>(streams.size(), std::size_t(kMaxChannels)));
    // The answer is built while its requester waits: what every row reads
    // is taken once, and nothing is copied that is only read.
    const auto& routing = model.audioSide().routing();
    const MOSCParticipantManager* gallery = MOSCParticipantManager::hasShared() ? &MOSCParticipantManager::shared() : nullptr;
    std::vector<MOSCResponseMessageSegments> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const MISOStream& s = *streams[std::size_t(i)];
        const TalkbackChannel* channel = model.channelForStream(s.id).get();
        const MOSCParticipantPtr& p = s.participant.get();
        // Eleven values follow in a fixed order that clients read by position. A new value belongs
        // at the end, with the reserve raised to match.
        OscValues& args = out[std::size_t(i)].arguments.emplace();
        args.reserve(11);
        args.push_back(OscValue::int32(i + 1));
        args.push_back(OscValue::int32(n));
        args.push_back(OscValue::int32(routing.isRouted(s.id) ? 1 : 0));
        // Latched can be 1 for an output that has no channel yet, because a waiting latch counts
        // as intended. Ducked, on the next line, needs a channel and is 0 without one.
        args.push_back(OscValue::int32(model.latching().isLatchIntended(s, channel) ? 1 : 0));
        args.push_back(OscValue::int32(channel && model.isChannelDucked(*channel) ? 1 : 0));
        // Channel i + 1's level: the output's own, else its position's.
        args.push_back(OscValue::int32(levelPercent(model.duckingLevels().duckingVolumeAt(s, i))));
        args.push_back(OscValue::int32(p ? 1 : 0));
        args.push_back(OscValue::string(p ? p->persistentID.get() : QString()));
        args.push_back(OscValue::string(p ? p->userName.get().value_or(QString()) : QString()));
        const std::int64_t mivoID = p ? p->mivoID.get() : 0;
        // Three cases: 0 when the output shows nobody, the gallery's index when a participant
        // manager exists, and -1 when there is a participant but no manager to ask.
        args.push_back(OscValue::int32(!p ? 0 : gallery ? gallery->getGalIndexFromUserID(mivoID) : -1));
        // An id beyond 32 bits goes out whole, as a 64-bit integer, never wrapped.
        args.push_back(OscValue::integer(mivoID));
    }
    return out;
}

} // namespace

// The model must already be owned by a shared_ptr when this runs: called from the constructor,
// weak_from_this would give an empty pointer and every handler would quietly do nothing. The
// handlers hold only this weak pointer, so a registration doesn't keep the model alive, and each
// one locks it before use.
void TalkbackModel::registerMessages()
{
    auto& engine = MOSCManager::shared();
    std::weak_ptr<TalkbackModel> weak = weak_from_this();
    using Mode = MOSCRequireHostMode;

    engine.addOSCMessageActionForFullMessage(QStringLiteral("enableTalkback"), Mode::none, 0,
                                             [weak](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                                                 if (auto self = weak.lock())
                                                     self->isTalkbackEnabled = true;
                                                 return std::nullopt;
                                             });
    engine.addOSCMessageActionForFullMessage(QStringLiteral("disableTalkback"), Mode::none, 0,
                                             [weak](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                                                 if (auto self = weak.lock())
                                                     self->isTalkbackEnabled = false;
                                                 return std::nullopt;
                                             });
    engine.addOSCMessageActionForFullMessage(
        QStringLiteral("getTalkbackStatus"), Mode::none, 0,
        [weak](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
            auto self = weak.lock();
            return self ? oneSegment({self->isTalkbackEnabled.get() ? 1 : 0}) : std::nullopt;
        },
        QStringLiteral("talkbackStatus"));

    engine.addOSCMessageActionForFullMessage(
        QStringLiteral("latchTalkbackChannel"), Mode::hostAlways, 1,
        [weak](const MOSCMessage& m, std::optional<MOSCError>& error) -> MOSCResponse {
            auto self = weak.lock();
            if (!self)
                return std::nullopt;
            // Only channels backed by an output can be latched, hence the limit from the output
            // list. The number is 1-based and the list 0-based, so channel 3 becomes position 2.
            const auto n = channelNumber(m, talkbackChannelLimit(), error);
            if (!n)
                return std::nullopt;
            const std::size_t position = std::size_t(*talkbackStreamIndex(*n));
            self->latch(*StreamManagerModel::shared().streams.get().at(position));
            const MISOStreamPtr s = StreamManagerModel::shared().streams.get().at(position);
            // latch() returns nothing; membership in the pending set tells whether the channel
            // opened now or the request waits for its channel or participant. An output that was
            // already waiting also lands here, so a repeated command reports the reason again.
            if (self->pendingLatchedStreamIDs.get().contains(s->id)) {
                // The latch waits: tell the client why.
                const QString reason = self->talkbackDisabledReason(*s);
                oscLog(1, reason.isEmpty() ? QStringLiteral("Talkback Channel unavailable") : reason);
                return std::nullopt;
            }
            // From here on the latch stands. A missing input or a muted microphone is only logged:
            // `error` stays unset and the latch isn't undone. Without a `me` participant the
            // operator counts as muted.
            if (self->isTalkbackInputMissing(*s))
                oscLog(1, QStringLiteral("No audio input is routed to an active talkback output"));
            const auto me = MOSCMeetingUIManager::shared().me.get();
            if (!me || !me->audioIsOn.get())
                oscLog(1, QStringLiteral("You must be unmuted to use Talkback"));
            return std::nullopt;
        });
    engine.addOSCMessageActionForFullMessage(
        QStringLiteral("unLatchTalkbackChannel"), Mode::hostAlways, 1,
        [weak](const MOSCMessage& m, std::optional<MOSCError>& error) -> MOSCResponse {
            auto self = weak.lock();
            if (!self)
                return std::nullopt;
            // unlatch() covers both states, an open latched channel and a request still waiting,
            // so the handler needn't tell them apart.
            if (const auto n = channelNumber(m, talkbackChannelLimit(), error))
                self->unlatch(*StreamManagerModel::shared().streams.get().at(std::size_t(*talkbackStreamIndex(*n))));
            return std::nullopt;
        });
    engine.addOSCMessageActionForFullMessage(
        QStringLiteral("getLatchTalkbackStatus"), Mode::hostAlways, 0,
        [weak](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
            auto self = weak.lock();
            return self ? oneSegment(self->latching_.latchStatusBits()) : std::nullopt;
        },
        QStringLiteral("latchTalkbackStatus"));

    engine.addOSCMessageActionForFullMessage(
        QStringLiteral("setTalkbackChannelDucking"), Mode::none, 2,
        [weak](const MOSCMessage& m, std::optional<MOSCError>& error) -> MOSCResponse {
            auto self = weak.lock();
            if (!self)
                return std::nullopt;
            // The limit is the fixed sixteen, not the number of outputs: a level may be set for a
            // position that has no output yet, and setDuckingVolume then keeps it under the
            // position.
            const auto n = channelNumber(m, kMaxChannels, error);
            if (!n)
                return std::nullopt;
            const auto level = integerArgument(m, 1);
            // Compared as unsigned: a negative level fails as well.
            if (!level || std::uint64_t(*level) > 100u) {
                error = MOSCError::invalidArgument(kLevelText);
                return std::nullopt;
            }
            // Percent becomes a fraction and the channel number a position: arguments 3 and 40
            // store 0.4 at position 2.
            self->levels_.setDuckingVolume(float(*level) / 100.0f, *n - 1);
            return std::nullopt;
        });
    engine.addOSCMessageActionForFullMessage(
        QStringLiteral("getTalkbackChannelDucking"), Mode::none, 0,
        [weak](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
            auto self = weak.lock();
            // This list has sixteen values however many outputs exist, whereas the latch status
            // has one value per output, up to sixteen.
            return self ? oneSegment(self->levels_.duckingLevelPercents()) : std::nullopt;
        },
        QStringLiteral("talkbackChannelDucking"));
    engine.addOSCMessageActionForFullMessage(
        QStringLiteral("getTalkbackChannelStatus"), Mode::none, 0,
        [weak](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
            auto self = weak.lock();
            if (!self)
                return std::nullopt;
            return talkbackChannelStatusSegments(*self);
        },
        QStringLiteral("talkbackChannelStatus"));
}

} // namespace mivo
