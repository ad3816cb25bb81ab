// The real program under a flood of OSC traffic on loopback: 20,000 messages
// a second for 20 seconds from two senders, a mix of valid commands,
// malformed datagrams and unknown addresses, while a third, the controller,
// pings it every 50 ms and half-way through changes a setting. Every ping
// must be answered, the setting must take effect, the program's memory must
// level off, and the "oscErrors" messages must stay within their rate limit
// (repeated failures are counted, not repeated). Round-trip times and memory
// figures are printed; they are judged in a release build, not here.

#include "ProgramSupport.h"

#include "support/LoopbackSocket.h"
#include "support/OscTestPeer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QVariant>

#include <lo/lo.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace mivo::test;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kFloodRate = 20000;           // messages a second, from all senders
constexpr int kFloodSenders = 2;
constexpr auto kFloodFor = 20s;
constexpr auto kPingEvery = 50ms;
constexpr int kFloodPerTick = kFloodRate / 1000 / kFloodSenders; // sent every millisecond by each
// The flood's distinct failures that are errors of the OSC group (and so
// "oscErrors" messages): an unknown command (read also as a user command
// whose target cannot be found), another root, an unknown user command, too
// few arguments.
constexpr int kDistinctErrorTexts = 5;

// One OSC message as bytes, made by liblo (int → 'i', QString → 's').
QByteArray message(const char* address, const QVariantList& args = {})
{
    lo_message m = lo_message_new();
    for (const QVariant& a : args) {
        if (a.typeId() == QMetaType::Int)
            lo_message_add_int32(m, a.toInt());
        else
            lo_message_add_string(m, a.toString().toUtf8().constData());
    }
    std::size_t size = 0;
    void* bytes = lo_message_serialise(m, address, nullptr, &size);
    QByteArray out(static_cast<const char*>(bytes), static_cast<qsizetype>(size));
    std::free(bytes);
    lo_message_free(m);
    return out;
}

// A numbered pong: its number (first argument, an integer) and the
// subscribe mode it reports (third); none for anything else.
struct Pong {
    std::int32_t number = 0;
    std::int32_t subscribeMode = -1;
};
std::optional<Pong> numberedPong(char* data, std::size_t size)
{
    if (std::strncmp(data, "/mivoosc/pong", size) != 0)
        return std::nullopt;
    int result = 0;
    lo_message m = lo_message_deserialise(data, size, &result);
    if (!m)
        return std::nullopt;
    std::optional<Pong> pong;
    const char* types = lo_message_get_types(m);
    if (lo_message_get_argc(m) > 2 && types[0] == 'i' && types[2] == 'i') {
        pong = Pong{};
        std::memcpy(&pong->number, lo_message_get_argv(m)[0], sizeof pong->number);
        std::memcpy(&pong->subscribeMode, lo_message_get_argv(m)[2], sizeof pong->subscribeMode);
    }
    lo_message_free(m);
    return pong;
}

// Resident memory of a process in KiB, from /proc; -1 when unknown.
long residentKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// Large receive buffers: the controller hears thousands of answers a second.
class UdpSocket : public LoopbackSocket {
public:
    UdpSocket() : LoopbackSocket(4 * 1024 * 1024) {}
};

// Listens where the program sends: notes when the pong of each numbered ping
// arrives and counts everything else.
class Controller {
public:
    explicit Controller(std::size_t pings) : answeredAt_(pings), modes_(pings, -1)
    {
        reader_ = std::thread([this] { read(); });
    }
    ~Controller()
    {
        stop_ = true;
        reader_.join();
    }
    std::uint16_t port() const { return socket_.port(); }
    std::optional<SteadyClock::time_point> answeredAt(std::size_t ping) const
    {
        std::lock_guard lock(mutex_);
        return answeredAt_[ping];
    }
    // The subscribe mode the pong of `ping` reported (-1 before it came).
    std::int32_t modeIn(std::size_t ping) const
    {
        std::lock_guard lock(mutex_);
        return modes_[ping];
    }
    bool readyAnswered() const { return ready_; }
    std::uint64_t others() const { return others_; }
    std::uint64_t oscErrors() const { return oscErrors_; }
    // Each "oscErrors" text heard, with how often ("(repeated N more times)" left out).
    std::map<std::string, int> oscErrorTexts() const
    {
        std::lock_guard lock(mutex_);
        return errorTexts_;
    }

private:
    void noteOscError(char* data, std::size_t size)
    {
        ++oscErrors_;
        int result = 0;
        lo_message m = lo_message_deserialise(data, size, &result);
        if (!m)
            return;
        if (lo_message_get_argc(m) > 1 && lo_message_get_types(m)[1] == 's') {
            std::string text = reinterpret_cast<const char*>(lo_message_get_argv(m)[1]);
            if (const auto at = text.find(" (repeated "); at != std::string::npos)
                text.resize(at);
            std::lock_guard lock(mutex_);
            ++errorTexts_[text];
        }
        lo_message_free(m);
    }

