// The audio device layer on virtual devices: what each channel plays, with
// pan, gain reduction, delay and levels, pulled block by block.

#include "misolib/AudioDevices.h"
#include "misolib/VirtualAudioBackend.h"

#include "core/media/MediaCore.h"
#include "core/media/Synthetic.h"

#include "support/TestSupport.h"
#include "support/RouteListOwner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <functional>
#include <thread>
#include <numbers>

using namespace mivo;

// Counts the allocations the current thread makes while asked to.
namespace {
thread_local bool tCountAllocations = false;
thread_local int tAllocations = 0;
} // namespace

void* operator new(std::size_t size)
{
    if (tCountAllocations)
        ++tAllocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The library's own nothrow form too, so that every allocation here pairs with the free below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (tCountAllocations)
        ++tAllocations;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kBlock = kMISOLibAudioRate / 100;

// 10 ms of interleaved 16-bit samples, `channels` wide.
struct Packet {
    std::vector<std::int16_t> samples;
    int channels = 1;
    MISOLibAudioDataStruct data(std::uint32_t node = 0) const
    {
        MISOLibAudioDataStruct d;
        d.data = reinterpret_cast<const std::uint8_t*>(samples.data());
        d.size = samples.size() * 2;
        d.channels = static_cast<std::uint8_t>(channels);
        d.sampleRate = kMISOLibAudioRate;
        d.nodeID = node;
        return d;
    }
};

Packet constant(std::int16_t left, std::int16_t right, int channels = 2)
{
    Packet p;
    p.channels = channels;
    for (int f = 0; f < kBlock; ++f) {
        p.samples.push_back(left);
        if (channels == 2)
            p.samples.push_back(right);
    }
    return p;
}

class VirtualDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ingestor.setDevice(backend->outputDevices()[1]); // eight channels
        ASSERT_EQ(ingestor.outputItems().size(), 8u);
        ASSERT_EQ(ingestor.inputItems().size(), 8u);
    }

    // Pulls `blocks` blocks and returns the interleaved frames.
    std::vector<float> pull(int blocks)
    {
        std::vector<float> out(static_cast<std::size_t>(blocks * kBlock * 8));
        for (int b = 0; b < blocks; ++b)
            EXPECT_TRUE(backend->pull(QStringLiteral("virtual-8ch"), out.data() + b * kBlock * 8, kBlock));
        return out;
    }
    // Feeds one packet per source (`feedOne`) and pulls one block, `blocks` times,
    // as the meeting and the device take turns; the first blocks fill the prebuffer.
    std::vector<float> play(int blocks, const std::function<void()>& feedOne)
    {
        std::vector<float> frames;
        for (int b = 0; b < blocks; ++b) {
            feedOne();
            auto part = pull(1);
            frames.insert(frames.end(), part.begin(), part.end());
        }
        return frames;
    }
    static constexpr int kSettled = 2 * kBlock;
    static double rms(const std::vector<float>& frames, int channel, int from = kSettled)
    {
        double sum = 0;
        int n = 0;
        for (std::size_t i = static_cast<std::size_t>(from * 8 + channel); i < frames.size(); i += 8, ++n)
            sum += double(frames[i]) * frames[i];
        return n ? std::sqrt(sum / n) : 0.0;
    }
    std::shared_ptr<MISOLibVirtualAudioBackend> backend = std::make_shared<MISOLibVirtualAudioBackend>(
        MISOLibVirtualAudioBackend::standardDevices(), /*clocked=*/false);
    MISOLibAudioIngestor ingestor{backend};
};

