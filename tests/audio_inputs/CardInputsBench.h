#pragma once
// Card inputs for tests: a Blackmagic deck (persistent identifier 900) and
// an AJA card ("A1", input 2) behind the two input bridges, with a capture
// manager on them, all paced by a manually stepped media clock. The
// video-input side lists the plugged cards' channels, as the program's
// models do.

#include "audio/inputs/AudioInputCaptureManager.h"
#include "audio/inputs/VideoInputSources.h"

#include "misolib/SDIOutputs.h"
#include "misolib/VirtualAudioBackend.h"
#include "videoin/AJAInputBridge.h"
#include "videoin/BMDInputBridge.h"

#include <chrono>
#include <memory>

namespace mivo::test {

// The plugged channels of the simulated cards, read afresh at each look.
class PluggedCardSources : public audioin::VideoInputSources {
public:
    explicit PluggedCardSources(std::shared_ptr<MISOLibSimulatedSDI> cards) : cards_(std::move(cards)) {}
    std::vector<MISOLibNDISourceInfoPtr> ndiSources() const override { return {}; }
    std::vector<MISOLibBMDInputSourceInfo> sdiInputs() const override
    {
        std::vector<MISOLibBMDInputSourceInfo> list;
        for (const auto& c : cards_->presentChannels(SDIMaker::BMD))
            list.push_back({c.deviceName, std::int64_t(c.persistentID), c.audioChannels, true});
        return list;
    }
    std::vector<MISOLibAJAInputSourceInfo> ajaChannels() const override
    {
        std::vector<MISOLibAJAInputSourceInfo> list;
        for (const auto& c : cards_->presentChannels(SDIMaker::AJA))
            list.push_back({c.deviceName, c.serial, c.channelIndex, true, c.audioChannels});
        return list;
    }

private:
    std::shared_ptr<MISOLibSimulatedSDI> cards_;
};

struct CardInputsBench {
    void openCards()
    {
        audioin::VideoInputSources::setShared(std::make_shared<PluggedCardSources>(cards));
        cards->plug({SDIMaker::BMD, QStringLiteral("Deck"), 900, {}, 1, true});
        cards->plug({SDIMaker::AJA, QStringLiteral("Card A"), 0, QStringLiteral("A1"), 2, true});
        MISOBMDInputBridge::setShared(std::make_shared<MISOBMDInputBridge>(core, cards, clock));
        MISOAJAInputBridge::setShared(std::make_shared<MISOAJAInputBridge>(core, cards, clock));
        captures = std::make_unique<audioin::AudioInputCaptureManager>(
            std::make_shared<MISOLibVirtualAudioBackend>(std::vector<MISOLibVirtualAudioBackend::DeviceSpec>{}, false),
            core, &clock);
    }
    void closeCards()
    {
        captures.reset();
        MISOAJAInputBridge::resetShared();
        MISOBMDInputBridge::resetShared();
        audioin::VideoInputSources::resetShared();
    }

    rt::ManualMediaClock clock{rt::MediaTimePoint{} + std::chrono::hours(1)};
    std::shared_ptr<media::MediaCore> core = std::make_shared<media::MediaCore>();
    std::shared_ptr<MISOLibSimulatedSDI> cards = std::make_shared<MISOLibSimulatedSDI>();
    std::unique_ptr<audioin::AudioInputCaptureManager> captures;
};

} // namespace mivo::test
