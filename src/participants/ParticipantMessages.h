#pragma once
// The participant model's OSC commands and messages.

#include "osc/OscTypes.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace mivo {

class MOSCParticipantManagerModel;
class MOSCParticipant;

// The seven values of a "list" message after the four leading ones: 0, the
// number of subscribed records, role, online, video, microphone, hand.
OscValues participantListArguments(const MOSCParticipantManagerModel& model, const MOSCParticipant& record);

// The "subscribe" and "galTrackMode" commands on their first argument: none
// when applied, else the invalid-argument text (nothing changed).
std::optional<QString> applySubscribeCommand(MOSCParticipantManagerModel& model, const QVariant* argument);
std::optional<QString> applyGalTrackModeCommand(MOSCParticipantManagerModel& model, const QVariant* argument);

// The per-participant messages (registered first).
void registerParticipantOutgoingMessages(MOSCParticipantManagerModel& model);
// "list" with its getter and "listCleared" come before the commands; the
// "galleryOrder" and "spotOrder" messages with their getters after them.
void registerParticipantListMessages(MOSCParticipantManagerModel& model);
void registerParticipantOrderMessages(MOSCParticipantManagerModel& model);

} // namespace mivo
