/*
 * Funnels changes of the model's settings into one generation counter, so that a single observer
 * can follow them all.
 */
#include "misolib/StreamModel.h"

namespace mivo {

MISOLibStreamModel::MISOLibStreamModel(MISOLibStreamResolution initial) : resolution(std::move(initial))
{
    auto any = [this](auto&, auto&) { changed(); };
    own_.push_back(resolution.observe(any));
    own_.push_back(videoLossMode.observe(any));
    own_.push_back(videoLossUrl.observe(any));
    own_.push_back(videoLossCGImage.observe(any));
    own_.push_back(displayNameOnOutput.observe(any));
    own_.push_back(tallyOnProgram.observe(any));
    own_.push_back(tallyOnPreview.observe(any));
    own_.push_back(audioGainReduction.observe(any));
    own_.push_back(audioDelayTime.observe(any));
    own_.push_back(frameProcessTime.observe(any));
}

Subscription MISOLibStreamModel::observeChanges(std::function<void()> fn)
{
    return generation_.observe([fn = std::move(fn)](std::uint64_t, std::uint64_t) { fn(); });
}

// Two changes in a row take the count from 0 to 2. `observeChanges` drops both numbers, so `fn`
// must read the model to learn what changed.
void MISOLibStreamModel::changed() { generation_.set(generation_.get() + 1); }

} // namespace mivo
