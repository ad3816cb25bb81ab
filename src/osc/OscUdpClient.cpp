#include "osc/OscUdpClient.h"

#include "osc/OscCodec.h"

#include "core/MainThread.h"

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace mivo {

namespace {

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

bool socketFull(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS; }

// A connected socket reports what the peer's system answered to an earlier
// datagram (nobody listening, no route) as the failure of the next send,
// which then has not left; the report is taken by that failure. An
// unconnected socket never reports them, and neither does this client.
bool lateReport(int err)
{
    return err == ECONNREFUSED || err == EHOSTUNREACH || err == ENETUNREACH || err == EHOSTDOWN || err == ENONET ||
           err == EACCES || err == EPROTO || err == ENOPROTOOPT;
}

// One datagram; a late report is taken and the datagram offered once more.
// `to` none: the socket's connected address.
bool sendOnce(int fd, const char* data, std::size_t size, int flags, const sockaddr* to = nullptr, socklen_t toLength = 0)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t r = to ? ::sendto(fd, data, size, flags, to, toLength) : ::send(fd, data, size, flags);
        if (r >= 0)
            return true;
        if (!lateReport(errno))
            return false;
    }
    return false;
}

QString cannotSendTo(const QString& host, std::uint16_t port)
{
    return QStringLiteral("cannot send to %1 port %2").arg(host, QString::number(port));
}

QString sendFailed(const QString& host, std::uint16_t port, int err)
{
    return QStringLiteral("send to %1 port %2 failed: %3").arg(host, QString::number(port), errnoText(err));
}

} // namespace

// What the caller's thread and the writer thread share; everything below
// the mutex is guarded by it.
struct LoUdpClient::Writer {
    using SteadyClock = std::chrono::steady_clock;
    struct Datagram {
        QByteArray bytes;
        QString host;
        std::uint16_t port;
        std::chrono::milliseconds gap; // since the previous datagram left
    };
    struct Address {
        sockaddr_storage storage{};
        socklen_t length = 0;
    };

    ~Writer()
    {
        for (int fd : {fd4, fd6})
            if (fd >= 0)
                ::close(fd);
    }

    // The address of host and port (a numeric host), kept for the last pair asked for.
    const Address* resolve(const QString& host, std::uint16_t port)
    {
        if (host != lastHost || port != lastPort) {
            lastHost = host;
            lastPort = port;
            haveAddress = false;
            connected4 = connected6 = false;
            addrinfo hints{};
            hints.ai_socktype = SOCK_DGRAM;
            hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
            addrinfo* found = nullptr;
            if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) == 0 &&
                found) {
                std::memcpy(&address.storage, found->ai_addr, found->ai_addrlen);
                address.length = found->ai_addrlen;
                haveAddress = true;
            }
            if (found)
                ::freeaddrinfo(found);
        }
        return haveAddress ? &address : nullptr;
    }

    int socketFor(const Address& a)
    {
        int& fd = a.storage.ss_family == AF_INET6 ? fd6 : fd4;
        if (fd < 0)
            fd = ::socket(a.storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        return fd;
    }

    // The socket for `a` connected to it, for the sends from the caller's
    // thread (the lock held): a connected socket spares the system the
    // route lookup of every datagram. The writer names the address of each
    // datagram, which a connected socket takes as well. Connecting keeps the
    // socket's port, so replies keep their source port.
    int connectedSocketFor(const Address& a)
    {
        const int fd = socketFor(a);
        const bool v6 = a.storage.ss_family == AF_INET6;
        bool& connected = v6 ? connected6 : connected4;
        if (fd >= 0 && !connected)
            connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) == 0;
        return fd >= 0 && connected ? fd : -1;
    }

    void run()
    {
        std::deque<Datagram> batch;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || !waiting.empty(); });
            if (waiting.empty())
                return; // stopping, and everything sent
            batch.swap(waiting);
            busy = true;
            for (const Datagram& d : batch) {
                sendOne(lock, d);
                waitingBytes -= std::size_t(d.bytes.size());
            }
            batch.clear();
            busy = false;
        }
    }

    // Sends one datagram in its turn; the lock is let go while it waits and sends.
    void sendOne(std::unique_lock<std::mutex>& lock, const Datagram& d)
    {
        if (lastSent && d.gap.count() > 0) {
            const auto due = *lastSent + d.gap;
            lock.unlock();
            std::this_thread::sleep_until(due); // this thread's own wait, bounded by the gap
            lock.lock();
        }
        lastSent = SteadyClock::now();
        const Address* a = resolve(d.host, d.port);
        if (!a) {
            fail(cannotSendTo(d.host, d.port));
            return;
        }
        const Address to = *a;
        const int fd = socketFor(to);
        lock.unlock();
        const bool sent = fd >= 0 && sendOnce(fd, d.bytes.constData(), static_cast<std::size_t>(d.bytes.size()), 0,
                                                reinterpret_cast<const sockaddr*>(&to.storage), to.length);
        const int err = errno;
        lock.lock();
        if (sent)
            sentByWriter.fetch_add(1, std::memory_order_relaxed);
        else
            fail(sendFailed(d.host, d.port, err));
    }

    // Puts a datagram in line for the writer (the lock held); the refusal when too many wait.
    std::optional<QString> enqueue(const char* bytes, std::size_t size, const QString& host, std::uint16_t port,
                                   std::chrono::milliseconds gap)
    {
        if (waiting.size() >= kMaxWaiting || waitingBytes + size > kMaxWaitingBytes)
            return QStringLiteral("send to %1 port %2 refused: %3 datagrams of %4 bytes wait to be sent")
                .arg(host, QString::number(port), QString::number(waiting.size()), QString::number(waitingBytes));
        waiting.push_back({QByteArray(bytes, static_cast<qsizetype>(size)), host, port, gap});
        waitingBytes += size;
        return std::nullopt;
    }

    void fail(const QString& why)
    {
        if (failed)
            failed(why);
    }

    std::function<void(const QString&)> failed; // set before the thread starts
    std::thread thread;
    std::atomic<std::uint64_t> sentAtOnce{0}, sentByWriter{0};

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Datagram> waiting;
    std::size_t waitingBytes = 0; // of the datagrams not sent yet, those of the batch being sent included
    bool busy = false; // the writer is sending a batch taken from `waiting`
    bool stopping = false;
    std::optional<SteadyClock::time_point> lastSent;
    QString lastHost;
    std::uint16_t lastPort = 0;
    bool haveAddress = false;
    Address address;
    int fd4 = -1, fd6 = -1;
    bool connected4 = false, connected6 = false; // connected to `address`
};

