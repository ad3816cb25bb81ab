// The engine on real loopback sockets: a liblo peer pings it and hears the
// pong; paced answers keep their gap on the wire; malformed datagrams are
// logged and dropped.

#include "OscTestSupport.h"

#include "osc/OscCodec.h"
#include "support/LoopbackSocket.h"
#include "support/OscTestPeer.h"

#include <gmock/gmock.h>

#include <QFile>
#include <QRegularExpression>

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// The test thread doubles as the engine's main thread, so what the engine's reader has taken off
// the socket stays unhandled until a wait such as waitUntil or waitFor lets the loop turn.
class EndpointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clock, log and environment are settled before the engine is constructed, so it starts
        // with real time, a fresh log and no port variable inherited from the shell.
        Clock::setShared(std::make_shared<SystemClock>());
        MOSCLogging::setSharedManager(std::make_shared<MOSCLogging>());
        qunsetenv("MIVO_OSC_RX_PORT");
        engine_ = std::make_shared<MOSCManager>();
        engine_->setStandardOutputSink([](const QString&) {});
        engine_->registerMessages();
        engine_->settings().setHost(QStringLiteral("127.0.0.1"));
        // Answers go to this configured port, not to the port a ping came from.
        engine_->settings().setTxPort(peer_.port());
        // Port 0 lets the system pick a free port; the real number is read back from the endpoint
        // into port_ once the server runs.
        engine_->settings().setRxPort(0);
        ASSERT_TRUE(engine_->endpoint().serverRunning());
        port_ = engine_->endpoint().listeningPort();
    }
    void TearDown() override
    {
        // The engine goes first, then whatever it left queued on the main thread runs while the
        // shared log and clock are still in place.
        engine_.reset();
        drainMainThread();
        MOSCLogging::setSharedManager(nullptr);
        Clock::resetShared();
    }
    QString log()
    {
        auto& model = MOSCLogging::sharedManager().model();
        // Lines wait in a pending queue until drained; without this the newest ones would be
        // missing from messages(). Each entry is then rendered as its level, a space and its text.
        model.drainPending();
        QStringList out;
        for (const auto& l : model.messages())
            out << QStringLiteral("%1 %2").arg(l->level).arg(l->message);
        return out.join(QLatin1Char('\n'));
    }

    OscTestPeer peer_;
    std::shared_ptr<MOSCManager> engine_;
    std::uint16_t port_ = 0;
};

// Whether the UDP socket bound to `port` holds no datagram, waiting a while
// for it: the system's own table of sockets tells what each one holds.
bool socketEmptied(std::uint16_t port, std::chrono::milliseconds timeout = 5s)
{
    // The table prints ports as four upper-case hex digits after a colon: 43981 becomes ":ABCD"
    // and 255 becomes ":00FF". The colon and padding make the match cover the whole port.
    const QString suffix = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        bool found = false, empty = true;
        for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
            QFile f(QString::fromLatin1(table));
            // A system without IPv6 may lack the second table; the other one is still read.
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : f.readAll().split('\n')) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                // Field 1 is the local address with its port. The heading line fails the suffix
                // test, and the blank piece after the last newline has too few fields.
                if (fields.size() < 5 || !QString::fromLatin1(fields[1]).endsWith(suffix))
                    continue;
                found = true;
                // Field 4 holds the send and receive queue sizes in hex, joined by a colon; the
                // second half is the unread bytes. Should several rows match the port, each must
                // be at zero.
                empty = empty && fields[4].split(':').value(1).toULongLong(nullptr, 16) == 0;
            }
        }
        // A port with no row does not count as emptied. Emptied means the datagrams were taken off
        // the socket, not that they were handled.
        if (found && empty)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms); // the reader thread's own pace, not the program's
    }
}

