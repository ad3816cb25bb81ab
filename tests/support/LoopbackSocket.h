#pragma once
// A UDP socket on 127.0.0.1 with a port of its own, for tests that talk to
// the program or the OSC engine as a real peer would: one socket is one
// sender to the other side.

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace mivo::test {

class LoopbackSocket {
public:
    // `receiveBuffer` (bytes) asks the system for a larger buffer, for peers that hear a lot.
    explicit LoopbackSocket(int receiveBuffer = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    ~LoopbackSocket() { ::close(fd_); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }

    // One datagram to `port` on 127.0.0.1; true when all of it went out.
    bool sendTo(std::uint16_t port, const char* data, std::size_t size) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return ::sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == static_cast<ssize_t>(size);
    }
    bool sendTo(std::uint16_t port, const QByteArray& datagram) const
    {
        return sendTo(port, datagram.constData(), static_cast<std::size_t>(datagram.size()));
    }
    bool sendTo(std::uint16_t port, const std::string& datagram) const { return sendTo(port, datagram.data(), datagram.size()); }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace mivo::test
