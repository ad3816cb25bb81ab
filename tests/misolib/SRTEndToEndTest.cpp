// An SRT channel sending for real over loopback: received by ffprobe and
// played back through FFmpeg's libraries; a listener's viewers (the ffmpeg
// tool or srt-live-transmit as the caller) that come two at a time, end, or
// vanish.

#include "OutputTestSupport.h"
#include "SRTTestSupport.h"

#include "misolib/SRTOutput.h"
#include "misolib/SRTSender.h"

#include "core/Logging.h"
#include "support/LogTap.h"
#include "core/UserDefaults.h"
#include "support/OscTestPeer.h" // freeUdpPort

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <atomic>
#include <csignal>
#include <random>
#include <thread>

using namespace mivo;
using namespace mivo::test;

namespace {

// SRT runs over UDP: a UDP port that was free a moment ago.
std::uint16_t freeLoopbackPort() { return freeUdpPort(); }

// Reads an SRT stream as a listener and decodes its video.
struct Playback {
    int frames = 0;
    int width = 0;
    int height = 0;
    QString codec;
    YuvPixel centre;
    QString error;
};

Playback playAsListener(std::uint16_t port, std::chrono::seconds limit)
{
    Playback result;
    AVFormatContext* fmt = nullptr;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "mode", "listener", 0);
    av_dict_set(&opts, "listen_timeout", "15000000", 0); // microseconds
    av_dict_set(&opts, "probesize", "400000", 0);
    av_dict_set(&opts, "analyzeduration", "2000000", 0);
    const std::string url = "srt://127.0.0.1:" + std::to_string(port);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    struct Guard {
        std::chrono::steady_clock::time_point deadline;
    } guard{deadline};
    fmt = avformat_alloc_context();
    fmt->interrupt_callback = {[](void* p) {
                                   return std::chrono::steady_clock::now() > static_cast<Guard*>(p)->deadline ? 1 : 0;
                               },
                               &guard};
    if (avformat_open_input(&fmt, url.c_str(), nullptr, &opts) < 0) {
        av_dict_free(&opts);
        result.error = QStringLiteral("no caller came");
        return result;
    }
    av_dict_free(&opts);
    avformat_find_stream_info(fmt, nullptr);
    const int vs = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vs < 0) {
        avformat_close_input(&fmt);
        result.error = QStringLiteral("no video stream");
        return result;
    }
    const AVCodecParameters* par = fmt->streams[vs]->codecpar;
    result.codec = QString::fromLatin1(avcodec_get_name(par->codec_id));
    const AVCodec* dec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(ctx, par);
    avcodec_open2(ctx, dec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            ++result.frames;
            result.width = frame->width;
            result.height = frame->height;
            const int x = frame->width / 2, y = frame->height / 2;
            result.centre = {frame->data[0][y * frame->linesize[0] + x],
                             frame->data[1][(y / 2) * frame->linesize[1] + x / 2],
                             frame->data[2][(y / 2) * frame->linesize[2] + x / 2]};
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == vs && avcodec_send_packet(ctx, pkt) >= 0)
            drain();
        av_packet_unref(pkt);
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return result;
}

