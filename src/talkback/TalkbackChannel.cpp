/*
 * Carries the state of one output's talkback channel: the participant set through setParticipant,
 * the membership status keyed by mivoID, and two ready-made log lines. The participant list and
 * the status map are separate observables, so setParticipant and removeParticipant update both,
 * the list first.
 */
#include "talkback/TalkbackChannel.h"

#include "talkback/TalkbackInternal.h"

#include "streams/MISOStream.h"

#include <algorithm>

namespace mivo {

TalkbackChannel::TalkbackChannel(std::shared_ptr<MISOStream> s) : stream(std::move(s))
{
    makePressLines(outputName());
    // A renamed output shows under its new name wherever the channel is shown.
    if (stream)
        nameSubscription_ = stream->name.observe([this](const QString& now, const QString&) {
            // The lines are remade before the counter moves, so a listener woken by it reads the
            // new name.
            makePressLines(now);
            announcements = announcements.get() + 1;
        });
}

void TalkbackChannel::makePressLines(const QString& name)
{
    pressLines_[0] = talkback::lineWithQuotedName(QLatin1String("Talkback: channel activated "), name);
    pressLines_[1] = talkback::lineWithQuotedName(QLatin1String("Talkback: channel deactivated "), name);
}

MOSCParticipantPtr TalkbackChannel::participant() const
{
    const auto& list = participants.get();
    return list.empty() ? nullptr : list.front();
}

void TalkbackChannel::setParticipant(const MOSCParticipantPtr& p)
{
    if (!p) {
        participants = std::vector<MOSCParticipantPtr>{};
        memberStatus = std::map<std::int64_t, ChannelMemberStatus>{};
        return;
    }
    const std::int64_t id = p->mivoID.get();
    const auto& current = participants.get();
    // Matched by mivoID, not by pointer: with 7 carried as joined, setting 7 again keeps joined
    // and the object already held, while setting 9 leaves only 9, as invited.
    if (std::any_of(current.begin(), current.end(), [&](const MOSCParticipantPtr& q) { return q && q->mivoID.get() == id; }))
        return;
    participants = std::vector<MOSCParticipantPtr>{p};
    memberStatus = std::map<std::int64_t, ChannelMemberStatus>{{id, ChannelMemberStatus::invited}};
}

void TalkbackChannel::removeParticipant(std::int64_t mivoID)
{
    auto list = participants.get();
    // Null entries stay in the list.
    std::erase_if(list, [&](const MOSCParticipantPtr& q) { return q && q->mivoID.get() == mivoID; });
    participants = std::move(list);
    auto status = memberStatus.get();
    status.erase(mivoID);
    memberStatus = std::move(status);
}

QString TalkbackChannel::outputName() const { return stream ? stream->name.get() : QString(); }

} // namespace mivo
