// The audio feed of an output's FFmpeg destinations (SRT sender, file
// recorder) on its encoder thread: one 10 ms packet of 48 kHz stereo taken
// from the output's ring, resampled into place and handed on as encoder
// frames (the AAC encoding itself left out). Steady sound, and sound with a
// 300 ms stall every two seconds (the late packets arrive together and the
// sound the feed let go of is dropped once).
//
//   bench_audio_feed

#include "misolib/FFmpegAudioFeed.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace mivo;

namespace {

constexpr int kRate = 48000, kPacket = 480;

void feed(benchmark::State& state, double stallSeconds)
{
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext* encoder = avcodec_alloc_context3(aac);
    encoder->sample_rate = kRate;
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&encoder->ch_layout, 2);
    encoder->time_base = AVRational{1, kRate};
    if (avcodec_open2(encoder, aac, nullptr) < 0) {
        state.SkipWithError("no AAC encoder");
        return;
    }
    FFmpegAudioFeed audioFeed(encoder, encoder->frame_size, 0.1);
    EmbeddedAudioRing ring;
    std::vector<std::int16_t> samples(2 * kPacket);
    for (int i = 0; i < kPacket; ++i)
        samples[std::size_t(2 * i)] = samples[std::size_t(2 * i + 1)] = std::int16_t(8000 * std::sin(i * 0.13));
    MISOLibAudioDataStruct packet;
    packet.data = reinterpret_cast<const std::uint8_t*>(samples.data());
    packet.size = samples.size() * 2;
    packet.channels = 2;
    packet.sampleRate = kRate;
    const TimePoint origin{};
    const auto at = [&](double s) { return origin + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(s)); };
    const int perCycle = 200; // two seconds of packets
    const int stalled = int(stallSeconds * 100);
    std::int64_t n = 0;
    const auto sent = [](AVFrame*) { return true; };
    for (auto _ : state) {
        const int inCycle = int(n % perCycle);
        const double made = double(n + 1) * kPacket / kRate;
        packet.sentTimestamp = n * 10;
        if (inCycle >= perCycle - stalled) { // held back until the cycle's end; the pictures go on
            audioFeed.sendUntil(made, sent);
            ++n;
            continue;
        }
        if (inCycle == 0 && stalled > 0 && n > 0) { // the stall ends: its packets arrive together
            for (std::int64_t k = n - stalled; k < n; ++k) {
                packet.sentTimestamp = k * 10;
                ring.push(packet, 1.0f, at(made), at(made));
            }
            packet.sentTimestamp = n * 10;
        }
        ring.push(packet, 1.0f, at(made), at(made));
        audioFeed.take(ring, at(made), origin);
        audioFeed.sendUntil(made, sent);
        ++n;
    }
    state.counters["dropped_ms"] = double(audioFeed.counters().samplesDropped) * 1000.0 / kRate;
    state.counters["silence_ms"] = double(audioFeed.counters().silenceFilled) * 1000.0 / kRate;
    avcodec_free_context(&encoder);
}

void BM_AudioFeedSteady(benchmark::State& state) { feed(state, 0); }
void BM_AudioFeedStallEveryTwoSeconds(benchmark::State& state) { feed(state, 0.3); }

} // namespace

BENCHMARK(BM_AudioFeedSteady)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioFeedStallEveryTwoSeconds)->Iterations(20000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
