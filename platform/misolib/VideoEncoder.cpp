#include "misolib/VideoEncoder.h"

namespace mivo {

bool MISOLibVideoEncoder::isHardwareEncodingAvailableForCodec(int) { return false; }

} // namespace mivo
