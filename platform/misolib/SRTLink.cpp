#include "misolib/SRTLink.h"

#include <srt/srt.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace mivo {

namespace {

constexpr int kStepMs = 100; // how often a wait looks at a stop
// The pause before a caller calls again beside a silent session when its
// last such call was refused.
constexpr int kRecallPauseMs = 1000;
const int kAcceptEvents = int(SRT_EPOLL_IN) | int(SRT_EPOLL_ERR);

void startLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        srt_startup();
        srt_setloglevel(2); // errors only (LOG_CRIT)
    });
}

QString lastError() { return QString::fromUtf8(srt_getlasterror_str()); }

template <typename T>
bool setFlag(int socket, SRT_SOCKOPT option, const T& value)
{
    return srt_setsockflag(socket, option, &value, sizeof value) != SRT_ERROR;
}

bool setText(int socket, SRT_SOCKOPT option, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return srt_setsockflag(socket, option, bytes.constData(), int(bytes.size())) != SRT_ERROR;
}

// Waits up to one step for `events` on `socket`: true when one came.
bool waitStep(int socket, int events)
{
    const int set = srt_epoll_create();
    if (set < 0)
        return false;
    int wanted = events | SRT_EPOLL_ERR;
    srt_epoll_add_usock(set, socket, &wanted);
    SRT_EPOLL_EVENT got[1];
    const int n = srt_epoll_uwait(set, got, 1, kStepMs);
    srt_epoll_release(set);
    return n > 0;
}