TEST_F(EndpointTest, PingOverLoopbackIsAnsweredToTheConfiguredPort)
{
    ASSERT_TRUE(peer_.send(port_, QStringLiteral("/mivo/ping"), {42}));
    ASSERT_TRUE(peer_.waitFor(QStringLiteral("/mivoosc/pong")));
    const auto got = peer_.received().front();
    // The ping's own int comes back first, then a string and five ints.
    EXPECT_EQ(got.types, QStringLiteral("isiiiii"));
    EXPECT_EQ(got.args[0].toInt(), 42);
    EXPECT_TRUE(got.args[1].toString().startsWith(QStringLiteral("MISO_")));
    // The text stops before the port number, which is the peer's sending port and differs between
    // runs.
    EXPECT_TRUE(log().contains(QStringLiteral("4 received: /mivo/ping with [42] from: 127.0.0.1 port ")));
}

// The real UDP client, noting the moment each datagram is handed to the socket.
class TimedClient : public OscTransport {
public:
    // The list is shared because the client itself is handed over to the engine, while the test
    // still has to read the times.
    explicit TimedClient(std::shared_ptr<std::vector<std::chrono::steady_clock::time_point>> at) : at_(std::move(at)) {}
    std::optional<QString> start() override { return client_.start(); }
    void stop() override { client_.stop(); }
    std::optional<QString> send(const QString& host, std::uint16_t port, const OscMessage& m) override
    {
        auto r = client_.send(host, port, m);
        // Taken after the send returns, whether or not it succeeded.
        at_->push_back(std::chrono::steady_clock::now());
        return r;
    }

private:
    LoUdpClient client_;
    std::shared_ptr<std::vector<std::chrono::steady_clock::time_point>> at_;
};

// The real UDP client, noting how many log lines were written when each datagram left.
class LineCountingClient : public OscTransport {
public:
    explicit LineCountingClient(std::shared_ptr<std::vector<std::size_t>> lines) : lines_(std::move(lines)) {}
    std::optional<QString> start() override { return client_.start(); }
    void stop() override { client_.stop(); }
    std::optional<QString> send(const QString& host, std::uint16_t port, const OscMessage& m) override
    {
        auto& log = MOSCLogging::sharedManager().model();
        // Drained and still pending lines are added together, before sending, so a line already
        // written shows up even if nobody has drained it yet.
        lines_->push_back(log.messages().size() + log.pendingLineCount());
        return client_.send(host, port, m);
    }

private:
    LoUdpClient client_;
    std::shared_ptr<std::vector<std::size_t>> lines_;
};

TEST_F(EndpointTest, PingsWaitingTogetherAreAllAnsweredBeforeTheirLinesWhichReadAsIfWrittenAtOnce)
{
    auto linesWhenSent = std::make_shared<std::vector<std::size_t>>();
    engine_->setTransport(std::make_unique<LineCountingClient>(linesWhenSent));
    QStringList printed;
    engine_->setStandardOutputSink([&](const QString& line) { printed << line; });
    // Draining here makes the count on the next line a true baseline; lines left pending would
    // otherwise be mistaken for the pings' own.
    log(); // what starting wrote
    const auto before = MOSCLogging::sharedManager().model().messages().size();
    // Both on the socket before this thread (the engine's main thread) reads it: one turn answers both.
    ASSERT_TRUE(peer_.send(port_, QStringLiteral("/mivo/ping"), {1}));
    ASSERT_TRUE(peer_.send(port_, QStringLiteral("/mivo/ping"), {2}));
    // This waits by sleeping, without turning the loop, so both pings are off the socket before
    // the first is handled.
    ASSERT_TRUE(socketEmptied(port_));
    ASSERT_TRUE(waitUntil([&] { return peer_.count(QStringLiteral("/mivoosc/pong")) == 2; }));
    ASSERT_EQ(linesWhenSent->size(), 2u);
    // Equal counts for both sends mean neither ping had written a line by the time the second
    // answer left.
    EXPECT_EQ(linesWhenSent->at(0), before);
    EXPECT_EQ(linesWhenSent->at(1), before) << "the second answer left before the first ping's lines";

    // The lines, built after both messages were gone, say what they said before, in their order.
    QStringList lines = log().split(QLatin1Char('\n')).mid(static_cast<qsizetype>(before));
    // The sending port at the end of a line varies, so it is replaced by a fixed letter before
    // comparing.
    for (QString& l : lines)
        l.replace(QRegularExpression(QStringLiteral("port \\d+$")), QStringLiteral("port P"));
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("4 received: /mivo/ping with [1] from: 127.0.0.1 port P"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("4 sending /mivoosc/pong with [1, \"MISO_"))) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("4 received: /mivo/ping with [2] from: 127.0.0.1 port P"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("4 sending /mivoosc/pong with [2, \"MISO_"))) << lines[3].toStdString();
    ASSERT_EQ(printed.size(), 2);
    EXPECT_TRUE(printed[0].startsWith(QStringLiteral("args are [1, \"MISO_"))) << printed[0].toStdString();
    EXPECT_TRUE(printed[1].startsWith(QStringLiteral("args are [2, \"MISO_"))) << printed[1].toStdString();
}

