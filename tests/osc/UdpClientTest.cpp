// The UDP endpoint's sending side: a datagram whose time has come leaves at
// once from the caller's thread; one that must wait goes to the writer,
// which keeps the order and the gap on the wire.

#include "osc/OscCodec.h"
#include "osc/OscUdpClient.h"

#include "support/StampedSocket.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

using namespace mivo;
using namespace std::chrono_literals;

namespace {

// Notes the address of what arrives, and when the system received it.
class Receiver {
public:
    struct Arrival {
        QString address;
        std::chrono::nanoseconds at; // on the system clock
    };
    std::uint16_t port() const { return socket_.port(); }
    // The next datagram's address, waiting at most `timeout`.
    std::optional<Arrival> next(std::chrono::milliseconds timeout = 5s)
    {
        const auto d = socket_.next(timeout);
        if (!d)
            return std::nullopt;
        std::optional<Arrival> out;
        decodeOscPacket(d->bytes.constData(), static_cast<std::size_t>(d->bytes.size()),
                        [&](OscMessage&& m) { out = Arrival{m.address, d->at}; });
        return out;
    }

private:
    mivo::test::StampedSocket socket_;
};

OscMessage message(const char* address) { return OscMessage{QString::fromLatin1(address), {OscValue::int32(1)}}; }

} // namespace

TEST(LoUdpClientTest, ADatagramWhoseTimeHasComeLeavesAtOnceAndOnesThatMustWaitKeepOrderAndGap)
{
    Receiver peer;
    LoUdpClient client;
    EXPECT_TRUE(client.send(QStringLiteral("127.0.0.1"), peer.port(), message("/early")).has_value()) << "not started";
    ASSERT_FALSE(client.start());

    ASSERT_FALSE(client.send(QStringLiteral("127.0.0.1"), peer.port(), message("/a")));
    EXPECT_EQ(client.sentAtOnce(), 1u);
    auto a = peer.next();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->address, QStringLiteral("/a"));

    // With a gap, the next ones would come too early: the writer sends them, the gap apart.
    // "/b" may still leave at once when a slow machine took longer than the gap since
    // "/a"; "/c" and "/d" follow it within the gap and must wait.
    client.setMinimumGap(100ms);
    for (const char* address : {"/b", "/c", "/d"})
        ASSERT_FALSE(client.send(QStringLiteral("127.0.0.1"), peer.port(), message(address)));
    std::vector<Receiver::Arrival> waited;
    for (int k = 0; k < 3; ++k) {
        auto next = peer.next();
        ASSERT_TRUE(next);
        waited.push_back(*next);
    }
    EXPECT_EQ(waited[0].address, QStringLiteral("/b"));
    EXPECT_EQ(waited[1].address, QStringLiteral("/c"));
    EXPECT_EQ(waited[2].address, QStringLiteral("/d"));
    EXPECT_GE(waited[1].at - waited[0].at, 99ms);
    EXPECT_GE(waited[2].at - waited[1].at, 99ms);
    ASSERT_TRUE(mivo::test::waitUntil([&] { return client.sentAtOnce() + client.sentByWriter() == 4u; }));
    EXPECT_GE(client.sentByWriter(), 2u);
    const std::uint64_t atOnceBeforeE = client.sentAtOnce();

    // Once the writer is idle and no gap holds it, the caller sends again itself.
    client.setMinimumGap(0ms);
    ASSERT_FALSE(client.send(QStringLiteral("127.0.0.1"), peer.port(), message("/e")));
    EXPECT_EQ(client.sentAtOnce(), atOnceBeforeE + 1);
    auto e = peer.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->address, QStringLiteral("/e"));

    // A host that is no address is refused at once.
    const auto refused = client.send(QStringLiteral("studio.example"), peer.port(), message("/x"));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith(QStringLiteral("cannot send to studio.example"))) << refused->toStdString();

    // Stopping sends what waits first.
    client.setMinimumGap(5ms);
    for (const char* address : {"/f", "/g"})
        ASSERT_FALSE(client.send(QStringLiteral("127.0.0.1"), peer.port(), message(address)));
    client.stop();
    auto f = peer.next(100ms);
    auto g = peer.next(100ms);
    ASSERT_TRUE(f && g);
    EXPECT_EQ(f->address, QStringLiteral("/f"));
    EXPECT_EQ(g->address, QStringLiteral("/g"));
}

