// Talkback on the main thread, in one run (release build):
//
//   BM_SyncAfterReorder16   one synchronisation of 16 bound channels with
//                           an output list whose order just changed (the
//                           debounced work that follows the operator's drag);
//   BM_FloorCopyAndFourMaps the least such a synchronisation can cost: a
//                           copy of the output list and the same four
//                           16-entry lookup maps built anew. Target: the
//                           synchronisation at most 3 times the floor.
//   BM_StatusHandledInProcess, BM_PingHandledInProcess
//                           the engine's own work for one request, from the
//                           decoded message to the datagrams handed to the
//                           socket, without the network's wake-ups;
//   BM_StatusAgainstPing    over loopback UDP, a client alternately pings
//                           the engine and asks for the status of 16
//                           outputs; p50 and p99 of the ping's round trip
//                           and of the time until the sixteenth status reply
//                           has been read and decoded (every reply is
//                           decoded; a status reply must carry 16 as its
//                           count). The pairs come in blocks, each
//                           block's ratio of the two p50s is taken, and the
//                           median of the blocks' ratios is the figure
//                           (with its range): a burst of load from
//                           elsewhere on the machine spoils one block, not
//                           the comparison. Target: the median ratio at
//                           most 2. Run twice: with the client wherever
//                           the system puts it (apart:0), and with the
//                           client and the engine on separate CPUs
//                           (apart:1); each with a client that sleeps on
//                           its socket whenever nothing is there (burst:0),
//                           one that reads a burst of replies through
//                           once the first has come (burst:1), and, kept
//                           apart only, one that never sleeps on its socket
//                           but reads it in a spin loop (burst:2), so that
//                           no reply has to wake it. The
//                           system's stamps of when the pong and the
//                           sixteenth reply reached the client's socket
//                           are reported alongside.
//                           Against its floor (`x_floor_*`): the ping's
//                           round trip plus the same sixteen replies sent
//                           bare, in one sendmmsg from another socket and
//                           read by the client (`bare16_p50_us`), per block
//                           as above. Target: at most 1.3 times the floor.
//
// The meeting is the simulated one (host, 16 participants, one on each
// output), on the real clock; the engine serves on this thread's event loop
// while the client runs on a thread of its own.

#include "talkback/TalkbackModel.h"

#include "meeting/session/MeetingUIManager.h"
#include "misolib/ScreenOutput.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include "core/Clock.h"
#include "core/media/MediaCore.h"

#include "BenchMeeting.h"
#include "support/LoopbackSocket.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <lo/lo.h>

#include <poll.h>
#include <sched.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace mivo;
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kOutputs = 16;

void pass(Duration d) { Clock::shared().processEventsFor(d); }

// Sixteen outputs (on a screen that is not plugged in: no lane runs), each
// showing one participant, and talkback on with every channel bound.
struct TalkbackBench {
    TalkbackBench()
    {
        Clock::setShared(std::make_shared<SystemClock>());
        meeting = std::make_unique<bench::BenchMeeting>(kOutputs + 1, false, pass);
        streams = StreamManagerModel::create();
        StreamManagerModel::setShared(streams);
        ui = std::make_shared<MOSCMeetingUIManager>();
        MOSCMeetingUIManager::setShared(ui);
        ui->updateMeetingStatus(MivoSDKMeetingStatus_InMeeting);
        model = TalkbackModel::install({nullptr, &core});
        model->registerMessages();
        std::vector<MISOStreamPtr> list;
        const auto participants = meeting->registry->model().participants.get();
        for (int i = 0; i < kOutputs; ++i) {
            auto screens = std::make_shared<MISOLibScreens>();
            const QString name = QStringLiteral("Out %1").arg(i + 1);
            list.push_back(MISOStream::create(name, screens->makeOutput(QStringLiteral("unplugged"), name)));
            list.back()->participant = participants.at(std::size_t(i + 1)); // the operator is the first
        }
        streams->streams = list;
        model->isTalkbackEnabled = true;
        for (int k = 0; k < 40 && !allBound(); ++k)
            pass(50ms);
    }
    ~TalkbackBench()
    {
        TalkbackViewModel::resetShared();
        model.reset();
        for (const auto& s : streams->streams.get())
            s->destroy();
        StreamManagerModel::setShared(nullptr);
        MOSCMeetingUIManager::resetShared();
        meeting.reset();
        Clock::resetShared();
    }
    bool allBound() const
    {
        const auto& channels = model->channels.get();
        return channels.size() == kOutputs &&
               std::all_of(channels.begin(), channels.end(), [](const auto& c) { return c->hasSDKChannelID(); });
    }