TEST_F(EndpointTest, PacedAnswersLeaveAtLeastTheGapApart)
{
    auto leftAt = std::make_shared<std::vector<std::chrono::steady_clock::time_point>>();
    engine_->setTransport(std::make_unique<TimedClient>(leftAt));
    engine_->settings().setOscBaudRate(MOSCBaudRate::ms2000);
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(peer_.send(port_, QStringLiteral("/mivo/ping"), {k}));
    ASSERT_TRUE(waitUntil([&]() { return peer_.count(QStringLiteral("/mivoosc/pong")) == 3; }));
    ASSERT_EQ(leftAt->size(), 3u);
    const auto got = peer_.received();
    for (std::size_t k = 1; k < 3; ++k) {
        // Times are noted in the engine's process as each send returns, so delays in the peer's
        // reading do not distort the gap. Three answers give two gaps, at least 40 ms in total.
        EXPECT_GE(leftAt->at(k) - leftAt->at(k - 1), 20ms) << k;
        // Pacing must also keep the order: the answer at position k carries k.
        EXPECT_EQ(got[k].args[0].toInt(), static_cast<int>(k));
    }
}

TEST_F(EndpointTest, MalformedDatagramsAreDroppedAndTheEngineStillAnswers)
{
    const QByteArray good = encodeOscMessage({QStringLiteral("/mivo/ping"), {OscValue::int32(1)}});
    for (int k = 0; k < 200; ++k) {
        QByteArray bad = good;
        // The good packet is 20 bytes: 12 of padded address, 4 of type tags and 4 of int. Cutting
        // 1, 2 or 3 leaves 19, 18 or 17, so the int is incomplete.
        bad.chop(1 + k % 3);
        peer_.sendRaw(port_, bad);
    }
    // A bundle whose element claims 255 bytes though the datagram ends there. The length is given
    // explicitly because the literal contains zero bytes.
    peer_.sendRaw(port_, QByteArray("#bundle\0\0\0\0\0\0\0\0\1\0\0\0\xff", 20));
    // A valid ping sent last, whose answer shows that reading went on after the bad ones.
    ASSERT_TRUE(peer_.send(port_, QStringLiteral("/mivo/ping"), {7}));
    ASSERT_TRUE(peer_.waitFor(QStringLiteral("/mivoosc/pong")));
    EXPECT_TRUE(log().contains(QStringLiteral("2 malformed OSC packet from 127.0.0.1 port ")));
}

// The 20 raw bytes are the padded address, the tag for one blob, and a size of zero with no data
// after it.
TEST_F(EndpointTest, APingWithAnEmptyBlobIsAnsweredWithIt)
{
    // "ping" answers with its first argument as it came; a blob of size 0 used to bring the program down.
    ASSERT_TRUE(peer_.sendRaw(port_, QByteArray("/mivo/ping\0\0,b\0\0\0\0\0\0", 20)));
    ASSERT_TRUE(peer_.waitFor(QStringLiteral("/mivoosc/pong")));
    const auto answers = peer_.received();
    ASSERT_FALSE(answers.empty());
    // The type check matters: an absent argument would also read as an empty byte array in the
    // comparison below.
    EXPECT_EQ(answers.back().types.left(2), QStringLiteral("bs"));
    EXPECT_EQ(answers.back().args.value(0).toByteArray(), QByteArray());
}

