#include "participants/ParticipantManagerModel.h"

namespace mivo {

void MOSCParticipantManagerModel::registerMessages() {}

} // namespace mivo
