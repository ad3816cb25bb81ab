#pragma once
// Start-up wiring of the participant registry.

namespace mivo {

// Names the registry's model as the owner of the settings store
// "participantStore" (before the settings document is loaded). The owner is
// looked up at each save and load, so the registry is made on first need.
void registerParticipantSettingsStore();

} // namespace mivo
