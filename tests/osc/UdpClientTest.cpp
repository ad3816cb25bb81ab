// The UDP endpoint's sending side: a datagram whose time has come leaves at
// once from the caller's thread; one that must wait goes to the writer,
// which keeps the order and the gap on the wire.

#include "osc/OscCodec.h"
#include "osc/OscUdpClient.h"

#include "support/LoopbackSocket.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <vector>

using namespace mivo;
using namespace std::chrono_literals;

namespace {

// A loopback socket that notes what arrives, and when.
class Receiver {
public:
    Receiver()
    {
        // The kernel's arrival time, so a late read does not shorten a gap.
        int on = 1;
        ::setsockopt(socket_.fd(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    }
    std::uint16_t port() const { return socket_.port(); }
    struct Arrival {
        QString address;
        std::chrono::nanoseconds at; // on the system clock
    };
    // The next datagram's address, waiting at most `timeout`.
    std::optional<Arrival> next(std::chrono::milliseconds timeout = 5s)
    {
        pollfd p{socket_.fd(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
        char buffer[2048];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        iovec v{buffer, sizeof buffer};
        msghdr h{};
        h.msg_iov = &v;
        h.msg_iovlen = 1;
        h.msg_control = control;
        h.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(socket_.fd(), &h, 0);
        if (got <= 0)
            return std::nullopt;
        std::chrono::nanoseconds at{};
        for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS) {
                timespec ts{};
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                at = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
            }
        std::optional<Arrival> out;
        decodeOscPacket(buffer, static_cast<std::size_t>(got), [&](OscMessage&& m) { out = Arrival{m.address, at}; });
        return out;
    }

private:
    mivo::test::LoopbackSocket socket_;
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
    client.setMinimumGap(15ms);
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
    EXPECT_GE(waited[1].at - waited[0].at, 14ms);
    EXPECT_GE(waited[2].at - waited[1].at, 14ms);
    ASSERT_TRUE(mivo::test::waitUntil([&] { return client.sentByWriter() == 3u; }));
    EXPECT_EQ(client.sentAtOnce(), 1u);

    // Once the writer is idle and no gap holds it, the caller sends again itself.
    client.setMinimumGap(0ms);
    ASSERT_FALSE(client.send(QStringLiteral("127.0.0.1"), peer.port(), message("/e")));
    EXPECT_EQ(client.sentAtOnce(), 2u);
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