TEST(AudioLevels, RmsMapsOntoTheZeroToTwentyScale)
{
    struct Case {
        double rms;
        float level;
    } cases[] = {{16000.0, 20.0f}, {160.0, 50.0f / 90.0f * 20.0f}, {0.0, 0.0f}, {1e9, 20.0f},
                 {16000.0 * std::pow(10.0, -95.0 / 20.0), 0.0f}, {-3.0, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(misoLibAudioLevelForRMS(c.rms), c.level, 1e-3) << c.rms;
    EXPECT_NEAR(misoLibAudioLevelForRMS(160.0), 11.1f, 0.05f);
}

TEST_F(VirtualDevice, EachChannelPlaysOnlyTheSourceSetOnIt)
{
    auto outs = ingestor.outputItems();
    auto ins = ingestor.inputItems();
    outs[2]->setInputItem(ins[0].get());
    outs[4]->setInputItem(ins[1].get());
    const auto a = constant(8000, 8000);
    const auto b = constant(-4000, -4000);
    const auto frames = play(8, [&] {
        ins[0]->ingestData(a.data(), false);
        ins[1]->ingestData(b.data(), false);
    });
    for (int c = 0; c < 8; ++c) {
        const double expected = c == 2 ? 8000.0 / 32768 : c == 4 ? 4000.0 / 32768 : 0.0;
        EXPECT_NEAR(rms(frames, c), expected, 1e-4) << "channel " << c;
    }
    // Two channels on one source share its samples.
    outs[7]->setInputItem(ins[0].get());
    const auto shared = play(4, [&] { ins[0]->ingestData(a.data(), false); });
    EXPECT_NEAR(rms(shared, 7, 0), rms(shared, 2, 0), 1e-6);
    EXPECT_GT(rms(shared, 7), 0.2);
}

TEST_F(VirtualDevice, PanPicksTheSideAndGainReductionScales)
{
    struct Case {
        unsigned pan;
        int gain;
        float expected; // of full scale 1.0 on the left, 0.5 on the right
    } cases[] = {
        {MISOLibAudioChannelPanLeft, MISOLibAudioChannelGainUnity, 16384.0f / 32768},
        {MISOLibAudioChannelPanRight, MISOLibAudioChannelGainUnity, 8192.0f / 32768},
        {MISOLibAudioChannelPanMono, MISOLibAudioChannelGainUnity, 12288.0f / 32768},
        {MISOLibAudioChannelPanLeft, MISOLibAudioChannelGainMinus6dB,
         16384.0f / 32768 * MISOLibAudioChannelGainHelper::linearFactor(MISOLibAudioChannelGainMinus6dB)},
        {MISOLibAudioChannelPanLeft, MISOLibAudioChannelGainMute, 0.0f},
    };
    auto outs = ingestor.outputItems();
    auto in = ingestor.inputItems()[3];
    for (int c = 0; c < 5; ++c) {
        outs[static_cast<std::size_t>(c)]->setInputItem(in.get());
        outs[static_cast<std::size_t>(c)]->setPan(cases[c].pan);
        outs[static_cast<std::size_t>(c)]->setGainReduction(static_cast<unsigned>(cases[c].gain));
    }
    const auto p = constant(16384, 8192);
    const auto frames = play(8, [&] { in->ingestData(p.data(), false); });
    for (int c = 0; c < 5; ++c)
        EXPECT_NEAR(rms(frames, c), cases[c].expected, 1e-4) << "case " << c;
}

// What a channel plays is its route in the media core: routed there directly,
// any pan between the sides and any gain in range play as said, two sources
// on one channel add up, its level is its gauge in the registry, and a route
// the channel cannot play is refused with the one in force left as it was.
TEST_F(VirtualDevice, AChannelPlaysItsRoutesInTheCoreAndRefusesWhatItCannotPlay)
{
    auto& core = media::MediaCore::shared();
    auto outs = ingestor.outputItems();
    auto ins = ingestor.inputItems();
    const media::EndpointId channel = outs[0]->endpoint();
    mivo::test::RouteListOwner routes(core);
    routes.audio(ins[0]->sourceEndpoint(), channel, {.gain = 0.5f, .pan = -0.5f})
        .audio(ins[1]->sourceEndpoint(), outs[1]->endpoint(), {})
        .audio(ins[2]->sourceEndpoint(), outs[1]->endpoint(), {.gain = 0.25f});
    ASSERT_TRUE(routes.apply().ok());

    auto meeting = core.addAudioSource({"meeting-audio", media::Medium::Audio, media::Role::Source, "mix"});
    struct Refused {
        const char* why;
        media::EndpointId source;
        media::AudioRouteSettings settings;
    } refused[] = {
        {"not one of the device's nodes", meeting->id(), {}},
        {"another channel is no source", channel, {}},
        {"gain not finite", ins[0]->sourceEndpoint(), {.gain = std::nanf("")}},
        {"gain beyond +12 dB", ins[0]->sourceEndpoint(), {.gain = 5.0f}},
        {"negative gain", ins[0]->sourceEndpoint(), {.gain = -1.0f}},
        {"pan beyond a side", ins[0]->sourceEndpoint(), {.pan = 1.5f}},
        {"delay beyond the longest", ins[0]->sourceEndpoint(), {.delay = std::chrono::seconds(3)}},
    };
    const auto generation = core.generation();
    for (const auto& r : refused) {
        const media::ApplyReport report = routes.audio(r.source, channel, r.settings).apply();
        ASSERT_EQ(report.refused.size(), 1u) << r.why;
        EXPECT_EQ(report.refused[0].source, r.source) << r.why << ": the refused route is named";
        EXPECT_EQ(report.refused[0].sink, channel) << r.why;
    }
    EXPECT_EQ(core.generation(), generation) << "nothing was published";
    EXPECT_EQ(core.routes()->audio->from(ins[0]->sourceEndpoint())[0].route.settings.gain, 0.5f) << "the route in force stays";

    const auto a = constant(16384, 8192);
    const auto b = constant(8000, 8000);
    const auto frames = play(8, [&] {
        ins[0]->ingestData(a.data(), false);
        ins[1]->ingestData(b.data(), false);
        ins[2]->ingestData(b.data(), false);
    });
    EXPECT_NEAR(rms(frames, 0), (0.75 * 16384 + 0.25 * 8192) * 0.5 / 32768, 1e-4) << "three quarters left, half gain";
    EXPECT_NEAR(rms(frames, 1), 8000 * 1.25 / 32768, 1e-4) << "two sources add";
    // The meters read the channels' gauges in the registry.
    const auto levels = ingestor.getAllOutputLevels();
    ASSERT_EQ(levels.size(), 8u);
    for (int c : {0, 1, 2})
        EXPECT_FLOAT_EQ(levels[std::size_t(c)], float(core.read(outs[std::size_t(c)]->endpoint())->gauge(
                                                          rt::Gauge::LevelLeftMilli)) / 1000.0f);
    EXPECT_GT(levels[1], levels[0]);
    EXPECT_EQ(levels[2], 0.0f);

    // The item's own setters stage the same route.
    EXPECT_TRUE(outs[0]->setPlayback(ins[3].get(), MISOLibAudioChannelPanLeft, MISOLibAudioChannelGainMinus6dB, 0.04f));
    const auto in0 = core.routes()->audio->from(ins[3]->sourceEndpoint());
    ASSERT_EQ(in0.size(), 1u);
    EXPECT_EQ(in0[0].route.sink, channel);
    EXPECT_EQ(in0[0].route.settings.pan, -1.0f);
    EXPECT_EQ(in0[0].route.settings.delay, std::chrono::milliseconds(40));
    EXPECT_TRUE(core.routes()->audio->from(ins[0]->sourceEndpoint()).empty()) << "its last route is replaced";
    core.remove(meeting->id());
}

TEST_F(VirtualDevice, DelayReadsFurtherBackInTheSameRing)
{
    auto outs = ingestor.outputItems();
    auto in = ingestor.inputItems()[0];
    outs[0]->setInputItem(in.get());
    outs[1]->setInputItem(in.get());
    outs[1]->setDelay(0.1f);
    outs[2]->setDelay(99.0f); // clamped
    EXPECT_FLOAT_EQ(outs[2]->delay(), kMISOLibAudioMaxDelaySeconds);

    // Silence, then a step: the delayed channel steps exactly 4800 frames later.
    const auto silence = constant(0, 0);
    const auto step = constant(10000, 10000);
    int block = 0;
    const auto frames = play(40, [&] { in->ingestData((block++ < 5 ? silence : step).data(), false); });
    auto onset = [&](int channel) {
        for (std::size_t i = static_cast<std::size_t>(channel); i < frames.size(); i += 8)
            if (frames[i] > 0.1f)
                return static_cast<long>(i / 8);
        return -1L;
    };
    ASSERT_GE(onset(0), 0);
    EXPECT_EQ(onset(1) - onset(0), 4800);
}

TEST_F(VirtualDevice, LevelsFollowWhatEachChannelPlayed)
{
    auto outs = ingestor.outputItems();
    auto in = ingestor.inputItems()[0];
    outs[0]->setInputItem(in.get());
    outs[1]->setInputItem(in.get());
    outs[1]->setGainReduction(MISOLibAudioChannelGainMute);
    // A square wave of amplitude 16000 is full scale.
    Packet square;
    square.channels = 1;
    for (int f = 0; f < kBlock; ++f)
        square.samples.push_back(f % 2 ? 16000 : -16000);
    play(6, [&] { in->ingestData(square.data(), false); });
    EXPECT_NEAR(ingestor.getLevelForOutput(0), 20.0f, 0.01f);
    EXPECT_FLOAT_EQ(ingestor.getLevelForOutput(1), 0.0f);
    EXPECT_FLOAT_EQ(ingestor.getLevelForOutput(2), 0.0f);
    EXPECT_FLOAT_EQ(ingestor.getLevelForOutput(99), 0.0f);
}

TEST_F(VirtualDevice, MixedVoicesAreSummedRoundByRound)
{
    auto outs = ingestor.outputItems();
    auto in = ingestor.inputItems()[0];
    outs[0]->setInputItem(in.get());
    const auto a = constant(3000, 3000);
    const auto b = constant(5000, 5000);
    const auto frames = play(8, [&] {
        in->ingestData(a.data(1), true);
        in->ingestData(b.data(2), true);
    });
    EXPECT_NEAR(rms(frames, 0), 8000.0 / 32768, 1e-4);
}

TEST_F(VirtualDevice, BadPacketsAreDroppedAndCounted)
{
    auto in = ingestor.inputItems()[0];
    ingestor.outputItems()[0]->setInputItem(in.get());
    Packet ok = constant(1000, 1000);
    MISOLibAudioDataStruct noData = ok.data();
    noData.data = nullptr;
    MISOLibAudioDataStruct threeChannels = ok.data();
    threeChannels.channels = 3;
    MISOLibAudioDataStruct noRate = ok.data();
    noRate.sampleRate = 0;
    std::vector<std::int16_t> big(30000);
    MISOLibAudioDataStruct tooBig = ok.data();
    tooBig.data = reinterpret_cast<const std::uint8_t*>(big.data());
    tooBig.size = big.size() * 2;
    for (const auto& bad : {noData, threeChannels, noRate, tooBig})
        in->ingestData(bad, false);
    EXPECT_EQ(in->droppedPackets(), 4u);
    const auto frames = pull(2);
    EXPECT_DOUBLE_EQ(rms(frames, 0), 0.0);
}

TEST_F(VirtualDevice, SourcesAtOtherRatesAreResampled)
{
    auto in = ingestor.inputItems()[0];
    ingestor.outputItems()[0]->setInputItem(in.get());
    // 10 ms at 32 kHz gives 10 ms at the stream rate.
    std::vector<std::int16_t> samples(320, 6000);
    MISOLibAudioDataStruct d;
    d.data = reinterpret_cast<const std::uint8_t*>(samples.data());
    d.size = samples.size() * 2;
    d.channels = 1;
    d.sampleRate = 32000;
    const auto frames = play(10, [&] { in->ingestData(d, false); });
    EXPECT_NEAR(rms(frames, 0, 3 * kBlock), 6000.0 / 32768, 1e-4);
    EXPECT_EQ(in->underflows(), 0u);
}

// What the device's audio thread runs, once warm: nothing it does allocates.
TEST_F(VirtualDevice, RenderingAllocatesNothing)
{
    auto outs = ingestor.outputItems();
    auto ins = ingestor.inputItems();
    for (std::size_t c = 0; c < outs.size(); ++c) {
        outs[c]->setInputItem(ins[c % 3].get());
        outs[c]->setPan(static_cast<unsigned>(c % 3));
        outs[c]->setDelay(0.01f * static_cast<float>(c));
    }
    const auto p = constant(5000, -5000);
    std::vector<float> out(kBlock * 8);
    for (int b = 0; b < 20; ++b) {
        for (int i = 0; i < 3; ++i)
            ins[static_cast<std::size_t>(i)]->ingestData(p.data(), false);
        tAllocations = 0;
        tCountAllocations = true;
        const bool pulled = backend->pull(QStringLiteral("virtual-8ch"), out.data(), kBlock);
        tCountAllocations = false;
        ASSERT_TRUE(pulled);
        EXPECT_EQ(tAllocations, 0) << "block " << b;
    }
    EXPECT_GT(ingestor.getLevelForOutput(1), 10.0f); // the left side; the mono mix of +/- cancels
}

// The meeting and a device on clocks of their own, in simulated time: the
// meeting sends a 10 ms packet every 10 ms of its time, with a click on the
// first sample of every second; the device asks for 20 ms at a time at its
// own rate. Channel 1 plays the source as sent, channel 2 a quarter second
// later. Each click's latency is the device time it is played at minus the
// meeting time it was made at.
class ClockedRun {
public:
    ClockedRun(std::shared_ptr<MISOLibVirtualAudioBackend> backend, double deviceRate)
        : backend_(std::move(backend)), deviceRate_(deviceRate), ingestor_(backend_)
    {
        ingestor_.setDevice(backend_->outputDevices()[0]); // stereo
        auto outs = ingestor_.outputItems();
        in_ = ingestor_.inputItems()[0];
        outs[0]->setInputItem(in_.get());
        outs[1]->setInputItem(in_.get());
        outs[1]->setDelay(kDelay);
    }
    static constexpr float kDelay = 0.25f;
    static constexpr int kRequest = 2 * kBlock;
    struct Click {
        double latency;         // seconds
        std::int64_t frame;     // device frame of channel 1
        std::int64_t delayed;   // device frame of channel 2
    };

    // Runs until `seconds` of meeting time have been sent; `hold` says
    // whether the packet made at a time is held back (a stalled intake,
    // whose packets then arrive together).
    void run(double seconds, const std::function<bool(double)>& hold = {})
    {
        std::vector<std::int16_t> samples(kBlock);
        std::vector<float> out(std::size_t(kRequest) * 2);
        const std::int64_t packets = std::int64_t(seconds * 100);
        while (packet_ < packets) {
            const double packetTime = double(packet_ + 1) / 100; // sent once complete
            const double requestTime = double(request_) * kRequest / deviceRate_;
            if (packetTime <= requestTime) {
                if (hold && hold(packetTime)) {
                    ++held_;
                    ++packet_;
                    continue;
                }
                for (; held_ >= 0; --held_) { // the held ones first, in order
                    const std::int64_t p = packet_ - held_;
                    std::fill(samples.begin(), samples.end(), std::int16_t(0));
                    if (p * kBlock % kMISOLibAudioRate == 0)
                        samples[0] = 16000;
                    MISOLibAudioDataStruct d;
                    d.data = reinterpret_cast<const std::uint8_t*>(samples.data());
                    d.size = samples.size() * 2;
                    d.channels = 1;
                    d.sampleRate = kMISOLibAudioRate;
                    in_->ingestData(d, false);
                }
                held_ = 0;
                ++packet_;
                continue;
            }
            EXPECT_TRUE(backend_->pull(QStringLiteral("virtual-stereo"), out.data(), kRequest));
            for (int f = 0; f < kRequest; ++f)
                for (int c = 0; c < 2; ++c)
                    if (out[std::size_t(2 * f + c)] > 0.1f)
                        peak(c, request_ * kRequest + f, out[std::size_t(2 * f + c)]);
            ++request_;
        }
    }
    const std::vector<Click>& clicks() const { return clicks_; }
    MISOLibAudioIngestor& ingestor() { return ingestor_; }
    MISOLibAudioInputItem& input() { return *in_; }

private:
    // A click spreads over at most two frames between source frames: its
    // louder one counts (the first frame of a channel's n-th click run).
    void peak(int channel, std::int64_t frame, float value)
    {
        auto& last = lastFrame_[channel];
        auto& best = bestValue_[channel];
        if (frame == last + 1 && value <= best) {
            last = frame;
            return;
        }
        if (frame == last + 1) { // a louder second frame of the same click
            best = value;
            last = frame;
            setFrame(channel, frame, true);
            return;
        }
        best = value;
        last = frame;
        setFrame(channel, frame, false);
    }
    void setFrame(int channel, std::int64_t frame, bool replace)
    {
        if (channel == 0) {
            const double played = double(frame) / deviceRate_;
            const double made = double(replace ? clicks_.size() - 1 : clicks_.size()); // one click a second from 0 s
            const Click c{played - made, frame, -1};
            if (replace)
                clicks_.back() = c;
            else
                clicks_.push_back(c);
        } else {
            const std::size_t n = replace ? delayedSeen_ - 1 : delayedSeen_++;
            if (n < clicks_.size())
                clicks_[n].delayed = frame;
        }
    }

    std::shared_ptr<MISOLibVirtualAudioBackend> backend_;
    const double deviceRate_;
    MISOLibAudioIngestor ingestor_;
    std::shared_ptr<MISOLibAudioInputItem> in_;
    std::int64_t packet_ = 0, request_ = 0, held_ = 0;
    std::int64_t lastFrame_[2] = {-10, -10};
    float bestValue_[2] = {0, 0};
    std::size_t delayedSeen_ = 0;
    std::vector<Click> clicks_;
};

// Two hours of a device 200 ppm slower than the meeting: the latency stays
// within 20 ms of the stream's target, nothing is skipped or runs dry, and
// the delayed channel is always exactly its delay behind.
TEST(DeviceClock, ASlowDeviceHoldsItsLatencyForTwoHoursWithoutASkip)
{
    auto backend = std::make_shared<MISOLibVirtualAudioBackend>(MISOLibVirtualAudioBackend::standardDevices(), false);
    ClockedRun run(backend, kMISOLibAudioRate * (1.0 - 200e-6));
    run.run(2 * 3600.0);
    const double target = run.ingestor().targetLatency();
    EXPECT_NEAR(target, 0.03, 1e-9) << "20 ms requests and a packet";
    const auto& clicks = run.clicks();
    ASSERT_GE(clicks.size(), 7199u);
    double worst = 0;
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        worst = std::max(worst, std::fabs(clicks[i].latency - target));
        ASSERT_NEAR(clicks[i].latency, target, 0.020) << "click " << i << " of " << clicks.size();
        ASSERT_EQ(clicks[i].delayed - clicks[i].frame, std::int64_t(ClockedRun::kDelay * kMISOLibAudioRate)) << "click " << i;
    }
    RecordProperty("worst_latency_error_ms", std::to_string(worst * 1000));
    EXPECT_EQ(run.input().skippedFrames(), 0u);
    EXPECT_EQ(run.input().underflows(), 0u);
    EXPECT_EQ(run.input().droppedPackets(), 0u);
    // The media core's figure for the render node says the same.
    EXPECT_NEAR(double(run.input().stats().gauge(rt::Gauge::LatencyMicros)), target * 1e6, 20000.0);
    // Reading faster than the device plays, by the clocks' difference (give or
    // take the slow swing of the fill between packets and requests).
    EXPECT_NEAR(run.input().playbackRatio(), 1.0 / (1.0 - 200e-6), 500e-6);
}

// A stalled intake (300 ms of packets held, then sent together): the
// channel falls silent for the gap and comes back to its latency, and the
// delayed channel stays exactly its delay behind.
TEST(DeviceClock, AStalledIntakeComesBackToItsLatencyAndDelay)
{
    auto backend = std::make_shared<MISOLibVirtualAudioBackend>(MISOLibVirtualAudioBackend::standardDevices(), false);
    ClockedRun run(backend, kMISOLibAudioRate * (1.0 + 100e-6));
    run.run(60.0, [](double t) { return t > 20.2 && t <= 20.5; });
    const double target = run.ingestor().targetLatency();
    const auto& clicks = run.clicks();
    ASSERT_GE(clicks.size(), 59u);
    EXPECT_GE(run.input().underflows(), 1u) << "the stall ran the source dry";
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        if (i >= 30) { // a few seconds after the stall
            EXPECT_NEAR(clicks[i].latency, target, 0.020) << "click " << i;
        }
        EXPECT_EQ(clicks[i].delayed - clicks[i].frame, std::int64_t(ClockedRun::kDelay * kMISOLibAudioRate)) << "click " << i;
    }
}