    void read()
    {
        // Many datagrams per system call: the program answers thousands a second.
        constexpr int kBatch = 64;
        constexpr std::size_t kSize = 2048; // the program's answers are small
        std::vector<char> buffers(kBatch * kSize);
        std::array<mmsghdr, kBatch> messages{};
        std::array<iovec, kBatch> vectors{};
        while (!stop_) {
            pollfd p{socket_.fd(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            for (int k = 0; k < kBatch; ++k) {
                vectors[k] = {buffers.data() + std::size_t(k) * kSize, kSize};
                messages[k] = {};
                messages[k].msg_hdr.msg_iov = &vectors[k];
                messages[k].msg_hdr.msg_iovlen = 1;
            }
            const int got = ::recvmmsg(socket_.fd(), messages.data(), kBatch, MSG_DONTWAIT, nullptr);
            const auto at = SteadyClock::now();
            for (int k = 0; k < got; ++k) {
                // Numbered pings carry an integer; the flood's carry a text.
                auto* data = static_cast<char*>(vectors[k].iov_base);
                const auto pong = numberedPong(data, messages[k].msg_len);
                if (!pong) {
                    ++others_;
                    if (std::strncmp(data, "/mivoosc/oscErrors", messages[k].msg_len) == 0)
                        noteOscError(data, messages[k].msg_len);
                } else if (pong->number < 0) {
                    ready_ = true;
                } else if (static_cast<std::size_t>(pong->number) < answeredAt_.size()) {
                    const auto n = static_cast<std::size_t>(pong->number);
                    std::lock_guard lock(mutex_);
                    if (!answeredAt_[n]) {
                        answeredAt_[n] = at;
                        modes_[n] = pong->subscribeMode;
                    }
                }
            }
        }
    }

    UdpSocket socket_;
    mutable std::mutex mutex_;
    std::vector<std::optional<SteadyClock::time_point>> answeredAt_;
    std::vector<std::int32_t> modes_;
    std::map<std::string, int> errorTexts_;
    std::atomic<bool> ready_{false};
    std::atomic<std::uint64_t> others_{0};
    std::atomic<std::uint64_t> oscErrors_{0};
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// The flood's datagrams, in the order they are sent round and round.
std::vector<QByteArray> floodMix()
{
    const QByteArray valid = message("/mivo/ping", {0});
    std::vector<QByteArray> mix;
    // Valid commands: answered ones, and ones that set a value to what it already is.
    mix.push_back(message("/mivo/ping", {QStringLiteral("flood")}));
    mix.push_back(message("/mivo/galleryCount"));
    mix.push_back(message("/mivo/galTrackMode", {0}));
    mix.push_back(message("/MIVO/me/Ping", {QStringLiteral("flood")}));
    // Malformed datagrams: cut short, a broken bundle, bytes that are no OSC at all.
    mix.push_back(valid.left(valid.size() - 3));
    mix.push_back(QByteArray("#bundle\0\0\0\0\0\0\0\0\1\0\0\0\xff", 20));
    mix.push_back(QByteArray("\x01\x02\x03\x04garbage", 11));
    mix.push_back(QByteArray("/mivo/ping\0\0,i", 14));
    // Unknown addresses: no command, another root, a user command nobody registered, too few arguments.
    mix.push_back(message("/mivo/noSuchCommand", {1}));
    mix.push_back(message("/elsewhere/ping"));
    mix.push_back(message("/mivo/me/noSuchAction", {1, QStringLiteral("x")}));
    mix.push_back(message("/mivo/galTrackMode"));
    return mix;
}

double percentile(std::vector<double> sorted, double p)
{
    if (sorted.empty())
        return 0;
    const std::size_t k = std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())));
    return sorted[k];
}

} // namespace