TEST(LoUdpClientTest, ABatchLeavesAsOneDatagramPerMessageInOrderPastAMessageTheSystemRefuses)
{
    Receiver peer;
    LoUdpClient client;
    ASSERT_FALSE(client.start());
    // The third is larger than a datagram can be: the system stops the batch
    // there, that one fails alone, and the batch goes on after it.
    const QString tooLarge(70000, QLatin1Char('x'));
    const std::vector<OscMessage> batch = {message("/a"), message("/b"),
                                           OscMessage{QStringLiteral("/big"), {OscValue::string(tooLarge)}},
                                           message("/c"), message("/d")};
    const OscSendFailures failures = client.sendAll(QStringLiteral("127.0.0.1"), peer.port(), batch);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, 2u);
    EXPECT_TRUE(failures[0].second.startsWith(QStringLiteral("send to 127.0.0.1 port"))) << failures[0].second.toStdString();
    QStringList arrived;
    for (int k = 0; k < 4; ++k) {
        const auto next = peer.next();
        ASSERT_TRUE(next) << k;
        arrived << next->address;
    }
    EXPECT_EQ(arrived, (QStringList{"/a", "/b", "/c", "/d"}));
    EXPECT_EQ(client.sentAtOnce(), 4u);

    // A host that is no address fails every message of the batch.
    const auto refused = client.sendAll(QStringLiteral("studio.example"), peer.port(), batch);
    EXPECT_EQ(refused.size(), batch.size());
}

TEST(LoUdpClientTest, APeerThatRefusedAnEarlierDatagramGetsTheNextOnesAsIfNothingHadBeenSaid)
{
    // A port nobody listens at: the system answers each datagram with a refusal.
    std::uint16_t closed = 0;
    {
        const mivo::test::LoopbackSocket gone;
        closed = gone.port();
    }
    Receiver peer;
    const std::vector<OscMessage> batch = {message("/b1"), message("/b2"), message("/b3")};
    struct Case {
        const char* name;
        bool batch; // the second send is a batch of three, else one message
        bool samePort; // the second send goes to the refusing port again, else to the listening peer
    };
    for (const Case& c : {Case{"one, same port", false, true}, Case{"one, other port", false, false},
                          Case{"batch, same port", true, true}, Case{"batch, other port", true, false}}) {
        SCOPED_TRACE(c.name);
        LoUdpClient client;
        ASSERT_FALSE(client.start());
        EXPECT_FALSE(client.send(QStringLiteral("127.0.0.1"), closed, message("/refused")));
        const std::uint16_t port = c.samePort ? closed : peer.port();
        if (c.batch)
            EXPECT_TRUE(client.sendAll(QStringLiteral("127.0.0.1"), port, batch).empty());
        else
            EXPECT_FALSE(client.send(QStringLiteral("127.0.0.1"), port, message("/b1")));
        EXPECT_EQ(client.sentAtOnce(), c.batch ? 4u : 2u);
        if (c.samePort)
            continue;
        QStringList arrived;
        for (std::size_t k = 0; k < (c.batch ? batch.size() : 1u); ++k) {
            const auto next = peer.next();
            ASSERT_TRUE(next) << k;
            arrived << next->address;
        }
        EXPECT_EQ(arrived, c.batch ? (QStringList{"/b1", "/b2", "/b3"}) : QStringList{"/b1"});
    }
}

// Long datagrams that must wait (a gap set, a slow peer) fill the writer's
// byte budget long before its count of datagrams: a further one is refused
// with the count and bytes waiting.
TEST(LoUdpClientTest, LongDatagramsThatMustWaitAreBoundedInBytes)
{
    Receiver peer;
    LoUdpClient client;
    ASSERT_FALSE(client.start());
    client.setMinimumGap(10ms);
    const OscMessage big{QStringLiteral("/big"), {OscValue::string(QString(60000, QLatin1Char('b')))}};
    std::optional<QString> refused;
    int accepted = 0;
    while (!refused && accepted < 2000) {
        refused = client.send(QStringLiteral("127.0.0.1"), peer.port(), big);
        accepted += refused ? 0 : 1;
    }
    ASSERT_TRUE(refused) << "2,000 datagrams of 60 KB were all taken";
    // Refused for its bytes: what waits then is within the budget, and one more would pass it.
    const auto m = QRegularExpression(QStringLiteral("refused: (\\d+) datagrams of (\\d+) bytes wait to be sent")).match(*refused);
    ASSERT_TRUE(m.hasMatch()) << refused->toStdString();
    const std::size_t waiting = m.captured(2).toULongLong();
    EXPECT_LE(waiting, LoUdpClient::kMaxWaitingBytes);
    EXPECT_GT(waiting + 60000, LoUdpClient::kMaxWaitingBytes);
    EXPECT_LT(m.captured(1).toULongLong(), LoUdpClient::kMaxWaiting);
    client.stop();
}
