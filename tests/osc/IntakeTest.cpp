// The UDP endpoint's receiving side: the lanes that keep senders apart, and
// the server on a real loopback socket, read by the main thread when it is
// free and by the standby reader when it is not.

#include "osc/OscIntakeLanes.h"
#include "osc/OscUdpServer.h"

#include "support/LoopbackSocket.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace mivo;
using namespace std::chrono_literals;

namespace {

OscSenderKey sender(std::uint16_t port, const char* address = "127.0.0.1")
{
    sockaddr_storage s{};
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a->sin_addr);
    return OscSenderKey::from(s);
}

void push(OscIntakeLanes& lanes, const std::string& text, const OscSenderKey& from)
{
    ASSERT_TRUE(lanes.push(text.data(), text.size(), from)) << text;
}

// Everything waiting, as "text@port", in the order taken.
std::vector<std::string> takeAll(OscIntakeLanes& lanes)
{
    std::vector<std::string> out;
    std::vector<char> buffer(65536);
    while (const auto taken = lanes.takeNext(buffer.data()))
        out.push_back(std::string(buffer.data(), taken->size) + "@" + std::to_string(taken->port));
    return out;
}

} // namespace

TEST(OscIntakeLanesTest, EachSenderWaitsInItsOwnLaneAndTakingGoesRoundTheLanes)
{
    OscIntakeLanes lanes;
    for (const char* text : {"a1", "a2", "a3"})
        push(lanes, text, sender(1000));
    push(lanes, "b1", sender(2000));
    push(lanes, "c1", sender(3000));
    EXPECT_EQ(lanes.waiting(), 5);
    EXPECT_EQ(takeAll(lanes), (std::vector<std::string>{"a1@1000", "b1@2000", "c1@3000", "a2@1000", "a3@1000"}));
    EXPECT_EQ(lanes.waiting(), 0);

    // The sender's address as text, also for an IPv4 sender on a dual-stack socket.
    sockaddr_storage mapped{};
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&mapped);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(4000);
    ::inet_pton(AF_INET6, "::ffff:10.1.2.3", &a6->sin6_addr);
    push(lanes, "x", OscSenderKey::from(mapped));
    std::vector<char> buffer(16);
    const auto taken = lanes.takeNext(buffer.data());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->host, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(taken->port, 4000);
    EXPECT_TRUE(sender(4000, "10.1.2.3") == OscSenderKey::from(mapped));
}

TEST(OscIntakeLanesTest, AFloodingSenderFillsOnlyItsOwnLaneAndItsDatagramsStayWhole)
{
    OscIntakeLanes lanes;
    const std::string big(1000, 'f');
    int filed = 0;
    while (lanes.push(big.data(), big.size(), sender(1000)))
        ++filed;
    EXPECT_GT(filed, 200);
    EXPECT_FALSE(lanes.push(big.data(), big.size(), sender(1000)));
    EXPECT_EQ(lanes.takeDropped(), 2u);
    EXPECT_EQ(lanes.takeDropped(), 0u);
    // Another sender is still heard, and first in its turn.
    push(lanes, "ping", sender(2000));
    std::vector<char> buffer(65536);
    ASSERT_TRUE(lanes.takeNext(buffer.data()));
    auto second = lanes.takeNext(buffer.data());
    ASSERT_TRUE(second);
    EXPECT_EQ(std::string(buffer.data(), second->size), "ping");

    takeAll(lanes);

    // Round and round the ring, taking whenever it is full: what comes out is
    // what went in, whole and in order.
    std::vector<std::string> out;
    auto text = [](int k) { return std::to_string(k) + std::string(static_cast<std::size_t>(k % 97), 'x'); };
    for (int k = 0; k < 5000; ++k) {
        while (!lanes.push(text(k).data(), text(k).size(), sender(1000))) {
            const auto taken = lanes.takeNext(buffer.data());
            ASSERT_TRUE(taken);
            out.emplace_back(buffer.data(), taken->size);
        }
    }
    while (const auto taken = lanes.takeNext(buffer.data()))
        out.emplace_back(buffer.data(), taken->size);
    ASSERT_EQ(out.size(), 5000u);
    for (int k = 0; k < 5000; ++k)
        ASSERT_EQ(out[std::size_t(k)], text(k));
}

TEST(OscIntakeLanesTest, SendersBeyondTheLanesShareTheLastOne)
{
    OscIntakeLanes lanes;
    const int senders = OscIntakeLanes::kLanes + 4;
    for (int s = 0; s < senders; ++s)
        push(lanes, "m", sender(static_cast<std::uint16_t>(5000 + s)));
    const auto all = takeAll(lanes);
    ASSERT_EQ(all.size(), std::size_t(senders));
    // The first senders have lanes of their own; the rest wait together in the last.
    for (int s = 0; s < OscIntakeLanes::kLanes; ++s)
        EXPECT_EQ(all[std::size_t(s)], "m@" + std::to_string(5000 + s));
    // A lane that empties is free for the next new sender.
    push(lanes, "n", sender(9000));
    EXPECT_EQ(takeAll(lanes), std::vector<std::string>{"n@9000"});
}

namespace {

// Waits without serving the main thread, as a busy main thread would.
template <class F>
bool waitBusy(F done, std::chrono::milliseconds timeout = 5s)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    return done();
}

} // namespace