// A viewer of a listener output calling it and reading its stream until
// told to stop: a player (the ffmpeg tool, decoding), or SRT's own relay
// (srt-live-transmit, into nothing), which starts in a fraction of the
// time, so that a test's timings are the output's and not the viewer's.
class Viewer {
public:
    enum Tool { Player, Relay };
    Viewer(std::uint16_t port, Tool tool = Player)
    {
        process_.setStandardOutputFile(QProcess::nullDevice());
        if (tool == Player)
            process_.start(QStringLiteral("ffmpeg"),
                           {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-i"),
                            QStringLiteral("srt://127.0.0.1:%1?mode=caller&latency=120000").arg(port),
                            QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
        else
            process_.start(QStringLiteral("srt-live-transmit"),
                           {QStringLiteral("-q"), QStringLiteral("-a:no"),
                            QStringLiteral("srt://127.0.0.1:%1?mode=caller&latency=120").arg(port),
                            QStringLiteral("file://con")});
        process_.waitForStarted(5000);
        started = std::chrono::steady_clock::now();
    }
    ~Viewer()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Gone without a word: no SRT shutdown reaches the output.
    void vanish()
    {
        ::kill(pid_t(process_.processId()), SIGKILL);
        process_.waitForFinished(5000);
    }
    // Leaves as a player does when closed.
    void leave()
    {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }

    std::chrono::steady_clock::time_point started;

private:
    QProcess process_;
};

class SRTEndToEndTest : public OutputFixture {
protected:
    void SetUp() override
    {
        OutputFixture::SetUp();
        UserDefaults::shared().setInteger(QString::fromLatin1(kSRTEncodingPresetKey), SRTEncodingPresetH264Main);
        MISOLib::sharedManager().propertiesModel().defaultResolution.set(format);
    }

    // A listener channel on `port` at the test's format.
    MISOLibStreamOutputPtr listener(std::uint16_t port, const QString& name) const
    {
        MISOLibSRTOutputSettings s;
        s.port = port;
        s.mode = SRTModeListener;
        s.latency = 120;
        auto channel = MISOLibSRTOutput::make(s, name)->outputPtr();
        channel->model().resolution.set(format);
        return channel;
    }

    const MISOLibStreamResolution format = namedResolution(QStringLiteral("test"), 320, 180, 25);
    const YuvPixel orange = rgbToYuv(240, 140, 20, ColorMatrix::Rec601);
};

} // namespace

TEST_F(SRTEndToEndTest, AListenerChannelIsReceivedByFfprobeAsH264InMpegTsAtItsFormat)
{
    const std::uint16_t port = freeLoopbackPort();
    auto channel = listener(port, QStringLiteral("Probe feed"));
    channel->restartStream();
    FrameFeeder feeder(*channel, PackedFrame::flat(320, 180, orange), 25);

    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-probesize"), QStringLiteral("400000"),
                 QStringLiteral("-analyzeduration"), QStringLiteral("2000000"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_type,codec_name,width,height,r_frame_rate:format=format_name"),
                 QStringLiteral("-of"), QStringLiteral("json"),
                 QStringLiteral("srt://127.0.0.1:%1?mode=caller").arg(port)});
    ASSERT_TRUE(probe.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return probe.state() == QProcess::NotRunning; }, std::chrono::seconds(30)))
        << "ffprobe did not finish";
    const QByteArray out = probe.readAllStandardOutput();
    const QJsonObject json = QJsonDocument::fromJson(out).object();
    EXPECT_EQ(json.value(QStringLiteral("format")).toObject().value(QStringLiteral("format_name")).toString(),
              QStringLiteral("mpegts"))
        << out.toStdString() << probe.readAllStandardError().toStdString();
    QJsonObject video;
    for (const auto& v : json.value(QStringLiteral("streams")).toArray())
        if (v.toObject().value(QStringLiteral("codec_type")).toString() == QLatin1String("video"))
            video = v.toObject();
    EXPECT_EQ(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), 320);
    EXPECT_EQ(video.value(QStringLiteral("height")).toInt(), 180);
    EXPECT_EQ(video.value(QStringLiteral("r_frame_rate")).toString(), QStringLiteral("25/1"));
    EXPECT_GT(channel->stats().framesSent, 0u);
    channel->destroy();
}

TEST_F(SRTEndToEndTest, ACallerChannelFedForFiveSecondsPlaysBackWithItsFramesAndColour)
{
    const std::uint16_t port = freeLoopbackPort();
    Playback played;
    std::jthread player([&] { played = playAsListener(port, std::chrono::seconds(40)); });

    MISOLibSRTOutputSettings s;
    s.ip_address = QStringLiteral("127.0.0.1");
    s.port = port;
    s.mode = SRTModeCaller;
    s.latency = 120;
    s.streamID = QStringLiteral("iso/1");
    auto channel = MISOLibSRTOutput::make(s, QStringLiteral("Caller feed"))->outputPtr();
    channel->model().resolution.set(format);
    channel->restartStream();
    ASSERT_TRUE(waitUntil([&] { return channel->amRunning(); }, std::chrono::seconds(15))) << "never connected";
    const auto before = channel->stats();
    {
        FrameFeeder feeder(*channel, PackedFrame::flat(320, 180, orange), 25);
        // Five seconds of frames: real time, as the receiver plays them.
        std::this_thread::sleep_for(std::chrono::seconds(5));
    }
    const auto after = channel->stats();
    const auto sent = after.framesSent - before.framesSent;
    // Cycles of the lane: pictures the encoder took, and those it was too busy for.
    const auto cycles = sent + (after.droppedSinkBacklog - before.droppedSinkBacklog) +
                        (after.droppedSinkNotReady - before.droppedSinkNotReady);
    channel->destroy(); // ends the connection; the player reads to the end
    player.join();
    ASSERT_TRUE(played.error.isEmpty()) << played.error.toStdString();
    EXPECT_EQ(played.codec, QStringLiteral("h264"));
    EXPECT_EQ(played.width, 320);
    EXPECT_EQ(played.height, 180);
    // 25 frames a second for five seconds, give or take the start and end;
    // a loaded machine may make the encoder drop a few.
    EXPECT_GE(cycles, 115u);
    EXPECT_LE(cycles, 135u);
    EXPECT_GE(sent, 90u);
    EXPECT_GE(played.frames, int(sent) - 15);
    EXPECT_LE(played.frames, int(sent) + 30);
    EXPECT_TRUE(near(played.centre, orange, 6));
    // Frames of the output's own size with no stage on: the encoder's queue
    // holds them where the lane copied them in, and the black loss picture
    // where it was drawn; it copies neither.
    EXPECT_EQ(after.destinationCopies, 0u);
}

