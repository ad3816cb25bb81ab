#pragma once
// A loopback socket whose datagrams come with the moment the system received
// them, not the moment the test got round to reading them: on a loaded
// machine a late read would shorten the gap between two datagrams, and a
// test of pacing would fail for the reader's delay.

#include "support/LoopbackSocket.h"

#include <QByteArray>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>

namespace mivo::test {

class StampedSocket {
public:
    struct Datagram {
        QByteArray bytes;
        std::chrono::nanoseconds at{}; // on the system clock, when it arrived
    };

    StampedSocket()
    {
        const int on = 1;
        stamped_ = ::setsockopt(socket_.fd(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
    }
    bool stamped() const { return stamped_; }
    std::uint16_t port() const { return socket_.port(); }

    // The next datagram, waiting at most `timeout`.
    std::optional<Datagram> next(std::chrono::milliseconds timeout)
    {
        pollfd p{socket_.fd(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
        char buffer[2048];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        iovec v{buffer, sizeof buffer};
        msghdr h{};
        h.msg_iov = &v;
        h.msg_iovlen = 1;
        h.msg_control = control;
        h.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(socket_.fd(), &h, MSG_DONTWAIT);
        if (got <= 0)
            return std::nullopt;
        Datagram d{QByteArray(buffer, static_cast<qsizetype>(got)), {}};
        for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts{};
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                d.at = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
            }
        return d;
    }

private:
    LoopbackSocket socket_;
    bool stamped_ = false;
};

} // namespace mivo::test