LoUdpClient::LoUdpClient() = default;

LoUdpClient::~LoUdpClient() { stop(); }

void LoUdpClient::setLateFailureHandler(std::function<void(const QString&)> handler) { lateFailure_ = std::move(handler); }

void LoUdpClient::setMinimumGap(std::chrono::milliseconds gap) { gap_ = gap; }

std::uint64_t LoUdpClient::sentAtOnce() const { return writer_ ? writer_->sentAtOnce.load() : 0; }

std::uint64_t LoUdpClient::sentByWriter() const { return writer_ ? writer_->sentByWriter.load() : 0; }

std::optional<QString> LoUdpClient::start()
{
    if (writer_)
        return std::nullopt;
    writer_ = std::make_shared<Writer>();
    // Failures reach the main thread as later tasks, while this client lives.
    std::weak_ptr<bool> alive = alive_;
    writer_->failed = [this, alive](const QString& why) {
        runOnMainThread([this, alive, why]() {
            if (!alive.expired() && lateFailure_)
                lateFailure_(why);
        });
    };
    Writer* writer = writer_.get();
    writer_->thread = std::thread([writer]() { writer->run(); });
    return std::nullopt;
}

void LoUdpClient::stop()
{
    if (!writer_)
        return;
    {
        std::lock_guard lock(writer_->mutex);
        writer_->stopping = true;
    }
    writer_->wake.notify_one();
    writer_->thread.join();
    writer_.reset();
}

OscSendFailures OscTransport::sendAll(const QString& host, std::uint16_t port, std::span<const OscMessage> messages)
{
    OscSendFailures failures;
    for (std::size_t k = 0; k < messages.size(); ++k)
        if (auto error = send(host, port, messages[k]))
            failures.emplace_back(k, std::move(*error));
    return failures;
}

