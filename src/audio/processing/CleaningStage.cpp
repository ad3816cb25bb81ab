/*
 * Puts each mono block through the framer and points the outgoing block at the framer's own
 * buffer, which stays valid until the next block is processed.
 */
#include "audio/processing/CleaningStage.h"

namespace mivo::audioproc {

media::Delivery CleaningStage::process(const media::AudioBlock& in, const media::AudioRouteSettings&,
                                       media::AudioBlock& out) noexcept
{
    // `out` is left as the caller prepared it.
    if (in.channels != 1)
        return media::Delivery::Taken;
    std::uint32_t n = 0;
    const std::int16_t* s = framer_.run(in.samples, in.frames, in.sampleRate, n,
                                        [this](std::int16_t* f, std::uint32_t, std::uint32_t rate) { work(f, rate); });
    // The framer refuses before it appends anything, so the samples it already holds are kept.
    if (!s)
        return media::Delivery::Oversize;
    out.samples = s;
    out.frames = n;
    out.sampleRate = framer_.workRate();
    return media::Delivery::Taken;
}

} // namespace mivo::audioproc
