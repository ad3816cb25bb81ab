#pragma once
// What the noise-suppression and echo-cancellation stages share: mono blocks
// at any rate and length go through a `CleaningFramer` into 10 ms frames
// that the stage works on, and come out as long as they came in, one frame
// later, at the working rate. Blocks of more than one channel go on
// untouched; one too long to frame is dropped as oversize.

#include "audio/processing/CleaningFrames.h"

#include "core/media/AudioStage.h"

namespace webrtc {
class AudioProcessing;
class AudioFrame;
} // namespace webrtc

namespace mivo::audioproc {

class CleaningStage : public media::AudioStage {
protected:
    explicit CleaningStage(bool force48k) : framer_(force48k) {}
    // One 10 ms frame at `rate`, worked on in place.
    virtual void work(std::int16_t* frame, std::uint32_t rate) noexcept = 0;

    media::Delivery process(const media::AudioBlock& in, const media::AudioRouteSettings& route,
                            media::AudioBlock& out) noexcept final;

private:
    CleaningFramer framer_;
};

} // namespace mivo::audioproc
