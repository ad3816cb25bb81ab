#pragma once
// What the benchmarks that run the whole program on a private X server
// share: the program (its path, the meeting it joins, the show it loads), a
// controller's OSC messages and what it hears back, and the desktop it runs
// on, up to the point where the program is in the meeting.

#include "OscBenchSupport.h"

#include "support/XScreen.h"
#include "support/XvfbServer.h"

#include <benchmark/benchmark.h>

#include "misolib/NDIOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <lo/lo.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace mivo::bench {

using namespace std::chrono_literals;

inline std::string programPath = MIVO_BINARY;

// With --talking the participants take turns talking (a new speaker every
// two seconds for five minutes): levels, talking flags and the active speaker
// then change all the time, as in a show.
inline bool talking = false;

// A meeting the operator starts at once, eight participants with their cameras on, quiet
// unless --talking.
inline std::string idleScenario(bool talk = talking)
{
    std::ostringstream events;
    for (int i = 1; i <= 8; ++i)
        events << R"({"time": 0, "event": "join", "user": "p)" << i << R"(", "name": "Guest )" << i
               << R"(", "audio": ")" << (talk ? "unmuted" : "muted") << R"("}, )";
    if (talk)
        for (int k = 0; k < 150; ++k)
            events << R"({"time": )" << 1 + 2 * k << R"(, "event": "speech", "user": "p)" << 1 + k % 8
                   << R"(", "duration": 1.8}, )";
    events << R"({"time": 0.5, "event": "operator", "action": "start"})";
    return R"({"meeting": {"number": "123456789"}, "events": [)" + events.str() + "]}";
}

// The settings document of a show of `count` NDI outputs in Participant mode with the meeting mix.
inline std::string storedShow(int count = 16)
{
    QJsonArray streams;
    for (int i = 1; i <= count; ++i) {
        const QString name = QStringLiteral("Out %1").arg(i);
        streams.append(QJsonObject{{"name", name},
                                   {"mode", 0},
                                   {"enabled", true},
                                   {"audioMode", 2},
                                   {"useDefaultAudioMode", false},
                                   {"outputStream", mivo::MISOLibNDIOutput::make(name)->archiveBase64()}});
    }
    const auto compact = [](const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); };
    const QJsonArray document{QStringLiteral("streamStore"), compact(QJsonObject{{"streams", streams}})};
    return QJsonDocument(document).toJson(QJsonDocument::Compact).toStdString();
}

// One OSC message with integer arguments, as a controller sends it.
inline std::string message(const char* address, std::initializer_list<int> ints = {})
{
    lo_message m = lo_message_new();
    for (int v : ints)
        lo_message_add_int32(m, v);
    std::size_t size = 0;
    void* bytes = lo_message_serialise(m, address, nullptr, &size);
    std::string out(static_cast<const char*>(bytes), size);
    std::free(bytes);
    lo_message_free(m);
    return out;
}

// The text arguments of an OSC message, in order.
inline std::vector<std::string> texts(const char* data, std::size_t size)
{
    std::vector<std::string> out;
    std::size_t at = (std::strlen(data) + 4) & ~std::size_t(3);
    if (at >= size || data[at] != ',')
        return out;
    const std::string types = data + at + 1;
    at = (at + types.size() + 5) & ~std::size_t(3);
    for (char t : types) {
        if (at > size)
            break;
        if (t == 'i' || t == 'f')
            at += 4;
        else if (t == 'h' || t == 'd')
            at += 8;
        else if (t == 's') {
            out.emplace_back(data + at);
            at = (at + out.back().size() + 4) & ~std::size_t(3);
        }
    }
    return out;
}

// How many outputs say they receive frames ("... fps in" in their routing status).
inline int outputsReceiving(const mivo::test::LoopbackSocket& socket, std::uint16_t port)
{
    socket.sendTo(port, message("/mivo/getOutputRouting"));
    int receiving = 0, rows = 0;
    const auto until = std::chrono::steady_clock::now() + 3s;
    char buffer[65536];
    while (rows < 16 && std::chrono::steady_clock::now() < until) {
        pollfd p{socket.fd(), POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer - 1, 0);
        if (n <= 0 || std::strcmp(buffer, "/mivoosc/outputRouting") != 0)
            continue;
        buffer[n] = 0;
        ++rows;
        const auto t = texts(buffer, std::size_t(n));
        receiving += !t.empty() && t.back().find(" fps in") != std::string::npos;
    }
    return receiving;
}

// Waits up to `timeout` for a message to `address` (with `value` as its first
// integer, when given) on `socket`; what else arrives is read and dropped.
inline bool heard(const mivo::test::LoopbackSocket& socket, const char* address, std::optional<int> value,
                  std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{socket.fd(), POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer - 1, 0);
        if (n <= 0)
            continue;
        buffer[n] = 0;
        if (std::strcmp(buffer, address) == 0 && (!value || firstInt(buffer, std::size_t(n)) == value))
            return true;
    }
    return false;
}

// Lets `duration` pass, reading what the program sends meanwhile (its
// feedback), so that its sends never meet a full socket.
inline void idle(const mivo::test::LoopbackSocket& socket, std::chrono::duration<double> duration)
{
    heard(socket, "", 0, std::chrono::duration_cast<std::chrono::milliseconds>(duration));
}

// The private X server's display (1600 x 900), or empty with the benchmark skipped.
inline QString displayOf(benchmark::State& state, mivo::test::XvfbServer& xvfb)
{
    const QString display = xvfb.start(QSize(1600, 900));
    if (display.isEmpty())
        state.SkipWithError("Xvfb did not start");
    return display;
}

// A private X server with a pointer on it, and the controller's socket.
struct Desktop {
    explicit Desktop(benchmark::State& state) : display(displayOf(state, xvfb)), screen(display) {}
    mivo::test::XvfbServer xvfb;
    QString display;
    mivo::test::XScreen screen;
    mivo::test::LoopbackSocket controller{1 << 20};
};

// Waits for the program to answer a ping and to be in the meeting (status
// 3); false, with the benchmark skipped, when it never does.
inline bool answersAndMeets(benchmark::State& state, const mivo::bench::ChildProgram& program,
                            const mivo::test::LoopbackSocket& controller)
{
    bool answered = false;
    for (int k = 0; k < 600 && !answered; ++k) {
        controller.sendTo(program.port(), message("/mivo/ping", {1}));
        answered = heard(controller, "/mivoosc/pong", std::nullopt, 100ms);
    }
    if (answered && heard(controller, "/mivoosc/meetingStatusChanged", 3, 60s))
        return true;
    state.SkipWithError("the program never answered a ping or the meeting did not start");
    return false;
}

} // namespace mivo::bench