QString peerText(const sockaddr* peer)
{
    char host[NI_MAXHOST] = {0}, port[NI_MAXSERV] = {0};
    const socklen_t size = peer->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (getnameinfo(peer, size, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return QStringLiteral("an unknown address");
    return peer->sa_family == AF_INET6 ? QStringLiteral("[%1]:%2").arg(QString::fromLatin1(host), QString::fromLatin1(port))
                                       : QStringLiteral("%1:%2").arg(QString::fromLatin1(host), QString::fromLatin1(port));
}

} // namespace

SRTLink::SRTLink(std::function<bool()> stopping) : stopping_(std::move(stopping)) { startLibrary(); }

SRTLink::~SRTLink() { closeAll(); }

bool SRTLink::configure(int socket, const Options& o, QString* error)
{
    const SRT_TRANSTYPE live = SRTT_LIVE;
    const bool async = false;
    bool ok = setFlag(socket, SRTO_TRANSTYPE, live) && setFlag(socket, SRTO_LATENCY, o.latencyMs) &&
              setFlag(socket, SRTO_PEERIDLETIMEO, int(o.peerIdleTimeout.count())) &&
              setFlag(socket, SRTO_RCVSYN, async) && setFlag(socket, SRTO_SNDSYN, async);
    if (ok && o.keyLength != 0 && o.passphrase)
        ok = setFlag(socket, SRTO_PBKEYLEN, o.keyLength) && setText(socket, SRTO_PASSPHRASE, *o.passphrase);
    if (ok && o.mode != Mode::Listener) {
        ok = setFlag(socket, SRTO_CONNTIMEO, int(o.connectTimeout.count()));
        if (ok && o.streamID && !o.streamID->isEmpty())
            ok = setText(socket, SRTO_STREAMID, *o.streamID);
        if (ok && o.mode == Mode::Rendezvous)
            ok = setFlag(socket, SRTO_RENDEZVOUS, true);
    }
    if (!ok && error)
        *error = QStringLiteral("SRT refused an option: %1").arg(lastError());
    return ok;
}

std::chrono::milliseconds SRTLink::recallAfterFor(int latencyMs)
{
    return std::max(std::chrono::milliseconds(1000), std::chrono::milliseconds(std::max(0, latencyMs)));
}

bool SRTLink::open(const Options& o, QString* error)
{
    closeSession();
    options_ = o;
    heard_ = Heard{};
    lastCallUnanswered_ = false;
    if (o.mode == Mode::Listener)
        return listen(o, error) && accept(error);
    // A call made beside the last session: its answer is this session. One
    // still unanswered goes on (a receiver coming back answers it); one that
    // fails gives way to a new call at once.
    if (const int s = std::exchange(recall_, -1); s >= 0 && awaitCall(s, nullptr))
        return true;
    return connectTo(o, error);
}

bool SRTLink::listen(const Options& o, QString* error)
{
    if (listener_ >= 0)
        return true;
    listener_ = srt_create_socket();
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(o.port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (listener_ < 0 || !configure(listener_, o, error) ||
        srt_bind(listener_, reinterpret_cast<const sockaddr*>(&any), sizeof any) == SRT_ERROR ||
        srt_listen(listener_, 4) == SRT_ERROR || (waiter_ = srt_epoll_create()) < 0 ||
        srt_epoll_add_usock(waiter_, listener_, &kAcceptEvents) == SRT_ERROR) {
        if (error && error->isEmpty())
            *error = lastError();
        closeAll();
        return false;
    }
    listening_.store(true, std::memory_order_release);
    return true;
}

void SRTLink::countRefusal(const sockaddr_storage& peer)
{
    std::lock_guard lock(refusalMutex_);
    ++refusals_.count;
    refusals_.lastPeer = peerText(reinterpret_cast<const sockaddr*>(&peer));
}

// Every caller is let in and waits in SRT's queue until taken. One queued
// before a wait began raises no event for it (SRT signals a listener only
// as a connection arrives), so the queue is read before every wait: a
// caller that came while the last session was ending is taken at once
// instead of being left connected to nothing.
bool SRTLink::accept(QString* error)
{
    while (!stopping_()) {
        if (srt_getsockstate(listener_) != SRTS_LISTENING) {
            if (error)
                *error = QStringLiteral("the listening socket closed");
            closeAll();
            return false;
        }
        admitQueued();
        if (const int s = takeNewestCaller(); s >= 0) {
            session_ = s;
            // The others are turned away in the session's steps.
            return true;
        }
        SRT_EPOLL_EVENT got[1];
        srt_epoll_uwait(waiter_, got, 1, kStepMs);
    }
    return false;
}

void SRTLink::admitQueued()
{
    const auto now = std::chrono::steady_clock::now();
    for (;;) {
        Caller c;
        int size = sizeof c.peer;
        c.socket = srt_accept(listener_, reinterpret_cast<sockaddr*>(&c.peer), &size);
        if (c.socket < 0)
            return;
        if (srt_getsockstate(c.socket) != SRTS_CONNECTED) {
            srt_close(c.socket); // gone before it was taken
            continue;
        }
        c.since = now;
        auto slot = std::find_if(callers_.begin(), callers_.end(), [](const Caller& w) { return w.socket < 0; });
        if (slot == callers_.end()) { // a flood of callers: the oldest goes now
            slot = std::min_element(callers_.begin(), callers_.end(),
                                    [](const Caller& x, const Caller& y) { return x.since < y.since; });
            srt_close(slot->socket);
            countRefusal(slot->peer);
        }
        *slot = c;
    }
}

int SRTLink::takeNewestCaller()
{
    Caller* newest = nullptr;
    for (Caller& c : callers_) {
        if (c.socket >= 0 && srt_getsockstate(c.socket) != SRTS_CONNECTED) {
            srt_close(c.socket);
            c = Caller{};
        }
        if (c.socket >= 0 && (!newest || c.since > newest->since))
            newest = &c;
    }
    return newest ? std::exchange(*newest, Caller{}).socket : -1;
}

void SRTLink::turnAwayCallers(bool all)
{
    const auto now = std::chrono::steady_clock::now();
    for (Caller& c : callers_) {
        if (c.socket < 0 || (!all && now - c.since < kTurnAwayAfter))
            continue;
        const bool there = srt_getsockstate(c.socket) == SRTS_CONNECTED;
        srt_close(c.socket);
        if (there && !all)
            countRefusal(c.peer);
        c = Caller{};
    }
}

bool SRTLink::connectTo(const Options& o, QString* error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const QByteArray host = o.host.toUtf8();
    const QByteArray port = QByteArray::number(o.port);
    if (getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0 || !found) {
        if (error)
            *error = QStringLiteral("the address %1 cannot be resolved").arg(o.host);
        return false;
    }
    peerSize_ = int(std::min<std::size_t>(found->ai_addrlen, sizeof peer_));
    std::memcpy(&peer_, found->ai_addr, std::size_t(peerSize_));
    freeaddrinfo(found);
    const int s = startCall(o, error);
    return s >= 0 && awaitCall(s, error);
}

int SRTLink::startCall(const Options& o, QString* error)
{
    const int s = srt_create_socket();
    bool ok = s >= 0 && configure(s, o, error);
    if (ok && o.mode == Mode::Rendezvous) {
        sockaddr_storage local{};
        local.ss_family = peer_.ss_family;
        if (peer_.ss_family == AF_INET6)
            reinterpret_cast<sockaddr_in6*>(&local)->sin6_port = htons(o.port);
        else
            reinterpret_cast<sockaddr_in*>(&local)->sin_port = htons(o.port);
        ok = srt_bind(s, reinterpret_cast<const sockaddr*>(&local), peerSize_) != SRT_ERROR;
    }
    // Connecting goes on in the background: its outcome is the socket's state.
    if (ok)
        ok = srt_connect(s, reinterpret_cast<const sockaddr*>(&peer_), peerSize_) != SRT_ERROR;
    if (ok)
        return s;
    if (error && error->isEmpty())
        *error = lastError();
    if (s >= 0)
        srt_close(s);
    return -1;
}

bool SRTLink::awaitCall(int s, QString* error)
{
    while (!stopping_()) {
        const SRT_SOCKSTATUS state = srt_getsockstate(s);
        if (state == SRTS_CONNECTED) {
            session_ = s;
            return true;
        }
        if (state != SRTS_CONNECTING && state != SRTS_OPENED && state != SRTS_INIT)
            break;
        waitStep(s, SRT_EPOLL_OUT);
    }
    if (!stopping_()) {
        const int reason = srt_getrejectreason(s);
        lastCallUnanswered_ = reason == SRT_REJ_TIMEOUT;
        if (error && error->isEmpty())
            *error = reason > 0 ? QString::fromUtf8(srt_rejectreason_str(reason)) : lastError();
    }
    srt_close(s);
    return false;
}

bool SRTLink::send(const std::uint8_t* data, int size)
{
    const int s = session_;
    if (s >= 0 && !peerHeardLately(s))
        return false;
    while (s >= 0 && !stopping_()) {
        if (srt_sendmsg2(s, reinterpret_cast<const char*>(data), size, nullptr) != SRT_ERROR)
            return true;
        if (srt_getlasterror(nullptr) != SRT_EASYNCSND || !connected())
            return false;
        waitStep(s, SRT_EPOLL_OUT); // no room yet
    }
    return false;
}

bool SRTLink::connected()
{
    const int s = session_;
    return s >= 0 && srt_getsockstate(s) == SRTS_CONNECTED && peerHeardLately(s);
}

bool SRTLink::peerHeardLately(int socket)
{
    const auto now = std::chrono::steady_clock::now();
    if (heard_.at == std::chrono::steady_clock::time_point{})
        heard_.at = heard_.checked = now; // the session's start
    if (now - heard_.checked < std::chrono::milliseconds(kStepMs))
        return true;
    heard_.checked = now;
    SRT_TRACEBSTATS stats{};
    const bool known = srt_bstats(socket, &stats, 0) != SRT_ERROR;
    // The peer answers what it receives with acknowledgements, and with loss
    // reports while a loss waits for its repair.
    const std::int64_t answers = std::int64_t(stats.pktRecvACKTotal) + stats.pktRecvNAKTotal;
    // Silence counts only while something sent waits for an answer: a sender
    // that had nothing to send heard nothing, and that is no silence.
    if (known && (answers != heard_.answers || stats.pktSentTotal == heard_.sentThen)) {
        heard_.answers = answers;
        heard_.sentThen = stats.pktSentTotal;
        heard_.at = now;
    }
    const auto silent = now - heard_.at;
    if (listener_ >= 0) {
        admitQueued();
        // While the viewer is heard, callers are turned away; while it is
        // silent they wait, and once it has been silent for `recallAfter` the
        // newest of them is the next viewer, however it calls (a viewer
        // killed and started again calls anew).
        if (silent < kTurnAwayAfter)
            turnAwayCallers(false);
        else if (silent >= options_.recallAfter &&
                 std::any_of(callers_.begin(), callers_.end(), [](const Caller& c) { return c.socket >= 0; })) {
            closeSession();
            return false;
        }
    } else if (options_.mode == Mode::Caller) {
        if (silent >= options_.recallAfter)
            keepRecalling(now);
        else
            dropRecall(); // heard again: the session goes on
        if (recall_ >= 0 && srt_getsockstate(recall_) == SRTS_CONNECTED) {
            // Answered: the receiver is back (a new one in its place). The
            // old session ends; the next `open` takes the new one.
            recallsAnswered_.fetch_add(1, std::memory_order_relaxed);
            closeSession();
            return false;
        }
    }
    if (silent < options_.peerIdleTimeout)
        return true;
    // Gone, though SRT does not know it yet: let it go now, so that the
    // listener takes the next caller instead of turning it away.
    closeSession();
    return false;
}

// One call at a time beside the silent session, started again as soon as
// one goes unanswered for its connect time-out (a receiver that comes back
// answers the call in progress), and a second later when one was refused
// (a receiver that is there and will not have a second caller).
void SRTLink::keepRecalling(std::chrono::steady_clock::time_point now)
{
    if (recall_ >= 0) {
        const SRT_SOCKSTATUS state = srt_getsockstate(recall_);
        if (state == SRTS_CONNECTED || state == SRTS_CONNECTING || state == SRTS_OPENED || state == SRTS_INIT)
            return;
        const bool refused = srt_getrejectreason(recall_) != SRT_REJ_TIMEOUT;
        dropRecall();
        if (refused)
            nextRecall_ = now + std::chrono::milliseconds(kRecallPauseMs);
    }
    if (now < nextRecall_ || peerSize_ == 0)
        return;
    recall_ = startCall(options_, nullptr);
    if (recall_ >= 0)
        recalls_.fetch_add(1, std::memory_order_relaxed);
}

void SRTLink::dropRecall()
{
    if (const int s = std::exchange(recall_, -1); s >= 0)
        srt_close(s);
}

void SRTLink::closeSession()
{
    const int s = std::exchange(session_, -1);
    if (s >= 0)
        srt_close(s);
}

void SRTLink::closeAll()
{
    closeSession();
    dropRecall();
    turnAwayCallers(true);
    if (waiter_ >= 0)
        srt_epoll_release(waiter_);
    waiter_ = -1;
    if (listener_ >= 0)
        srt_close(listener_);
    listener_ = -1;
    listening_.store(false, std::memory_order_release);
}

SRTLink::Refusals SRTLink::takeRefusals()
{
    std::lock_guard lock(refusalMutex_);
    return std::exchange(refusals_, Refusals{});
}

} // namespace mivo
