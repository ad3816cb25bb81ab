// The engine on real loopback sockets: a liblo peer pings it and hears the
// pong; paced answers keep their gap on the wire; malformed datagrams are
// logged and dropped.

#include "OscTestSupport.h"

#include "osc/OscCodec.h"
#include "support/OscTestPeer.h"

#include <gmock/gmock.h>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

class EndpointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setShared(std::make_shared<SystemClock>());
        MOSCLogging::setSharedManager(std::make_shared<MOSCLogging>());
        qunsetenv("MIVO_OSC_RX_PORT");
        engine_ = std::make_shared<MOSCManager>();
        engine_->setStandardOutputSink([](const QString&) {});
        engine_->registerMessages();
        engine_->setHost(QStringLiteral("127.0.0.1"));
        engine_->setTxPort(peer_.port());
        engine_->setRxPort(0);
        ASSERT_TRUE(engine_->serverRunning());
        port_ = engine_->listeningPort();
    }
    void TearDown() override
    {
        engine_.reset();
        drainMainThread();
        MOSCLogging::setSharedManager(nullptr);
        Clock::resetShared();
    }
    QString log()
    {
        auto& model = MOSCLogging::sharedManager().model();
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

TEST_F(EndpointTest, PingOverLoopbackIsAnsweredToTheConfiguredPort)
{
    ASSERT_TRUE(peer_.send(port_, QStringLiteral("/mivo/ping"), {42}));
    ASSERT_TRUE(peer_.waitFor(QStringLiteral("/mivoosc/pong")));
    const auto got = peer_.received().front();
    EXPECT_EQ(got.types, QStringLiteral("isiiiii"));
    EXPECT_EQ(got.args[0].toInt(), 42);
    EXPECT_TRUE(got.args[1].toString().startsWith(QStringLiteral("MISO_")));
    EXPECT_TRUE(log().contains(QStringLiteral("4 received: /mivo/ping with [42] from: 127.0.0.1 port ")));
}

// The real UDP client, noting the moment each datagram is handed to the socket.
class TimedClient : public OscTransport {
public:
    explicit TimedClient(std::shared_ptr<std::vector<std::chrono::steady_clock::time_point>> at) : at_(std::move(at)) {}
    std::optional<QString> start() override { return client_.start(); }
    void stop() override { client_.stop(); }
    std::optional<QString> send(const QString& host, std::uint16_t port, const OscMessage& m) override
    {
        auto r = client_.send(host, port, m);
        at_->push_back(std::chrono::steady_clock::now());
        return r;
    }

private:
    LoUdpClient client_;
    std::shared_ptr<std::vector<std::chrono::steady_clock::time_point>> at_;
};

TEST_F(EndpointTest, PacedAnswersLeaveAtLeastTheGapApart)
{
    auto leftAt = std::make_shared<std::vector<std::chrono::steady_clock::time_point>>();
    engine_->setTransport(std::make_unique<TimedClient>(leftAt));
    engine_->setOscBaudRate(MOSCBaudRate::ms2000);
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(peer_.send(port_, QStringLiteral("/mivo/ping"), {k}));
    ASSERT_TRUE(waitUntil([&]() { return peer_.count(QStringLiteral("/mivoosc/pong")) == 3; }));
    ASSERT_EQ(leftAt->size(), 3u);
    const auto got = peer_.received();
    for (std::size_t k = 1; k < 3; ++k) {
        EXPECT_GE(leftAt->at(k) - leftAt->at(k - 1), 20ms) << k;
        EXPECT_EQ(got[k].args[0].toInt(), static_cast<int>(k));
    }
}

TEST_F(EndpointTest, MalformedDatagramsAreDroppedAndTheEngineStillAnswers)
{
    const QByteArray good = encodeOscMessage({QStringLiteral("/mivo/ping"), {OscValue::int32(1)}});
    for (int k = 0; k < 200; ++k) {
        QByteArray bad = good;
        bad.chop(1 + k % 3);
        peer_.sendRaw(port_, bad);
    }
    peer_.sendRaw(port_, QByteArray("#bundle\0\0\0\0\0\0\0\0\1\0\0\0\xff", 20));
    ASSERT_TRUE(peer_.send(port_, QStringLiteral("/mivo/ping"), {7}));
    ASSERT_TRUE(peer_.waitFor(QStringLiteral("/mivoosc/pong")));
    EXPECT_TRUE(log().contains(QStringLiteral("2 malformed OSC packet from 127.0.0.1 port ")));
}

TEST_F(EndpointTest, AHostNameIsLookedUpOffTheMainThreadAndTheAnswerReachesThePeer)
{
    // The system's resolver, answering on the main thread while the loop turns.
    engine_->setHost(QStringLiteral("localhost"));
    ASSERT_TRUE(peer_.send(port_, QStringLiteral("/mivo/ping"), {5}));
    ASSERT_TRUE(peer_.waitFor(QStringLiteral("/mivoosc/pong")));
    EXPECT_EQ(peer_.received().front().args[0].toInt(), 5);
    EXPECT_EQ(engine_->droppedSends(), 0u);
}

TEST_F(EndpointTest, SwitchingOffStopsListening)
{
    engine_->setEnabled(false);
    EXPECT_FALSE(engine_->serverRunning());
    peer_.send(port_, QStringLiteral("/mivo/ping"), {1});
    EXPECT_FALSE(peer_.waitFor(QStringLiteral("/mivoosc/pong"), 300ms));
}

} // namespace
