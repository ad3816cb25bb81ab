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
//                           has arrived. Target: status p50 at most 2 times
//                           the ping's.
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
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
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
    char buffer[2048];
    for (auto _ : state) {
        engine.handle(request, QStringLiteral("127.0.0.1"), 50000);
        state.PauseTiming();
        while (::recv(sink.fd(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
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

// Waits for datagrams whose address is `path` until `count` came; the time
// from `sent` in microseconds, or none after a second. What has arrived is
// read in one call, as a client reading a burst of answers would.
std::optional<double> awaitReplies(const test::LoopbackSocket& socket, const char* path, int count, SteadyClock::time_point sent)
{
    constexpr int kBatch = 32;
    static char buffers[kBatch][2048];
    mmsghdr messages[kBatch];
    iovec parts[kBatch];
    int got = 0;
    while (SteadyClock::now() - sent < 1s) {
        pollfd p{socket.fd(), POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        for (int k = 0; k < kBatch; ++k) {
            parts[k] = {buffers[k], sizeof buffers[k]};
            messages[k] = {};
            messages[k].msg_hdr.msg_iov = &parts[k];
            messages[k].msg_hdr.msg_iovlen = 1;
        }
        const int n = ::recvmmsg(socket.fd(), messages, kBatch, MSG_DONTWAIT, nullptr);
        for (int k = 0; k < n; ++k)
            if (std::strncmp(buffers[k], path, messages[k].msg_len) == 0 && ++got == count)
                return std::chrono::duration<double, std::micro>(SteadyClock::now() - sent).count();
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

void BM_StatusAgainstPing(benchmark::State& state)
{
    test::LoopbackSocket client(1 << 20);
    auto& engine = *fixture->meeting->engine;
    engine.setTransport(nullptr); // the engine's own UDP client
    engine.settings().setHost(QStringLiteral("127.0.0.1"));
    engine.settings().setTxPort(client.port());
    const std::uint16_t port = engine.endpoint().listeningPort();
    constexpr int kRounds = 1000, kWarmUp = 50;
    std::vector<double> ping, status;
    int lost = 0;
    for (auto _ : state) {
        QEventLoop loop;
        std::thread controller([&] {
            for (int k = 0; k < kRounds + kWarmUp; ++k) {
                auto sent = SteadyClock::now();
                client.sendTo(port, datagram("/mivo/ping", k));
                const auto p = awaitReplies(client, "/mivoosc/pong", 1, sent);
                sent = SteadyClock::now();
                client.sendTo(port, datagram("/mivo/getTalkbackChannelStatus", std::nullopt));
                const auto s = awaitReplies(client, "/mivoosc/talkbackChannelStatus", kOutputs, sent);
                if (!p || !s) {
                    ++lost;
                    continue;
                }
                if (k >= kWarmUp) {
                    ping.push_back(*p);
                    status.push_back(*s);
                }
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        controller.join();
    }
    const double pingP50 = percentile(ping, 0.5), statusP50 = percentile(status, 0.5);
    state.counters["ping_p50_us"] = pingP50;
    state.counters["ping_p99_us"] = percentile(ping, 0.99);
    state.counters["status16_p50_us"] = statusP50;
    state.counters["status16_p99_us"] = percentile(status, 0.99);
    state.counters["status_over_ping_p50"] = pingP50 > 0 ? statusP50 / pingP50 : 0;
    state.counters["lost"] = lost;
}
BENCHMARK(BM_StatusAgainstPing)->Iterations(1)->Unit(benchmark::kMillisecond);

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
