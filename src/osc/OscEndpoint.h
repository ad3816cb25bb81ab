#pragma once
// The UDP endpoint of the OSC engine: a receiving socket driven by the Qt
// event loop, and the client that sends to the configured host and port.

#include "osc/OscTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace mivo {

// Receives datagrams on one port (all interfaces, or the one named) and
// hands each to `onDatagram` on the main thread, with the sender's address
// as text (IPv4 senders in dotted form, also on a dual-stack socket) and port.
class OscUdpServer {
public:
    using DatagramHandler = std::function<void(const char* data, std::size_t size, const QString& host, std::uint16_t port)>;

    OscUdpServer();
    ~OscUdpServer();
    OscUdpServer(const OscUdpServer&) = delete;
    OscUdpServer& operator=(const OscUdpServer&) = delete;

    // Binds and starts reading; returns the error's description on failure.
    std::optional<QString> start(std::uint16_t port, const std::optional<QString>& interfaceName, DatagramHandler handler);
    void stop();
    bool isRunning() const { return fd_ >= 0; }
    // The port really bound (differs from the asked one only for port 0).
    std::uint16_t boundPort() const { return boundPort_; }

    // Datagrams read per event-loop turn at most, so a flood never starves the loop.
    static constexpr int kMaxDatagramsPerTurn = 256;

private:
    void readPending();

    int fd_ = -1;
    std::uint16_t boundPort_ = 0;
    DatagramHandler handler_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::shared_ptr<std::vector<char>> buffer_;
    std::shared_ptr<bool> alive_;
    bool reading_ = false;
};

// Sends OSC messages. The engine's client is a liblo UDP client; tests
// substitute their own.
class OscTransport {
public:
    virtual ~OscTransport() = default;
    virtual std::optional<QString> start() = 0;
    virtual void stop() = 0;
    // Returns the error's description when the send failed.
    virtual std::optional<QString> send(const QString& host, std::uint16_t port, const OscMessage& message) = 0;
};

// Sends nothing and never fails (benchmarks, fuzzing, a muted engine).
class DiscardingOscTransport final : public OscTransport {
public:
    std::optional<QString> start() override { return std::nullopt; }
    void stop() override {}
    std::optional<QString> send(const QString&, std::uint16_t, const OscMessage&) override { return std::nullopt; }
};

class LoUdpClient final : public OscTransport {
public:
    LoUdpClient();
    ~LoUdpClient() override;
    std::optional<QString> start() override;
    void stop() override;
    std::optional<QString> send(const QString& host, std::uint16_t port, const OscMessage& message) override;

private:
    void dropAddress();
    bool started_ = false;
    void* address_ = nullptr; // lo_address for (host_, port_)
    QString host_;
    std::uint16_t port_ = 0;
};

} // namespace mivo
