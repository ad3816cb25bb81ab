// Sound and pictures together: a source makes a white flash and starts a
// tone at the same moment; the recording (mov, mxf) and the SRT feed are
// read back through FFmpeg's libraries and the tone must start within one
// frame (1/30 s) of the flash. In steady state, after the audio thread
// stalled (for 0.3 to 2 s, with a flash every half second after it), and
// after 60 s of a source whose clock runs 1 % fast; all in simulated time on
// the manual media clock.

#include "OutputTestSupport.h"

#include "misolib/FileRecorder.h"
#include "misolib/SRTSender.h"

#include "support/OscTestPeer.h" // freeUdpPort

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

using namespace mivo;
using namespace mivo::test;

namespace {

constexpr int kRate = 48000;
constexpr double kFrame = 1.0 / 30;

// What a meeting source does, on the meeting's clock: pictures every frame
// (a dark grey one, or white at a flash) and sound in packets of `packetMs`
// whose clock runs `speed` times ours. Each flash starts a 200 ms tone at
// the sample made at the flash's moment. A stall holds back every packet
// due in [stallFrom, stallTo) and delivers them together at its end.
struct Scenario {
    const char* name;
    double speed = 1.0;
    std::vector<double> flashes; // seconds
    double stallFrom = -1, stallTo = -1;
    int packetMs = 10;
    double seconds = 0;
};

class Source {
public:
    explicit Source(const Scenario& s) : s_(s)
    {
        for (double t : s.flashes) {
            const auto frame = std::llround(t / kFrame);
            flashFrames_.push_back(frame);
            toneStarts_.push_back(std::llround(double(frame) * kFrame * kRate * s.speed));
        }
    }
    bool flashAt(std::int64_t frame) const
    {
        return std::find(flashFrames_.begin(), flashFrames_.end(), frame) != flashFrames_.end();
    }
    int packetFrames() const { return kRate * s_.packetMs / 1000; }
    // When packet `j` reaches the output (seconds): once made, or at the end of a stall.
    double deliveryOf(std::int64_t j) const
    {
        const double made = double((j + 1) * packetFrames()) / (kRate * s_.speed);
        return made >= s_.stallFrom && made < s_.stallTo ? s_.stallTo : made;
    }
    // Packet `j`: stereo samples, its time stamp on the source's clock.
    MISOLibAudioDataStruct packet(std::int64_t j)
    {
        const int n = packetFrames();
        samples_.assign(std::size_t(2 * n), 0);
        for (int f = 0; f < n; ++f) {
            const std::int64_t index = j * n + f;
            for (std::int64_t start : toneStarts_)
                if (index >= start && index < start + std::llround(0.2 * kRate * s_.speed)) {
                    const auto v = std::int16_t(16000 * std::sin(2 * std::numbers::pi * 1000.0 * double(index - start) / kRate));
                    samples_[std::size_t(2 * f)] = samples_[std::size_t(2 * f + 1)] = v;
                }
        }
        MISOLibAudioDataStruct d;
        d.data = reinterpret_cast<const std::uint8_t*>(samples_.data());
        d.size = samples_.size() * 2;
        d.channels = 2;
        d.sampleRate = kRate;
        d.sentTimestamp = j * s_.packetMs;
        return d;
    }

private:
    const Scenario& s_;
    std::vector<std::int64_t> flashFrames_;
    std::vector<std::int64_t> toneStarts_;
    std::vector<std::int16_t> samples_;
};

// Flashes (the first white picture after a dark one) and tone onsets (the
// first loud sample after 100 ms of quiet) in a file or stream, in seconds
// on its own timeline.
struct Events {
    std::vector<double> flashes, tones;
    QString error;
};
// Pictures decoded so far by a reader on another thread.
std::atomic<int> gPicturesRead{0};

struct Decoder {
    AVCodecContext* ctx = nullptr;
    double timeBase = 0;
    ~Decoder() { avcodec_free_context(&ctx); }
    bool open(const AVStream* stream)
    {
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        ctx = avcodec_alloc_context3(codec);
        timeBase = av_q2d(stream->time_base);
        return codec && avcodec_parameters_to_context(ctx, stream->codecpar) >= 0 && avcodec_open2(ctx, codec, nullptr) >= 0;
    }
};

Events readEvents(AVFormatContext* fmt)
{
    Events out;
    avformat_find_stream_info(fmt, nullptr);
    const int vs = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int as = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    Decoder video, audio;
    if (vs < 0 || as < 0 || !video.open(fmt->streams[vs]) || !audio.open(fmt->streams[as])) {
        out.error = QStringLiteral("no video or no audio stream to decode");
        return out;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool wasDark = true;
    double lastLoud = -1e9;
    auto drain = [&](Decoder& d, bool isVideo) {
        while (avcodec_receive_frame(d.ctx, frame) == 0) {
            const double t = double(frame->best_effort_timestamp) * d.timeBase;
            if (isVideo) {
                gPicturesRead.fetch_add(1);
                const int luma = frame->data[0][(frame->height / 2) * frame->linesize[0] + frame->width / 2];
                if (luma > 180 && wasDark)
                    out.flashes.push_back(t);
                wasDark = luma < 100;
                continue;
            }
            const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
            for (int i = 0; i < frame->nb_samples; ++i) {
                double v = 0;
                if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT)
                    v = reinterpret_cast<const float*>(frame->data[0])[planar ? i : i * 2];
                else if (frame->format == AV_SAMPLE_FMT_S16 || frame->format == AV_SAMPLE_FMT_S16P)
                    v = reinterpret_cast<const std::int16_t*>(frame->data[0])[planar ? i : i * 2] / 32768.0;
                const double at = t + double(i) / frame->sample_rate;
                if (std::fabs(v) > 0.05) {
                    if (at - lastLoud > 0.1)
                        out.tones.push_back(at);
                    lastLoud = at;
                }
            }
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == vs && avcodec_send_packet(video.ctx, pkt) >= 0)
            drain(video, true);
        else if (pkt->stream_index == as && avcodec_send_packet(audio.ctx, pkt) >= 0)
            drain(audio, false);
        av_packet_unref(pkt);
    }
    avcodec_send_packet(video.ctx, nullptr);
    drain(video, true);
    avcodec_send_packet(audio.ctx, nullptr);
    drain(audio, false);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    return out;
}

Events readFile(const QString& path)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return {{}, {}, QStringLiteral("cannot open ") + path};
    Events e = readEvents(fmt);
    avformat_close_input(&fmt);
    return e;
}

