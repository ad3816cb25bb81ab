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
// intake, lanes and audio threads ask for real-time scheduling).
//
// `--mix replies` floods with commands that each draw answers instead
// (participant lists, subscription changes, gallery orders, mutes: about
// 5,000 answers a second at its default rate) once the program is in the
// built-in meeting as its host. `--main-priority both` floods a program whose
// main thread stays at normal priority (MIVO_MAIN_PRIORITY=normal) and then
// one as it comes (its main thread asks for a raised priority). `--rounds N`
// runs every chosen kind of program N times, taking turns. The last lines
// give each kind's ping p99 of every round, one line per kind.
//
//   bench_osc_flood [--program PATH] [--rate N] [--seconds S] [--ping-ms MS] [--senders N]
//                   [--hog N|auto] [--realtime on|off|both] [--mix plain|replies]
//                   [--main-priority raised|normal|both] [--rounds N]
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

// Commands that draw answers, for a controller that asks a lot: each list
// request answers one "list" message per subscribed participant, each change
// of the subscription one per participant who comes into the list, gallery
// and spotlight orders and counts one each; the mutes go through the meeting's
// paced command queue and answer as the participants' states change.
std::vector<std::string> replyMix()
{
    return {
        message("/mivo/list"),
        message("/mivo/getGalleryOrder"),
        message("/mivo/subscribe", {{3, {}}}), // panelists only: the attendees leave the list
        message("/mivo/galleryCount"),
        message("/mivo/list"),
        message("/mivo/subscribe", {{2, {}}}), // everyone again: a "list" message per attendee
        message("/mivo/getSpotOrder"),
        message("/mivo/galIndex/mute", {{2, {}}}),
        message("/mivo/list"),
        message("/mivo/getGalleryOrder"),
        message("/mivo/galIndex/unMute", {{2, {}}}),
        message("/mivo/galleryCount"),
    };
}

