#pragma once
// The participant registry as the OSC engine sees it: target resolution,
// the local user's privileges, per-participant sends and the ping figures.

#include "osc/MOSCParticipantServices.h"

namespace mivo {

class MOSCParticipantManager;

class ParticipantOSCServices : public MOSCParticipantServices {
public:
    std::int64_t getUserFromPart(const QString& kind, const QVariant& value) override;
    void sendUserMessage(const MOSCParticipantPtr& participant, const QString& lastPart,
                         const OscValues& arguments) override;
    bool myselfHasHostPriv() override;
    bool myselfIsHost() override;
    std::int64_t getMyUserID() override;
    std::vector<MOSCMeetingMember> meetingMembers() override;
    int subscribeMode() override;
    int galTrackMode() override;
    bool isInMeeting() override;
    int subscribedCount() override;
    Observable<std::vector<MOSCParticipantPtr>>* participantsProperty() override;
};

} // namespace mivo
