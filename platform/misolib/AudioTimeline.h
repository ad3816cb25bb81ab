#pragma once
// Where a piece of an output's embedded audio belongs in time.
//
// A packet is stamped twice: by its sender (`timestamp`, milliseconds on the
// meeting's media clock) and by the output when it arrives. Arrival alone is
// unreliable (a stalled audio thread delivers late packets together), and
// the sender's clock is not ours. The timeline keeps the smallest offset
// between the two seen over the last half second or so: the packets that
// came quickest tell how the sender's clock lies against ours, and a packet
// that came late is still placed where it was made. The offset follows a
// sender whose clock runs fast at once and one that runs slow within that
// window. Without usable time stamps (none, or repeated ones) the sender's
// time is its sample count.
//
// One consumer thread; nothing here allocates.

#include "misolib/EmbeddedAudio.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace mivo {

class AudioTimeline {
public:
    using Seconds = std::chrono::duration<double>;

    // When the first frame of `piece` was made, on the output's clock (its
    // arrival's clock), before the output's delay.
    TimePoint place(const EmbeddedAudioRing::Packet& piece)
    {
        const double rate = piece.sampleRate ? double(piece.sampleRate) : 48000.0;
        const double fromStamp = double(piece.timestamp) / 1000.0 + double(piece.offsetFrames) / rate;
        const double continued = lastSent_ + double(lastFrames_) / lastRate_;
        const bool fresh = !started_ || piece.source != source_;
        // A repeated stamp (a sender that stamps nothing) carries on from the last piece.
        const bool stamped = fresh || piece.timestamp != lastStamp_ || piece.offsetFrames != 0;
        double sent = stamped ? fromStamp : continued;
        // Another sender, or a clock that jumped: the offsets start over.
        if (fresh || std::abs(sent - continued) > kJumpSeconds) {
            if (!started_)
                reference_ = piece.arrival;
            started_ = true;
            source_ = piece.source;
            current_ = previous_ = std::numeric_limits<double>::infinity();
            bucket_ = std::numeric_limits<std::int64_t>::min();
        }
        const double arrived = Seconds(piece.arrival - reference_).count();
        const double offset = arrived - sent;
        const auto bucket = static_cast<std::int64_t>(std::floor(arrived / kBucketSeconds));
        if (bucket != bucket_) {
            // A bucket without packets (a stall) keeps the last one that had some.
            if (current_ != std::numeric_limits<double>::infinity())
                previous_ = current_;
            current_ = std::numeric_limits<double>::infinity();
            bucket_ = bucket;
        }
        current_ = std::min(current_, offset);
        const double lowest = std::min(current_, previous_);
        lastStamp_ = piece.timestamp;
        lastSent_ = sent;
        lastFrames_ = piece.frames();
        lastRate_ = rate;
        return reference_ + std::chrono::duration_cast<TimePoint::duration>(Seconds(sent + lowest));
    }

private:
    static constexpr double kBucketSeconds = 0.25;
    static constexpr double kJumpSeconds = 1.0;

    bool started_ = false;
    std::uint32_t source_ = 0;
    TimePoint reference_{};
    std::int64_t lastStamp_ = 0;
    double lastSent_ = 0;
    std::uint32_t lastFrames_ = 0;
    double lastRate_ = 48000.0;
    std::int64_t bucket_ = std::numeric_limits<std::int64_t>::min();
    double current_ = std::numeric_limits<double>::infinity();
    double previous_ = std::numeric_limits<double>::infinity();
};

} // namespace mivo
