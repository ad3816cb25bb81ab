// Ping → pong round trips over loopback, side by side in one run against:
//   echo     a bare liblo echo server: the same ping and pong through liblo,
//            on liblo's own server thread, with nothing else;
//   echo process  the same echo server in a process of its own (this
//            benchmark started again as a child), so that, like the program,
//            every ping and pong crosses between two processes;
//   engine   the program's OSC engine in this process (its UDP endpoint,
//            dispatch, log and paced sender) on this thread's event loop;
//   program  the whole program, headless, started as a child process on a
//            scenario without a meeting (so only OSC keeps it busy).
// One controller per target sends a numbered ping and waits for its pong
// before the next (at once by default; --spacing-us=N waits N microseconds
// first, as a controller that polls now and then would, so that what a
// target does after its answer is not counted in the next round trip). The targets take turns in blocks of 100 round trips,
// 2,000 each, so the machine's load falls on all four alike. Reported in
// microseconds: p50 and p99 of each, and the program's and the engine's p50
// against the echo's, and the program's against the echo process's (the same
// process boundary on both sides).
//
// Where the threads run matters as much as what they do: on a virtual machine
// a ping that finds its target's CPU idle pays for waking that CPU, and the
// scheduler places each pair of threads by its own lights. So every
// controller runs on one CPU and every target's serving thread (liblo's
// thread, the engine's event loop, the program's main thread) on another,
// and all four meet the same placement: by default the last two CPUs this
// process may use, --pin=A,B for CPUs A and B (A = B puts each pair on one
// CPU), --pin=none to let the scheduler choose.
//
//   bench_osc_roundtrip [--program=PATH] [--spacing-us=N] [--pin=A,B|none] [benchmark flags]
//   bench_osc_roundtrip --engine-only=N [--spacing-us=N] [--pin=A,B|none]   (the engine alone, to profile it)

#include "osc/MOSCManager.h"

#include "core/Clock.h"
#include "core/Logging.h"

#include "OscBenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <lo/lo.h>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace mivo;
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

std::string programPath = MIVO_BINARY;
std::chrono::microseconds spacing{0};
int engineOnly = 0; // --engine-only=N: N round trips against the engine alone, for a profiler
int controllerCpu = -1; // the controllers' CPU and the targets' (--pin=A,B); -1 where the scheduler chooses
int targetCpu = -1;

// The default pinning: the last two CPUs this process may run on (none when it has only one).
void pinLastTwoCpus()
{
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && controllerCpu < 0; --cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        if (targetCpu < 0)
            targetCpu = cpu;
        else
            controllerCpu = cpu;
    }
    if (controllerCpu < 0)
        targetCpu = -1;
}

// Keeps `thread` (0: the calling one) on `cpu`; does nothing for -1.
bool pinThread(int cpu, pid_t thread = 0)
{
    if (cpu < 0)
        return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return ::sched_setaffinity(thread, sizeof set, &set) == 0;
}

constexpr int kRoundTrips = 2000;
constexpr int kBlock = 100;
constexpr int kWarmUp = 100;

std::string placement()
{
    if (targetCpu < 0)
        return "placed by the scheduler";
    return "controllers on CPU " + std::to_string(controllerCpu) + ", targets on CPU " + std::to_string(targetCpu);
}

// ---- the controller ----

std::string pingDatagram(std::int32_t n)
{
    lo_message m = lo_message_new();
    lo_message_add_int32(m, n);
    std::size_t size = 0;
    void* bytes = lo_message_serialise(m, "/mivo/ping", nullptr, &size);
    std::string out(static_cast<const char*>(bytes), size);
    std::free(bytes);
    lo_message_free(m);
    return out;
}

class Controller {
public:
    std::uint16_t port() const { return socket_.port(); }