// Listens for one SRT caller and reads its stream to the end.
Events readSrt(std::uint16_t port)
{
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "mode", "listener", 0);
    av_dict_set(&opts, "listen_timeout", "20000000", 0); // microseconds
    av_dict_set(&opts, "latency", "120000", 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    AVFormatContext* fmt = avformat_alloc_context();
    fmt->interrupt_callback = {[](void* p) {
                                   return std::chrono::steady_clock::now() >
                                                  *static_cast<std::chrono::steady_clock::time_point*>(p)
                                              ? 1
                                              : 0;
                               },
                               const_cast<std::chrono::steady_clock::time_point*>(&deadline)};
    const std::string url = "srt://127.0.0.1:" + std::to_string(port);
    if (avformat_open_input(&fmt, url.c_str(), nullptr, &opts) < 0) {
        av_dict_free(&opts);
        return {{}, {}, QStringLiteral("no caller came")};
    }
    av_dict_free(&opts);
    Events e = readEvents(fmt);
    avformat_close_input(&fmt);
    return e;
}

// Each flash has its tone within one frame.
void expectInSync(const Events& e, const Scenario& s)
{
    ASSERT_TRUE(e.error.isEmpty()) << e.error.toStdString();
    ASSERT_EQ(e.flashes.size(), s.flashes.size()) << s.name;
    ASSERT_EQ(e.tones.size(), s.flashes.size()) << s.name;
    for (std::size_t i = 0; i < e.flashes.size(); ++i)
        EXPECT_NEAR(e.tones[i] - e.flashes[i], 0.0, kFrame)
            << s.name << ": flash " << i << " at " << e.flashes[i] - e.flashes[0] + s.flashes[0] << " s, tone "
            << (e.tones[i] - e.flashes[i]) * 1000 << " ms off";
}

