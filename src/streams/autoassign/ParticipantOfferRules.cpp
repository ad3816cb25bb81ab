#include "streams/autoassign/ParticipantOfferRules.h"

#include "streams/autoassign/AutoAssignSettings.h"

#include "participants/SdkAccess.h"

namespace mivo {

ParticipantOfferRules liveParticipantOfferRules()
{
    ParticipantOfferRules rules;
    // Meeting type 3 is a webinar; without a meeting service the type reads 0.
    rules.webinar = participants::sdk::hasMeetingService() && participants::sdk::meetingType() == 3;
    rules.offlineMatchingOn =
        AutoAssignSettings::shared().offlineParticipantMatching() != OfflineParticipantMatchingMode::off;
    return rules;
}

} // namespace mivo
