/*
 * Turns a raw input mode into its short lower-case name; `None` and any unlisted value give
 * "none".
 */
#include "videoin/models/MeetingCameraDevices.h"

namespace mivo::videoin {

const char* rawInputModeName(RawInputMode mode)
{
    switch (mode) {
    case RawInputMode::NDI: return "ndi";
    case RawInputMode::SDI: return "sdi";
    case RawInputMode::AJA: return "aja";
    case RawInputMode::None: break;
    }
    return "none";
}

} // namespace mivo::videoin
