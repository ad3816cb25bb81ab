// An SRT sender on its own, for trying real viewers and receivers against
// it by hand or from scripts/srt-viewer-table.sh (a listener and its
// viewers) and scripts/srt-receiver-table.sh (a caller and its receiver):
// it sends a small flat picture at 25 frames a second, and prints one line
// per change of its connection ("<ms> connected", "<ms> disconnected",
// "<ms> refused <n>", "<ms> error <text>", the time in milliseconds of the
// system clock) until it is stopped with SIGINT or SIGTERM.
//
//   srt-sender-harness listen PORT [PEER_IDLE_MS]
//   srt-sender-harness call HOST PORT [LATENCY_MS]

#include "misolib/SRTSender.h"

#include "core/rt/MediaClock.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> quitRequested{false};

void onQuitSignal(int) { quitRequested.store(true); }

} // namespace

int main(int argc, char** argv)
{
    using namespace mivo;
    const bool call = argc >= 4 && std::strcmp(argv[1], "call") == 0;
    if (!call && !(argc >= 3 && std::strcmp(argv[1], "listen") == 0)) {
        std::fprintf(stderr, "usage: %s listen PORT [PEER_IDLE_MS]\n       %s call HOST PORT [LATENCY_MS]\n", argv[0],
                     argv[0]);
        return 2;
    }
    std::signal(SIGINT, onQuitSignal);
    std::signal(SIGTERM, onQuitSignal);
    rt::SystemMediaClock clock;
    SRTSenderConfig config;
    if (call) {
        config.mode = SRTSenderConfig::Mode::Caller;
        config.host = QString::fromLocal8Bit(argv[2]);
        config.port = std::uint16_t(std::atoi(argv[3]));
        if (argc > 4)
            config.latencyMicroseconds = std::int64_t(std::atoi(argv[4])) * 1000;
    } else {
        config.mode = SRTSenderConfig::Mode::Listener;
        config.port = std::uint16_t(std::atoi(argv[2]));
        if (argc > 3)
            config.peerIdleTimeout = std::chrono::milliseconds(std::atoi(argv[3]));
    }
    config.width = 320;
    config.height = 180;
    config.framerate = 25;
    SRTSender sender(config, clock, nullptr);
    QString error;
    if (!sender.start(&error)) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(error));
        return 1;
    }
    const int w = config.width, h = config.height;
    std::vector<std::uint8_t> picture(std::size_t(w) * h * 3 / 2, 128);
    // Milliseconds of the system clock, so that a script can set them beside its own.
    auto stamp = [] {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    std::printf("%lld %s %d\n", stamp(), call ? "calling" : "listening", int(config.port));
    std::fflush(stdout);
    bool was = false;
    std::uint64_t served = 0;
    int frame = 0;
    while (!quitRequested.load()) {
        sender.push(I420View::packed(picture.data(), picture.data() + w * h, picture.data() + w * h * 5 / 4, w, h),
                    clock.now());
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        // One viewer can follow another between two looks: sessions are counted.
        const bool is = sender.connected();
        if (const std::uint64_t now = sender.counters().connections; now != served) {
            if (was)
                std::printf("%lld disconnected\n", stamp());
            std::printf("%lld connected\n", stamp());
            served = now;
        } else if (was && !is) {
            std::printf("%lld disconnected\n", stamp());
        }
        was = is;
        if (++frame % 5 == 0) {
            if (const auto refused = sender.takeRefusals(); refused.count > 0)
                std::printf("%lld refused %llu\n", stamp(), static_cast<unsigned long long>(refused.count));
            if (const QString text = sender.takeLastError(); !text.isEmpty())
                std::printf("%lld error %s\n", stamp(), qPrintable(text));
        }
        std::fflush(stdout);
    }
    sender.stop();
    return 0;
}
