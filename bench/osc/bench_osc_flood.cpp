// The whole program under an OSC flood, measured from outside: the program
// runs headless on loopback ports while two senders flood it with a mix of
// valid commands, malformed datagrams and unknown addresses (20,000 a second
// between them for 20 s by default) and a third, the controller, pings it
// every 50 ms. Reported: the pings' round-trip times (p50, p95, p99, max),
// the pings left unanswered, the "oscErrors" messages the program sent, the
// program's resident memory (first 5 s against last 5 s of the flood, and
// the peak), its main thread's share of a core, and every drop the program
// told of on its console (OSC intake, send queue, log, console).
//
// Under load: `--hog N` runs N processes beside the flood that only spin
// (`auto`: twice the cores, every core wanted twice over), and
// `--realtime both` floods two programs in turn, the first started with
// MIVO_REALTIME=0 (normal scheduling), the second as it comes (its OSC
// intake, lanes and audio threads ask for real-time scheduling), and ends
// with both ping p99 figures on one line.
//
//   bench_osc_flood [--program PATH] [--rate N] [--seconds S] [--ping-ms MS] [--senders N]
//                   [--hog N|auto] [--realtime on|off|both]
//
// Run it from a release build; the console output of the program is read
// through a pipe, as a terminal or a service manager would.

#include "OscBenchSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock; // the clock of the kernel's receive times
using namespace std::chrono_literals;

// ---- OSC, by hand: the bench needs only int32 and string arguments ----

using mivo::bench::oscPad;

struct Arg {
    std::optional<std::int32_t> i;
    std::string s;
};

std::string message(const std::string& address, const std::vector<Arg>& args = {})
{
    std::string out = address;
    oscPad(out);
    std::string tags = ",";
    for (const Arg& a : args)
        tags += a.i ? 'i' : 's';
    out += tags;
    oscPad(out);
    for (const Arg& a : args) {
        if (a.i) {
            const std::uint32_t v = htonl(static_cast<std::uint32_t>(*a.i));
            out.append(reinterpret_cast<const char*>(&v), 4);
        } else {
            out += a.s;
            oscPad(out);
        }
    }
    return out;
}

// The flood's datagrams, sent round and round.
std::vector<std::string> floodMix()
{
    const std::string valid = message("/mivo/ping", {{0, {}}});
    return {
        // valid commands: answered ones, and ones that set a value to what it is
        message("/mivo/ping", {{{}, "flood"}}),
        message("/mivo/galleryCount"),
        message("/mivo/galTrackMode", {{0, {}}}),
        message("/MIVO/me/Ping", {{{}, "flood"}}),
        // malformed: cut short, a broken bundle, no OSC at all, a truncated type tag
        valid.substr(0, valid.size() - 3),
        std::string("#bundle\0\0\0\0\0\0\0\0\1\0\0\0\xff", 20),
        std::string("\x01\x02\x03\x04garbage", 11),
        std::string("/mivo/ping\0\0,i", 14),
        // unknown addresses: no command, another root, no user command, too few arguments
        message("/mivo/noSuchCommand", {{1, {}}}),
        message("/elsewhere/ping"),
        message("/mivo/me/noSuchAction", {{1, {}}, {{}, "x"}}),
        message("/mivo/galTrackMode"),
    };
}

// Large receive buffers: the controller hears thousands of answers a second.
class UdpSocket : public mivo::bench::LoopbackSocket {
public:
    UdpSocket() : LoopbackSocket(4 * 1024 * 1024) {}
};

