#pragma once
// The sending side of the OSC endpoint: the transport the paced sender hands
// each message to, and the engine's UDP client.

#include "osc/OscTypes.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace mivo {

// The messages of a batch that failed at once: their place in the batch and why.
using OscSendFailures = std::vector<std::pair<std::size_t, QString>>;

// Sends OSC messages. The engine's client is LoUdpClient; tests substitute their own.
class OscTransport {
public:
    virtual ~OscTransport() = default;
    virtual std::optional<QString> start() = 0;
    virtual void stop() = 0;
    // Returns the error's description when the send failed at once.
    virtual std::optional<QString> send(const QString& host, std::uint16_t port, const OscMessage& message) = 0;
    // Several messages to one destination, in order, each its own datagram,
    // as that many calls of `send` would send them; a failure of one does not
    // keep the next from being tried. A client may hand them to the system
    // in one call.
    virtual OscSendFailures sendAll(const QString& host, std::uint16_t port, std::span<const OscMessage> messages);
    // Where failures found later (after `send` returned) are told, on the main thread.
    virtual void setLateFailureHandler(std::function<void(const QString&)>) {}
    // The least time between two datagrams on the wire, for a client that may send later than asked.
    virtual void setMinimumGap(std::chrono::milliseconds) {}
};

// Sends nothing and never fails (benchmarks, fuzzing, a muted engine).
class DiscardingOscTransport final : public OscTransport {
public:
    std::optional<QString> start() override { return std::nullopt; }
    void stop() override {}
    std::optional<QString> send(const QString&, std::uint16_t, const OscMessage&) override { return std::nullopt; }
};

// Encodes on the caller's thread. A datagram whose gap since the previous
// one has passed, with nothing waiting before it, leaves at once from the
// caller's thread (a non-blocking send: a full socket never holds the caller
// up). Without a gap, the datagrams of a batch that leave at once are handed
// to the system in one call (a system call costs more than the datagram).
// The caller's thread sends through a socket connected to the destination,
// so the system finds the route once rather than for every datagram; the
// refusals a connected socket reports for earlier datagrams are taken and
// never fail a send, as they never do on an unconnected one. Only a
// datagram that must wait (its gap, the ones before it, a full socket) goes
// to the writer thread of the client's own, which sends it in order and
// keeps the gap between datagrams as they leave. At most `kMaxWaiting`
// datagrams wait (a second or more of the busiest traffic), holding at most
// `kMaxWaitingBytes`; a further one is refused. The host must be an address
// (the engine looks names up beforehand).
class LoUdpClient final : public OscTransport {
public:
    static constexpr std::size_t kMaxWaiting = 16384;
    static constexpr std::size_t kMaxWaitingBytes = std::size_t(16) << 20;

    LoUdpClient();
    ~LoUdpClient() override;
    std::optional<QString> start() override;
    // Sends what waits, then ends the writer.
    void stop() override;
    std::optional<QString> send(const QString& host, std::uint16_t port, const OscMessage& message) override;
    OscSendFailures sendAll(const QString& host, std::uint16_t port, std::span<const OscMessage> messages) override;
    void setLateFailureHandler(std::function<void(const QString&)> handler) override;
    void setMinimumGap(std::chrono::milliseconds gap) override;
    // Datagrams sent from the caller's thread, and those the writer sent (tests).
    std::uint64_t sentAtOnce() const;
    std::uint64_t sentByWriter() const;

private:
    struct Writer;
    std::shared_ptr<Writer> writer_;
    std::function<void(const QString&)> lateFailure_;
    std::chrono::milliseconds gap_{0};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo
