#include "ScenarioMicrophones.h"

#include "core/Logging.h"
#include "core/rt/SpscRing.h"
#include "misolib/AudioDevices.h"

#include <algorithm>
#include <array>

namespace mivo {
namespace {

constexpr int kBlock = kMISOLibCaptureFrames; // 10 ms: what the meeting takes at a time
using Block = std::array<std::int16_t, kBlock>;
// As much as a meeting client lets wait, as for the program's own microphone.
constexpr std::size_t kMostWaiting = 4;

// The first channel of a capture, cut into 10 ms blocks on the capture's
// thread and taken block by block on the meeting's media thread.
class SourceFeed final : public mivosdk::sim::SimVoiceFeed, private MISOLibAudioCaptureReceiver {
public:
    SourceFeed(std::shared_ptr<MISOLibAudioBackend> backend, const MISOLibAudioDevice& device)
        : backend_(std::move(backend)), stream_(backend_->openCapture(device, *this))
    {
    }
    ~SourceFeed() override { stream_.reset(); } // no capture call after this
    bool open() const { return stream_ != nullptr; }

    void read(std::int16_t* out, int count) noexcept override
    {
        // A capture that ran ahead of the meeting's clock loses its oldest blocks.
        Block b;
        while (blocks_.sizeApprox() > kMostWaiting)
            blocks_.tryPop(b);
        if (count == kBlock && blocks_.tryPop(b))
            std::copy(b.begin(), b.end(), out);
        else
            std::fill(out, out + count, std::int16_t(0));
    }

private:
    void captured(const std::int16_t* samples, std::uint32_t bytes, int, int channels) noexcept override
    {
        const std::size_t frames = bytes / sizeof(std::int16_t) / std::size_t(channels);
        for (std::size_t f = 0; f < frames; ++f) {
            partial_[filled_++] = samples[f * std::size_t(channels)];
            if (filled_ == partial_.size()) {
                blocks_.tryPush(partial_);
                filled_ = 0;
            }
        }
    }

    std::shared_ptr<MISOLibAudioBackend> backend_;
    rt::SpscRing<Block, 16> blocks_;
    Block partial_{}; // the capture thread's
    std::size_t filled_ = 0;
    std::unique_ptr<MISOLibAudioStream> stream_;
};

} // namespace

mivosdk::sim::SimVoiceFeedOpener scenarioMicrophoneOpener()
{
    auto backend = std::make_shared<std::shared_ptr<MISOLibAudioBackend>>();
    return [backend](const QString& name) -> std::shared_ptr<mivosdk::sim::SimVoiceFeed> {
        if (!*backend)
            *backend = MISOLibAudioBackend::makeDefault();
        const auto inputs = (*backend)->inputDevices();
        const auto device = std::find_if(inputs.begin(), inputs.end(),
                                         [&](const MISOLibAudioDevicePtr& d) { return d->uid() == name || d->name() == name; });
        std::shared_ptr<SourceFeed> feed;
        if (device != inputs.end())
            feed = std::make_shared<SourceFeed>(*backend, **device);
        if (!feed || !feed->open()) {
            logMessage(2, QStringLiteral("[SimMeeting] no sound-server source \"%1\" to talk into: a synthetic voice instead").arg(name));
            return nullptr;
        }
        logMessage(3, QStringLiteral("[SimMeeting] a participant talks into the sound-server source \"%1\"").arg(name));
        return feed;
    };
}

} // namespace mivo