TEST_F(SRTEndToEndTest, ChannelsThatCannotSendSayWhyAndDoNotRun)
{
    struct Case {
        const char* what;
        MISOLibSRTOutputSettings settings;
    };
    MISOLibSRTOutputSettings noPort;
    noPort.ip_address = QStringLiteral("127.0.0.1");
    MISOLibSRTOutputSettings unknownMode;
    unknownMode.port = 9000;
    unknownMode.ip_address = QStringLiteral("127.0.0.1");
    unknownMode.mode = 7;
    MISOLibSRTOutputSettings shortPassphrase = unknownMode;
    shortPassphrase.mode = SRTModeListener;
    shortPassphrase.pbkeylen = SRTEncryptionKeyLengthAES128;
    shortPassphrase.passphrase = QStringLiteral("short");
    MISOLibSRTOutputSettings noAddress = unknownMode;
    noAddress.mode = SRTModeCaller;
    noAddress.ip_address.clear();
    MISOLibSRTOutputSettings urlInAddress = noAddress;
    urlInAddress.ip_address = QStringLiteral("1.2.3.4?mode=listener");
    MISOLibSRTOutputSettings negativeLatency = unknownMode;
    negativeLatency.mode = SRTModeListener;
    negativeLatency.latency = -1;
    MISOLibSRTOutputSettings longStreamID = negativeLatency;
    longStreamID.latency = 120;
    longStreamID.streamID = QString(513, QLatin1Char('s'));
    MISOLibSRTOutputSettings wideCharacters = negativeLatency;
    wideCharacters.latency = 120;
    wideCharacters.pbkeylen = SRTEncryptionKeyLengthAES128;
    wideCharacters.passphrase = QString(40, QChar(0x00E9)); // 40 characters, 80 bytes
    const Case cases[] = {{"no port", noPort},
                          {"unknown mode", unknownMode},
                          {"passphrase too short for encryption", shortPassphrase},
                          {"caller without address", noAddress},
                          {"URL options in the address", urlInAddress},
                          {"negative latency", negativeLatency},
                          {"stream ID of 513 bytes (never cut)", longStreamID},
                          {"passphrase of 80 UTF-8 bytes", wideCharacters}};
    MISOLib::sharedManager().setLogger(std::make_shared<TestLogLogger>());
    for (const auto& c : cases) {
        auto channel = MISOLibSRTOutput::make(c.settings, QStringLiteral("Broken"))->outputPtr();
        channel->restartStream();
        EXPECT_FALSE(channel->amRunning()) << c.what;
        EXPECT_FALSE(channel->sendProblem().isEmpty()) << c.what << ": its card says why";
        channel->destroy();
        EXPECT_TRUE(channel->sendProblem().isEmpty()) << c.what << ": stopped, nothing to report";
    }
    auto& model = MOSCLogging::sharedManager().model();
    model.drainPending();
    int refusals = 0;
    for (const auto& m : model.messages())
        refusals += m->message.contains(QStringLiteral("cannot start")) && m->level == MISOLibLogLevelError;
    EXPECT_EQ(refusals, int(std::size(cases)));
}

// A second listener on a port already taken does not get it: the library
// keeps trying, and the output says why it does not send until it can. Once
// the port is free it listens, and its card has nothing more to say; nor
// after a viewer came and left. (Both start at once: whichever binds first
// holds the port.)
TEST_F(SRTEndToEndTest, ASecondListenerOnTheSamePortReportsThatItCannotSendUntilThePortIsFree)
{
    const std::uint16_t port = freeLoopbackPort();
    auto first = listener(port, QStringLiteral("Stage"));
    auto second = listener(port, QStringLiteral("Stage copy"));
    first->restartStream();
    second->restartStream();
    EXPECT_TRUE(waitUntil(
        [&] {
            first->serviceNow();
            second->serviceNow();
            return first->sendProblem().isEmpty() != second->sendProblem().isEmpty();
        },
        std::chrono::seconds(20)));
    const bool firstHolds = first->sendProblem().isEmpty();
    MISOLibStreamOutputPtr holder = firstHolds ? first : second;
    MISOLibStreamOutputPtr waiting = firstHolds ? second : first;
    first.reset();
    second.reset();
    EXPECT_FALSE(waiting->sendProblem().isEmpty());
    holder->serviceNow();
    EXPECT_TRUE(holder->sendProblem().isEmpty()) << holder->sendProblem().toStdString() << ": it listens, waiting is fine";
    holder->destroy();
    EXPECT_TRUE(waitUntil(
        [&] {
            waiting->serviceNow();
            return waiting->sendProblem().isEmpty();
        },
        std::chrono::seconds(20)))
        << waiting->sendProblem().toStdString() << ": still reported after the port was freed";

    FrameFeeder feeder(*waiting, PackedFrame::flat(320, 180, orange), 25);
    {
        Viewer viewer(port);
        ASSERT_TRUE(waitUntil([&] { return waiting->amRunning(); }, std::chrono::seconds(20))) << viewer.errors().toStdString();
    } // the viewer leaves
    EXPECT_TRUE(waitUntil([&] { return !waiting->amRunning(); }, std::chrono::seconds(10)));
    waiting->serviceNow();
    EXPECT_TRUE(waiting->sendProblem().isEmpty()) << waiting->sendProblem().toStdString()
                                                  << ": a viewer that left is no failure of a listener";
    waiting->destroy();
}

