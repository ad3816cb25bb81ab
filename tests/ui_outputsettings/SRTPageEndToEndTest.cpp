// The SRT page's model driving real channels over loopback: an encrypted
// listener read by ffprobe, a port change that moves the listener after its
// delayed restart, and a caller whose stream ID reaches an ffprobe listener.

#include "streams/srt/SRTSettingsModel.h"

#include "misolib/OutputTestSupport.h"
#include "misolib/SRTSender.h"
#include "streams/StreamManagerModel.h"

#include "core/UserDefaults.h"
#include "support/MediaProbe.h"
#include "support/OscTestPeer.h" // freeUdpPort

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace mivo;
using namespace mivo::test;

namespace {

// A small picture keeps encoding light, and the probes compare their results with these same
// numbers.
const MISOLibStreamResolution kFormat{QStringLiteral("test"), 320, 180, 25};

// What ffprobe reported. An empty codec means that no video stream was read; finished stays false
// if the process did not start or had to be stopped at the limit.
struct Probe {
    QString codec;
    int width = 0, height = 0;
    QString frameRate;
    QString log;
    bool finished = false;
};

// ffprobe on `url` (at most `limit`); reads the first video stream.
Probe probe(const QString& url, std::chrono::seconds limit, const QStringList& level = {QStringLiteral("-v"), QStringLiteral("error")})
{
    QProcess p;
    // The two limits bound how much is read before ffprobe answers: 400000 bytes or 2000000
    // microseconds of stream. At the default level the log holds only errors, which makes it
    // useful as a failure message.
    p.start(QStringLiteral("ffprobe"),
            level + QStringList{QStringLiteral("-probesize"), QStringLiteral("400000"), QStringLiteral("-analyzeduration"),
                                QStringLiteral("2000000"), QStringLiteral("-show_entries"),
                                QStringLiteral("stream=codec_type,codec_name,width,height,r_frame_rate"),
                                QStringLiteral("-of"), QStringLiteral("json"), url});
    Probe result;
    if (!p.waitForStarted(5000))
        return result;
    result.finished = waitUntil([&] { return p.state() == QProcess::NotRunning; }, limit);
    if (!result.finished)
        p.kill();
    // After a kill this waits for the process to go; if it has already ended, the call returns at
    // once.
    p.waitForFinished(5000);
    result.log = QString::fromUtf8(p.readAllStandardError());
    // Output that is not valid JSON gives an empty object, so the loop has nothing to visit and
    // the result keeps its empty codec.
    const auto json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    for (const auto& v : json.value(QStringLiteral("streams")).toArray()) {
        const auto s = v.toObject();
        if (s.value(QStringLiteral("codec_type")).toString() != QLatin1String("video"))
            continue;
        result.codec = s.value(QStringLiteral("codec_name")).toString();
        result.width = s.value(QStringLiteral("width")).toInt();
        result.height = s.value(QStringLiteral("height")).toInt();
        result.frameRate = s.value(QStringLiteral("r_frame_rate")).toString();
    }
    return result;
}

class SRTPageEndToEnd : public OutputFixture {
protected:
    void SetUp() override
    {
        OutputFixture::SetUp();
        // The skip returns from SetUp before the streams and the model exist, but TearDown still
        // runs; this is why it checks streams first.
        if (!haveFfprobe())
            GTEST_SKIP() << "ffprobe is not available";
        // The preset is stored before the settings model is made, since both tests expect H.264 to
        // arrive.
        UserDefaults::shared().setInteger(QString::fromLatin1(kSRTEncodingPresetKey), SRTEncodingPresetH264Main);
        SRTRestartScheduler::resetShared();
        streams = StreamManagerModel::create();
        StreamManagerModel::setShared(streams);
        model = std::make_unique<SRTSettingsModel>();
    }
    void TearDown() override
    {
        // The model goes first; then each stream gets an empty output in place of the channel's,
        // so none still refers to a channel when the base fixture shuts down.
        model.reset();
        if (streams)
            for (const auto& s : streams->streams.get())
                s->setOutputStream(MISOLibStreamOutput::create());
        StreamManagerModel::setShared(nullptr);
        OutputFixture::TearDown();
    }
    // A channel an ISO output sends to, started at the test format.
    void putOnAir(const MISOLibSRTOutputPtr& channel)
    {
        streams->append(MISOStream::create(QStringLiteral("Feed"), channel->outputPtr()));
        // The format must be in place before the restart, which brings the channel up with it.
        channel->output().model().resolution.set(kFormat);
        channel->output().restartStream();
    }

    std::shared_ptr<StreamManagerModel> streams;
    std::unique_ptr<SRTSettingsModel> model;
    const YuvPixel orange = rgbToYuv(240, 140, 20, ColorMatrix::Rec601);
};

} // namespace

