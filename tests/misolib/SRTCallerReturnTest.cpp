// A caller channel and its receiver, a real listener (srt-live-transmit or
// the ffmpeg tool) that goes away and comes back on the same port: killed
// without a word or stopped, back at once or after a while. The caller is
// connected to the receiver that came back within 2 s of its return, and
// that receiver gets MPEG-TS. A link that is merely slow and lossy keeps its
// one connection, and a caller nobody answers says so once.

#include "LossyLink.h"
#include "OutputTestSupport.h"
#include "SRTTestSupport.h"

#include "misolib/SRTOutput.h"

#include "core/UserDefaults.h"
#include "support/LogTap.h"
#include "support/OscTestPeer.h" // freeUdpPort, udpPortBound

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <thread>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// A listener that receives the caller's stream into a file: SRT's own relay
// (srt-live-transmit, the stream as it comes) or the ffmpeg tool (the
// stream copied into MPEG-TS again once it has read the start of it).
class Receiver {
public:
    enum Tool { Relay, Player };
    Receiver(Tool tool, std::uint16_t port, const QString& file) : file_(file)
    {
        process_.setStandardOutputFile(file);
        // The caller's latency, 120 ms (ffmpeg takes it in microseconds).
        if (tool == Relay)
            process_.start(QStringLiteral("srt-live-transmit"),
                           {QStringLiteral("-q"), QStringLiteral("srt://:%1?mode=listener&latency=120").arg(port),
                            QStringLiteral("file://con")});
        else
            process_.start(QStringLiteral("ffmpeg"),
                           {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                            QStringLiteral("-probesize"), QStringLiteral("32"), QStringLiteral("-analyzeduration"),
                            QStringLiteral("0"), QStringLiteral("-i"),
                            QStringLiteral("srt://0.0.0.0:%1?mode=listener&latency=120000").arg(port),
                            QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("mpegts"),
                            QStringLiteral("-")});
        process_.waitForStarted(5000);
    }
    ~Receiver() { end(SIGKILL); }
    // SIGKILL: gone without a word; SIGTERM: it closes its connection.
    void end(int signal)
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process_.processId()), signal);
        process_.waitForFinished(10000);
    }
    // MPEG-TS has arrived: at least one whole packet, starting with its sync byte.
    bool receivedTransportStream() const
    {
        QFile f(file_);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray head = f.read(188);
        return head.size() == 188 && head.at(0) == 0x47;
    }
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }

private:
    QString file_;
    QProcess process_;
};

