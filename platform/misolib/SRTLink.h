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
//    acknowledgements and loss reports, and a peer that answered nothing of
//    what was sent for the time-out is gone;
//  - a peer silent for `recallAfter` (a receiver killed and started again
//    sends nothing for the old session) is looked for again without
//    ending the session: a caller calls again beside it, and ends the old
//    session for the new one as soon as the new call is answered; a
//    listener ends the silent viewer's session for a caller that is
//    waiting. A receiver that is still there and serves one caller at a
//    time does not answer a second call, so a link that merely falls
//    silent for a while keeps its session (SRT's own retransmission within
//    the latency covers it);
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
        // Silence from the peer after which a caller calls again beside its
        // session, and a listener lets a waiting caller in (see `recallAfterFor`).
        std::chrono::milliseconds recallAfter{1000};
    };
    // The silence that makes a link look for its peer again: at least a
    // second (the peer's acknowledgements and loss reports come every few
    // milliseconds while pictures flow, and a few round trips at most apart
    // while a loss is repaired), and never less than the latency, within
    // which SRT itself recovers what a silent link lost.
    static std::chrono::milliseconds recallAfterFor(int latencyMs);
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
    // for room in short steps. False when the session is over (also when a
    // caller's new call was answered: the next `open` takes it).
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
    // Whether the last failed `open` of a caller went unanswered for its
    // whole connect time-out (nobody there), rather than being refused.
    bool lastCallUnanswered() const { return lastCallUnanswered_; }
    // Any thread: calls a caller made beside a silent session, and sessions
    // it ended because such a call was answered.
    std::uint64_t recalls() const { return recalls_.load(std::memory_order_relaxed); }
    std::uint64_t recallsAnswered() const { return recallsAnswered_.load(std::memory_order_relaxed); }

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
    // Starts a call to `peer_` on a new socket without waiting (-1: failed).
    int startCall(const Options& options, QString* error);
    // Waits for the call on `socket` to be answered; closes it when it was not.
    bool awaitCall(int socket, QString* error);
    bool configure(int socket, const Options& options, QString* error);
    // A caller's call beside a silent session: started, looked at, dropped.
    void keepRecalling(std::chrono::steady_clock::time_point now);
    void dropRecall();

    // Every step of a session: the peer-idle watch over its acknowledgements,
    // and the callers let in behind it turned away while the viewer is heard.
    struct Heard {
        std::chrono::steady_clock::time_point checked{}, at{};
        std::int64_t answers = 0, sentThen = 0;
    };
    bool peerHeardLately(int socket);

    std::function<bool()> stopping_;
    Options options_;
    Heard heard_;
    // The address a caller's session was called at (a new call needs no lookup).
    ::sockaddr_storage peer_{};
    int peerSize_ = 0;
    int recall_ = -1; // a caller's new call while its session is silent
    std::chrono::steady_clock::time_point nextRecall_{};
    bool lastCallUnanswered_ = false;
    std::atomic<std::uint64_t> recalls_{0}, recallsAnswered_{0};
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