    // One ping to `target` and the wait for its pong: the round trip in
    // microseconds, or none when no answer came within `patience`.
    std::optional<double> roundTrip(std::uint16_t target, std::int32_t n, std::chrono::milliseconds patience = 1000ms)
    {
        const std::string ping = pingDatagram(n);
        if (spacing.count() > 0)
            std::this_thread::sleep_for(spacing);
        const auto sent = SteadyClock::now();
        socket_.sendTo(target, ping);
        char buffer[2048];
        for (;;) {
            const auto left = patience - std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - sent);
            if (left.count() < 0)
                return std::nullopt;
            pollfd p{socket_.fd(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0)
                continue;
            const ssize_t got = ::recv(socket_.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0)
                continue;
            const auto at = SteadyClock::now();
            if (bench::pongNumber(buffer, static_cast<std::size_t>(got)) == n)
                return std::chrono::duration<double, std::micro>(at - sent).count();
            // Anything else (an older pong, a state message) is not this answer.
        }
    }

private:
    bench::LoopbackSocket socket_;
};

// ---- the echo server ----

class EchoServer {
public:
    // Listens on `port` (any free one when 0).
    // liblo's serving thread stays on `cpu` (-1: where the scheduler puts it).
    explicit EchoServer(std::uint16_t replyPort, std::uint16_t port = 0, int cpu = -1) : cpu_(cpu)
    {
        target_ = lo_address_new("127.0.0.1", std::to_string(replyPort).c_str());
        const std::string listen = std::to_string(port);
        server_ = lo_server_thread_new(port ? listen.c_str() : nullptr, nullptr);
        lo_server_thread_add_method(server_, "/mivo/ping", nullptr, &EchoServer::onPing, this);
        lo_server_thread_set_callbacks(
            server_, [](lo_server_thread, void* self) { return pinThread(static_cast<EchoServer*>(self)->cpu_) ? 0 : 1; },
            nullptr, this);
        lo_server_thread_start(server_);
    }
    ~EchoServer()
    {
        lo_server_thread_stop(server_);
        lo_server_thread_free(server_);
        lo_address_free(target_);
    }
    std::uint16_t port() const { return static_cast<std::uint16_t>(lo_server_thread_get_port(server_)); }

private:
    // The pong the program gives, with the same arguments' types.
    static int onPing(const char*, const char* types, lo_arg** argv, int argc, lo_message, void* self)
    {
        auto* echo = static_cast<EchoServer*>(self);
        lo_message pong = lo_message_new();
        lo_message_add_int32(pong, argc > 0 && types[0] == 'i' ? argv[0]->i : 0);
        lo_message_add_string(pong, "MISO_3.0.0_MAC");
        lo_message_add_int32(pong, 2);
        lo_message_add_int32(pong, 0);
        lo_message_add_int32(pong, 0);
        lo_message_add_int32(pong, 0);
        lo_message_add_int32(pong, 0);
        lo_send_message(echo->target_, "/mivoosc/pong", pong);
        lo_message_free(pong);
        return 0;
    }
    int cpu_ = -1;
    lo_server_thread server_ = nullptr;
    lo_address target_ = nullptr;
};

