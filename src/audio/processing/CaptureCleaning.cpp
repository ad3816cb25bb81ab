/*
 * Sends the capture channels in use through echo cancellation or noise suppression and hands the
 * result back to their input. A channel is in use while a route in the core reads it, so each
 * publication of routes leads to `refresh`, which compares the wanted channels with the existing
 * chains and drops or builds the difference. A chain is one processing stage followed by a sink
 * that returns the blocks. The echo stages share one ring with the reference sink fed from the
 * far-end mix.
 */
#include "audio/processing/CaptureCleaning.h"

#include "audio/processing/EchoCancellationStage.h"
#include "audio/processing/NoiseSuppressionStage.h"

#include "core/Logging.h"

#include <algorithm>

namespace mivo::audioproc {

namespace {
// The chain's end: hands the cleaned channel back to its input.
class CleanedReturn final : public media::AudioSink {
public:
    // The sink keeps a bare reference, so an input must be detached before it is destroyed.
    explicit CleanedReturn(CleanableInput& input) : input_(input) {}
    media::Delivery consumeAudio(const media::AudioBlock& block, const media::AudioRouteSettings&) noexcept override
    {
        input_.deliverCleaned(block);
        return media::Delivery::Taken;
    }

private:
    CleanableInput& input_;
};
} // namespace

CaptureCleaning::CaptureCleaning(std::shared_ptr<media::MediaCore> core)
    : core_(std::move(core)), routeOwner_(core_->newOwner())
{
    listener_ = core_->addPublishListener([this] { refresh(); });
}

CaptureCleaning::~CaptureCleaning()
{
    // The listener goes first, so the removals below cannot call `refresh` on an object being torn
    // down.
    core_->removePublishListener(listener_);
    // The loop walks a copy because `detach` erases from `inputs_`.
    for (auto* input : std::vector<CleanableInput*>(inputs_))
        detach(*input);
    if (reference_)
        core_->remove(reference_);
}

bool CaptureCleaning::setNoiseSuppression(bool enabled, float level)
{
    const auto clamped = clampedNoiseSuppressionLevel(level);
    if (!clamped) {
        logMessage(2, QStringLiteral("AudioInputCapture: noise-suppression level is not a number — setting refused"));
        return false;
    }
    level_ = *clamped;
    // A new level goes straight into the running stages; only switching on or off rebuilds chains.
    // A chain that cancels echo alone has no setter and is skipped.
    for (auto& [key, chain] : chains_)
        if (chain.setStrength)
            chain.setStrength(noiseSuppressionStrength(level_));
    if (noise_ != enabled) {
        noise_ = enabled;
        refresh();
    }
    return true;
}

void CaptureCleaning::setEchoCancellation(bool enabled)
{
    if (echo_ == enabled)
        return;
    echo_ = enabled;
    refresh();
}

void CaptureCleaning::setReferenceAvailable(bool available)
{
    if (referenceAvailable_ == available)
        return;
    referenceAvailable_ = available;
    refresh();
}

void CaptureCleaning::setFarEndSource(media::EndpointId mix)
{
    if (farEndSource_ == mix)
        return;
    // `updateReference` compares only whether a reference is wanted and present, not which mix
    // feeds it. Without this removal the old sink would stay routed from the old mix.
    if (reference_) {
        core_->remove(reference_);
        reference_ = {};
    }
    farEndSource_ = mix;
    refresh();
}

void CaptureCleaning::attach(CleanableInput& input)
{
    if (std::find(inputs_.begin(), inputs_.end(), &input) != inputs_.end())
        return;
    inputs_.push_back(&input);
    refresh();
}

void CaptureCleaning::detach(CleanableInput& input)
{
    // The input leaves the list before its chains go, so a `refresh` set off by their removal does
    // not build them again.
    std::erase(inputs_, &input);
    // The keys are collected first, as `drop` erases from the map being walked.
    std::vector<Key> gone;
    for (const auto& [key, chain] : chains_)
        if (key.first == &input)
            gone.push_back(key);
    for (const auto& key : gone)
        drop(key);
    updateReference();
    cleanedCount_.set(chains_.size());
}

void CaptureCleaning::refresh()
{
    // Our own publications call back in: they are worked off in the loop.
    if (updating_) {
        again_ = true;
        return;
    }
    updating_ = true;
    do {
        // The flag is cleared before the pass, so a call that comes in during `update` sets it
        // again and brings another pass. The loop ends after a pass that drew no such call.
        again_ = false;
        update();
    } while (again_);
    updating_ = false;
    cleanedCount_.set(chains_.size());
}

std::map<CaptureCleaning::Key, bool> CaptureCleaning::wantedChannels() const
{
    std::map<Key, bool> wanted;
    if (!noise_ && !echo_)
        return wanted;
    const auto inForce = core_->routes();
    // A route's key is the channel number plus 1, so key 3 wants channel 2. Key 0 names no single
    // channel and is left out, and several routes from one channel share one entry.
    for (auto* input : inputs_)
        for (const auto& e : inForce->audio->from(input->endpoint()))
            if (e.route.key > 0)
                wanted[{input, int(e.route.key - 1)}] = true;
    return wanted;
}

void CaptureCleaning::update()
{
    const auto wanted = wantedChannels();
    std::vector<Key> gone;
    // A chain made under other switches is dropped even if its channel is still wanted, and the
    // loop below remakes it in the same pass. Turning echo on while noise is on replaces every
    // chain this way.
    for (const auto& [key, chain] : chains_)
        if (!wanted.count(key) || chain.noise != noise_ || chain.echo != echo_)
            gone.push_back(key);
    for (const auto& key : gone)
        drop(key);
    std::vector<Key> made;
    for (const auto& [key, yes] : wanted)
        if (!chains_.count(key)) {
            chains_[key] = build(*key.first, key.second);
            made.push_back(key);
        }
    if (!made.empty()) {
        applyRoutes(); // the chains are in place ...
        for (const auto& key : made)
            key.first->setCleaned(key.second, true); // ... before their channels are handed over
        logMessage(3, QStringLiteral("AudioInputCapture: cleaning %1 channel(s) (noise suppression %2, echo cancellation %3)")
                          .arg(QString::number(chains_.size()), noise_ ? QStringLiteral("on") : QStringLiteral("off"),
                               echo_ ? QStringLiteral("on") : QStringLiteral("off")));
    }
    // This comes after the drops and builds because it looks for echo chains among those that
    // remain.
    updateReference();
}

CaptureCleaning::Chain CaptureCleaning::build(CleanableInput& input, int channel)
{
    Chain chain;
    chain.echo = echo_;
    chain.noise = noise_;
    media::EndpointId last{};
    const std::int64_t key = std::int64_t(channel) + 1;
    // `link` joins the pieces in call order: the first becomes the chain's entry, and each later
    // one gets a route from the source of the piece before it.
    auto link = [&](media::EndpointId next, media::EndpointId nextSource) {
        if (last)
            chain.routes.push_back({last, next, {}});
        else
            chain.first = next;
        chain.endpoints.push_back(next);
        last = nextSource;
    };
    const NoiseSuppressionStrength strength = noiseSuppressionStrength(level_);
    // With both switches on, one stage serves both: the echo stage also gets the strength, and no
    // separate noise stage is added.
    if (echo_) {
        auto stage = std::make_shared<EchoCancellationStage>(ring_);
        if (noise_) {
            stage->setStrength(strength);
            chain.setStrength = [stage](NoiseSuppressionStrength v) { stage->setStrength(v); };
        }
        const auto id = core_->addAudioStage({"echo-cancellation", media::Medium::Audio, media::Role::Sink,
                                              "Echo cancellation", media::Stage},
                                             stage);
        link(id, stage->source());
    } else if (noise_) {
        auto stage = std::make_shared<NoiseSuppressionStage>(strength);
        chain.setStrength = [stage](NoiseSuppressionStrength v) { stage->setStrength(v); };
        const auto id = core_->addAudioStage({"noise-suppression", media::Medium::Audio, media::Role::Sink,
                                              "Noise suppression", media::Stage},
                                             stage);
        link(id, stage->source());
    }
    const auto back = core_->addSink({"capture-cleaned", media::Medium::Audio, media::Role::Sink, "Cleaned capture"},
                                     std::make_shared<CleanedReturn>(input));
    link(back, {});
    // This route can only be made once `link` has set `first`. Its key limits it to the one
    // channel this chain cleans.
    chain.routes.push_back({input.captureEndpoint(), chain.first, {}, key});
    return chain;
}

void CaptureCleaning::drop(const Key& key)
{
    // A key already dropped is ignored. `key` must not refer to the map's own entry, as it is
    // still used after the erase.
    auto it = chains_.find(key);
    if (it == chains_.end())
        return;
    const Chain chain = std::move(it->second);
    chains_.erase(it);
    // The channel goes straight on again before its chain goes; `remove`
    // returns once no block can reach the chain.
    key.first->setCleaned(key.second, false);
    core_->remove(chain.endpoints);
}

void CaptureCleaning::updateReference()
{
    // The reference needs at least one echo chain, an available reference and a far-end source the
    // core still holds. If one of these goes, the sink is taken down.
    const bool anyEcho = std::any_of(chains_.begin(), chains_.end(), [](const auto& c) { return c.second.echo; });
    const bool want = anyEcho && referenceAvailable_ && farEndSource_.valid() && core_->contains(farEndSource_);
    if (want == reference_.valid())
        return;
    if (!want) {
        const auto id = reference_;
        // The member is cleared before the removal, so a plan made meanwhile no longer routes to
        // the sink.
        reference_ = {};
        core_->remove(id);
        return;
    }
    reference_ = core_->addSink({"echo-reference", media::Medium::Audio, media::Role::Sink, "Echo reference"},
                                std::make_shared<EchoReferenceSink>(ring_));
    // The new sink gets no audio until a plan that includes its route is applied.
    applyRoutes();
}

// Builds the full set of routes from the present chains, so `chains_` and `reference_` must be up
// to date before `applyRoutes`.
media::RoutePlan CaptureCleaning::plan() const
{
    media::RoutePlan p;
    for (const auto& [key, chain] : chains_)
        p.audio.insert(p.audio.end(), chain.routes.begin(), chain.routes.end());
    if (reference_)
        p.audio.push_back({farEndSource_, reference_, {}});
    return p;
}

void CaptureCleaning::applyRoutes()
{
    const auto applied = core_->apply(routeOwner_, plan());
    if (applied.ok())
        return;
    for (const auto& refused : applied.refused)
        logMessage(2, QStringLiteral("AudioInputCapture: cleaning route refused: %1")
                          .arg(QString::fromLatin1(media::routeRefusalText(refused.why))));
    // The plan is offered again without the refused routes, so that one refusal does not hold back
    // the others.
    core_->apply(routeOwner_, media::withoutRefused(plan(), applied.refused));
}

} // namespace mivo::audioproc
