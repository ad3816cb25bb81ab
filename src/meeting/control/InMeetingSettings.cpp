/*
 * Gives the meeting session two getters that read the shared switches at each call, so later
 * changes need no second install.
 */
#include "InMeetingSettings.h"

#include "meeting/session/Neighbours.h"

namespace mivo {

void installInMeetingSettings()
{
    MeetingNeighbours hooks;
    hooks.forceGalleryView = [] { return MOSCInMeetingSettings::shared().forceGalleryView.get(); };
    hooks.automaticallyAcceptMicCamera = [] { return MOSCInMeetingSettings::shared().automaticallyAcceptMicCamera; };
    setMeetingNeighbours(hooks);
}

} // namespace mivo
