#pragma once
// The receiving side of the OSC endpoint: one UDP socket (all interfaces, or
// the one named) whose datagrams are handed to a handler on the main thread,
// with the sender's address as text (IPv4 senders in dotted form, also on a
// dual-stack socket) and port.
//
// The main thread reads the socket itself, from the event loop, as soon as
// a datagram arrives: a ping wakes one thread and its answer can leave from
// the same turn. What it reads goes through the lanes of OscIntakeLanes
// first (one per sender), and each turn hands at most kMaxHandledPerTurn
// datagrams to the handler, one lane after the other, so a flooding sender
// fills only its own lane and never holds the main thread or the other
// senders up. The log lines of a turn's messages are held while they are
// answered and written afterwards, with the socket read between two lines: a
// ping that arrives meanwhile is answered before the rest. The log takes the
// lines at the end of the turn (a drain scope), once the socket has been
// read again and found empty, without a drain task of its own. A standby reader
// thread keeps the socket emptied into the lanes while the main thread is
// busy elsewhere (datagrams have waited a whole kStandbyGrace, looked at
// twice, without the main thread reading), so the system's buffer does not
// overflow meanwhile; it then wakes the main thread once for the batch. While
// datagrams flow it looks on a timer rather than sleeping on the socket, so a
// datagram the main thread takes wakes no other thread; while none come it
// sleeps on the socket, so an idle program does not wake at all.
// Only one of the two reads the socket at a time, so a sender's datagrams
// reach the lanes in the order sent; neither waits for the other (the one
// that finds the other reading leaves the socket to it), and the reader
// allocates nothing per datagram.

#include "osc/OscIntakeLanes.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace mivo {

class OscUdpServer {
public:
    using DatagramHandler = std::function<void(const char* data, std::size_t size, const QString& host, std::uint16_t port)>;

    OscUdpServer();
    ~OscUdpServer();
    OscUdpServer(const OscUdpServer&) = delete;
    OscUdpServer& operator=(const OscUdpServer&) = delete;

    // Binds and starts reading (main thread); returns the error's description on failure.
    std::optional<QString> start(std::uint16_t port, const std::optional<QString>& interfaceName, DatagramHandler handler);
    void stop();
    bool isRunning() const { return fd_ >= 0; }
    // The port really bound (differs from the asked one only for port 0).
    std::uint16_t boundPort() const { return boundPort_; }
    // Told on the main thread of datagrams dropped because their sender's
    // lane was full, with their number.
    void setDropHandler(std::function<void(std::uint64_t)> dropped) { dropped_ = std::move(dropped); }
    // Datagrams the standby reader has taken off the socket so far (tests).
    std::uint64_t readByStandby() const;
    // Whether the standby reader sleeps on the socket (no datagram lately) rather than looking on its timer (tests).
    bool standbySleepsOnSocket() const;

    static constexpr int kLanes = OscIntakeLanes::kLanes;
    static constexpr std::size_t kLaneBytes = OscIntakeLanes::kLaneBytes;
    // Datagrams handed to the handler per event-loop turn at most.
    static constexpr int kMaxHandledPerTurn = 32;
    // Datagrams the main thread reads off the socket per turn at most.
    static constexpr int kMaxReadPerTurn = 1024;
    // How often the standby reader looks; datagrams wait one to two of these
    // for the main thread before the reader takes them.
    static constexpr std::chrono::milliseconds kStandbyGrace{2};
    // Looks without a datagram after which the standby reader sleeps on the socket again.
    static constexpr int kStandbyQuietLooks = 500;

private:
    struct Intake;
    void onReadable();
    void serve();
    void scheduleTurn();

    int fd_ = -1;
    std::uint16_t boundPort_ = 0;
    std::shared_ptr<const DatagramHandler> handler_; // held by each turn, which the handler may outlast
    std::function<void(std::uint64_t)> dropped_;
    std::shared_ptr<Intake> intake_;
    std::unique_ptr<QObject> context_;           // main-thread turns and the socket's notifier live in it
    std::shared_ptr<std::vector<char>> datagram_; // the one being handled
    std::shared_ptr<std::vector<char>> readBuffers_; // the main thread's, for reading the socket
    std::shared_ptr<bool> alive_;
    bool serving_ = false;
};

} // namespace mivo
