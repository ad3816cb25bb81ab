#pragma once
// Which participants an output may be given, as its selection pickers and
// the OSC selection command see them (one list for both: OSC numbers 2 and
// up count its entries). Main thread.

#include "participants/Participant.h"

#include <vector>

namespace mivo {

// What the list depends on besides the participants.
struct ParticipantOfferRules {
    bool webinar = false;           // the meeting is a webinar: attendees are not offered
    bool offlineMatchingOn = false; // auto-assign's offline matching is not off
};

namespace OutputParticipantPickerSupport {

// Same object, or the same meeting user id (1 or more): one participant
// seen through a replaced record.
bool sameParticipant(const MOSCParticipantPtr& a, const MOSCParticipantPtr& b);
// Whether `list` holds `p` in that sense.
bool contains(const std::vector<MOSCParticipantPtr>& list, const MOSCParticipantPtr& p);

// `from` in order without participants in the waiting room and, in a
// webinar, without attendees (role 3); `current` appended when offline
// matching keeps it and the list does not hold it.
std::vector<MOSCParticipantPtr> participantsToShow(const std::vector<MOSCParticipantPtr>& from,
                                                   const MOSCParticipantPtr& current, const ParticipantOfferRules& rules);

// Online, not waiting, no webinar attendee, and held by `in`.
bool isLiveAssignable(const MOSCParticipantPtr& participant, const std::vector<MOSCParticipantPtr>& in);

} // namespace OutputParticipantPickerSupport
} // namespace mivo
