// A listener SRT sender on its own, for trying real viewers against it by
// hand or from scripts/srt-viewer-table.sh: it sends a small flat picture
// at 25 frames a second on the port given, and prints one line per change
// of its connection ("<ms since start> connected", "... disconnected",
// "... refused <n>") until it is stopped with SIGINT or SIGTERM.
//
//   srt-listener-harness PORT [PEER_IDLE_MS]

#include "misolib/SRTSender.h"

#include "core/rt/MediaClock.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> quitRequested{false};

void onQuitSignal(int) { quitRequested.store(true); }

} // namespace

int main(int argc, char** argv)
{
    using namespace mivo;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT [PEER_IDLE_MS]\n", argv[0]);
        return 2;
    }
    std::signal(SIGINT, onQuitSignal);
    std::signal(SIGTERM, onQuitSignal);
    rt::SystemMediaClock clock;
    SRTSenderConfig config;
    config.mode = SRTSenderConfig::Mode::Listener;
    config.port = std::uint16_t(std::atoi(argv[1]));
    config.width = 320;
    config.height = 180;
    config.framerate = 25;
    if (argc > 2)
        config.peerIdleTimeout = std::chrono::milliseconds(std::atoi(argv[2]));
    SRTSender sender(config, clock, nullptr);
    QString error;
    if (!sender.start(&error)) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(error));
        return 1;
    }
    const int w = config.width, h = config.height;
    std::vector<std::uint8_t> picture(std::size_t(w) * h * 3 / 2, 128);
    const auto begun = std::chrono::steady_clock::now();
    auto stamp = [&] {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun)
                        .count());
    };
    std::printf("%ld listening %d\n", stamp(), int(config.port));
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
                std::printf("%ld disconnected\n", stamp());
            std::printf("%ld connected\n", stamp());
            served = now;
        } else if (was && !is) {
            std::printf("%ld disconnected\n", stamp());
        }
        was = is;
        if (++frame % 5 == 0) {
            if (const auto refused = sender.takeRefusals(); refused.count > 0)
                std::printf("%ld refused %llu\n", stamp(), static_cast<unsigned long long>(refused.count));
            if (const QString text = sender.takeLastError(); !text.isEmpty())
                std::printf("%ld error %s\n", stamp(), qPrintable(text));
        }
        std::fflush(stdout);
    }
    sender.stop();
    return 0;
}