bool haveReceivers()
{
    return !QStandardPaths::findExecutable(QStringLiteral("srt-live-transmit")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

class SRTCallerReturnTest : public OutputFixture {
protected:
    void SetUp() override
    {
        OutputFixture::SetUp();
        if (!haveReceivers())
            GTEST_SKIP() << "srt-live-transmit (srt-tools) and ffmpeg are not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(SRTCallerReturnTest, ACallerCallsItsReceiverAgainWithinTwoSecondsOfItsReturnHoweverItWent)
{
    struct Case {
        const char* how;
        Receiver::Tool tool;
        int signal;
        std::chrono::milliseconds away;
    };
    // The rounds follow one another on one caller: each receiver is the one
    // the round before brought back.
    const Case cases[] = {{"killed, back after 1 s", Receiver::Relay, SIGKILL, 1000ms},
                          {"killed, back at once", Receiver::Relay, SIGKILL, 0ms},
                          {"stopped, back after 1 s", Receiver::Relay, SIGTERM, 1000ms},
                          {"the player killed, back after 0.5 s", Receiver::Player, SIGKILL, 500ms},
                          {"killed, back after 6 s (after the peer-idle time-out)", Receiver::Relay, SIGKILL, 6000ms}};
    const std::uint16_t port = freeUdpPort();
    auto receiver = std::make_unique<Receiver>(Receiver::Relay, port, file("first.ts"));
    ASSERT_TRUE(waitUntil([&] { return udpPortBound(port); }, 10s)) << receiver->errors().toStdString();
    FedSender caller(FedSender::caller(port));
    SRTSender& sender = caller.sender;
    QString error;
    ASSERT_TRUE(caller.start(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return receiver->receivedTransportStream(); }, 20s)) << receiver->errors().toStdString();

    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::this_thread::sleep_for(1s); // receiving for a while
        const std::uint64_t connections = sender.counters().connections;
        receiver->end(c.signal);
        ASSERT_TRUE(waitUntil([&] { return !udpPortBound(port); }, 5s));
        std::this_thread::sleep_for(c.away);
        receiver = std::make_unique<Receiver>(c.tool, port, file("round") + QString::number(++round));
        ASSERT_TRUE(waitUntil([&] { return udpPortBound(port); }, 10s)) << receiver->errors().toStdString();
        const auto back = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitUntil([&] { return sender.counters().connections > connections && sender.connected(); }, 15s))
            << "never called again";
        EXPECT_LT(std::chrono::steady_clock::now() - back, 2s) << "called again within 2 s of the receiver's return";
        EXPECT_TRUE(waitUntil([&] { return receiver->receivedTransportStream(); }, 5s))
            << "the receiver gets MPEG-TS: " << receiver->errors().toStdString();
    }
}

// 100 ms each way and a tenth of the packets lost, both ways: the peer's
// answers keep coming, so the caller neither calls again nor drops its
// session, and the receiver is fed throughout. The link then goes down for
// 2.5 s: the caller calls again meanwhile, but the receiver, still there and
// serving it, does not answer, and the session goes on once the link is up.
TEST_F(SRTCallerReturnTest, ASlowLossyLinkKeepsItsOneConnection)
{
    const std::uint16_t port = freeUdpPort();
    Receiver receiver(Receiver::Relay, port, file("lossy.ts"));
    ASSERT_TRUE(waitUntil([&] { return udpPortBound(port); }, 10s)) << receiver.errors().toStdString();
    LossyLink link(port, 100ms, 0.1);
    FedSender caller(FedSender::caller(link.port()));
    SRTSender& sender = caller.sender;
    QString error;
    ASSERT_TRUE(caller.start(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return receiver.receivedTransportStream(); }, 20s)) << receiver.errors().toStdString();
    qint64 size = QFileInfo(file("lossy.ts")).size();
    for (int second = 0; second < 12; second += 3) {
        std::this_thread::sleep_for(3s);
        const qint64 now = QFileInfo(file("lossy.ts")).size();
        EXPECT_GT(now, size) << "fed at second " << second;
        size = now;
    }
    EXPECT_EQ(sender.counters().connections, 1u);
    EXPECT_EQ(sender.counters().recalls, 0u) << "never looked for another receiver";
    EXPECT_TRUE(sender.connected());

    link.setDown(true);
    std::this_thread::sleep_for(2500ms);
    link.setDown(false);
    size = QFileInfo(file("lossy.ts")).size();
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(file("lossy.ts")).size() > size; }, 5s)) << "fed again";
    const SRTSender::Counters counted = sender.counters();
    EXPECT_EQ(counted.connections, 1u) << "the same session";
    EXPECT_GT(counted.recalls, 0u) << "it looked for the receiver while the link was down";
    EXPECT_EQ(counted.recallsAnswered, 0u);
    EXPECT_TRUE(sender.connected());
}

// A caller whose receiver is not there calls again and again (each call
// waits 3 s for an answer): its log says so once, not once a call, and says
// when it is connected once the receiver is there.
TEST_F(SRTCallerReturnTest, ACallerThatNobodyAnswersSaysSoOnceWhileItCallsOn)
{
    UserDefaults::shared().setInteger(QString::fromLatin1(kSRTEncodingPresetKey), SRTEncodingPresetH264Main);
    MISOLib::sharedManager().setLogger(std::make_shared<TestLogLogger>());
    LogTap log;
    const std::uint16_t port = freeUdpPort();
    MISOLibSRTOutputSettings s;
    s.ip_address = QStringLiteral("127.0.0.1");
    s.port = port;
    s.mode = SRTModeCaller;
    s.latency = 120;
    auto channel = MISOLibSRTOutput::make(s, QStringLiteral("Nobody home"))->outputPtr();
    channel->model().resolution.set(namedResolution(QStringLiteral("test"), 320, 180, 25));
    channel->restartStream();
    // Two calls and the start of a third.
    const auto until = std::chrono::steady_clock::now() + 7500ms;
    while (std::chrono::steady_clock::now() < until) {
        channel->serviceNow();
        std::this_thread::sleep_for(100ms);
    }
    const auto count = [](const std::vector<std::pair<int, QString>>& lines, const QString& part) {
        return std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.second.contains(part); });
    };
    auto lines = log.take();
    EXPECT_EQ(count(lines, QStringLiteral("could not connect")), 1);
    EXPECT_FALSE(channel->sendProblem().isEmpty()) << "its card says why it does not send";

    Receiver receiver(Receiver::Relay, port, file("nobody.ts"));
    ASSERT_TRUE(waitUntil([&] { return channel->amRunning(); }, 10s)) << receiver.errors().toStdString();
    channel->serviceNow();
    lines = log.take();
    EXPECT_EQ(count(lines, QStringLiteral("SRT connected")), 1);
    EXPECT_TRUE(channel->sendProblem().isEmpty());
    channel->destroy();
}
