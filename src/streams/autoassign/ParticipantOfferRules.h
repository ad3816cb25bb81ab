#pragma once
// The rules of the participant list as they stand now: a webinar when the
// meeting says so, offline matching as the auto-assign rules say. What the
// selection pickers and the program's OSC selection read. Main thread.

#include "streams/OutputParticipantPickerSupport.h"

namespace mivo {

ParticipantOfferRules liveParticipantOfferRules();

} // namespace mivo