TEST_F(EndpointTest, AHostNameIsLookedUpOffTheMainThreadAndTheAnswerReachesThePeer)
{
    // The system's resolver, answering on the main thread while the loop turns.
    engine_->settings().setHost(QStringLiteral("localhost"));
    ASSERT_TRUE(peer_.send(port_, QStringLiteral("/mivo/ping"), {5}));
    ASSERT_TRUE(peer_.waitFor(QStringLiteral("/mivoosc/pong")));
    EXPECT_EQ(peer_.received().front().args[0].toInt(), 5);
    // The answer had to wait for the address, and waiting must not count as a drop.
    EXPECT_EQ(engine_->sender().droppedSends(), 0u);
}

TEST_F(EndpointTest, ASenderThatFloodsFillsOnlyItsOwnLaneAndAnotherIsHeardAtOnce)
{
    int handled = 0;
    // Empty until the mark arrives, which keeps "not yet heard" apart from "heard after zero
    // counts".
    std::optional<int> handledWhenMarked;
    engine_->addOSCMessageActionForFullMessage(QStringLiteral("count"), MOSCRequireHostMode::none, 0,
                                               [&](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                                                   ++handled;
                                                   return std::nullopt;
                                               });
    engine_->addOSCMessageActionForFullMessage(QStringLiteral("mark"), MOSCRequireHostMode::none, 0,
                                               [&](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                                                   handledWhenMarked = handled;
                                                   return std::nullopt;
                                               });
    // A burst of large datagrams from one sender, then one from another. The
    // engine's reader takes them all off the socket while this thread (its
    // main thread) handles nothing yet.
    LoopbackSocket flooder, other;
    const int burst = 1000;
    const QByteArray count = encodeOscMessage({QStringLiteral("/mivo/count"), {OscValue::blob(QByteArray(2000, 'x'))}});
    for (int k = 0; k < burst; ++k)
        ASSERT_TRUE(flooder.sendTo(port_, count));
    // Sent after the whole burst, so handling in order of arrival would put it behind everything
    // kept from the flooder.
    ASSERT_TRUE(other.sendTo(port_, encodeOscMessage({QStringLiteral("/mivo/mark"), {}})));
    ASSERT_TRUE(socketEmptied(port_));

    ASSERT_TRUE(waitUntil([&] { return handledWhenMarked.has_value(); }));
    // Senders take turns: at most one of the flooder's messages may go ahead of the mark, however
    // many are queued.
    EXPECT_LE(*handledWhenMarked, 1);
    // What did not fit in the flooder's lane was dropped, counted and logged.
    ASSERT_TRUE(waitUntil([&] { return handled + static_cast<int>(engine_->endpoint().droppedDatagrams()) >= burst; }));
    EXPECT_GT(engine_->endpoint().droppedDatagrams(), 0u);
    // Handled and dropped must add up exactly: if 400 were handled, 600 must have been counted as
    // dropped.
    EXPECT_EQ(handled + static_cast<int>(engine_->endpoint().droppedDatagrams()), burst);
    EXPECT_TRUE(log().contains(QStringLiteral("2 OSC intake busy: dropped ")));
}

TEST_F(EndpointTest, SwitchingOffStopsListening)
{
    engine_->settings().setEnabled(false);
    EXPECT_FALSE(engine_->endpoint().serverRunning());
    // The result is left unchecked, since sending to a closed port may or may not report an error;
    // what counts is that no pong comes within the wait.
    peer_.send(port_, QStringLiteral("/mivo/ping"), {1});
    EXPECT_FALSE(peer_.waitFor(QStringLiteral("/mivoosc/pong"), 300ms));
}

} // namespace