TEST(OscFloodE2E, EveryPingIsAnsweredUnderAFloodAndMemoryLevelsOff)
{
    const std::size_t pings = static_cast<std::size_t>(kFloodFor / kPingEvery);
    Controller controller(pings);
    const std::uint16_t rx = freeUdpPort();
    Program program;
    program.setOscPorts(rx, controller.port());
    program.setOutputDiscarded(true); // millions of log lines: the test only listens on OSC
    // The address sanitizer keeps up to 256 MB of freed memory aside by default,
    // which would hide whether the program's own memory levels off.
    program.setEnvironmentValue(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:quarantine_size_mb=16"));
    ASSERT_TRUE(program.start());
    const qint64 pid = program.process().processId();

    UdpSocket pinger;
    ASSERT_TRUE(waitUntil(
        [&] {
            pinger.sendTo(rx, message("/mivo/ping", {-1}));
            return waitUntil([&] { return controller.readyAnswered(); }, 100ms);
        },
        30s))
        << "the program never answered a ping";
    const long rssAtStart = residentKiB(pid);

    // The flood, from two threads with a socket each (two senders), paced per millisecond.
    std::atomic<bool> stopFlood{false};
    std::atomic<std::uint64_t> floodSent{0};
    auto floodFrom = [&](int sender) {
        UdpSocket socket;
        const std::vector<QByteArray> mix = floodMix();
        const auto start = SteadyClock::now();
        std::size_t next = static_cast<std::size_t>(sender) * 5 % mix.size();
        const std::uint64_t total = static_cast<std::uint64_t>(kFloodPerTick) * 1000 * std::chrono::seconds(kFloodFor).count();
        std::uint64_t sent = 0;
        for (std::int64_t tick = 0; sent < total && !stopFlood; ++tick) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(tick));
            if (SteadyClock::now() - start > kFloodFor + 5s)
                break; // a sender that falls far behind stops rather than run on
            for (int k = 0; k < kFloodPerTick; ++k) {
                socket.sendTo(rx, mix[next]);
                next = (next + 1) % mix.size();
                ++sent;
            }
        }
        floodSent += sent;
    };
    std::vector<std::thread> flood;
    for (int k = 0; k < kFloodSenders; ++k)
        flood.emplace_back(floodFrom, k);
    const std::uint64_t oscErrorsBefore = controller.oscErrors();

    // The controller's pings, one every 50 ms, numbered; memory sampled each
    // second. Half-way through it asks for another subscribe mode, which the
    // pongs report.
    std::vector<SteadyClock::time_point> sentAt(pings);
    std::vector<long> rss;
    const std::size_t changeAt = pings / 2;
    const auto start = SteadyClock::now();
    for (std::size_t n = 0; n < pings; ++n) {
        std::this_thread::sleep_until(start + kPingEvery * n);
        if (n == changeAt) {
            EXPECT_TRUE(pinger.sendTo(rx, message("/mivo/subscribe", {3})));
        }
        sentAt[n] = SteadyClock::now();
        pinger.sendTo(rx, message("/mivo/ping", {static_cast<int>(n)}));
        if (n % 20 == 0)
            rss.push_back(residentKiB(pid));
    }
    for (auto& t : flood)
        t.join();
    // Late answers are still answers: allow them a while.
    waitUntil([&] { return controller.answeredAt(pings - 1).has_value(); }, 10s);
    const long rssAtEnd = residentKiB(pid);

    std::vector<double> rtt;
    std::size_t unanswered = 0;
    for (std::size_t n = 0; n < pings; ++n) {
        if (const auto at = controller.answeredAt(n))
            rtt.push_back(std::chrono::duration<double, std::milli>(*at - sentAt[n]).count());
        else
            ++unanswered;
    }
    std::sort(rtt.begin(), rtt.end());
    const long rssPeak = *std::max_element(rss.begin(), rss.end());
    std::printf("[ flood    ] %llu flood datagrams sent in %.1f s; %zu of %zu pings answered; %llu other messages heard\n",
                static_cast<unsigned long long>(floodSent.load()),
                std::chrono::duration<double>(SteadyClock::now() - start).count(), rtt.size(), pings,
                static_cast<unsigned long long>(controller.others()));
    std::printf("[ flood    ] ping round trip ms: p50 %.3f  p99 %.3f  max %.3f\n", percentile(rtt, 0.50),
                percentile(rtt, 0.99), rtt.empty() ? 0.0 : rtt.back());
    std::printf("[ flood    ] resident memory MiB: start %.1f  peak %.1f  end %.1f  (halfway %.1f)\n", rssAtStart / 1024.0,
                rssPeak / 1024.0, rssAtEnd / 1024.0, rss[rss.size() / 2] / 1024.0);
    std::fflush(stdout);

    EXPECT_EQ(unanswered, 0u);
    // The valid command sent in the middle of the flood took effect: the pongs before it report
    // the mode of a fresh program (all), those after it the mode asked for (panelists).
    EXPECT_EQ(controller.modeIn(changeAt - 1), 2);
    EXPECT_EQ(controller.modeIn(pings - 1), 3);
    // Each sender's repeated failures were counted, not repeated: per sender and distinct
    // text the first line, then at most one count a second, where one "oscErrors" per
    // failing datagram would have been thousands a second.
    const double floodSeconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    const std::uint64_t oscErrors = controller.oscErrors() - oscErrorsBefore;
    std::printf("[ flood    ] %llu oscErrors messages during the flood\n", static_cast<unsigned long long>(oscErrors));
    EXPECT_GT(oscErrors, 0u);
    EXPECT_LE(static_cast<double>(oscErrors), kDistinctErrorTexts * kFloodSenders * (floodSeconds + 2.0)) << [&] {
        std::string heard;
        for (const auto& [text, count] : controller.oscErrorTexts())
            heard += "\n  " + std::to_string(count) + " x " + text;
        return heard;
    }();
    // Memory levels off: what the log and the queues may hold is bounded.
    // Generous, as the sanitizers keep freed memory aside for a while.
    EXPECT_LT(rssAtEnd - rssAtStart, 256L * 1024) << "KiB";
    EXPECT_LT(rssAtEnd - rss[rss.size() / 2], 64L * 1024) << "KiB grown in the second half";
    EXPECT_EQ(program.terminate(), 0);
}
