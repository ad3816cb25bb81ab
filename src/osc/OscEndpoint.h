#pragma once
// The UDP endpoint of the OSC engine: a receiving socket driven by the Qt
// event loop, and the client that sends to the configured host and port.

#include "osc/OscTypes.h"

#include <QString>

#include <chrono>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace mivo {

// Receives datagrams on one port (all interfaces, or the one named) and
// hands each to `onDatagram` on the main thread, with the sender's address
// as text (IPv4 senders in dotted form, also on a dual-stack socket) and port.
//
// A reader thread of its own empties the socket as datagrams arrive, so the
// system's buffer never overflows while the main thread is busy; it never
// waits on the main thread and allocates nothing per datagram. Datagrams wait
// in lanes, one per sender, each a byte ring of fixed size made at start. The
// main thread takes them a few per event-loop turn, one from each lane in
// turn: a sender that sends faster than its datagrams can be handled fills
// only its own lane (what does not fit is dropped and counted), and every
// other sender is still heard within a turn. The last lane is shared by the
// senders that find no lane free.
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
    // Told on the main thread of datagrams dropped because their sender's
    // lane was full, with their number.
    void setDropHandler(std::function<void(std::uint64_t)> dropped) { dropped_ = std::move(dropped); }

    // Senders served side by side; what a lane holds at most, in bytes.
    static constexpr int kLanes = 16;
    static constexpr std::size_t kLaneBytes = 256 * 1024;
    // Datagrams handed to the handler per event-loop turn at most.
    static constexpr int kMaxHandledPerTurn = 32;

private:
    struct Intake;
    void serve();
    void scheduleTurn();

    int fd_ = -1;
    std::uint16_t boundPort_ = 0;
    DatagramHandler handler_;
    std::function<void(std::uint64_t)> dropped_;
    std::shared_ptr<Intake> intake_;
    std::unique_ptr<QObject> context_; // main-thread turns are delivered through it
    std::shared_ptr<std::vector<char>> datagram_; // the one being handled
    std::shared_ptr<bool> alive_;
    bool serving_ = false;
};

// Sends OSC messages. The engine's client is a liblo-encoding UDP client;
// tests substitute their own.
class OscTransport {
public:
    virtual ~OscTransport() = default;
    virtual std::optional<QString> start() = 0;
    virtual void stop() = 0;
    // Returns the error's description when the send failed at once.
    virtual std::optional<QString> send(const QString& host, std::uint16_t port, const OscMessage& message) = 0;
    // Where failures found later (after `send` returned) are told, on the main thread.
    virtual void setLateFailureHandler(std::function<void(const QString&)>) {}
    // The least time between two datagrams on the wire, for a client that sends later than asked.
    virtual void setMinimumGap(std::chrono::milliseconds) {}
};

// Sends nothing and never fails (benchmarks, fuzzing, a muted engine).
class DiscardingOscTransport final : public OscTransport {
public:
    std::optional<QString> start() override { return std::nullopt; }
    void stop() override {}
    std::optional<QString> send(const QString&, std::uint16_t, const OscMessage&) override { return std::nullopt; }
};

// Encodes on the caller's thread and hands the datagram to a writer thread
// of its own, which sends it: a slow or full socket never holds up the main
// thread. At most `kMaxWaiting` datagrams wait (a second or more of the
// busiest traffic); a further one is refused.
// The host must be an address (the engine looks names up beforehand).
class LoUdpClient final : public OscTransport {
public:
    static constexpr std::size_t kMaxWaiting = 16384;

    LoUdpClient();
    ~LoUdpClient() override;
    std::optional<QString> start() override;
    // Sends what waits, then ends the writer.
    void stop() override;
    std::optional<QString> send(const QString& host, std::uint16_t port, const OscMessage& message) override;
    void setLateFailureHandler(std::function<void(const QString&)> handler) override;
    // The writer keeps this gap between two sends, measured when each left:
    // a datagram handed over on time but held up on its way does not shorten the next gap.
    void setMinimumGap(std::chrono::milliseconds gap) override;

private:
    struct Writer;
    std::shared_ptr<Writer> writer_;
    std::function<void(const QString&)> lateFailure_;
    std::chrono::milliseconds gap_{0};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo
