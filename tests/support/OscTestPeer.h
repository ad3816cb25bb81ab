#pragma once
// A small OSC peer for tests, on liblo: listens on a free loopback port,
// records every message it receives (with its arrival time) and sends
// messages to a given port.

#include <QString>
#include <QVariantList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace mivo::test {

// A UDP port that was free a moment ago (bound to port 0 and read back).
std::uint16_t freeUdpPort();
// True once something listens on UDP `port` (any address): read from the
// kernel's table, so that looking takes nothing from the listener.
bool udpPortBound(std::uint16_t port);

class OscTestPeer {
public:
    struct Received {
        QString path;
        QString types;
        QVariantList args; // int, qlonglong, float, double, QString, QByteArray, bool
        std::chrono::steady_clock::time_point at;
    };

    OscTestPeer();
    ~OscTestPeer();
    OscTestPeer(const OscTestPeer&) = delete;
    OscTestPeer& operator=(const OscTestPeer&) = delete;

    std::uint16_t port() const { return port_; }

    // Sends `path` with `args` (int → 'i', qlonglong → 'h', float → 'f',
    // double → 'd', QString → 's', QByteArray → 'b', bool → 'T'/'F') to 127.0.0.1:port.
    bool send(std::uint16_t toPort, const QString& path, const QVariantList& args = {});
    // Sends raw bytes as one datagram to 127.0.0.1:port.
    bool sendRaw(std::uint16_t toPort, const QByteArray& datagram);

    std::vector<Received> received() const;
    // Waits (serving the main thread) until a message with `path` arrived.
    bool waitFor(const QString& path, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    std::size_t count(const QString& path) const;
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
    std::uint16_t port_ = 0;
};

} // namespace mivo::test