const Scenario kSteadyAndStall{"steady, then a 300 ms stall", 1.0, {3.0, 7.0}, 5.0, 5.3, 10, 9.0};
const Scenario kFastSource{"a source 1 % fast for 60 s", 1.01, {3.0, 63.0}, -1, -1, 10, 65.0};
// Packets of 100 ms (19,200 bytes) are taken whole.
const Scenario kLongPackets{"100 ms packets", 1.0, {3.0}, -1, -1, 100, 5.0};

// A stall longer than the feed's hold-back, and a flash every half second
// for five seconds after it: the sound that follows a stall is kept, each
// tone with its flash.
Scenario afterStall(const char* name, double length)
{
    Scenario s{name, 1.0, {3.0}, 5.0, 5.0 + length, 10, 0};
    for (int k = 1; k <= 10; ++k)
        s.flashes.push_back(s.stallTo + 0.5 * k);
    s.seconds = s.stallTo + 6.5; // the SRT reader may miss the last second
    return s;
}
const Scenario kStalls[] = {afterStall("a 300 ms stall", 0.3), afterStall("a 700 ms stall", 0.7),
                            afterStall("a 1 s stall", 1.0), afterStall("a 2 s stall", 2.0)};

// A stall longer than an output's audio ring holds loses what the ring
// cannot hold (sound that comes too late to be used); nothing is lost otherwise.
bool ringHoldsTheStall(const Scenario& s)
{
    return s.stallTo - s.stallFrom < double(EmbeddedAudioRing::kSlots) * s.packetMs / 1000.0;
}

class AudioSyncTest : public OutputFixture {
protected:
    void SetUp() override
    {
        OutputFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        MISOLib::sharedManager().propertiesModel().defaultResolution.set(namedResolution(QStringLiteral("sync"), 160, 96, 30));
    }