std::optional<QString> LoUdpClient::send(const QString& host, std::uint16_t port, const OscMessage& message)
{
    if (!writer_)
        return QStringLiteral("the UDP client is not started");
    // Encoded into this thread's buffer: a datagram that leaves at once costs no allocation.
    thread_local std::string bytes;
    encodeOscMessageInto(message, bytes);
    bool wasIdle = false;
    {
        std::lock_guard lock(writer_->mutex);
        const auto now = Writer::SteadyClock::now();
        const bool gapPassed = !writer_->lastSent || gap_.count() <= 0 || now >= *writer_->lastSent + gap_;
        if (writer_->waiting.empty() && !writer_->busy && gapPassed) {
            // Nothing before it and its time has come: it leaves from here.
            const Writer::Address* a = writer_->resolve(host, port);
            if (!a)
                return cannotSendTo(host, port);
            const int fd = writer_->connectedSocketFor(*a);
            if (fd >= 0 && sendOnce(fd, bytes.data(), bytes.size(), MSG_DONTWAIT)) {
                writer_->lastSent = now;
                writer_->sentAtOnce.fetch_add(1, std::memory_order_relaxed);
                return std::nullopt;
            }
            if (fd < 0 || !socketFull(errno))
                return sendFailed(host, port, errno);
            // The socket's buffer is full: the writer sends it once there is room.
        }
        wasIdle = writer_->waiting.empty() && !writer_->busy;
        if (auto refused = writer_->enqueue(bytes.data(), bytes.size(), host, port, gap_))
            return refused;
    }
    // A writer with work in hand takes the rest without being woken.
    if (wasIdle)
        writer_->wake.notify_one();
    return std::nullopt;
}

OscSendFailures LoUdpClient::sendAll(const QString& host, std::uint16_t port, std::span<const OscMessage> messages)
{
    // With a gap each datagram keeps its own time: one at a time.
    if (!writer_ || messages.size() < 2 || gap_.count() > 0)
        return OscTransport::sendAll(host, port, messages);
    // Encoded into this thread's buffers, whose room is kept from batch to batch.
    thread_local std::vector<std::string> encoded;
    thread_local std::vector<iovec> parts;
    thread_local std::vector<mmsghdr> headers;
    const std::size_t n = messages.size();
    if (encoded.size() < n)
        encoded.resize(n);
    for (std::size_t k = 0; k < n; ++k)
        encodeOscMessageInto(messages[k], encoded[k]);

    OscSendFailures failures;
    std::size_t k = 0; // the first datagram not sent yet
    bool wasIdle = false;
    {
        std::lock_guard lock(writer_->mutex);
        if (writer_->waiting.empty() && !writer_->busy) {
            const Writer::Address* a = writer_->resolve(host, port);
            if (!a) {
                for (std::size_t j = 0; j < n; ++j)
                    failures.emplace_back(j, cannotSendTo(host, port));
                return failures;
            }
            const int fd = writer_->connectedSocketFor(*a);
            parts.resize(n);
            headers.resize(n);
            for (std::size_t j = 0; j < n; ++j) {
                parts[j] = iovec{encoded[j].data(), encoded[j].size()};
                headers[j] = mmsghdr{};
                headers[j].msg_hdr.msg_iov = &parts[j];
                headers[j].msg_hdr.msg_iovlen = 1;
            }
            std::size_t sent = 0;
            bool retried = false; // a failure after a datagram left may be the late report of an earlier one
            while (k < n) {
                // The system may take fewer than offered: the rest are offered again.
                const int r = fd < 0 ? -1 : ::sendmmsg(fd, headers.data() + k, static_cast<unsigned>(n - k), MSG_DONTWAIT);
                if (r > 0) {
                    k += static_cast<std::size_t>(r);
                    sent += static_cast<std::size_t>(r);
                    retried = false;
                    continue;
                }
                const int err = errno;
                if (fd >= 0 && socketFull(err))
                    break; // the writer sends the rest once there is room
                if (fd >= 0 && !retried && lateReport(err)) {
                    retried = true;
                    continue; // the report is taken: this one is offered again
                }
                retried = false;
                // This one failed, as its own send would have; the next is tried.
                failures.emplace_back(k++, sendFailed(host, port, err));
            }
            if (sent > 0) {
                writer_->lastSent = Writer::SteadyClock::now();
                writer_->sentAtOnce.fetch_add(sent, std::memory_order_relaxed);
            }
        }
        // What could not leave at once waits for the writer, in order.
        wasIdle = k < n && writer_->waiting.empty() && !writer_->busy;
        for (; k < n; ++k)
            if (auto refused = writer_->enqueue(encoded[k].data(), encoded[k].size(), host, port, gap_))
                failures.emplace_back(k, std::move(*refused));
    }
    if (wasIdle)
        writer_->wake.notify_one();
    return failures;
}

} // namespace mivo
