#pragma once
// A sender of small pictures fed at 25 frames a second from its own thread,
// for tests of its viewers (a listener) and receivers (a caller).

#include "OutputTestSupport.h"

#include "misolib/SRTSender.h"

#include <thread>

namespace mivo::test {

class FedSender {
public:
    explicit FedSender(SRTSenderConfig config) : sender(sized(std::move(config)), clock_, nullptr) {}
    ~FedSender() { stop(); }
    static SRTSenderConfig listener(std::uint16_t port, std::chrono::milliseconds peerIdleTimeout)
    {
        SRTSenderConfig c;
        c.mode = SRTSenderConfig::Mode::Listener;
        c.port = port;
        c.peerIdleTimeout = peerIdleTimeout;
        return c;
    }
    // Calls 127.0.0.1 on `port`.
    static SRTSenderConfig caller(std::uint16_t port, std::chrono::milliseconds latency = std::chrono::milliseconds(120))
    {
        SRTSenderConfig c;
        c.mode = SRTSenderConfig::Mode::Caller;
        c.host = QStringLiteral("127.0.0.1");
        c.port = port;
        c.latencyMicroseconds = std::chrono::microseconds(latency).count();
        return c;
    }
    // Starts the sender and its pictures (false with `error` set when it cannot).
    bool start(QString* error)
    {
        if (!sender.start(error))
            return false;
        pictures_ = std::jthread([this](std::stop_token stop) {
            const PackedFrame picture = PackedFrame::flat(kWidth, kHeight, YuvPixel{170, 40, 190});
            while (!stop.stop_requested()) {
                sender.push(I420View::packed(picture.y(), picture.u(), picture.v(), kWidth, kHeight), clock_.now());
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
        });
        return true;
    }
    void stop()
    {
        if (pictures_.joinable()) {
            pictures_.request_stop();
            pictures_.join();
        }
        sender.stop();
    }

private:
    static constexpr int kWidth = 160, kHeight = 96;
    static SRTSenderConfig sized(SRTSenderConfig c)
    {
        c.width = kWidth;
        c.height = kHeight;
        c.framerate = 25;
        return c;
    }

    rt::SystemMediaClock clock_;

public:
    SRTSender sender;

private:
    std::jthread pictures_;
};

} // namespace mivo::test
