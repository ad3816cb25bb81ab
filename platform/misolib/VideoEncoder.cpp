#include "misolib/VideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mivo {

const char* MISOLibVideoEncoder::encoderNameForCodec(int codec)
{
    return codec == MISOLibVideoCodecHEVC ? "libx265" : "libx264";
}

bool MISOLibVideoEncoder::isHardwareEncodingAvailableForCodec(int codec)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderNameForCodec(codec));
    return encoder && (encoder->capabilities & AV_CODEC_CAP_HARDWARE) != 0;
}

} // namespace mivo
