// The OSC engine's hot paths: decoding one datagram, decoding plus dispatch
// of one message (full, user and group commands, the log line included), and
// sustained intake over loopback, counting what was lost.

#include "osc/MOSCManager.h"
#include "osc/OscCodec.h"

#include "core/Clock.h"
#include "core/Logging.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace mivo;

namespace {

class Meeting : public MOSCNoMeetingParticipants {
public:
    bool myselfHasHostPriv() override { return true; }
    std::int64_t getMyUserID() override { return 1; }
    std::vector<MOSCMeetingMember> meetingMembers() override { return {{1, 1}, {2, 3}, {3, 3}, {4, 2}, {5, 3}}; }
};

struct Engine {
    Engine()
    {
        MOSCLogging::setSharedManager(std::make_shared<MOSCLogging>());
        engine = std::make_shared<MOSCManager>();
        engine->setTransport(std::make_unique<DiscardingOscTransport>());
        engine->setStandardOutputSink([](const QString&) {});
        engine->setParticipantServices(std::make_shared<Meeting>());
        engine->registerMessages();
        engine->addOSCMessageUserActionForPart(QStringLiteral("mute"), MOSCRequireHostMode::hostToActOnOthers, 0,
                                               [this](const MOSCMessage&, std::uint32_t, const QVariantList&,
                                                      std::optional<MOSCError>&) { ++handled; });
        engine->addOSCMessageActionForFullMessage(QStringLiteral("count"), MOSCRequireHostMode::none, 0,
                                                  [this](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
                                                      ++handled;
                                                      return std::nullopt;
                                                  });
    }
    ~Engine() { MOSCLogging::setSharedManager(nullptr); }
    // Keeps the in-memory log from growing across iterations.
    static void trimLog()
    {
        auto& log = MOSCLogging::sharedManager().model();
        log.drainPending();
        if (log.messages().size() > 50000) {
            log.removeAll();
            log.drainPending();
        }
    }
    std::shared_ptr<MOSCManager> engine;
    std::atomic<std::int64_t> handled{0};
};

QByteArray datagram(const char* address, OscValues values = {})
{
    return encodeOscMessage({QString::fromLatin1(address), std::move(values)});
}

void BM_Decode(benchmark::State& state)
{
    const QByteArray d = datagram("/mivo/users/mivoID/mute", {OscValue::int32(2), OscValue::int32(3), OscValue::string(QStringLiteral("x"))});
    for (auto _ : state) {
        auto r = decodeOscPacket(d.constData(), static_cast<std::size_t>(d.size()), [](OscMessage&& m) { benchmark::DoNotOptimize(m); });
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Decode);

void dispatchBench(benchmark::State& state, const QByteArray& d)
{
    Clock::setShared(std::make_shared<VirtualClock>());
    Engine e;
    for (auto _ : state) {
        e.engine->dispatcher().handleDatagram(d.constData(), static_cast<std::size_t>(d.size()), QStringLiteral("127.0.0.1"), 9000);
        state.PauseTiming();
        Engine::trimLog();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["handlerRuns"] = benchmark::Counter(static_cast<double>(e.handled.load()), benchmark::Counter::kAvgIterations);
    Clock::resetShared();
}

void BM_DecodeDispatch_FullCommand(benchmark::State& state) { dispatchBench(state, datagram("/mivo/count", {OscValue::int32(1)})); }
BENCHMARK(BM_DecodeDispatch_FullCommand);

void BM_DecodeDispatch_UserCommand(benchmark::State& state) { dispatchBench(state, datagram("/mivo/mivoID/mute", {OscValue::int32(2)})); }
BENCHMARK(BM_DecodeDispatch_UserCommand);

void BM_DecodeDispatch_GroupAll(benchmark::State& state) { dispatchBench(state, datagram("/mivo/all/mute")); }
BENCHMARK(BM_DecodeDispatch_GroupAll);

void BM_DecodeDispatch_Unknown(benchmark::State& state) { dispatchBench(state, datagram("/mivo/nothing")); }
BENCHMARK(BM_DecodeDispatch_Unknown);

// A ping and its pong, each time with a new number (so no line repeats):
// the received line, the handler, the "args are" line, the paced sender, the
// sending line and the client's encoding, up to the socket.
void BM_DecodeDispatch_PingAndPong(benchmark::State& state)
{
    // Real time: on a clock that stands still every pong after the first would wait for its slot.
    Clock::setShared(std::make_shared<SystemClock>());
    Engine e;
    std::vector<QByteArray> pings;
    for (std::int32_t n = 0; n < 4096; ++n)
        pings.push_back(datagram("/mivo/ping", {OscValue::int32(n)}));
    std::size_t next = 0;
    for (auto _ : state) {
        const QByteArray& d = pings[next];
        e.engine->dispatcher().handleDatagram(d.constData(), static_cast<std::size_t>(d.size()), QStringLiteral("127.0.0.1"), 9000);
        if (++next == pings.size()) {
            // A second apart from the last round, so no line repeats.
            state.PauseTiming();
            next = 0;
            QCoreApplication::processEvents();
            Engine::trimLog();
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    Clock::resetShared();
}
BENCHMARK(BM_DecodeDispatch_PingAndPong);

// Sustained intake: a sender thread offers `rate` messages per second over
// loopback for a fixed count; the engine runs on this thread's event loop.
// Reports the handled rate and the messages lost (expected: none).
void BM_LoopbackIntake(benchmark::State& state)
{
    const int rate = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    Clock::setShared(std::make_shared<SystemClock>());
    Engine e;
    e.engine->settings().setRxPort(0);
    const std::uint16_t port = e.engine->endpoint().listeningPort();
    const QByteArray d = datagram("/mivo/count");
    std::int64_t lost = 0;
    double seconds = 0;
    for (auto _ : state) {
        e.handled = 0;
        std::atomic<bool> done{false};
        std::thread sender([&]() {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(port);
            const auto start = std::chrono::steady_clock::now();
            for (int k = 0; k < count; ++k) {
                const auto due = start + std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 * k / rate));
                while (std::chrono::steady_clock::now() < due)
                    std::this_thread::yield();
                ::sendto(fd, d.constData(), static_cast<std::size_t>(d.size()), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
            }
            ::close(fd);
            done = true;
        });
        QElapsedTimer t;
        t.start();
        // Served until everything arrived, or 2 s after the last send.
        qint64 quietSince = -1;
        while (e.handled < count) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            Engine::trimLog();
            if (done && quietSince < 0)
                quietSince = t.elapsed();
            if (quietSince >= 0 && t.elapsed() - quietSince > 2000)
                break;
        }
        seconds += static_cast<double>(t.nsecsElapsed()) / 1e9;
        sender.join();
        lost += count - e.handled;
    }
    state.counters["offeredPerSec"] = rate;
    state.counters["handledPerSec"] = benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()) / seconds);
    state.counters["lost"] = static_cast<double>(lost);
    Clock::resetShared();
}
BENCHMARK(BM_LoopbackIntake)->Args({5000, 10000})->Args({20000, 20000})->Args({50000, 50000})->Iterations(1)->Unit(benchmark::kMillisecond);

// One observed change, from the write to the datagram handed to the socket:
// the write schedules the token's main-thread task, which runs the
// registration's argument maker and sends through the paced sender and the
// UDP client to a loopback port.
class CountingClient : public OscTransport {
public:
    std::optional<QString> start() override { return client_.start(); }
    void stop() override { client_.stop(); }
    std::optional<QString> send(const QString& host, std::uint16_t port, const OscMessage& m) override
    {
        ++sent;
        return client_.send(host, port, m);
    }
    std::int64_t sent = 0;

private:
    LoUdpClient client_;
};

struct Observed {
    Observable<int> level{0, NotifyPolicy::OnEveryAssignment};
};

void BM_ObservedChangeToDatagram(benchmark::State& state)
{
    Clock::setShared(std::make_shared<SystemClock>());
    Engine e;
    auto client = std::make_unique<CountingClient>();
    CountingClient* counter = client.get();
    e.engine->setTransport(std::move(client));
    e.engine->settings().setTxPort(9); // discard port on loopback: nobody needs to read it
    auto observed = std::make_shared<Observed>();
    e.engine->registerOutgoingMessage<int>(observed, observed->level, {QStringLiteral("level")}, {},
                                           [](const int& now, const int&) -> std::optional<MOSCResponseMessageSegments> {
                                               MOSCResponseMessageSegments s;
                                               s.arguments = OscValues{OscValue::int32(now)};
                                               return s;
                                           });
    int value = 0;
    for (auto _ : state) {
        const std::int64_t before = counter->sent;
        observed->level = ++value;
        while (counter->sent == before)
            QCoreApplication::processEvents();
        state.PauseTiming();
        Engine::trimLog();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
    Clock::resetShared();
}
BENCHMARK(BM_ObservedChangeToDatagram);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