// The echo server in a child process: this benchmark run again with
// --echo-process=PORT:REPLYPORT:CPU (the process calls come with OscBenchSupport.h).
class EchoProcess {
public:
    explicit EchoProcess(std::uint16_t replyPort)
    {
        {
            bench::LoopbackSocket probe; // a port that was free a moment ago
            port_ = probe.port();
        }
        std::string arg = "--echo-process=" + std::to_string(port_) + ":" + std::to_string(replyPort) + ":" +
                          std::to_string(targetCpu);
        std::string self = "/proc/self/exe";
        char* argv[] = {self.data(), arg.data(), nullptr};
        if (::posix_spawn(&pid_, self.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid_ = 0;
    }
    ~EchoProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    std::uint16_t port() const { return port_; }

private:
    pid_t pid_ = 0;
    std::uint16_t port_ = 0;
};

// The child's side: serves until it is told to stop.
int runEchoProcess(const char* ports)
{
    const auto ours = static_cast<std::uint16_t>(std::atoi(ports));
    const char* colon = std::strchr(ports, ':');
    if (!ours || !colon)
        return 2;
    const char* cpu = std::strchr(colon + 1, ':');
    EchoServer echo(static_cast<std::uint16_t>(std::atoi(colon + 1)), ours, cpu ? std::atoi(cpu + 1) : -1);
    for (;;)
        ::pause();
}

// ---- the engine in this process ----

struct InProcessEngine {
    explicit InProcessEngine(std::uint16_t replyPort)
    {
        Clock::setShared(std::make_shared<SystemClock>());
        MOSCLogging::setSharedManager(std::make_shared<MOSCLogging>());
        engine = std::make_shared<MOSCManager>();
        MOSCManager::setShared(engine);
        engine->setStandardOutputSink([](const QString&) {});
        engine->registerMessages();
        engine->settings().setHost(QStringLiteral("127.0.0.1"));
        engine->settings().setTxPort(replyPort);
        engine->settings().setRxPort(0);
    }
    ~InProcessEngine()
    {
        engine.reset();
        MOSCManager::resetShared();
        MOSCLogging::setSharedManager(nullptr);
        Clock::resetShared();
    }
    std::uint16_t port() const { return engine->endpoint().listeningPort(); }
    // Round trips from a controller thread while this thread serves the engine.
    void run(Controller& controller, int first, int count, std::vector<double>& out, int& lost)
    {
        QEventLoop loop;
        // This thread serves the engine for the block, then controls again.
        pinThread(targetCpu);
        std::thread client([&] {
            pinThread(controllerCpu);
            for (int k = 0; k < count; ++k) {
                if (const auto us = controller.roundTrip(port(), first + k))
                    out.push_back(*us);
                else
                    ++lost;
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        client.join();
        pinThread(controllerCpu);
        // The log keeps what the program's would; trimmed here so that a long run stays small.
        auto& log = MOSCLogging::sharedManager().model();
        log.drainPending();
        if (log.messages().size() > 20000)
            log.removeAll();
    }
    std::shared_ptr<MOSCManager> engine;
};

// ---- the whole program ----

// A scenario without a meeting: only OSC keeps the program busy.
struct QuietScenario : bench::ScenarioFile {
    QuietScenario() : ScenarioFile(R"({"meeting": {"number": "123456789"}, "events": []})") {}
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void BM_PingPongAgainstEcho(benchmark::State& state)
{
    Controller toEcho, toEchoProcess, toEngine, toProgram;
    EchoServer echo(toEcho.port(), 0, targetCpu);
    EchoProcess echoProcess(toEchoProcess.port());
    InProcessEngine engine(toEngine.port());
    QuietScenario scenario;
    bench::ChildProgram program(programPath, toProgram.port(), {"--scenario", scenario.path()});
    if (!program.started() || !echoProcess.started()) {
        state.SkipWithError("the program or the echo process did not start");
        return;
    }
    // The program's main thread serves OSC. Threads it had started stay where the scheduler puts
    // them; any it starts from now on share its CPU, as a new thread inherits its maker's.
    if (!pinThread(targetCpu, program.pid()) || !pinThread(controllerCpu)) {
        state.SkipWithError("a thread could not be kept on its CPU (see --pin)");
        return;
    }
    // Each child is ready when it answers.
    auto answers = [](Controller& controller, std::uint16_t port) {
        for (int k = 0; k < 600; ++k)
            if (controller.roundTrip(port, -1, 100ms))
                return true;
        return false;
    };
    if (!answers(toProgram, program.port()) || !answers(toEchoProcess, echoProcess.port())) {
        state.SkipWithError("the program or the echo process never answered a ping");
        return;
    }

    std::vector<double> echoUs, echoProcessUs, engineUs, programUs, ignored;
    int lostEcho = 0, lostEchoProcess = 0, lostEngine = 0, lostProgram = 0, lostIgnored = 0;
    // Round trips from this thread to a target served elsewhere (liblo's thread, a child process).
    auto block = [](Controller& controller, std::uint16_t target, int first, int count, std::vector<double>& out,
                    int& lost) {
        for (int k = 0; k < count; ++k) {
            if (const auto us = controller.roundTrip(target, first + k))
                out.push_back(*us);
            else
                ++lost;
        }
    };
    for (auto _ : state) {
        block(toEcho, echo.port(), 0, kWarmUp, ignored, lostIgnored);
        block(toEchoProcess, echoProcess.port(), 0, kWarmUp, ignored, lostIgnored);
        engine.run(toEngine, 0, kWarmUp, ignored, lostIgnored);
        block(toProgram, program.port(), 0, kWarmUp, ignored, lostIgnored);
        for (int first = kWarmUp; first < kWarmUp + kRoundTrips; first += kBlock) {
            block(toEcho, echo.port(), first, kBlock, echoUs, lostEcho);
            block(toEchoProcess, echoProcess.port(), first, kBlock, echoProcessUs, lostEchoProcess);
            engine.run(toEngine, first, kBlock, engineUs, lostEngine);
            block(toProgram, program.port(), first, kBlock, programUs, lostProgram);
        }
    }
    const double echo50 = percentile(echoUs, 0.5), echoProcess50 = percentile(echoProcessUs, 0.5),
                 engine50 = percentile(engineUs, 0.5), program50 = percentile(programUs, 0.5);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    state.counters["echo_p50_us"] = echo50;
    state.counters["echo_p99_us"] = percentile(echoUs, 0.99);
    state.counters["echo_process_p50_us"] = echoProcess50;
    state.counters["echo_process_p99_us"] = percentile(echoProcessUs, 0.99);
    state.counters["engine_p50_us"] = engine50;
    state.counters["engine_p99_us"] = percentile(engineUs, 0.99);
    state.counters["program_p50_us"] = program50;
    state.counters["program_p99_us"] = percentile(programUs, 0.99);
    state.counters["engine_per_echo_p50"] = ratio(engine50, echo50);
    state.counters["program_per_echo_p50"] = ratio(program50, echo50);
    state.counters["program_per_echo_process_p50"] = ratio(program50, echoProcess50);
    state.counters["lost"] = lostEcho + lostEchoProcess + lostEngine + lostProgram;
    std::printf("ping round trip, %d each, in blocks of %d taking turns, %lld us between (microseconds)", kRoundTrips,
                kBlock, static_cast<long long>(spacing.count()));
    std::printf(", %s:\n", placement().c_str());
    std::printf("  echo          p50 %7.1f  p99 %7.1f  lost %d\n", echo50, percentile(echoUs, 0.99), lostEcho);
    std::printf("  echo process  p50 %7.1f  p99 %7.1f  lost %d\n", echoProcess50, percentile(echoProcessUs, 0.99),
                lostEchoProcess);
    std::printf("  engine        p50 %7.1f  p99 %7.1f  lost %d  p50 = %.2f x echo\n", engine50,
                percentile(engineUs, 0.99), lostEngine, ratio(engine50, echo50));
    std::printf("  program       p50 %7.1f  p99 %7.1f  lost %d  p50 = %.2f x echo, %.2f x echo process\n", program50,
                percentile(programUs, 0.99), lostProgram, ratio(program50, echo50), ratio(program50, echoProcess50));
}
BENCHMARK(BM_PingPongAgainstEcho)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strncmp(argv[1], "--echo-process=", 15) == 0)
        return runEchoProcess(argv[1] + 15);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::string pin;
    for (int k = 1; k < argc; ++k)
        if (std::strncmp(argv[k], "--program=", 10) == 0)
            programPath = argv[k] + 10;
        else if (std::strncmp(argv[k], "--spacing-us=", 13) == 0)
            spacing = std::chrono::microseconds(std::atoll(argv[k] + 13));
        else if (std::strncmp(argv[k], "--engine-only=", 14) == 0)
            engineOnly = std::atoi(argv[k] + 14);
        else if (std::strncmp(argv[k], "--pin=", 6) == 0)
            pin = argv[k] + 6;
    if (pin.empty()) {
        pinLastTwoCpus();
    } else if (pin != "none" && (std::sscanf(pin.c_str(), "%d,%d", &controllerCpu, &targetCpu) != 2 ||
                                 controllerCpu < 0 || targetCpu < 0)) {
        std::fprintf(stderr, "--pin wants two CPU numbers (--pin=CONTROLLER,TARGET) or none\n");
        return 2;
    }
    if (engineOnly > 0) {
        Controller controller;
        InProcessEngine engine(controller.port());
        std::vector<double> us;
        int lost = 0;
        engine.run(controller, 0, engineOnly, us, lost);
        std::printf("engine alone, %s: p50 %.1f us  p99 %.1f us  lost %d\n", placement().c_str(), percentile(us, 0.5),
                    percentile(us, 0.99), lost);
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