TEST_F(SRTPageEndToEnd, AnEncryptedListenerMovesToItsNewPortAfterTheDelayedRestart)
{
    const auto channel = model->addNewOutput();
    const std::uint16_t port = freeUdpPort();
    model->chooseMode(channel, SRTModeListener);
    ASSERT_TRUE(model->editPort(channel, QString::number(port)));
    model->chooseKeyLength(channel, SRTEncryptionKeyLengthAES128);
    // Choosing a key length creates a passphrase of 10 characters, the shortest SRT accepts. A
    // missing one becomes an empty string and fails the size check.
    const QString passphrase = channel->settings().passphrase.value_or(QString());
    ASSERT_EQ(passphrase.size(), 10);
    // Two seconds exceed the 1.5 s delay, so restarts scheduled by the edits above are used up
    // here and cannot interrupt the stream during the first probe.
    advance(std::chrono::seconds(2)); // the pending restarts find nothing live yet
    putOnAir(channel);
    // Supplies frames of the channel's own size and rate for as long as it lives, so it stays in
    // scope through all three probes.
    FrameFeeder feeder(channel->output(), PackedFrame::flat(320, 180, orange), 25);

    // The caller must present the same passphrase and key length as the listener; 16 bytes are the
    // 128 bits chosen above.
    const QString secure = QStringLiteral("&passphrase=%1&pbkeylen=16").arg(passphrase);
    Probe first = probe(QStringLiteral("srt://127.0.0.1:%1?mode=caller%2").arg(port).arg(secure), std::chrono::seconds(30));
    EXPECT_EQ(first.codec, QStringLiteral("h264")) << first.log.toStdString();
    EXPECT_EQ(first.width, 320);
    EXPECT_EQ(first.height, 180);
    EXPECT_EQ(first.frameRate, QStringLiteral("25/1"));

    // A new port: stored at once, the channel restarts 1.5 s after the edit.
    const std::uint16_t moved = freeUdpPort();
    ASSERT_TRUE(model->editPort(channel, QString::number(moved)));
    // The two steps pin down the delay: the restart is still pending at 1499 ms and has run at
    // 1500 ms.
    advance(std::chrono::milliseconds(1499));
    EXPECT_TRUE(SRTRestartScheduler::shared().isPending(channel.get()));
    advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(SRTRestartScheduler::shared().isPending(channel.get()));
    Probe second = probe(QStringLiteral("srt://127.0.0.1:%1?mode=caller%2").arg(moved).arg(secure), std::chrono::seconds(30));
    EXPECT_EQ(second.codec, QStringLiteral("h264")) << second.log.toStdString();
    EXPECT_EQ(second.height, 180);
    // The same passphrase is used as before, so a failure cannot come from the encryption. The
    // connection attempt gives up after 1500 ms, and the 20 s limit is only a backstop.
    Probe old = probe(QStringLiteral("srt://127.0.0.1:%1?mode=caller&connect_timeout=1500%2").arg(port).arg(secure),
                      std::chrono::seconds(20));
    EXPECT_TRUE(old.codec.isEmpty()) << "the old port is closed";
}

TEST_F(SRTPageEndToEnd, ACallersStreamIDReachesAnFfprobeListener)
{
    const std::uint16_t port = freeUdpPort();
    QProcess listener;
    // The listener is started before the channel goes on air, so the caller finds someone to
    // connect to. It waits up to 20000000 microseconds, or 20 s, and the debug level makes it log
    // the stream ID.
    listener.start(QStringLiteral("ffprobe"),
                   {QStringLiteral("-v"), QStringLiteral("debug"), QStringLiteral("-probesize"), QStringLiteral("400000"),
                    QStringLiteral("-analyzeduration"), QStringLiteral("2000000"),
                    QStringLiteral("srt://127.0.0.1:%1?mode=listener&listen_timeout=20000000").arg(port)});
    ASSERT_TRUE(listener.waitForStarted(5000));
    const auto channel = model->addNewOutput();
    ASSERT_TRUE(model->editAddress(channel, QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(model->editPort(channel, QString::number(port)));
    // The spaces around the ID must be trimmed before it is sent: the log is searched for it
    // between brackets, so a space left on either side would fail the check.
    ASSERT_TRUE(model->commitStreamIDOrKey(channel, QStringLiteral("  iso/cam-7 ")));
    putOnAir(channel);
    FrameFeeder feeder(channel->output(), PackedFrame::flat(320, 180, orange), 25);
    // ffprobe ends by itself once it has analysed the stream; 40 s covers its 20 s of listening
    // with time to spare.
    ASSERT_TRUE(waitUntil([&] { return listener.state() == QProcess::NotRunning; }, std::chrono::seconds(40)));
    const QString log = QString::fromUtf8(listener.readAllStandardError());
    EXPECT_TRUE(log.contains(QStringLiteral("streamid [iso/cam-7]"))) << log.right(2000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Video: h264"))) << log.right(2000).toStdString();
}
