#pragma once
// What an output took, made, sent and dropped, read from its parts' figures
// in one go (any thread: relaxed loads).

#include "misolib/EmbeddedAudio.h"

#include <cstdint>

namespace mivo {

class MISOLibDestinationSink;
class MISOLibOutputLane;

struct MISOLibOutputStats {
    std::uint64_t framesIn = 0;        // handed over and taken into the pool
    std::uint64_t framesProcessed = 0; // cropped and scaled by the lane
    std::uint64_t framesSent = 0;      // taken by the sink (loss pictures included)
    std::uint64_t lossFrames = 0;      // of those, loss pictures
    std::uint64_t ticks = 0;           // lane cycles
    std::uint64_t lateTicks = 0;       // cycles skipped because the lane ran late
    // Drops by cause.
    std::uint64_t droppedMalformed = 0;  // a zero size, missing planes, a short buffer, a bad rotation
    std::uint64_t droppedNotRunning = 0; // the output was stopped or destroyed
    std::uint64_t droppedBusy = 0;       // another thread was handing a frame to the output at that moment
    std::uint64_t droppedPool = 0;       // every pooled buffer was in use
    std::uint64_t droppedOversize = 0;   // no buffer ready for its size or turn yet (made for the next ones)
    std::uint64_t droppedSuperseded = 0; // a newer frame arrived before the lane took it
    // Of those, frames lost beside a cycle that had no new frame (a source
    // no faster than the output, its frames come unevenly); the rest are
    // the surplus of a faster source, dropped as expected.
    std::uint64_t supersededByJitter = 0;
    std::uint64_t phaseMoves = 0; // the lane's cycles moved away from the arrivals
    // Cycles that waited for a steady source's late frame, and of those,
    // the ones it came in time for (shown late, not lost).
    std::uint64_t lateWaits = 0;
    std::uint64_t lateFramesCaught = 0;
    std::uint64_t droppedSinkBacklog = 0;
    std::uint64_t droppedSinkNotReady = 0;
    std::uint64_t audioPacketsIn = 0;
    std::uint64_t audioPacketsDropped = 0;
    std::uint64_t audioPacketsOut = 0;
    std::uint64_t previewPictures = 0; // downscaled copies made for preview taps
    // Whole pictures written on the road to the destination: the hand-over's
    // copy and each stage's own picture (a stage that changes nothing adds none).
    std::uint64_t picturesMade = 0;
    // Pictures the destination copied into its own queue (an encoder's);
    // those it holds in the lane's buffer cost none.
    std::uint64_t destinationCopies = 0;
    double processingMsLast = 0;
    double processingMsMax = 0;
    double processingMsTotal = 0; // all cycles together: per-cycle means come from two readings
    bool inLoss = true;
};

// The figures of an output's lane, destination (null while none), embedded
// audio ring and preview taps.
MISOLibOutputStats collectOutputStats(const MISOLibOutputLane& lane, const MISOLibDestinationSink* destination,
                                      const EmbeddedAudioRing::Counters& audio, std::uint64_t previewPictures);

} // namespace mivo
