// Texts a controller sends that the program acts on (not only logs) must not
// grow its memory: names it looks participants up by and chat messages it
// hands to the meeting. The program runs headless in a meeting it hosts
// (the simulated meeting, as on this platform) while one sender sends
// `--names` distinct names of `--bytes` characters to /mivo/userName/mute and
// then `--chats` distinct chat texts of that size to /mivo/chatAll. The
// sender waits for each few to be handled (a ping behind them) before it
// sends more, so none is dropped at the intake. Reported: the program's
// resident memory in the meeting before the texts, after them, the growth
// and the peak, and whether it still answers. The exit code is 3 when it
// grew by more than the allowed amount (or stopped answering).
//
//   bench_osc_controller_texts [--program PATH] [--names N] [--chats N] [--bytes B] [--allowed-mib M]
//
// Run it from a release build.

#include "OscBenchSupport.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using mivo::bench::firstInt;
using mivo::bench::oscWithInt;
using mivo::bench::oscWithString;

// Reads what the program sends until a message `address` with `value` comes, or `within` passes.
bool hear(const mivo::bench::LoopbackSocket& socket, const char* address, std::int32_t value, Clock::duration within)
{
    static std::vector<char> buffer(70000);
    const auto until = Clock::now() + within;
    while (Clock::now() < until) {
        pollfd p{socket.fd(), POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t got = ::recv(socket.fd(), buffer.data(), buffer.size() - 1, MSG_DONTWAIT);
        if (got > 0 && std::strncmp(buffer.data(), address, std::size_t(got)) == 0 &&
            firstInt(buffer.data(), std::size_t(got)) == value)
            return true;
    }
    return false;
}

long residentKiB(pid_t pid, const char* field = "VmRSS:") { return mivo::bench::processStatusKiB(pid, field); }

// A meeting the operator starts at once, with four quiet guests.
const char* kScenario = R"({"meeting": {"number": "123456789"}, "events": [
  {"time": 0, "event": "join", "user": "p1", "name": "Ada Guest", "audio": "unmuted"},
  {"time": 0, "event": "join", "user": "p2", "name": "Ben Guest", "audio": "unmuted"},
  {"time": 0, "event": "join", "user": "p3", "name": "Cy Guest", "audio": "unmuted"},
  {"time": 0, "event": "join", "user": "p4", "name": "Di Guest", "audio": "unmuted"},
  {"time": 0.5, "event": "operator", "action": "start"}]})";

// Sends `count` messages to `address`, each with a distinct text of
// `bytes` characters, a few at a time with a ping behind them; the number
// of pings that went unanswered.
int sendTexts(const mivo::bench::LoopbackSocket& sender, const mivo::bench::LoopbackSocket& controller,
              std::uint16_t port, const char* address, int count, int bytes, std::int32_t& pingNumber)
{
    // A sender's intake lane holds 256 KB: three texts and a ping fit.
    constexpr int kPerPing = 3;
    std::string text(std::size_t(bytes), 'x');
    for (std::size_t k = 0; k < text.size(); ++k)
        text[k] = char('a' + k * 7 % 26);
    int unanswered = 0;
    for (int n = 0; n < count;) {
        for (int k = 0; k < kPerPing && n < count; ++k, ++n) {
            // Distinct: the number at the front, so nothing kept can be shared.
            const std::string number = std::to_string(n) + ':' + address;
            text.replace(0, number.size(), number);
            sender.sendTo(port, oscWithString(address, text));
        }
        ++pingNumber;
        sender.sendTo(port, oscWithInt("/mivo/ping", pingNumber));
        if (!hear(controller, "/mivoosc/pong", pingNumber, 10s))
            ++unanswered;
    }
    return unanswered;
}

} // namespace

int main(int argc, char** argv)
{
    std::string program = MIVO_BINARY;
    int names = 6000;
    int chats = 2000;
    int bytes = 60000;
    int allowedMiB = 50;
    if (!mivo::bench::readOptions(argc, argv,
                                  {{"--program", &program}, {"--names", nullptr, &names}, {"--chats", nullptr, &chats},
                                   {"--bytes", nullptr, &bytes}, {"--allowed-mib", nullptr, &allowedMiB}}))
        return 2;
    if (names < 0 || chats < 0 || bytes < 16 || bytes > 65000 || allowedMiB < 0) {
        std::fprintf(stderr, "names >= 0, chats >= 0, bytes 16 to 65000, allowed-mib >= 0\n");
        return 2;
    }

    mivo::bench::LoopbackSocket controller(1 << 22);
    mivo::bench::ScenarioFile scenario(kScenario);
    mivo::bench::ChildProgram child(program, controller.port(), {"--scenario", scenario.path()});
    if (!child.started()) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), child.error().c_str());
        return 1;
    }
    mivo::bench::LoopbackSocket sender(0);
    std::int32_t ping = 0;
    bool answered = false;
    for (int k = 0; k < 300 && !answered; ++k) {
        controller.sendTo(child.port(), oscWithInt("/mivo/ping", ++ping));
        answered = hear(controller, "/mivoosc/pong", ping, 200ms);
    }
    if (!answered || !hear(controller, "/mivoosc/meetingStatusChanged", 3, 60s)) {
        std::fprintf(stderr, "the program never answered a ping or the meeting did not start\n");
        return 1;
    }
    hear(controller, "", 0, 3s); // let start-up work settle
    const long before = residentKiB(child.pid());

    const auto start = Clock::now();
    const int namesUnanswered = sendTexts(sender, controller, child.port(), "/mivo/userName/mute", names, bytes, ping);
    const double namesSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long afterNames = residentKiB(child.pid());
    const auto chatStart = Clock::now();
    const int chatsUnanswered = sendTexts(sender, controller, child.port(), "/mivo/chatAll", chats, bytes, ping);
    const double chatSeconds = std::chrono::duration<double>(Clock::now() - chatStart).count();

    // What is still queued is handled before the figure is taken: the chats
    // wait their turn for the meeting, one every 10 ms.
    hear(controller, "", 0, 3s + chats * 12ms);
    controller.sendTo(child.port(), oscWithInt("/mivo/ping", ++ping));
    const bool stillAnswers = hear(controller, "/mivoosc/pong", ping, 30s);
    const long after = residentKiB(child.pid());
    const long peak = residentKiB(child.pid(), "VmHWM:");
    const int exitCode = child.stop();

    const double growthMiB = double(after - before) / 1024.0;
    std::printf("OSC controller texts: %d names to /mivo/userName/mute in %.1f s, %d texts to /mivo/chatAll in %.1f s, "
                "%d characters each (%d and %d pings unanswered)\n",
                names, namesSeconds, chats, chatSeconds, bytes, namesUnanswered, chatsUnanswered);
    std::printf("  resident MiB   start %.1f  after the names %.1f  end %.1f  growth %.1f (allowed %d)  peak %.1f\n",
                before / 1024.0, afterNames / 1024.0, after / 1024.0, growthMiB, allowedMiB, peak / 1024.0);
    std::printf("  answers a ping afterwards: %s; exit code %d\n", stillAnswers ? "yes" : "no", exitCode);
    return stillAnswers && growthMiB <= allowedMiB ? 0 : 3;
}