// The `index`th argument of a pong when it is an integer (the fifth tells
// whether the program is in a meeting).
std::optional<std::int32_t> pongInteger(const char* data, std::size_t size, std::size_t index)
{
    if (!mivo::bench::pongNumber(data, size))
        return std::nullopt;
    const std::size_t tags = 16; // "/mivoosc/pong" padded
    const std::size_t count = std::strlen(data + tags);
    if (index + 1 >= count)
        return std::nullopt;
    std::size_t at = (tags + count + 1 + 3) & ~std::size_t(3);
    for (std::size_t k = 0; k < index; ++k) {
        const char tag = data[tags + 1 + k];
        if (tag == 'i' || tag == 'f')
            at += 4;
        else if (tag == 'h' || tag == 'd')
            at += 8;
        else if (tag == 's')
            at = (at + ::strnlen(data + at, size - std::min(at, size)) + 1 + 3) & ~std::size_t(3);
        else
            return std::nullopt;
    }
    if (data[tags + 1 + index] != 'i' || at + 4 > size)
        return std::nullopt;
    std::uint32_t v = 0;
    std::memcpy(&v, data + at, 4);
    return static_cast<std::int32_t>(ntohl(v));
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
    bool inMeeting() const { return inMeeting_; }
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
                    if (pongInteger(static_cast<const char*>(vectors[k].iov_base), messages[k].msg_len, 4) == 1)
                        inMeeting_ = true;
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
    std::atomic<bool> inMeeting_{false};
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

// The nice value of one thread (field 19 of its stat).
int threadNice(pid_t pid, pid_t tid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    for (int k = 3; k <= 19 && rest >> field; ++k)
        if (k == 19)
            return std::atoi(field.c_str());
    return 0;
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
    int rate = 0; // 0: the mix's own (20,000 plain, 2,600 replies)
    int seconds = 20;
    int pingMs = 50;
    int senders = 2;
    int hog = 0; // spinning processes beside the flood
    bool replies = false; // the mix whose commands draw answers
    int rounds = 1;
};

// How one program is started: real-time threads allowed or not (MIVO_REALTIME=0),
// its main thread raised or left at normal priority (MIVO_MAIN_PRIORITY=normal).
struct Kind {
    bool realtime = true;
    bool raisedMain = true;
    std::string name() const
    {
        return std::string(realtime ? "real-time threads" : "no real-time threads") +
               (raisedMain ? ", main thread raised" : ", main thread normal");
    }
};

struct Outcome {
    int code = 1; // 0 all answered, 3 some not, else the run failed
    double p50 = 0, p99 = 0, max = 0;
    int mainNice = 0;
    double repliesPerSecond = 0;
    double load = 0;
};

// One flood against a program of its own, started as `kind` says.
Outcome floodRun(const Options& o, const Kind& kind)
{
    const bool realtime = kind.realtime;
    const std::string& program = o.program;
    const int rate = o.rate ? o.rate : o.replies ? 2600 : 20000;
    const int seconds = o.seconds, pingMs = o.pingMs, senders = o.senders;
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
    if (!kind.raisedMain)
        ::setenv("MIVO_MAIN_PRIORITY", "normal", 1);
    mivo::bench::ChildProgram child(program, controller.port(), {}, console[1]);
    ::unsetenv("MIVO_REALTIME");
    ::unsetenv("MIVO_MAIN_PRIORITY");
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
    // The answers need participants: the built-in meeting, started by the program as host.
    while (o.replies && !controller.inMeeting() && Clock::now() < readyBy) {
        pinger.sendTo(rx, message("/mivo/ping", {{-1, {}}}));
        std::this_thread::sleep_for(100ms);
    }
    if (o.replies && !controller.inMeeting()) {
        std::fprintf(stderr, "the program never reached its meeting\n");
        stopProgram();
        return {};
    }
    std::this_thread::sleep_for(o.replies ? 3s : 1s); // let start-up work (and the participants' records) settle
    const int mainNice = threadNice(pid, pid);
    const std::uint64_t othersBefore = controller.others();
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
        const std::vector<std::string> mix = o.replies ? replyMix() : floodMix();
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
    const std::uint64_t answersDuringFlood = controller.others() - othersBefore;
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
    std::printf("OSC flood (%s): %d msg/s from %d senders for %d s (%llu sent), a ping every %d ms from another; "
                "real-time scheduling %s; main thread %s; beside %d spinning processes (load average %.1f at the "
                "flood's end)\n",
                o.replies ? "commands that draw answers" : "mixed", rate, senders, seconds,
                static_cast<unsigned long long>(floodSent.load()), pingMs,
                realtime ? "allowed" : "off (MIVO_REALTIME=0)",
                kind.raisedMain ? "may be raised" : "normal (MIVO_MAIN_PRIORITY=normal)", o.hog, loadDuringFlood);
    std::printf("  main thread's nice   %d\n", mainNice);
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
    const double answersPerSecond = static_cast<double>(answersDuringFlood) / floodSeconds;
    std::printf("  answers heard        %llu during the flood (%.0f a second), besides the pongs\n",
                static_cast<unsigned long long>(answersDuringFlood), answersPerSecond);
    std::printf("  console              %llu lines, %.1f MiB read; exit code %d\n",
                static_cast<unsigned long long>(consoleLines), static_cast<double>(consoleBytes) / 1048576.0, exitCode);
    Outcome out;
    out.code = unanswered == 0 ? 0 : 3;
    out.p50 = percentile(rtt, 0.50);
    out.p99 = percentile(rtt, 0.99);
    out.max = rtt.empty() ? 0.0 : rtt.back();
    out.mainNice = mainNice;
    out.repliesPerSecond = answersPerSecond;
    out.load = loadDuringFlood;
    return out;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--spin") == 0)
        spin();
    Options o;
    std::string realtime = "on", mix = "plain", mainPriority = "raised", hog;
    if (!mivo::bench::readOptions(argc, argv,
                                  {{"--program", &o.program}, {"--rate", nullptr, &o.rate},
                                   {"--seconds", nullptr, &o.seconds}, {"--ping-ms", nullptr, &o.pingMs},
                                   {"--senders", nullptr, &o.senders}, {"--hog", &hog},
                                   {"--realtime", &realtime}, {"--mix", &mix}, {"--main-priority", &mainPriority},
                                   {"--rounds", nullptr, &o.rounds}}))
        return 2;
    o.hog = hog == "auto" ? 2 * int(std::thread::hardware_concurrency()) : std::atoi(hog.c_str());
    o.replies = mix == "replies";
    const auto oneOf = [](const std::string& v) { return v == "on" || v == "off" || v == "both"; };
    const bool priorityKnown = mainPriority == "raised" || mainPriority == "normal" || mainPriority == "both";
    if ((o.rate != 0 && o.rate < 1000) || o.seconds < 10 || o.pingMs < 1 || o.senders < 1 || o.senders > 8 ||
        o.hog < 0 || o.hog > 256 || !oneOf(realtime) || (mix != "plain" && mix != "replies") || !priorityKnown ||
        o.rounds < 1 || o.rounds > 50) {
        std::fprintf(stderr, "rate >= 1000, seconds >= 10, ping-ms >= 1, senders 1 to 8, hog 0 to 256, realtime on, "
                             "off or both, mix plain or replies, main-priority raised, normal or both, rounds 1 to "
                             "50\n");
        return 2;
    }
    // Every kind asked for, the ones without first; each round runs each kind once.
    std::vector<Kind> kinds;
    for (const bool rt : {false, true}) {
        if ((rt && realtime == "off") || (!rt && realtime == "on"))
            continue;
        for (const bool raised : {false, true})
            if (mainPriority == "both" || (raised == (mainPriority == "raised")))
                kinds.push_back({rt, raised});
    }
    std::vector<std::vector<Outcome>> seen(kinds.size());
    int code = 0;
    for (int round = 0; round < o.rounds; ++round)
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            if (round + k > 0)
                std::printf("\n");
            if (o.rounds > 1)
                std::printf("round %d of %d, %s\n", round + 1, o.rounds, kinds[k].name().c_str());
            seen[k].push_back(floodRun(o, kinds[k]));
            code = std::max(code, seen[k].back().code);
            std::fflush(stdout);
        }
    // Each kind's figures over the rounds, on one line each (goal: p99 under 10 ms).
    std::printf("\n");
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        std::string p99s, rest;
        char item[96];
        for (const Outcome& out : seen[k]) {
            std::snprintf(item, sizeof item, "%s%.1f", p99s.empty() ? "" : ", ", out.p99);
            p99s += item;
            std::snprintf(item, sizeof item, "%s%.2f/%.1f/nice %d/%.0f/load %.0f", rest.empty() ? "" : "; ", out.p50,
                          out.max, out.mainNice, out.repliesPerSecond, out.load);
            rest += item;
        }
        std::printf("ping p99 ms %s: %s (p50/max ms, main nice, answers a second, load: %s)\n", kinds[k].name().c_str(),
                    p99s.c_str(), rest.c_str());
    }
    return code;
}
