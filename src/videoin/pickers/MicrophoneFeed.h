#pragma once
// Whether the meeting microphone is fed from the program's own audio inputs
// (audio management "MivoISO managed"): the microphone picker then shows the
// virtual microphone and cannot be used. The audio side owns the mode; the
// composition root relays it here, so that the pickers, which the audio side
// sits above, need not reach up into it. Main thread.

#include "core/Observable.h"

namespace mivo::videoin {

Observable<bool>& meetingMicFedByProgram();

} // namespace mivo::videoin
