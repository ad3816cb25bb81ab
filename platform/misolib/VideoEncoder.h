#pragma once
// The video encoders the output library opens (the SRT sender's), and
// whether a codec is encoded in hardware on this machine. The answer is
// read from the encoder the sender really uses, so the two cannot drift
// apart: today both codecs are encoded in software (libx264, libx265).

namespace mivo {

enum MISOLibVideoCodec : int { MISOLibVideoCodecH264 = 0, MISOLibVideoCodecHEVC = 1 };

class MISOLibVideoEncoder {
public:
    enum Codec : int { H264 = MISOLibVideoCodecH264, HEVC = MISOLibVideoCodecHEVC };
    // The FFmpeg encoder the SRT sender opens for `codec` (1 is HEVC, any
    // other value H.264).
    static const char* encoderNameForCodec(int codec);
    // True only when that encoder exists here and FFmpeg reports it as a
    // hardware encoder.
    static bool isHardwareEncodingAvailableForCodec(int codec);

    // Threads for a software encoder of `width` x `height` at `framerate`:
    // `perHD30` for each 1080p30's worth of pixels a second, at least one,
    // at most the machine's cores. Left to itself the encoder runs one and
    // a half threads per core whatever the picture, each with buffers of its
    // own; a count that follows the work keeps its memory bounded and still
    // keeps it ahead of the pictures.
    static int threadsFor(int width, int height, double framerate, int perHD30);
};

} // namespace mivo
