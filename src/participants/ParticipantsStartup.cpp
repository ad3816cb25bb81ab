/*
 * Ties the settings store's name to the participant manager's model through a callback instead of
 * a pointer taken at registration.
 */
#include "participants/ParticipantsStartup.h"

#include "participants/ParticipantManager.h"

#include "core/settings/SettingsStores.h"

namespace mivo {

void registerParticipantSettingsStore()
{
    SettingsStoreRegistry::shared().registerOwner(QStringLiteral("participantStore"),
                                                  [] { return &MOSCParticipantManager::shared().model(); });
}

} // namespace mivo