// A device's render node is a sink of the media routing core like any
// other: a synthetic source (no code of the audio outputs involved) is routed
// to one, re-routed to another while blocks flow, and removed; the device
// plays what each route brings and the core counts it.
TEST(DeviceSink, ASyntheticSourcePlaysOnADeviceThroughTheCore)
{
    media::MediaCore core;
    auto backend = std::make_shared<MISOLibVirtualAudioBackend>(MISOLibVirtualAudioBackend::standardDevices(), false);
    MISOLibAudioIngestor ingestor(backend);
    ingestor.setDevice(backend->outputDevices()[0]); // stereo
    const auto ins = ingestor.inputItems();
    const auto outs = ingestor.outputItems();
    outs[0]->setInputItem(ins[0].get());
    outs[1]->setInputItem(ins[1].get());
    const long held = ins[0].use_count();
    const media::EndpointId left = core.addSink({"device-render-node", media::Medium::Audio, media::Role::Sink, "stereo 1"}, ins[0]);
    const media::EndpointId right = core.addSink({"device-render-node", media::Medium::Audio, media::Role::Sink, "stereo 2"}, ins[1]);
    media::SyntheticAudioSource tone(core, "tone", 8000);
    mivo::test::RouteListOwner routes(core);
    ASSERT_TRUE(routes.audio(tone.id(), left).apply().ok());

    // The tone on its own thread, never more than a few blocks ahead of the
    // device. A block is counted as delivered before it reaches the core, so
    // the thread also counts the blocks it has finished handing over.
    constexpr int kAhead = 4;
    std::atomic<int> pulled{0};
    std::atomic<std::uint64_t> handedOver{0};
    std::jthread source([&](std::stop_token stop) {
        while (!stop.stop_requested())
            if (tone.delivered() < std::uint64_t(pulled.load() + kAhead)) {
                tone.deliverNext();
                ++handedOver;
            } else {
                std::this_thread::yield();
            }
    });
    std::vector<float> out(kBlock * 2);
    auto play = [&](int blocks) {
        std::vector<float> all;
        for (int b = 0; b < blocks; ++b) {
            while (handedOver.load() < std::uint64_t(pulled.load() + 2))
                std::this_thread::yield();
            EXPECT_TRUE(backend->pull(QStringLiteral("virtual-stereo"), out.data(), kBlock));
            all.insert(all.end(), out.begin(), out.end());
            ++pulled;
        }
        return all;
    };
    auto level = [](const std::vector<float>& s, int channel) {
        double sum = 0;
        for (std::size_t i = std::size_t(channel) + 20 * kBlock * 2; i < s.size(); i += 2)
            sum += double(s[i]) * s[i];
        return std::sqrt(sum / double(s.size() / 2 - 20 * kBlock));
    };
    const auto first = play(60);
    EXPECT_GT(level(first, 0), 0.1) << "the tone on the first channel";
    EXPECT_LT(level(first, 1), 1e-6);

    // Re-routed while the tone flows: from the publication on the first
    // node gets nothing more.
    routes.remove(tone.id(), left);
    routes.audio(tone.id(), right).apply();
    const auto takenLeft = core.read(left)->in;
    const auto second = play(60);
    EXPECT_EQ(core.read(left)->in, takenLeft);
    EXPECT_LT(level(second, 0), 1e-6);
    EXPECT_GT(level(second, 1), 0.1) << "the tone on the second channel";

    // The figures agree with what was delivered; removing ends the routes.
    EXPECT_GT(core.read(right)->in, 50u);
    // Read once the source is idle (until the device pulls again), not while
    // a block it has counted is still on its way into the core.
    while (handedOver.load() < std::uint64_t(pulled.load() + kAhead))
        std::this_thread::yield();
    EXPECT_EQ(core.read(tone.id())->in, tone.delivered());
    EXPECT_TRUE(core.remove(left));
    EXPECT_TRUE(core.remove(right));
    const auto delivered = tone.delivered();
    play(10);
    EXPECT_GT(tone.delivered(), delivered);
    EXPECT_FALSE(core.read(right));
    source.request_stop();
    source.join();
    EXPECT_EQ(ins[0].use_count(), held) << "the core let the node go, here on the main thread";
}

