// Any sender on the network can send large string arguments: what the
// program keeps of them (log lines, queues) must stay within a fixed budget.
// The program runs headless on loopback ports while one sender sends
// messages with a distinct 64,000-byte string argument (150 a second by
// default, for 60 s), half to an unknown address and half to a command that
// refuses the argument. Reported: the program's resident memory before and
// after the flood, the growth and the peak, and whether it still answers a
// ping. The exit code is 3 when it grew by more than the allowed amount (or
// stopped answering).
//
//   bench_osc_big_strings [--program PATH] [--seconds S] [--rate N] [--bytes B] [--allowed-mib M]
//
// Run it from a release build; --seconds 5 gives a quick look in CI.

#include "OscBenchSupport.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using mivo::bench::oscWithInt;
using mivo::bench::oscWithString;

long residentKiB(pid_t pid, const char* field = "VmRSS:") { return mivo::bench::processStatusKiB(pid, field); }

// Pings until the pong numbered `n` comes back or `within` passes.
bool answers(const mivo::bench::LoopbackSocket& socket, std::uint16_t rx, std::int32_t n, std::chrono::seconds within)
{
    const auto until = Clock::now() + within;
    std::vector<char> buffer(70000);
    auto nextPing = Clock::now();
    while (Clock::now() < until) {
        if (Clock::now() >= nextPing) {
            socket.sendTo(rx, oscWithInt("/mivo/ping", n));
            nextPing = Clock::now() + 200ms;
        }
        pollfd p{socket.fd(), POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t got = ::recv(socket.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got > 0 && mivo::bench::pongNumber(buffer.data(), std::size_t(got)) == n)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    std::string program = MIVO_BINARY;
    int seconds = 60;
    int rate = 150;
    int bytes = 64000;
    int allowedMiB = 50;
    if (!mivo::bench::readOptions(argc, argv,
                                  {{"--program", &program}, {"--seconds", nullptr, &seconds}, {"--rate", nullptr, &rate},
                                   {"--bytes", nullptr, &bytes}, {"--allowed-mib", nullptr, &allowedMiB}}))
        return 2;
    // A UDP datagram carries at most 65,507 bytes: the address and padding need the rest.
    if (seconds < 1 || rate < 1 || rate > 10000 || bytes < 1 || bytes > 65400 || allowedMiB < 0) {
        std::fprintf(stderr, "seconds >= 1, rate 1 to 10000, bytes 1 to 65400, allowed-mib >= 0\n");
        return 2;
    }

    mivo::bench::LoopbackSocket controller(1 << 20);
    mivo::bench::ChildProgram child(program, controller.port());
    if (!child.started()) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), child.error().c_str());
        return 1;
    }
    if (!answers(controller, child.port(), 1, 60s)) {
        std::fprintf(stderr, "the program never answered a ping\n");
        return 1;
    }
    std::this_thread::sleep_for(1s); // let start-up work settle
    const long before = residentKiB(child.pid());

    // Each message's string differs from every other (its number at the
    // front), so nothing the program keeps can be shared between them.
    mivo::bench::LoopbackSocket sender(0);
    std::string text(std::size_t(bytes), 'x');
    const auto start = Clock::now();
    const std::int64_t total = std::int64_t(rate) * seconds;
    std::int64_t sent = 0;
    for (std::int64_t n = 0; n < total; ++n) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(n * 1000000 / rate));
        const std::string number = std::to_string(n) + ':';
        text.replace(0, number.size(), number);
        const char* address = n % 2 ? "/mivo/galTrackMode" : "/mivo/noSuchCommand";
        sent += sender.sendTo(child.port(), oscWithString(address, text)) ? 1 : 0;
    }
    const double floodSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    // What is still queued is handled before the figure is taken.
    const bool stillAnswers = answers(controller, child.port(), 2, 30s);
    std::this_thread::sleep_for(1s);
    const long after = residentKiB(child.pid());
    const long peak = residentKiB(child.pid(), "VmHWM:");
    const int exitCode = child.stop();

    const double growthMiB = double(after - before) / 1024.0;
    std::printf("OSC big strings: %lld messages of a %d-byte string sent in %.1f s (%d a second)\n",
                static_cast<long long>(sent), bytes, floodSeconds, rate);
    std::printf("  resident MiB   start %.1f  end %.1f  growth %.1f (allowed %d)  peak %.1f\n", before / 1024.0,
                after / 1024.0, growthMiB, allowedMiB, peak / 1024.0);
    std::printf("  answers a ping afterwards: %s; exit code %d\n", stillAnswers ? "yes" : "no", exitCode);
    return stillAnswers && growthMiB <= allowedMiB ? 0 : 3;
}
