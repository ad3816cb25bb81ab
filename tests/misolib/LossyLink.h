#pragma once
// A slow, lossy network link on loopback, for SRT tests on machines where
// the kernel's traffic shaping cannot be used: a UDP relay that takes the
// datagrams of one peer on its own port, holds each for `delay` and drops a
// `loss` share of them (at random, seeded), in both directions, between that
// peer and a fixed destination port; it can go down for a while.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <thread>
#include <vector>

namespace mivo::test {

class LossyLink {
public:
    LossyLink(std::uint16_t destination, std::chrono::milliseconds delay, double loss)
        : destination_(destination), delay_(delay), loss_(loss)
    {
        front_ = bound(0);
        back_ = bound(0);
        sockaddr_in a{};
        socklen_t size = sizeof a;
        ::getsockname(front_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    ~LossyLink()
    {
        thread_.request_stop();
        thread_.join();
        ::close(front_);
        ::close(back_);
    }
    LossyLink(const LossyLink&) = delete;
    LossyLink& operator=(const LossyLink&) = delete;

    // The port a peer sends to, to reach the destination through the link.
    std::uint16_t port() const { return port_; }
    // A link that is down drops everything, both ways, until it is up again.
    void setDown(bool down) { down_.store(down); }

private:
    struct Held {
        std::chrono::steady_clock::time_point due;
        bool toDestination = true;
        std::vector<char> bytes;
    };

    static int bound(std::uint16_t port)
    {
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        return s;
    }

    void run(const std::stop_token& stop)
    {
        std::mt19937 random(7);
        std::bernoulli_distribution dropped(loss_);
        std::vector<char> buffer(65536);
        sockaddr_in peer{}, destination{};
        bool peerKnown = false;
        destination.sin_family = AF_INET;
        destination.sin_port = htons(destination_);
        destination.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        while (!stop.stop_requested()) {
            auto now = std::chrono::steady_clock::now();
            // Held datagrams go out in the order they came (one delay for all).
            while (!held_.empty() && held_.front().due <= now) {
                const Held& h = held_.front();
                if (h.toDestination)
                    ::sendto(back_, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                             sizeof destination);
                else if (peerKnown)
                    ::sendto(front_, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
                             sizeof peer);
                held_.pop_front();
            }
            int wait = 5;
            if (!held_.empty())
                wait = int(std::clamp<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(held_.front().due - now).count(), 0, 5));
            pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
            if (::poll(fds, 2, wait) <= 0)
                continue;
            now = std::chrono::steady_clock::now();
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                sockaddr_in from{};
                socklen_t size = sizeof from;
                const auto n = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0,
                                          reinterpret_cast<sockaddr*>(&from), &size);
                if (n <= 0)
                    continue;
                if (i == 0) {
                    peer = from;
                    peerKnown = true;
                }
                if (dropped(random) || down_.load())
                    continue;
                held_.push_back({now + delay_, i == 0, std::vector<char>(buffer.begin(), buffer.begin() + n)});
            }
        }
    }

    std::uint16_t destination_;
    std::chrono::milliseconds delay_;
    double loss_;
    int front_ = -1, back_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> down_{false};
    std::deque<Held> held_; // the relay thread's
    std::jthread thread_;
};

} // namespace mivo::test