// Notes when each numbered pong arrives; counts everything else.
class Controller {
public:
    explicit Controller(std::size_t pings) : answeredAt_(pings)
    {
        reader_ = std::thread([this] { read(); });
    }
    ~Controller()
    {
        stop_ = true;
        reader_.join();
    }
    std::uint16_t port() const { return socket_.port(); }
    std::optional<WallClock::time_point> answeredAt(std::size_t n) const
    {
        std::lock_guard lock(mutex_);
        return answeredAt_[n];
    }
    bool ready() const { return ready_; }
    std::uint64_t others() const { return others_; }
    std::uint64_t oscErrors() const { return oscErrors_; }

private:
    void read()
    {
        // The kernel's receive time of each answer, so the round trip ends
        // when the answer arrived, not when this thread got round to it.
        int on = 1;
        ::setsockopt(socket_.fd(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        constexpr int kBatch = 64;
        constexpr std::size_t kSize = 2048;
        constexpr std::size_t kControl = CMSG_SPACE(sizeof(timespec));
        std::vector<char> buffers(kBatch * kSize);
        std::vector<char> controls(kBatch * kControl);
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
                messages[k].msg_hdr.msg_control = controls.data() + std::size_t(k) * kControl;
                messages[k].msg_hdr.msg_controllen = kControl;
            }
            const int got = ::recvmmsg(socket_.fd(), messages.data(), kBatch, MSG_DONTWAIT, nullptr);
            const auto readAt = WallClock::now();
            for (int k = 0; k < got; ++k) {
                const auto n = mivo::bench::pongNumber(static_cast<const char*>(vectors[k].iov_base), messages[k].msg_len);
                if (!n) {
                    ++others_;
                    if (messages[k].msg_len >= 19 &&
                        std::memcmp(vectors[k].iov_base, "/mivoosc/oscErrors", 19) == 0)
                        ++oscErrors_;
                } else if (*n < 0) {
                    ready_ = true;
                } else if (static_cast<std::size_t>(*n) < answeredAt_.size()) {
                    auto at = readAt;
                    for (cmsghdr* c = CMSG_FIRSTHDR(&messages[k].msg_hdr); c; c = CMSG_NXTHDR(&messages[k].msg_hdr, c))
                        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS) {
                            timespec ts{};
                            std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                            at = WallClock::time_point(std::chrono::duration_cast<WallClock::duration>(
                                std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
                        }
                    std::lock_guard lock(mutex_);
                    if (!answeredAt_[static_cast<std::size_t>(*n)])
                        answeredAt_[static_cast<std::size_t>(*n)] = at;
                }
            }
        }
    }

    UdpSocket socket_;
    mutable std::mutex mutex_;
    std::vector<std::optional<WallClock::time_point>> answeredAt_;
    std::atomic<bool> ready_{false};
    std::atomic<std::uint64_t> others_{0};
    std::atomic<std::uint64_t> oscErrors_{0};
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// ---- the program ----

// Reads the program's console and adds up the drops it tells of.
class ConsoleReader {
public:
    explicit ConsoleReader(int fd) : fd_(fd)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~ConsoleReader()
    {
        thread_.join();
        ::close(fd_);
    }
    struct Drops {
        std::uint64_t intake = 0, sendQueue = 0, logLines = 0, consoleLines = 0;
    };
    Drops drops() const
    {
        std::lock_guard lock(mutex_);
        return drops_;
    }
    std::uint64_t lines() const { return lines_; }
    std::uint64_t bytes() const { return bytes_; }

private:
    void run()
    {
        std::vector<char> buffer(1 << 16);
        std::string line;
        for (;;) {
            const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
            if (got <= 0)
                return; // the program has ended
            bytes_ += static_cast<std::uint64_t>(got);
            for (ssize_t k = 0; k < got; ++k) {
                if (buffer[static_cast<std::size_t>(k)] != '\n') {
                    line.push_back(buffer[static_cast<std::size_t>(k)]);
                    continue;
                }
                ++lines_;
                take(line);
                line.clear();
            }
        }
    }
    void take(const std::string& line)
    {
        static const std::regex intake("OSC intake busy: dropped ([0-9]+)");
        static const std::regex sendQueue("OSC send queue full: dropped ([0-9]+)");
        static const std::regex log("([0-9]+) log lines were dropped");
        static const std::regex console("mivoiso: ([0-9]+) lines of standard output and standard error were dropped");
        // Plain searches first: the reader must keep up with the pipe.
        const auto has = [&](const char* text) { return line.find(text) != std::string::npos; };
        std::smatch m;
        std::lock_guard lock(mutex_);
        if (has("intake busy") && std::regex_search(line, m, intake))
            drops_.intake += std::stoull(m[1]);
        else if (has("queue full") && std::regex_search(line, m, sendQueue))
            drops_.sendQueue += std::stoull(m[1]);
        else if (has("log lines were") && std::regex_search(line, m, log))
            drops_.logLines += std::stoull(m[1]);
        else if (has("standard error were") && std::regex_search(line, m, console))
            drops_.consoleLines += std::stoull(m[1]);
    }

    int fd_;
    mutable std::mutex mutex_;
    Drops drops_;
    std::atomic<std::uint64_t> lines_{0}, bytes_{0};
    std::thread thread_;
};

long statusKiB(pid_t pid, const char* field) { return mivo::bench::processStatusKiB(pid, field); }

// CPU time of one thread (user + system), in clock ticks.
long threadTicks(pid_t pid, pid_t tid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int k = 3; k <= 15 && rest >> field; ++k) {
        if (k == 14)
            utime = std::stol(field);
        if (k == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

// The program's threads that run under a real-time policy (SCHED_FIFO or
// SCHED_RR: the policy field of their stat), as "name/policy priority" items,
// so that a run says whether real-time scheduling was in fact granted.
std::vector<std::string> realtimeThreads(pid_t pid)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream f(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string field, priority, policy;
        for (int k = 3; k <= 41 && rest >> field; ++k) {
            if (k == 40)
                priority = field; // rt_priority
            if (k == 41)
                policy = field;
        }
        if (policy == "1" || policy == "2")
            found.push_back(text.substr(open + 1, close - open - 1) + (policy == "1" ? "/FIFO " : "/RR ") + priority);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The system's load average over the last minute.
double loadAverage()
{
    std::ifstream f("/proc/loadavg");
    double one = 0;
    f >> one;
    return one;
}

// Time a thread has spent ready to run but waiting for a CPU, in ns (the
// second field of its schedstat); -1 when unknown. Tells how loaded the machine is.
long long threadRunDelayNs(pid_t pid, pid_t tid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
    long long onCpu = 0, waiting = -1;
    f >> onCpu >> waiting;
    return f ? waiting : -1;
}

double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

double meanMiB(const std::vector<std::pair<double, long>>& samples, double from, double to)
{
    double sum = 0;
    int n = 0;
    for (const auto& [at, kib] : samples)
        if (at >= from && at < to && kib > 0) {
            sum += static_cast<double>(kib);
            ++n;
        }
    return n ? sum / n / 1024.0 : 0;
}

} // namespace

// ---- the hog: processes that only spin, so that every core is wanted twice over ----

// A child that spins until it is killed, or until the benchmark ends.
[[noreturn]] void spin()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    volatile std::uint64_t n = 0;
    for (;;) {
        const std::uint64_t next = n + 1;
        n = next;
    }
}

class Hog {
public:
    explicit Hog(int processes)
    {
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return;
        self[n] = 0;
        char spinArg[] = "--spin";
        char* args[] = {self, spinArg, nullptr};
        for (int k = 0; k < processes; ++k) {
            pid_t pid = 0;
            if (::posix_spawn(&pid, self, nullptr, nullptr, args, environ) == 0)
                pids_.push_back(pid);
        }
    }
    ~Hog()
    {
        for (pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
    }
    Hog(const Hog&) = delete;
    Hog& operator=(const Hog&) = delete;
    int size() const { return int(pids_.size()); }

private:
    std::vector<pid_t> pids_;
};

struct Options {
    std::string program = MIVO_BINARY;
    int rate = 20000;
    int seconds = 20;
    int pingMs = 50;
    int senders = 2;
    int hog = 0; // spinning processes beside the flood
};

struct Outcome {
    int code = 1; // 0 all answered, 3 some not, else the run failed
    double p99 = 0;
};

// One flood against a program of its own; `realtime` false starts it with MIVO_REALTIME=0.
Outcome floodRun(const Options& o, bool realtime)
{
    const std::string& program = o.program;
    const int rate = o.rate, seconds = o.seconds, pingMs = o.pingMs, senders = o.senders;
    const auto floodFor = std::chrono::seconds(seconds);
    const auto pingEvery = std::chrono::milliseconds(pingMs);
    const std::size_t pings = static_cast<std::size_t>(floodFor / pingEvery);

    Controller controller(pings);
    int console[2];
    if (::pipe2(console, O_CLOEXEC) != 0) {
        std::perror("pipe");
        return {};
    }
    // The console is read through a pipe, as a terminal or a service manager would.
    if (!realtime)
        ::setenv("MIVO_REALTIME", "0", 1);
    mivo::bench::ChildProgram child(program, controller.port(), {}, console[1]);
    ::unsetenv("MIVO_REALTIME");
    ::close(console[1]);
    if (!child.started()) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), child.error().c_str());
        return {};
    }
    const pid_t pid = child.pid();
    const std::uint16_t rx = child.port();
    auto reader = std::make_unique<ConsoleReader>(console[0]);
    auto stopProgram = [&]() -> int { return child.stop(); };

    UdpSocket pinger;
    const auto readyBy = Clock::now() + 60s;
    while (!controller.ready() && Clock::now() < readyBy) {
        pinger.sendTo(rx, message("/mivo/ping", {{-1, {}}}));
        std::this_thread::sleep_for(100ms);
    }
    if (!controller.ready()) {
        std::fprintf(stderr, "the program never answered a ping\n");
        stopProgram();
        return {};
    }
    std::this_thread::sleep_for(1s); // let start-up work settle
    const std::vector<std::string> realtimeNow = realtimeThreads(pid);
    const long rssBefore = statusKiB(pid, "VmRSS:");
    const long mainTicksBefore = threadTicks(pid, pid);
    const long long mainDelayBefore = threadRunDelayNs(pid, pid);

    auto hog = std::make_unique<Hog>(o.hog);
    std::atomic<bool> stopFlood{false};
    std::atomic<std::uint64_t> floodSent{0};
    // Each sender its own socket (so its own lane in the program), the rate shared out.
    auto floodFrom = [&](int sender) {
        UdpSocket socket;
        const std::vector<std::string> mix = floodMix();
        const int perTick = rate / 1000 / senders + (sender < rate / 1000 % senders ? 1 : 0);
        const std::uint64_t total = static_cast<std::uint64_t>(perTick) * 1000 * static_cast<std::uint64_t>(seconds);
        const auto start = Clock::now();
        std::size_t next = static_cast<std::size_t>(sender) * 5 % mix.size();
        std::uint64_t sent = 0;
        for (std::int64_t tick = 0; sent < total && !stopFlood; ++tick) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(tick));
            if (Clock::now() - start > floodFor + 5s)
                break;
            for (int k = 0; k < perTick; ++k) {
                socket.sendTo(rx, mix[next]);
                next = (next + 1) % mix.size();
                ++sent;
            }
        }
        floodSent += sent;
    };
    std::vector<std::thread> flood;
    for (int k = 0; k < senders; ++k)
        flood.emplace_back(floodFrom, k);

    std::vector<WallClock::time_point> sentAt(pings);
    std::vector<std::pair<double, long>> rss; // seconds into the flood, KiB
    const auto start = Clock::now();
    for (std::size_t n = 0; n < pings; ++n) {
        std::this_thread::sleep_until(start + pingEvery * n);
        sentAt[n] = WallClock::now();
        pinger.sendTo(rx, message("/mivo/ping", {{static_cast<std::int32_t>(n), {}}}));
        if (n % std::max<std::size_t>(1, 250ms / pingEvery) == 0)
            rss.emplace_back(std::chrono::duration<double>(Clock::now() - start).count(), statusKiB(pid, "VmRSS:"));
    }
    for (auto& t : flood)
        t.join();
    const double loadDuringFlood = loadAverage();
    hog.reset();
    const double floodSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long mainTicksAfter = threadTicks(pid, pid);
    const long long mainDelayAfter = threadRunDelayNs(pid, pid);
    const auto lateBy = Clock::now() + 10s;
    while (!controller.answeredAt(pings - 1) && Clock::now() < lateBy)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(1500ms); // the drop reports of the last second
    const long rssAfter = statusKiB(pid, "VmRSS:");
    const long rssPeak = statusKiB(pid, "VmHWM:");

    std::vector<double> rtt;
    std::size_t unanswered = 0;
    for (std::size_t n = 0; n < pings; ++n) {
        if (const auto at = controller.answeredAt(n))
            rtt.push_back(std::chrono::duration<double, std::milli>(*at - sentAt[n]).count());
        else
            ++unanswered;
    }
    std::sort(rtt.begin(), rtt.end());
    const int exitCode = stopProgram();
    const ConsoleReader::Drops drops = reader->drops();
    const std::uint64_t consoleLines = reader->lines();
    const std::uint64_t consoleBytes = reader->bytes();
    reader.reset();

    const double mainCore = static_cast<double>(mainTicksAfter - mainTicksBefore) /
                            static_cast<double>(::sysconf(_SC_CLK_TCK)) / floodSeconds * 100.0;
    const double last = static_cast<double>(seconds);
    std::printf("OSC flood: %d msg/s from %d senders for %d s (%llu sent), a ping every %d ms from another; real-time "
                "scheduling %s; beside %d spinning processes (load average %.1f at the flood's end)\n",
                rate, senders, seconds, static_cast<unsigned long long>(floodSent.load()), pingMs,
                realtime ? "allowed" : "off (MIVO_REALTIME=0)", o.hog, loadDuringFlood);
    std::string granted;
    for (const auto& t : realtimeNow)
        granted += (granted.empty() ? "" : ", ") + t;
    std::printf("  real-time threads    %zu%s%s\n", realtimeNow.size(), granted.empty() ? "" : ": ", granted.c_str());
    std::printf("  pings answered       %zu of %zu (%zu unanswered)\n", rtt.size(), pings, unanswered);
    std::printf("  ping round trip ms   p50 %.3f  p95 %.3f  p99 %.3f  max %.3f\n", percentile(rtt, 0.50),
                percentile(rtt, 0.95), percentile(rtt, 0.99), rtt.empty() ? 0.0 : rtt.back());
    std::printf("  resident MiB         before %.1f  first 5 s %.1f  last 5 s %.1f  after %.1f  peak %.1f\n",
                rssBefore / 1024.0, meanMiB(rss, 0, 5), meanMiB(rss, last - 5, last + 1), rssAfter / 1024.0,
                rssPeak / 1024.0);
    std::printf("  main thread          %.0f%% of a core during the flood; waited %.0f ms in all for a CPU "
                "(the machine's load; load average %.1f)\n",
                mainCore, static_cast<double>(mainDelayAfter - mainDelayBefore) / 1e6, loadAverage());
    std::printf("  oscErrors sent       %llu (%.1f a second)\n", static_cast<unsigned long long>(controller.oscErrors()),
                static_cast<double>(controller.oscErrors()) / floodSeconds);
    std::printf("  drops told           intake %llu  send queue %llu  log lines %llu  console lines %llu\n",
                static_cast<unsigned long long>(drops.intake), static_cast<unsigned long long>(drops.sendQueue),
                static_cast<unsigned long long>(drops.logLines), static_cast<unsigned long long>(drops.consoleLines));
    std::printf("  console              %llu lines, %.1f MiB read; other answers heard %llu; exit code %d\n",
                static_cast<unsigned long long>(consoleLines), static_cast<double>(consoleBytes) / 1048576.0,
                static_cast<unsigned long long>(controller.others()), exitCode);
    return {unanswered == 0 ? 0 : 3, percentile(rtt, 0.99)};
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--spin") == 0)
        spin();
    Options o;
    std::string realtime = "on";
    const char* usage = "usage: %s [--program PATH] [--rate N] [--seconds S] [--ping-ms MS] [--senders N] "
                        "[--hog N|auto] [--realtime on|off|both]\n";
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string a = argv[k];
        if (a == "--program")
            o.program = argv[k + 1];
        else if (a == "--rate")
            o.rate = std::atoi(argv[k + 1]);
        else if (a == "--seconds")
            o.seconds = std::atoi(argv[k + 1]);
        else if (a == "--ping-ms")
            o.pingMs = std::atoi(argv[k + 1]);
        else if (a == "--senders")
            o.senders = std::atoi(argv[k + 1]);
        else if (a == "--hog")
            o.hog = std::strcmp(argv[k + 1], "auto") == 0 ? 2 * int(std::thread::hardware_concurrency())
                                                          : std::atoi(argv[k + 1]);
        else if (a == "--realtime")
            realtime = argv[k + 1];
        else {
            std::fprintf(stderr, usage, argv[0]);
            return 2;
        }
    }
    if (o.rate < 1000 || o.seconds < 10 || o.pingMs < 1 || o.senders < 1 || o.senders > 8 || o.hog < 0 ||
        o.hog > 256 || (realtime != "on" && realtime != "off" && realtime != "both")) {
        std::fprintf(stderr, "rate >= 1000, seconds >= 10, ping-ms >= 1, senders 1 to 8, hog 0 to 256, realtime on, "
                             "off or both\n");
        return 2;
    }
    if (realtime != "both")
        return floodRun(o, realtime == "on").code;
    // Without first, then with: each against a program of its own, under the same hog.
    const Outcome without = floodRun(o, false);
    std::printf("\n");
    const Outcome with = floodRun(o, true);
    std::printf("\nping p99: %.3f ms with real-time scheduling, %.3f ms without (goal under 10 ms with it)\n",
                with.p99, without.p99);
    return with.code != 0 ? with.code : without.code;
}
