#pragma once
// A listener sender of small pictures fed at 25 frames a second from its
// own thread, for tests of its viewers.

#include "OutputTestSupport.h"

#include "misolib/SRTSender.h"

#include <thread>

namespace mivo::test {

class FedListener {
public:
    FedListener(std::uint16_t port, std::chrono::milliseconds peerIdleTimeout)
        : sender(config(port, peerIdleTimeout), clock_, nullptr)
    {
    }
    ~FedListener() { stop(); }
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
    static SRTSenderConfig config(std::uint16_t port, std::chrono::milliseconds peerIdleTimeout)
    {
        SRTSenderConfig c;
        c.mode = SRTSenderConfig::Mode::Listener;
        c.port = port;
        c.width = kWidth;
        c.height = kHeight;
        c.framerate = 25;
        c.peerIdleTimeout = peerIdleTimeout;
        return c;
    }

    rt::SystemMediaClock clock_;

public:
    SRTSender sender;

private:
    std::jthread pictures_;
};

} // namespace mivo::test
