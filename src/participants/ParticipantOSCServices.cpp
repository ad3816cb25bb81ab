/*
 * Answers the OSC engine's questions about participants by forwarding to the shared participant
 * manager and its model, or by asking the meeting SDK directly. The class keeps no state of its
 * own, so an answer reflects the moment of the call.
 */
#include "participants/ParticipantOSCServices.h"

#include "participants/ParticipantManager.h"
#include "participants/SdkAccess.h"

namespace mivo {

namespace {
MOSCParticipantManager& registry() { return MOSCParticipantManager::shared(); }
} // namespace

std::int64_t ParticipantOSCServices::getUserFromPart(const QString& kind, const QVariant& value)
{
    return registry().getUserFromPart(kind, value);
}

void ParticipantOSCServices::sendUserMessage(const MOSCParticipantPtr& participant, const QString& lastPart,
                                             const OscValues& arguments)
{
    registry().sendUserMessage(participant, lastPart, arguments);
}

bool ParticipantOSCServices::myselfHasHostPriv() { return registry().model().myselfHasHostPriv(); }

bool ParticipantOSCServices::myselfIsHost()
{
    if (!participants::sdk::hasMeetingService())
        return false;
    // A local user may be absent even when the service exists, so the result is tested before its
    // role is read.
    const auto me = participants::sdk::myself();
    return me && me->role == 1;
}

std::int64_t ParticipantOSCServices::getMyUserID() { return registry().model().getMyUserID(); }

std::vector<MOSCMeetingMember> ParticipantOSCServices::meetingMembers()
{
    std::vector<MOSCMeetingMember> out;
    for (std::uint32_t id : participants::sdk::participantsList()) {
        MOSCMeetingMember m;
        m.userId = id;
        // A listed id whose lookup fails still yields an entry, which keeps the default role of
        // MOSCMeetingMember.
        if (const auto u = participants::sdk::userByID(id))
            m.role = u->role;
        out.push_back(m);
    }
    return out;
}

int ParticipantOSCServices::subscribeMode() { return registry().model().bridgedSubscribeMode(); }

int ParticipantOSCServices::galTrackMode() { return registry().model().galTrackMode.get(); }

// Only status 3 counts as being in a meeting; any other status gives false.
bool ParticipantOSCServices::isInMeeting() { return participants::sdk::meetingStatus() == 3; }

int ParticipantOSCServices::subscribedCount() { return int(registry().model().subscribed.get().size()); }

// The pointer refers to the model's own field, so the caller must not delete it.
Observable<std::vector<MOSCParticipantPtr>>* ParticipantOSCServices::participantsProperty()
{
    // Per-participant messages follow the subscribed records.
    return &registry().model().subscribed;
}

} // namespace mivo
