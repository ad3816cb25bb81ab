#pragma once
// What the library's video encoders can do on this machine.

namespace mivo {

class MISOLibVideoEncoder {
public:
    enum Codec : int { H264 = 0, HEVC = 1 };
    // Whether the encoders the SRT and NDI HX3 senders use for `codec` run
    // in hardware. They are FFmpeg's software encoders (libx264, libx265)
    // here, so the answer is no.
    static bool isHardwareEncodingAvailableForCodec(int codec);
};

} // namespace mivo