TEST_F(SRTEndToEndTest, AListenerServesOneViewerAndRefusesASecondCallerAtOnceNamingTheOutput)
{
    const std::uint16_t port = freeLoopbackPort();
    MISOLib::sharedManager().setLogger(std::make_shared<TestLogLogger>());
    LogTap log;
    auto channel = listener(port, QStringLiteral("Stage left"));
    channel->restartStream();
    FrameFeeder feeder(*channel, PackedFrame::flat(320, 180, orange), 25);

    Viewer first(port);
    ASSERT_TRUE(waitUntil([&] { return channel->amRunning(); }, std::chrono::seconds(20))) << first.errors().toStdString();
    const auto called = std::chrono::steady_clock::now();
    Viewer second(port);
    ASSERT_TRUE(waitUntil([&] { return !second.running(); }, std::chrono::seconds(10))) << "the second caller got nothing";
    EXPECT_LT(std::chrono::steady_clock::now() - called, std::chrono::milliseconds(2500)) << "refused at once";
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(channel->amRunning()) << "the first viewer is served on";

    channel->serviceNow();
    const auto lines = log.take();
    EXPECT_EQ(LogTap::count(lines, MISOLibLogLevelInfo,
                            QStringLiteral("Output 'Stage left': SRT refused a caller from 127.0.0.1:")),
              1);
    EXPECT_EQ(LogTap::count(lines, MISOLibLogLevelInfo, QStringLiteral("the listener serves one viewer at a time")), 1);
    channel->destroy();
}

// Viewers that leave or vanish at random moments, 20 in a row, the issue's
// race among them (a viewer that calls just as the one before it left, and
// then vanishes). A vanished viewer's session ends within the peer-idle
// time-out, shortened here to 1.5 s to keep the run short (SRT's own is 5 s),
// and the listener takes the next viewer within 2 s of that, every time.
TEST_F(SRTEndToEndTest, AListenerLetsAVanishedViewerGoAndTakesTheNextEveryTime)
{
    const std::uint16_t port = freeLoopbackPort();
    const auto idle = std::chrono::milliseconds(1500);
    FedSender listener(FedSender::listener(port, idle));
    SRTSender& sender = listener.sender;
    QString error;
    ASSERT_TRUE(listener.start(&error)) << error.toStdString();

    std::mt19937 random(50);
    std::uniform_int_distribution<int> holdMs(0, 1000);
    std::unique_ptr<Viewer> viewer = std::make_unique<Viewer>(port, Viewer::Relay);
    auto free = std::chrono::steady_clock::now(); // when the listener was last free
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE("viewer " + std::to_string(round));
        ASSERT_TRUE(waitUntil([&] { return sender.counters().connections == std::uint64_t(round) && sender.connected(); },
                              std::chrono::seconds(round == 1 ? 20 : 5)))
            << viewer->errors().toStdString();
        // From when both the listener and the viewer's program were ready.
        EXPECT_LT(std::chrono::steady_clock::now() - std::max(free, viewer->started), std::chrono::seconds(2))
            << "taken within 2 s";
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs(random)));
        if (round % 3 == 2) {
            // Leaves; the next calls at once, and will vanish.
            viewer->leave();
            free = std::chrono::steady_clock::now();
            viewer = std::make_unique<Viewer>(port, Viewer::Relay);
            continue;
        }
        viewer->vanish();
        const auto gone = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitUntil([&] { return !sender.connected(); }, idle + std::chrono::seconds(5)));
        free = std::chrono::steady_clock::now();
        EXPECT_LT(free - gone, idle + std::chrono::milliseconds(1500)) << "let go within the peer-idle time-out";
        viewer = std::make_unique<Viewer>(port, Viewer::Relay);
    }
    viewer.reset();
    listener.stop();
    EXPECT_EQ(sender.takeRefusals().count, 0u) << "no viewer was refused";
}
