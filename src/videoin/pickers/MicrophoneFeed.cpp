/*
 * Keeps one program-wide flag, false until set, created on first use.
 */
#include "MicrophoneFeed.h"

namespace mivo::videoin {

Observable<bool>& meetingMicFedByProgram()
{
    static Observable<bool> fed{false};
    return fed;
}

} // namespace mivo::videoin
