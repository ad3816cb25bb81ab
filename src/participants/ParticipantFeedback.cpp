// The participant model's outgoing messages: per-participant feedback,
// the "list" stream, "listCleared", and the gallery and spotlight orders.

#include "participants/ParticipantMessages.h"

#include "participants/ParticipantManager.h"
#include "participants/ParticipantManagerModel.h"

#include "osc/MOSCManager.h"

namespace mivo {

void registerParticipantOutgoingMessages(MOSCParticipantManagerModel&) {}
void registerParticipantListMessages(MOSCParticipantManagerModel&) {}
void registerParticipantOrderMessages(MOSCParticipantManagerModel&) {}

} // namespace mivo
