#pragma once
// The SRT connection of one sender, on libsrt directly, so that the sender
// decides what happens to its peers (FFmpeg's srt:// closes its listening
// socket once a caller is in, and waits without bound on a vanished one):
//  - a listener keeps its listening socket for as long as it runs and
//    serves one viewer at a time. Every caller is let in; one that comes
//    while a viewer is served is turned away (its connection ended) after
//    `kTurnAwayAfter`, and counted as refused with its address; one that
//    comes as the viewer's session ends, or while the viewer is silent
//    (callers then wait), is taken when the session ends (the newest first). Callers are not rejected in the
//    handshake: a viewer program that retries at once can miss a
//    rejection that arrives before it watches its new socket, and then
//    waits for good;
//  - a vanished peer ends the session within the peer-idle time-out, and
//    the listener takes the next caller at once. SRT itself declares a
//    silent peer gone only after about five seconds whatever its idle
//    setting says; while we send, the link also counts the peer's
//    acknowledgements, and a peer that acknowledged nothing of what was
//    sent for the time-out is gone;
//  - every wait (a caller, a connection, room to send) is in short steps
//    that a stop ends.
// All calls but `takeRefusals` come from the sender's own thread.

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include <sys/socket.h>

namespace mivo {

class SRTLink {
public:
    enum class Mode { Caller, Listener, Rendezvous };
    struct Options {
        Mode mode = Mode::Caller;
        QString host; // the peer (caller, rendezvous)
        std::uint16_t port = 0;
        int latencyMs = 120;
        std::optional<QString> passphrase;
        int keyLength = 0; // 0: no encryption
        std::optional<QString> streamID;
        // Silence from the peer after which the connection counts as broken.
        std::chrono::milliseconds peerIdleTimeout{5000};
        std::chrono::milliseconds connectTimeout{3000};
    };
    // How long a caller let in while a viewer is served stays connected.
    static constexpr std::chrono::milliseconds kTurnAwayAfter{250};
    // The payload of one SRT message: seven MPEG-TS packets.
    static constexpr int kPayloadBytes = 1316;

    explicit SRTLink(std::function<bool()> stopping);
    ~SRTLink();
    SRTLink(const SRTLink&) = delete;
    SRTLink& operator=(const SRTLink&) = delete;

    // Makes a session: waits for a caller (listener; the listening socket
    // is made on the first call and kept) or connects (caller, rendezvous).
    // False with `error` set when it failed, or quietly when stopping.
    bool open(const Options& options, QString* error);
    // Sends `size` bytes (at most kPayloadBytes) as one message, waiting
    // for room in short steps. False when the session is over.
    bool send(const std::uint8_t* data, int size);
    // Whether the session's peer is still there.
    bool connected();
    // Ends the session (a listener goes on listening).
    void closeSession();
    // Ends the session and stops listening.
    void closeAll();
    // Any thread: whether a listener holds its port (between sessions it
    // waits there for the next caller).
    bool listening() const { return listening_.load(std::memory_order_acquire); }

    // Any thread: callers refused since the last call, and the last one's address.
    struct Refusals {
        std::uint64_t count = 0;
        QString lastPeer;
    };
    Refusals takeRefusals();

private:
    bool listen(const Options& options, QString* error);
    bool accept(QString* error);
    // Takes the callers from SRT's queue into `callers_`.
    void admitQueued();
    // The newest caller still connected, out of `callers_` (-1: none).
    int takeNewestCaller();
    // Ends the callers let in `kTurnAwayAfter` ago (all: every one, uncounted).
    void turnAwayCallers(bool all);
    void countRefusal(const ::sockaddr_storage& peer);
    bool connectTo(const Options& options, QString* error);
    bool configure(int socket, const Options& options, QString* error);

    // Every step of a session: the peer-idle watch over its acknowledgements,
    // and the callers let in behind it turned away while the viewer is heard.
    struct Heard {
        std::chrono::steady_clock::time_point checked{}, at{};
        std::int64_t acks = 0, sentThen = 0;
    };
    bool peerHeardLately(int socket);

    std::function<bool()> stopping_;
    std::chrono::milliseconds idleTimeout_{5000};
    Heard heard_;
    int listener_ = -1;
    std::atomic<bool> listening_{false};
    int session_ = -1;
    // Callers let in and not (yet) served.
    struct Caller {
        int socket = -1;
        std::chrono::steady_clock::time_point since{};
        ::sockaddr_storage peer{};
    };
    std::array<Caller, 8> callers_{};
    int waiter_ = -1; // the listener's SRT epoll set, kept with it
    std::mutex refusalMutex_;
    Refusals refusals_;
};

} // namespace mivo
