#pragma once
// What ffprobe (Debian's ffmpeg package) reads in a media file: the first
// video stream's codec, size and frame rate, whether an audio stream is
// there, the duration and how many video packets it can read.

#include <QString>

namespace mivo::test {

struct MediaProbe {
    bool readable = false;
    QString codec;       // "h264", "hevc", "prores"
    QString profile;     // as ffprobe names it
    int width = 0, height = 0;
    double frameRate = 0; // r_frame_rate
    bool hasAudio = false;
    QString audioCodec;
    double duration = 0;  // the container's, or the last packet's time when it has none
    int videoPackets = 0;
    QString error;        // ffprobe's standard error
};

// Runs ffprobe on `path` (at most 60 s). `countPackets` reads the whole file.
MediaProbe probeMedia(const QString& path, bool countPackets = true);
// ffprobe can be run: it is on the PATH, and this is not a ThreadSanitizer
// build (which cannot start threads once the process has forked).
bool haveFfprobe();

} // namespace mivo::test