TEST(OscUdpServerTest, WhileTheMainThreadIsBusyTheStandbyReaderEmptiesTheSocketAndHandsOverOneTurn)
{
    OscUdpServer server;
    std::vector<std::string> handled;
    int turnsWithWork = 0;
    ASSERT_FALSE(server.start(0, std::nullopt, [&](const char* data, std::size_t size, const QString& host, std::uint16_t) {
        handled.emplace_back(data, size);
        EXPECT_EQ(host, QStringLiteral("127.0.0.1"));
    }));
    const std::uint16_t port = server.boundPort();
    ASSERT_NE(port, 0);

    // The main thread does not turn its event loop: the reader takes everything.
    mivo::test::LoopbackSocket peer;
    constexpr int kCount = 200;
    for (int k = 0; k < kCount; ++k)
        peer.sendTo(port, "d" + std::to_string(k));
    ASSERT_TRUE(waitBusy([&] { return server.readByStandby() == kCount; })) << server.readByStandby();
    EXPECT_TRUE(handled.empty());

    // Once free, the main thread hands them over, in order, a turn's worth at a time.
    ASSERT_TRUE(mivo::test::waitUntil([&] {
        ++turnsWithWork;
        return handled.size() == std::size_t(kCount);
    }));
    for (int k = 0; k < kCount; ++k)
        ASSERT_EQ(handled[std::size_t(k)], "d" + std::to_string(k));
    EXPECT_EQ(server.readByStandby(), std::uint64_t(kCount));

    server.stop();
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.boundPort(), 0);
}

// The main thread and the standby reader both read the socket while a sender
// floods it: now and then a handler holds the main thread long enough for the
// standby reader to step in, and the main thread reads again while it does.
// One sender's datagrams are still handled in the order they were sent.
TEST(OscUdpServerTest, WhileBothReadersTakeTurnsOneSendersDatagramsKeepTheirOrder)
{
    OscUdpServer server;
    std::vector<int> handled;
    std::atomic<int> handledCount{0};
    ASSERT_FALSE(server.start(0, std::nullopt, [&](const char* data, std::size_t size, const QString&, std::uint16_t) {
        handled.push_back(std::stoi(std::string(data, size)));
        ++handledCount;
        if (handled.size() % 64 == 0) // busy for a few of the standby reader's looks
            waitBusy([] { return false; }, OscUdpServer::kStandbyGrace * 3);
    }));
    const std::uint16_t port = server.boundPort();
    constexpr int kCount = 20000;
    // Never so far ahead that the sender's lane fills (that drops, by design).
    std::jthread sender([&, port] {
        mivo::test::LoopbackSocket peer;
        for (int k = 0; k < kCount; ++k) {
            while (k - handledCount.load() > 256)
                std::this_thread::sleep_for(50us);
            peer.sendTo(port, std::to_string(k));
        }
    });
    ASSERT_TRUE(mivo::test::waitUntil([&] { return handled.size() == std::size_t(kCount); }, 60s)) << handled.size();
    EXPECT_GT(server.readByStandby(), 0u) << "the standby reader took part";
    EXPECT_LT(server.readByStandby(), std::uint64_t(kCount)) << "so did the main thread";
    for (std::size_t k = 0; k < handled.size(); ++k)
        ASSERT_EQ(handled[k], int(k)) << "out of order at " << k;
    server.stop();
}

TEST(OscUdpServerTest, TheStandbyReaderSleepsOnTheSocketOnlyWhileNoDatagramComes)
{
    OscUdpServer server;
    int handled = 0;
    ASSERT_FALSE(server.start(0, std::nullopt, [&](const char*, std::size_t, const QString&, std::uint16_t) { ++handled; }));
    EXPECT_TRUE(server.standbySleepsOnSocket()) << "an idle server wakes no thread";

    // Datagrams flow: the reader looks on its timer, so that a datagram the
    // main thread takes wakes no other thread.
    mivo::test::LoopbackSocket peer;
    peer.sendTo(server.boundPort(), std::string("ping"));
    ASSERT_TRUE(mivo::test::waitUntil([&] { return handled == 1; }));
    EXPECT_FALSE(server.standbySleepsOnSocket());

    // Quiet again: after its quiet looks it sleeps on the socket once more,
    // and the next datagram finds it there and is handled as before.
    ASSERT_TRUE(waitBusy([&] { return server.standbySleepsOnSocket(); },
                         OscUdpServer::kStandbyGrace * OscUdpServer::kStandbyQuietLooks * 5));
    peer.sendTo(server.boundPort(), std::string("ping"));
    ASSERT_TRUE(mivo::test::waitUntil([&] { return handled == 2; }));
    EXPECT_FALSE(server.standbySleepsOnSocket());
    server.stop();
}

TEST(OscUdpServerTest, AHandlerMayStopTheServerInsideItsTurn)
{
    OscUdpServer server;
    int calls = 0;
    ASSERT_FALSE(server.start(0, std::nullopt, [&](const char*, std::size_t, const QString&, std::uint16_t) {
        ++calls;
        server.stop();
    }));
    mivo::test::LoopbackSocket peer;
    for (int k = 0; k < 5; ++k)
        peer.sendTo(server.boundPort(), std::string("x"));
    ASSERT_TRUE(mivo::test::waitUntil([&] { return calls > 0; }));
    mivo::test::drainMainThread();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(server.isRunning());
}

// On a busy machine the standby reader must still come in time: it asks for
// real-time scheduling as it starts (or the process notes why it may not).
TEST(OscUdpServerTest, TheStandbyReaderAsksForRealtimeScheduling)
{
    const int before = mivo::test::realtimeThreadCount();
    OscUdpServer server;
    ASSERT_FALSE(server.start(0, std::nullopt, [](const char*, std::size_t, const QString&, std::uint16_t) {}));
    EXPECT_TRUE(mivo::test::waitForRealtimeThread(before));
    server.stop();
    EXPECT_EQ(mivo::test::realtimeThreadCount(), before) << "the reader has gone";
}