TEST(VirtualAudioBackend, UnplugAndReplugReportChangesAndKeepTheName)
{
    auto backend = std::make_shared<MISOLibVirtualAudioBackend>(MISOLibVirtualAudioBackend::standardDevices(), false);
    struct Counter : MISOLibAudioDeviceManagerDelegate {
        int changes = 0;
        void devicesChanged() override { ++changes; }
    } counter;
    MISOLibAudioDeviceFinder finder(backend);
    finder.setDelegate(&counter);
    EXPECT_TRUE(finder.getDeviceObjectsWithType(MISOLibAudioDeviceTypeInput).empty());
    const auto before = finder.getDeviceObjectsWithType(MISOLibAudioDeviceTypeOutput);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[1]->outputChannelCount(), 8);

    MISOLibAudioIngestor ingestor(backend);
    ingestor.setDevice(before[1]);
    EXPECT_TRUE(ingestor.isPlaying());
    backend->unplug(QStringLiteral("virtual-8ch"));
    EXPECT_EQ(finder.getDeviceObjectsWithType(MISOLibAudioDeviceTypeOutput).size(), 1u);
    backend->plug({QStringLiteral("virtual-8ch"), QStringLiteral("Virtual 8-Channel Output"), 8});
    const auto after = finder.getDeviceObjectsWithType(MISOLibAudioDeviceTypeOutput);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(counter.changes, 2);
    EXPECT_EQ(after[1]->name(), before[1]->name());
    EXPECT_NE(after[1]->audioDeviceID(), before[1]->audioDeviceID());
    EXPECT_FALSE(*after[1] == *before[1]);

    // The gone device cannot be opened again; the new one can.
    ingestor.setDevice(before[1]);
    EXPECT_FALSE(ingestor.isPlaying());
    ingestor.setDevice(after[1]);
    EXPECT_TRUE(ingestor.isPlaying());
    ingestor.setDevice(nullptr);
    EXPECT_FALSE(ingestor.isPlaying());
    EXPECT_FALSE(ingestor.inputItems().size());
}

