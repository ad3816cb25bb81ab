/*
 * Maps a codec number to its FFmpeg encoder, asks FFmpeg whether that encoder is a hardware one,
 * and derives a thread count from the pixel rate.
 */
#include "misolib/VideoEncoder.h"

#include <algorithm>
#include <cmath>
#include <thread>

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

int MISOLibVideoEncoder::threadsFor(int width, int height, double framerate, int perHD30)
{
    constexpr double kHD30 = 1920.0 * 1080.0 * 30.0;
    // With `perHD30` 2, 1920x1080 at 60 is work 2.0 and gives 4 threads, cores permitting.
    const double work = double(std::max(width, 0)) * double(std::max(height, 0)) *
                        (std::isfinite(framerate) && framerate > 0 ? framerate : 30.0) / kHD30;
    // `hardware_concurrency` may answer 0, which would put the upper bound of the clamp below 1.
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    return std::clamp(int(std::ceil(work * perHD30)), 1, cores);
}

} // namespace mivo
