#pragma once
// The behaviour switches of the In-meeting settings page, which the meeting
// session follows while a meeting runs. Neither is stored anywhere: both
// are off after every launch. Main thread.

#include "core/Observable.h"
#include "core/SharedInstance.h"

namespace mivo {

class MOSCInMeetingSettings : public SharedInstance<MOSCInMeetingSettings> {
public:
    // After each spotlight change the meeting window returns to the gallery.
    Observable<bool> forceGalleryView{false};
    // Carry out the host's requests to unmute or to start video. A plain
    // value: no view, command or stored setting changes it.
    bool automaticallyAcceptMicCamera = false;
};

// Makes the meeting session read the switches above (start-up, once).
void installInMeetingSettings();

} // namespace mivo