    // Records `s` from an output in `format` and reads the file back.
    Events record(const Scenario& s, int format, const QString& name)
    {
        rt::ManualMediaClock clock;
        LaneStepper lane{clock};
        auto out = ProbeOutput::make(true);
        out->routes().setMediaClock(&clock);
        out->restartStream();
        EXPECT_TRUE(lane.started());
        auto recorder = MISOFileRecorder::create();
        recorder->setOutputDirectory(dir.path());
        recorder->setBaseFileName(name);
        recorder->setFormat(format);
        recorder->setVideoCodecType(MISOFileRecorderCodecH264);
        recorder->setVideoBitrate(500'000);
        recorder->setPipelineDepth(6);
        recorder->setAudioEnabled(true);
        EXPECT_TRUE(recorder->startRecordingWithResolution(out->model().resolution.get())) << recorder->lastError().toStdString();
        out->routes().setFileRecorder(recorder);

        const auto t0 = clock.now();
        auto at = [&](double seconds) { return t0 + std::chrono::duration_cast<rt::MediaDuration>(std::chrono::duration<double>(seconds)); };
        Source source(s);
        const auto dark = PackedFrame::flat(160, 96, kBlack), white = PackedFrame::flat(160, 96, {235, 128, 128});
        std::int64_t packet = 0;
        const auto frames = std::int64_t(s.seconds / kFrame);
        for (std::int64_t n = 0; n < frames; ++n) {
            const double tick = double(n) * std::chrono::duration<double>(lane.period()).count();
            (source.flashAt(n) ? white : dark).sendTo(*out);
            const double next = tick + std::chrono::duration<double>(lane.period()).count();
            for (; source.deliveryOf(packet) < next; ++packet) {
                clock.setNow(at(std::max(tick, source.deliveryOf(packet))));
                out->embeddedAudio().audioLoop(source.packet(packet));
            }
            clock.setNow(at(next)); // the lane's next cycle
            if (!clock.waitForSleepers(1))
                break;
            while (recorder->counters().framesEncoded + 2 < recorder->counters().framesQueued)
                std::this_thread::yield();
        }
        out->routes().setFileRecorder(nullptr);
        recorder->stopRecordingSync();
        out->destroy();
        EXPECT_EQ(recorder->files().size(), 1);
        if (ringHoldsTheStall(s)) {
            EXPECT_EQ(out->stats().audioPacketsDropped, 0u) << s.name;
        }
        return recorder->files().isEmpty() ? Events{} : readFile(recorder->files().front());
    }

    // Sends `s` through an SRT sender to a listener here and reads the feed.
    // Pictures leave one frame after they came, as an output's lane hands
    // them on, and the sound is due as long after its arrival.
    Events stream(const Scenario& s)
    {
        const std::uint16_t port = freeUdpPort();
        gPicturesRead = 0;
        Events received;
        std::jthread reader([&] { received = readSrt(port); });
        rt::ManualMediaClock clock;
        EmbeddedAudioRing ring;
        SRTSenderConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.port = port;
        config.width = 160;
        config.height = 96;
        config.framerate = 30;
        config.audio = true;
        SRTSender sender(config, clock, &ring);
        QString error;
        EXPECT_TRUE(sender.start(&error)) << error.toStdString();
        EXPECT_TRUE(waitUntil([&] { return sender.connected(); }, std::chrono::seconds(30))) << "never connected";

        const auto t0 = clock.now();
        auto at = [&](double seconds) { return t0 + std::chrono::duration_cast<rt::MediaDuration>(std::chrono::duration<double>(seconds)); };
        const auto lag = std::chrono::duration_cast<rt::MediaDuration>(std::chrono::duration<double>(kFrame));
        Source source(s);
        const auto dark = PackedFrame::flat(160, 96, kBlack), white = PackedFrame::flat(160, 96, {235, 128, 128});
        std::int64_t packet = 0, refused = 0;
        const auto frames = std::int64_t(s.seconds / kFrame);
        for (std::int64_t n = 0; n < frames; ++n) {
            const double tick = double(n) * kFrame;
            for (; source.deliveryOf(packet) < tick + kFrame; ++packet) {
                clock.setNow(at(std::max(tick, source.deliveryOf(packet))));
                const auto arrival = clock.now();
                if (!ring.push(source.packet(packet), 1.0f, arrival + lag, arrival))
                    ++refused;
            }
            clock.setNow(at(tick + kFrame));
            const PackedFrame& f = source.flashAt(n) ? white : dark;
            while (!sender.push(I420View::packed(f.y(), f.u(), f.v(), 160, 96), clock.now()))
                std::this_thread::yield();
            EXPECT_TRUE(waitUntil([&] { return sender.counters().framesEncoded == std::uint64_t(n + 1); },
                                  std::chrono::seconds(10)));
        }
        // The feed is sent much faster than it plays: let the reader take all of
        // it before the connection ends.
        EXPECT_TRUE(waitUntil([&] { return gPicturesRead.load() >= frames - 30; }, std::chrono::seconds(60)))
            << gPicturesRead.load() << " of " << frames << " pictures read";
        sender.stop();
        reader.join();
        if (ringHoldsTheStall(s)) {
            EXPECT_EQ(refused, 0) << s.name;
        }
        return received;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(AudioSyncTest, RecordingsKeepTheToneWithTheFlash)
{
    struct Case {
        const Scenario& scenario;
        int format;
        const char* name;
    } cases[] = {
        {kSteadyAndStall, MISOFileRecorderFormatMov, "stall-mov"},
        {kSteadyAndStall, MISOFileRecorderFormatMxf, "stall-mxf"},
        {kFastSource, MISOFileRecorderFormatMov, "fast-mov"},
        {kFastSource, MISOFileRecorderFormatMxf, "fast-mxf"},
        {kLongPackets, MISOFileRecorderFormatMov, "long-packets-mov"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectInSync(record(c.scenario, c.format, QString::fromLatin1(c.name)), c.scenario);
    }
    for (const Scenario& s : kStalls) {
        SCOPED_TRACE(s.name);
        expectInSync(record(s, MISOFileRecorderFormatMov, QStringLiteral("stall-%1").arg(s.stallTo - s.stallFrom)), s);
    }
}

TEST_F(AudioSyncTest, TheSrtFeedKeepsTheToneWithTheFlash)
{
    for (const Scenario* s : {&kSteadyAndStall, &kFastSource, &kStalls[0], &kStalls[1], &kStalls[2], &kStalls[3]}) {
        SCOPED_TRACE(s->name);
        expectInSync(stream(*s), *s);
    }
}
