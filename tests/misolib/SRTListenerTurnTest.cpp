// A listener sender's turn from one viewer to the next, with libsrt callers
// in this process: the viewer receiving vanishes (its packets stop, as when
// its program is killed, or it closes its socket), while a second caller
// keeps calling; the second is served within the peer-idle time-out plus
// 2 s of the first one's end, and within 2 s where that time-out is longer
// than the second of silence after which a waiting caller takes a silent
// viewer's place.

#include "SRTTestSupport.h"

#include "support/OscTestPeer.h" // freeUdpPort

#include <srt/srt.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace mivo;
using namespace mivo::test;

namespace {

sockaddr_in loopbackAddress(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A UDP relay between one caller and the listener; `cut` drops every packet
// both ways, so that the caller vanishes without a word.
class CuttableRelay {
public:
    explicit CuttableRelay(std::uint16_t target) : port(freeUdpPort())
    {
        front_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        back_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in here = loopbackAddress(port);
        const sockaddr_in there = loopbackAddress(target);
        ::bind(front_, reinterpret_cast<const sockaddr*>(&here), sizeof here);
        ::connect(back_, reinterpret_cast<const sockaddr*>(&there), sizeof there);
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    ~CuttableRelay()
    {
        thread_.request_stop();
        thread_.join();
        ::close(front_);
        ::close(back_);
    }
    void cut() { cut_.store(true); }

    const std::uint16_t port;

private:
    void run(const std::stop_token& stop)
    {
        sockaddr_in caller{};
        socklen_t callerSize = 0;
        char packet[2048];
        while (!stop.stop_requested()) {
            pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
            if (::poll(fds, 2, 10) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                callerSize = sizeof caller;
                const auto n = ::recvfrom(front_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&caller),
                                          &callerSize);
                if (n > 0 && !cut_.load())
                    ::send(back_, packet, std::size_t(n), 0);
            }
            if (fds[1].revents & POLLIN) {
                const auto n = ::recv(back_, packet, sizeof packet, 0);
                if (n > 0 && callerSize > 0 && !cut_.load())
                    ::sendto(front_, packet, std::size_t(n), 0, reinterpret_cast<const sockaddr*>(&caller), callerSize);
            }
        }
    }

    int front_ = -1, back_ = -1;
    std::atomic<bool> cut_{false};
    std::jthread thread_;
};

// A viewer calling `port` once and reading what comes; false when it could
// not connect (refused, or the connection ended at once).
class CallingViewer {
public:
    ~CallingViewer() { close(); }
    bool call(std::uint16_t port, std::chrono::milliseconds limit)
    {
        close();
        socket_ = srt_create_socket();
        const bool async = false;
        const int connectMs = int(limit.count());
        srt_setsockflag(socket_, SRTO_RCVSYN, &async, sizeof async);
        srt_setsockflag(socket_, SRTO_CONNTIMEO, &connectMs, sizeof connectMs);
        const sockaddr_in to = loopbackAddress(port);
        if (srt_connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == SRT_ERROR)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const SRT_SOCKSTATUS state = srt_getsockstate(socket_);
            if (state == SRTS_CONNECTED)
                return true;
            if (state != SRTS_CONNECTING && state != SRTS_OPENED)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Reads what arrived; false once the connection is over.
    bool read()
    {
        char message[1500];
        while (srt_recvmsg(socket_, message, sizeof message) > 0)
            received = true;
        return srt_getsockstate(socket_) == SRTS_CONNECTED;
    }
    void close()
    {
        if (socket_ >= 0)
            srt_close(socket_);
        socket_ = -1;
        received = false;
    }

    bool received = false;

private:
    int socket_ = -1;
};

// A caller on its own thread that keeps calling, `pause` after each failed
// call or ended connection, until it has received something.
class RetryingViewer {
public:
    RetryingViewer(std::uint16_t port, std::chrono::milliseconds pause)
    {
        thread_ = std::jthread([this, port, pause](std::stop_token stop) {
            CallingViewer v;
            while (!stop.stop_requested() && !served.load()) {
                if (v.call(port, std::chrono::seconds(1))) {
                    while (!stop.stop_requested() && v.read() && !v.received)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    if (v.received) {
                        servedAt = std::chrono::steady_clock::now();
                        served.store(true);
                        break;
                    }
                }
                v.close();
                ++calls;
                std::this_thread::sleep_for(pause);
            }
        });
    }

    std::atomic<bool> served{false};
    std::atomic<int> calls{0};
    std::chrono::steady_clock::time_point servedAt{};

private:
    std::jthread thread_;
};

class SRTListenerTurnTest : public OutputFixture {};

} // namespace

TEST_F(SRTListenerTurnTest, ACallerThatKeepsCallingIsServedWithinThePeerIdleTimeOutOfTheLastViewersEnd)
{
    struct Case {
        const char* how;
        bool vanishes; // packets stop; else it closes its socket
        std::chrono::milliseconds pause; // the second caller's, between calls
        bool callsAfter = false; // once, just after the first one's end (else from before it)
        std::chrono::milliseconds idle{800}; // the listener's peer-idle time-out
        // Served within this of the first one's end (none: the time-out plus 2 s).
        std::optional<std::chrono::milliseconds> within = std::nullopt;
    };
    const Case cases[] = {{"vanishes, the next calls again at once", true, std::chrono::milliseconds(0)},
                          {"vanishes, the next calls every 0.3 s", true, std::chrono::milliseconds(300)},
                          {"vanishes, the next calls once just after", true, std::chrono::seconds(60), true},
                          {"closes its socket, the next calls again at once", false, std::chrono::milliseconds(0)},
                          // A viewer killed and started again calls anew while its old
                          // session is silent: it is served once that session has been
                          // silent for a second, not after SRT's own time-out.
                          {"vanishes under SRT's own 5 s time-out, the next calls again at once", true,
                           std::chrono::milliseconds(0), false, std::chrono::milliseconds(5000),
                           std::chrono::milliseconds(2000)}};
    for (const Case& c : cases) {
        const auto idle = c.idle;
        SCOPED_TRACE(c.how);
        const std::uint16_t port = freeUdpPort();
        FedSender listener(FedSender::listener(port, idle));
        QString error;
        ASSERT_TRUE(listener.start(&error)) << error.toStdString();

        CuttableRelay relay(port);
        CallingViewer first;
        ASSERT_TRUE(waitUntil([&] { return first.call(relay.port, std::chrono::seconds(1)); }, std::chrono::seconds(10)));
        ASSERT_TRUE(waitUntil([&] { return first.read() && first.received; }, std::chrono::seconds(10)));
        std::optional<RetryingViewer> second;
        if (!c.callsAfter) {
            second.emplace(port, c.pause);
            // Turned away while the first is served.
            ASSERT_TRUE(waitUntil([&] { return second->calls.load() >= 2; }, std::chrono::seconds(5)));
            EXPECT_FALSE(second->served.load());
        }
        const auto ended = std::chrono::steady_clock::now();
        if (c.vanishes)
            relay.cut();
        else
            first.close();
        if (c.callsAfter) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            second.emplace(port, c.pause);
        }
        const auto budget = c.within.value_or(idle + std::chrono::seconds(2));
        EXPECT_TRUE(waitUntil([&] { return second->served.load(); }, budget + std::chrono::seconds(3)))
            << "never served after " << second->calls.load() << " calls";
        if (second->served.load()) {
            EXPECT_LT(second->servedAt - ended, budget);
        }
        EXPECT_EQ(listener.sender.takeRefusals().count > 0, !c.callsAfter)
            << "the second caller is turned away only while the first is served";
    }
}