// The clocked virtual stream plays on its own thread while packets arrive
// on another: what the real-time path sees under a thread checker.
TEST(VirtualAudioBackend, ClockedStreamPlaysWhileAudioArrives)
{
    auto backend = std::make_shared<MISOLibVirtualAudioBackend>(MISOLibVirtualAudioBackend::standardDevices());
    MISOLibAudioIngestor ingestor(backend);
    ingestor.setDevice(backend->outputDevices()[0]);
    auto in = ingestor.inputItems()[0];
    ingestor.outputItems()[1]->setInputItem(in.get());
    ASSERT_TRUE(in->isReady());
    const auto p = constant(16000, 16000);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    float level = 0.0f;
    float unused = 0.0f;
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        in->ingestData(p.data(), false);
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the packets' own pace
        level = ingestor.getLevelForOutput(1);
        unused = std::max(unused, ingestor.getLevelForOutput(0));
        if (i > 10 && level > 19.0f)
            break;
    }
    EXPECT_GT(level, 19.0f);
    EXPECT_FLOAT_EQ(unused, 0.0f);
    ingestor.setDevice(nullptr);
}

} // namespace

// The virtual backend's clocked device thread is an audio thread like a
// sound server's: it asks for real-time scheduling, and takes it away with it.
TEST(VirtualAudioScheduling, AClockedDeviceThreadAsksForRealtimeScheduling)
{
    const int before = test::realtimeThreadCount();
    {
        auto backend =
            std::make_shared<MISOLibVirtualAudioBackend>(MISOLibVirtualAudioBackend::standardDevices(), /*clocked=*/true);
        MISOLibAudioIngestor ingestor(backend);
        ingestor.setDevice(backend->outputDevices()[0]);
        EXPECT_TRUE(test::waitForRealtimeThread(before));
    }
    EXPECT_EQ(test::realtimeThreadCount(), before);
}