    media::MediaCore core;
    std::unique_ptr<bench::BenchMeeting> meeting;
    std::shared_ptr<StreamManagerModel> streams;
    std::shared_ptr<MOSCMeetingUIManager> ui;
    std::shared_ptr<TalkbackModel> model;
};

TalkbackBench* fixture = nullptr;

void BM_SyncAfterReorder16(benchmark::State& state)
{
    if (!fixture->allBound()) {
        state.SkipWithError("the channels were not bound");
        return;
    }
    std::vector<MISOStreamPtr> order = fixture->streams->streams.get();
    std::mt19937 rng(3);
    for (auto _ : state) {
        std::shuffle(order.begin(), order.end(), rng);
        fixture->streams->streams = order;
        const auto t0 = SteadyClock::now();
        fixture->model->syncChannelsWithStreams();
        const auto t1 = SteadyClock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_SyncAfterReorder16)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FloorCopyAndFourMaps(benchmark::State& state)
{
    const auto& channels = fixture->model->channels.get();
    for (auto _ : state) {
        const auto t0 = SteadyClock::now();
        const std::vector<MISOStreamPtr> list = fixture->streams->streams.get();
        std::map<QUuid, int> index;
        for (std::size_t i = 0; i < list.size(); ++i)
            index[list[i]->id] = int(i);
        std::map<QUuid, TalkbackChannelPtr> byID, byStream;
        std::map<QString, TalkbackChannelPtr> bySDK;
        for (const auto& c : channels) {
            byID[c->id] = c;
            byStream[c->stream->id] = c;
            bySDK[*c->sdkChannelID.get()] = c;
        }
        benchmark::DoNotOptimize(index);
        benchmark::DoNotOptimize(byID);
        benchmark::DoNotOptimize(byStream);
        benchmark::DoNotOptimize(bySDK);
        const auto t1 = SteadyClock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_FloorCopyAndFourMaps)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Up to 32 datagrams read in one call, each with the moment the system
// received it when the socket stamps them.
class Inbox {
public:
    static constexpr int kBatch = 32;
    // Reads what has arrived, without waiting; the number read.
    int read(int fd)
    {
        for (int k = 0; k < kBatch; ++k) {
            parts_[k] = {buffers_[k], sizeof buffers_[k]};
            messages_[k] = {};
            messages_[k].msg_hdr.msg_iov = &parts_[k];
            messages_[k].msg_hdr.msg_iovlen = 1;
            messages_[k].msg_hdr.msg_control = controls_[k];
            messages_[k].msg_hdr.msg_controllen = sizeof controls_[k];
        }
        return ::recvmmsg(fd, messages_, kBatch, MSG_DONTWAIT, nullptr);
    }
    const char* data(int k) const { return buffers_[k]; }
    std::size_t size(int k) const { return messages_[k].msg_len; }
    // Microseconds on the system clock; 0 without a stamp.
    double stamp(int k)
    {
        for (cmsghdr* c = CMSG_FIRSTHDR(&messages_[k].msg_hdr); c; c = CMSG_NXTHDR(&messages_[k].msg_hdr, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec t{};
                std::memcpy(&t, CMSG_DATA(c), sizeof t);
                return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
            }
        return 0;
    }

private:
    char buffers_[kBatch][2048];
    alignas(cmsghdr) char controls_[kBatch][CMSG_SPACE(sizeof(timespec))];
    mmsghdr messages_[kBatch];
    iovec parts_[kBatch];
};

// The engine's own work for one request, from the decoded message to the
// datagrams handed to the socket (the engine's UDP client) and the lines
// written after them.
void handledInProcess(benchmark::State& state, const OscMessage& request)
{
    test::LoopbackSocket sink(1 << 22);
    auto& engine = *fixture->meeting->engine;
    engine.setTransport(nullptr);
    engine.settings().setHost(QStringLiteral("127.0.0.1"));
    engine.settings().setTxPort(sink.port());
    static Inbox inbox;
    for (auto _ : state) {
        engine.handle(request, QStringLiteral("127.0.0.1"), 50000);
        state.PauseTiming();
        while (inbox.read(sink.fd()) == Inbox::kBatch) {
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_StatusHandledInProcess(benchmark::State& state)
{
    handledInProcess(state, OscMessage{QStringLiteral("/mivo/getTalkbackChannelStatus"), {}});
}
BENCHMARK(BM_StatusHandledInProcess)->Unit(benchmark::kMicrosecond);

void BM_PingHandledInProcess(benchmark::State& state)
{
    handledInProcess(state, OscMessage{QStringLiteral("/mivo/ping"), {OscValue::int32(1)}});
}
BENCHMARK(BM_PingHandledInProcess)->Unit(benchmark::kMicrosecond);

std::string datagram(const char* path, std::optional<std::int32_t> n)
{
    lo_message m = lo_message_new();
    if (n)
        lo_message_add_int32(m, *n);
    std::size_t size = 0;
    void* bytes = lo_message_serialise(m, path, nullptr, &size);
    std::string out(static_cast<const char*>(bytes), size);
    std::free(bytes);
    lo_message_free(m);
    return out;
}

// How the client waits for the replies to one request. `sleeps`: it sleeps
// on its socket whenever nothing is there to read, also between the
// datagrams of a burst. `readsBurst`: once the first reply has come (and
// with it the number of replies that follow: a status reply carries the
// number of outputs), it keeps reading, yielding its processor, until they
// have all come; it sleeps again only when nothing came for kBurstPatience.
// Either way it wakes for the first reply like any client, and reads what
// has arrived in one call. `spins`: it never sleeps on its socket but reads
// it without waiting, over and over, until all the replies are in; the
// engine then never pays for waking it (loopback charges the receiver's
// wake-up to the sender), at the price of a processor the client keeps busy.
enum class Waiting { sleeps, readsBurst, spins };
constexpr auto kBurstPatience = 200us;

// What the client saw of one request's replies.
struct Answer {
    double last = 0;    // microseconds from the request until the last reply was read and decoded
    double first = 0;   // until the first
    double arrived = 0; // until the last reached the client's socket (the system's stamp)
    int waits = 0;      // times the client waited on its socket
};

double realMicroseconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// Whether `bytes`, a message to the reply's address, is well formed and its
// second argument, when `count` is asked for, is that 32-bit integer.
bool decodes(const char* bytes, std::size_t size, std::optional<int> count)
{
    int result = 0;
    lo_message m = lo_message_deserialise(const_cast<char*>(bytes), size, &result);
    if (!m)
        return false;
    bool ok = true;
    if (count) {
        const char* types = lo_message_get_types(m);
        ok = lo_message_get_argc(m) >= 2 && types[1] == LO_INT32 && lo_message_get_argv(m)[1]->i == *count;
    }
    lo_message_free(m);
    return ok;
}

// Waits for `count` replies to `path` (each decoded, the status replies'
// count checked; datagrams to other addresses are passed over) after a
// request sent at `sent` (`sentReal` on the system clock); none after a
// second or on a reply that does not decode.
std::optional<Answer> awaitReplies(const test::LoopbackSocket& socket, Waiting waiting, const char* path, int count,
                                   std::optional<int> announced, SteadyClock::time_point sent, double sentReal,
                                   std::vector<std::string>* keep = nullptr)
{
    static Inbox inbox;
    Answer answer;
    int got = 0;
    auto lastRead = SteadyClock::now();
    while (SteadyClock::now() - sent < 1s) {
        const bool inBurst = waiting == Waiting::readsBurst && got > 0 && SteadyClock::now() - lastRead < kBurstPatience;
        if (!inBurst && waiting != Waiting::spins) {
            pollfd p{socket.fd(), POLLIN, 0};
            ++answer.waits;
            if (::poll(&p, 1, 100) <= 0)
                continue;
        }
        const int n = inbox.read(socket.fd());
        if (n <= 0) {
            if (inBurst)
                ::sched_yield(); // the engine may be waiting for this processor to send the rest
            continue;
        }
        lastRead = SteadyClock::now();
        for (int k = 0; k < n; ++k) {
            if (std::strncmp(inbox.data(k), path, inbox.size(k)) != 0)
                continue;
            if (!decodes(inbox.data(k), inbox.size(k), announced))
                return std::nullopt;
            if (keep)
                keep->emplace_back(inbox.data(k), inbox.size(k));
            const double elapsed = std::chrono::duration<double, std::micro>(SteadyClock::now() - sent).count();
            if (got == 0)
                answer.first = elapsed;
            answer.arrived = inbox.stamp(k) - sentReal;
            if (++got == count) {
                answer.last = elapsed;
                return answer;
            }
        }
    }
    return std::nullopt;
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

// One ping and one status request, as the client saw their answers, and
// the same sixteen replies sent bare (`bare`).
struct Round {
    Answer ping, status, bare;
};

// The least a status request's answer needs beyond a ping's round trip:
// its sixteen datagrams, as the engine sent them, handed to the system in
// one sendmmsg from another socket and read and decoded by the client as it
// reads the engine's. The client sends them itself, so no wake-up is in it:
// the ping's round trip holds the one the engine needs.
std::optional<Answer> sendBare(const test::LoopbackSocket& from, const test::LoopbackSocket& client, Waiting waiting,
                               const std::vector<std::string>& replies)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(client.port());
    std::vector<iovec> parts(replies.size());
    std::vector<mmsghdr> headers(replies.size());
    for (std::size_t k = 0; k < replies.size(); ++k) {
        parts[k] = {const_cast<char*>(replies[k].data()), replies[k].size()};
        headers[k] = {};
        headers[k].msg_hdr.msg_name = &to;
        headers[k].msg_hdr.msg_namelen = sizeof to;
        headers[k].msg_hdr.msg_iov = &parts[k];
        headers[k].msg_hdr.msg_iovlen = 1;
    }
    const double sentReal = realMicroseconds();
    const auto sent = SteadyClock::now();
    if (::sendmmsg(from.fd(), headers.data(), unsigned(headers.size()), 0) != int(headers.size()))
        return std::nullopt;
    return awaitReplies(client, waiting, "/mivoosc/talkbackChannelStatus", int(replies.size()), kOutputs, sent, sentReal);
}

// Where the engine's main thread and the client run. Left to the system,
// the scheduler often puts a client that the engine wakes on the engine's
// own CPU, and the two then take turns at every datagram of a burst; kept
// apart (the engine on one half of the CPUs, the client on the other, as a
// controller on another core or machine would be), the figure is the
// engine's and the wire's.
class Placement {
public:
    explicit Placement(bool apart)
    {
        if (!apart || ::sched_getaffinity(0, sizeof before_, &before_) != 0)
            return;
        std::vector<int> cpus;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &before_))
                cpus.push_back(c);
        if (cpus.size() < 2)
            return;
        CPU_ZERO(&engine_);
        CPU_ZERO(&client_);
        for (std::size_t k = 0; k < cpus.size(); ++k)
            CPU_SET(cpus[k], k < cpus.size() / 2 ? &engine_ : &client_);
        apart_ = ::sched_setaffinity(0, sizeof engine_, &engine_) == 0;
    }
    ~Placement()
    {
        if (apart_)
            ::sched_setaffinity(0, sizeof before_, &before_);
    }
    // Whether the engine and the client were put on separate CPUs.
    bool apart() const { return apart_; }
    void enterClient() const
    {
        if (apart_)
            ::sched_setaffinity(0, sizeof client_, &client_);
    }

private:
    bool apart_ = false;
    cpu_set_t before_{}, engine_{}, client_{};
};

void BM_StatusAgainstPing(benchmark::State& state)
{
    const bool apart = state.range(0) != 0;
    const Waiting waiting = std::array{Waiting::sleeps, Waiting::readsBurst, Waiting::spins}.at(std::size_t(state.range(1)));
    test::LoopbackSocket client(1 << 20);
    const test::LoopbackSocket bareSender;
    const int on = 1;
    ::setsockopt(client.fd(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    auto& engine = *fixture->meeting->engine;
    engine.setTransport(nullptr); // the engine's own UDP client
    engine.settings().setHost(QStringLiteral("127.0.0.1"));
    engine.settings().setTxPort(client.port());
    const std::uint16_t port = engine.endpoint().listeningPort();
    // What the benchmarks before left behind (debounced work, queued
    // events) is done before the first request.
    pass(300ms);
    constexpr int kBlocks = 11, kPairsPerBlock = 100, kWarmUp = 50;
    std::vector<std::vector<Round>> blocks(kBlocks);
    int lost = 0;
    for (auto _ : state) {
        QEventLoop loop;
        const Placement placement(apart);
        if (waiting == Waiting::spins && !placement.apart()) {
            state.SkipWithError("a spinning client needs CPUs of its own, apart from the engine's");
            break;
        }
        std::thread controller([&] {
            placement.enterClient();
            const std::string ping = datagram("/mivo/ping", 1);
            const std::string status = datagram("/mivo/getTalkbackChannelStatus", std::nullopt);
            auto askPing = [&]() {
                const double sentReal = realMicroseconds();
                const auto sent = SteadyClock::now();
                client.sendTo(port, ping);
                return awaitReplies(client, waiting, "/mivoosc/pong", 1, std::nullopt, sent, sentReal);
            };
            std::vector<std::string> replies; // the first status answer's datagrams, for the bare floor
            auto askStatus = [&]() {
                const double sentReal = realMicroseconds();
                const auto sent = SteadyClock::now();
                client.sendTo(port, status);
                return awaitReplies(client, waiting, "/mivoosc/talkbackChannelStatus", kOutputs, kOutputs, sent,
                                    sentReal, replies.empty() ? &replies : nullptr);
            };
            for (int k = 0; k < kWarmUp + kBlocks * kPairsPerBlock; ++k) {
                // Each goes first in every other pair: neither always
                // follows the other's log lines.
                std::optional<Answer> p, s;
                if (k % 2 == 0) {
                    p = askPing();
                    s = askStatus();
                } else {
                    s = askStatus();
                    p = askPing();
                }
                const std::optional<Answer> b = s ? sendBare(bareSender, client, waiting, replies) : std::nullopt;
                if (!p || !s || !b) {
                    ++lost;
                    continue;
                }
                const Round r{*p, *s, *b};
                if (k >= kWarmUp)
                    blocks[std::size_t((k - kWarmUp) / kPairsPerBlock)].push_back(r);
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        controller.join();
    }
    std::vector<double> ping, status, bare, first, ratios, floorRatios, pongArrived, statusArrived, waits;
    for (const auto& block : blocks) {
        std::vector<double> blockPing, blockStatus, blockBare;
        for (const Round& r : block) {
            blockPing.push_back(r.ping.last);
            blockStatus.push_back(r.status.last);
            blockBare.push_back(r.bare.last);
            first.push_back(r.status.first);
            pongArrived.push_back(r.ping.arrived);
            statusArrived.push_back(r.status.arrived);
            waits.push_back(r.status.waits);
        }
        ping.insert(ping.end(), blockPing.begin(), blockPing.end());
        status.insert(status.end(), blockStatus.begin(), blockStatus.end());
        bare.insert(bare.end(), blockBare.begin(), blockBare.end());
        if (const double p50 = percentile(blockPing, 0.5); p50 > 0) {
            ratios.push_back(percentile(blockStatus, 0.5) / p50);
            floorRatios.push_back(percentile(blockStatus, 0.5) / (p50 + percentile(blockBare, 0.5)));
        }
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(floorRatios.begin(), floorRatios.end());
    state.counters["ping_p50_us"] = percentile(ping, 0.5);
    state.counters["ping_p99_us"] = percentile(ping, 0.99);
    state.counters["status16_p50_us"] = percentile(status, 0.5);
    state.counters["status16_p99_us"] = percentile(status, 0.99);
    state.counters["status_first_p50_us"] = percentile(first, 0.5);
    // Where the time goes: when the pong and the sixteenth status reply
    // reached the client's socket, and how often the client waited on the
    // socket until it had all sixteen.
    state.counters["pong_arrived_p50_us"] = percentile(pongArrived, 0.5);
    state.counters["status16_arrived_p50_us"] = percentile(statusArrived, 0.5);
    state.counters["status_waits_p50"] = percentile(waits, 0.5);
    state.counters["ratio_median"] = percentile(ratios, 0.5);
    state.counters["ratio_min"] = ratios.empty() ? 0 : ratios.front();
    state.counters["ratio_max"] = ratios.empty() ? 0 : ratios.back();
    // Against the floor: a ping's round trip plus the sixteen replies sent bare.
    state.counters["bare16_p50_us"] = percentile(bare, 0.5);
    state.counters["x_floor_median"] = percentile(floorRatios, 0.5);
    state.counters["x_floor_min"] = floorRatios.empty() ? 0 : floorRatios.front();
    state.counters["x_floor_max"] = floorRatios.empty() ? 0 : floorRatios.back();
    state.counters["lost"] = lost;
}
BENCHMARK(BM_StatusAgainstPing)
    ->ArgNames({"apart", "burst"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Args({1, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        TalkbackBench bench;
        fixture = &bench;
        benchmark::RunSpecifiedBenchmarks();
        fixture = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
