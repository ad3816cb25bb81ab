#include "osc/OscEndpoint.h"

#include "osc/OscCodec.h"

#include <QNetworkInterface>
#include <QTimer>

#include "core/MainThread.h"
#include "core/MainThreadContext.h"

#include <condition_variable>
#include <deque>
#include <netdb.h>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace mivo {

namespace {

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Room for the largest UDP payload.
constexpr std::size_t kMaxDatagram = 65536;
// Asked-for receive buffer, so bursts survive until the loop reads them.
constexpr int kReceiveBuffer = 4 * 1024 * 1024;

} // namespace

// ---- lanes ----

namespace {

// One datagram waiting in a lane: its size, its sender, then its bytes, padded to 4.
constexpr std::uint32_t kWrapMark = 0xffffffffu;
constexpr std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t(3); }

struct SenderKey {
    sa_family_t family = AF_UNSPEC;
    std::uint16_t port = 0;
    unsigned char address[16] = {0};
    bool operator==(const SenderKey& o) const
    {
        return family == o.family && port == o.port && std::memcmp(address, o.address, sizeof address) == 0;
    }
};

// IPv4 senders on the dual-stack socket arrive as mapped IPv6 addresses:
// they are keyed, and shown, in their IPv4 form.
SenderKey senderKey(const sockaddr_storage& from)
{
    SenderKey key;
    if (from.ss_family == AF_INET6) {
        const auto* a6 = reinterpret_cast<const sockaddr_in6*>(&from);
        key.port = ntohs(a6->sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) {
            key.family = AF_INET;
            std::memcpy(key.address, reinterpret_cast<const unsigned char*>(&a6->sin6_addr) + 12, 4);
        } else {
            key.family = AF_INET6;
            std::memcpy(key.address, &a6->sin6_addr, 16);
        }
    } else if (from.ss_family == AF_INET) {
        const auto* a4 = reinterpret_cast<const sockaddr_in*>(&from);
        key.family = AF_INET;
        key.port = ntohs(a4->sin_port);
        std::memcpy(key.address, &a4->sin_addr, 4);
    }
    return key;
}

QString hostText(const SenderKey& key)
{
    char text[INET6_ADDRSTRLEN] = {0};
    if (key.family == AF_INET || key.family == AF_INET6)
        ::inet_ntop(key.family, key.address, text, sizeof text);
    return QString::fromLatin1(text);
}

struct Lane {
    static constexpr std::size_t kHeader = 4 + sizeof(SenderKey);

    bool used = false;
    SenderKey sender; // of a lane of its own; the shared lane holds many
    QString host;
    std::vector<char> ring;
    std::size_t head = 0, tail = 0;
    int count = 0;
    bool wrapped = false; // the newest datagrams lie before the oldest

    struct Datagram {
        const char* data;
        std::size_t size;
        SenderKey sender;
    };

    bool push(const char* data, std::size_t size, const SenderKey& from)
    {
        const std::size_t need = kHeader + padded(size);
        const std::size_t cap = ring.size();
        if (!wrapped) {
            if (cap - tail >= need) {
                put(tail, data, size, from);
                tail += need;
            } else if (head >= need) {
                if (cap - tail >= 4)
                    std::memcpy(ring.data() + tail, &kWrapMark, 4);
                put(0, data, size, from);
                tail = need;
                wrapped = true;
            } else {
                return false;
            }
        } else if (head - tail >= need) {
            put(tail, data, size, from);
            tail += need;
        } else {
            return false;
        }
        ++count;
        return true;
    }
    // The oldest datagram; valid until the next push or pop.
    Datagram front()
    {
        std::uint32_t size = kWrapMark;
        if (ring.size() - head >= 4)
            std::memcpy(&size, ring.data() + head, 4);
        if (size == kWrapMark) {
            head = 0;
            wrapped = false;
            std::memcpy(&size, ring.data(), 4);
        }
        Datagram d{ring.data() + head + kHeader, size, {}};
        std::memcpy(&d.sender, ring.data() + head + 4, sizeof d.sender);
        return d;
    }
    void pop()
    {
        head += kHeader + padded(front().size);
        if (--count == 0) {
            head = tail = 0;
            wrapped = false;
            used = false;
        }
    }

private:
    void put(std::size_t at, const char* data, std::size_t size, const SenderKey& from)
    {
        const auto n = static_cast<std::uint32_t>(size);
        std::memcpy(ring.data() + at, &n, 4);
        std::memcpy(ring.data() + at + 4, &from, sizeof from);
        std::memcpy(ring.data() + at + kHeader, data, size);
    }
};

constexpr int kReadBatch = 16; // datagrams per system call

} // namespace

// What the reader thread and the main thread share. Everything below the
// mutex is guarded by it; the reader's own buffers are its alone.
struct OscUdpServer::Intake {
    explicit Intake(int fd) : fd(fd)
    {
        for (auto& lane : lanes)
            lane.ring.resize(kLaneBytes);
        buffers.resize(kReadBatch * kMaxDatagram);
    }
    ~Intake()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    // The sender's lane, or a free one for a new sender; the last lane is
    // shared by the senders that find none free.
    Lane* laneFor(const SenderKey& key)
    {
        Lane* free = nullptr;
        for (std::size_t k = 0; k + 1 < lanes.size(); ++k) {
            Lane& lane = lanes[k];
            if (lane.used && lane.sender == key)
                return &lane;
            if (!lane.used && !free)
                free = &lane;
        }
        if (!free)
            return &lanes.back();
        free->used = true;
        if (!(free->sender == key) || free->host.isEmpty()) {
            free->sender = key;
            free->host = hostText(key);
        }
        return free;
    }

    void read()
    {
        std::array<mmsghdr, kReadBatch> messages{};
        std::array<iovec, kReadBatch> vectors{};
        std::array<sockaddr_storage, kReadBatch> from{};
        for (;;) {
            pollfd waits[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 && errno != EINTR)
                return;
            if (waits[1].revents != 0)
                return; // stopping
            for (int k = 0; k < kReadBatch; ++k) {
                vectors[k] = {buffers.data() + std::size_t(k) * kMaxDatagram, kMaxDatagram};
                messages[k] = {};
                messages[k].msg_hdr.msg_iov = &vectors[k];
                messages[k].msg_hdr.msg_iovlen = 1;
                messages[k].msg_hdr.msg_name = &from[k];
                messages[k].msg_hdr.msg_namelen = sizeof from[k];
            }
            const int got = ::recvmmsg(fd, messages.data(), kReadBatch, MSG_DONTWAIT, nullptr);
            if (got <= 0)
                continue;
            bool post = false;
            {
                std::lock_guard lock(mutex);
                for (int k = 0; k < got; ++k) {
                    const SenderKey key = senderKey(from[k]);
                    Lane* lane = laneFor(key);
                    if ((messages[k].msg_hdr.msg_flags & MSG_TRUNC) ||
                        !lane->push(static_cast<const char*>(vectors[k].iov_base), messages[k].msg_len, key)) {
                        if (lane->count == 0)
                            lane->used = false;
                        ++dropped;
                        continue;
                    }
                    ++waiting;
                }
                if ((waiting > 0 || dropped > 0) && !turnPosted) {
                    turnPosted = true;
                    post = true;
                }
            }
            if (post)
                postTurn();
        }
    }

    const int fd;
    int wakeFd = -1;
    std::function<void()> postTurn; // hands a turn to the main thread, from any thread
    std::vector<char> buffers;      // the reader's

    std::mutex mutex;
    std::array<Lane, kLanes> lanes;
    int waiting = 0;         // datagrams in all lanes
    int next = 0;            // the lane whose turn it is
    std::uint64_t dropped = 0; // not yet reported
    bool turnPosted = false; // a turn is on its way to the main thread
    std::thread reader;
};

OscUdpServer::OscUdpServer() = default;

OscUdpServer::~OscUdpServer() { stop(); }

std::optional<QString> OscUdpServer::start(std::uint16_t port, const std::optional<QString>& interfaceName,
                                           DatagramHandler handler)
{
    stop();
    if (interfaceName && !QNetworkInterface::interfaceFromName(*interfaceName).isValid())
        return QStringLiteral("no network interface named %1").arg(*interfaceName);

    // Dual stack where IPv6 exists, IPv4 otherwise.
    int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool v6 = fd >= 0;
    if (!v6)
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return errnoText(errno);

    auto fail = [&](int err) -> std::optional<QString> {
        ::close(fd);
        return errnoText(err);
    };
    if (v6) {
        int off = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    int size = kReceiveBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (interfaceName) {
        const QByteArray name = interfaceName->toLocal8Bit();
        if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name.constData(), static_cast<socklen_t>(name.size())) != 0)
            return fail(errno);
    }
    if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return fail(errno);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return fail(errno);
    }
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        return fail(errno);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    boundPort_ = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                              : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    fd_ = fd;
    handler_ = std::move(handler);
    alive_ = std::make_shared<bool>(true);
    if (!datagram_)
        datagram_ = std::make_shared<std::vector<char>>(kMaxDatagram);
    context_ = std::make_unique<QObject>();
    intake_ = std::make_shared<Intake>(fd_);
    intake_->wakeFd = wakeFd;
    QObject* context = context_.get();
    std::weak_ptr<bool> alive = alive_;
    intake_->postTurn = [this, context, alive]() {
        // The context lives until the reader has been joined; a turn that
        // arrives after a stop finds `alive` gone.
        runOnMainThread(context, [this, alive]() {
            if (!alive.expired())
                serve();
        });
    };
    Intake* intake = intake_.get();
    intake_->reader = std::thread([intake]() { intake->read(); });
    return std::nullopt;
}

void OscUdpServer::stop()
{
    if (intake_) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(intake_->wakeFd, &one, sizeof one);
        intake_->reader.join();
        // Datagrams still waiting go with the socket. A turn in progress keeps its own reference.
        intake_.reset();
    }
    if (context_) {
        // Inside one of its own turns the context is deleted by the event loop.
        if (serving_)
            context_.release()->deleteLater();
        else
            context_.reset();
    }
    alive_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    boundPort_ = 0;
}

void OscUdpServer::serve()
{
    // The handler may stop, restart or even destroy this server: what this
    // turn needs is held here, and `alive` tells whether the server still is.
    std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<Intake> intake = intake_;
    const DatagramHandler handler = handler_;
    const std::shared_ptr<std::vector<char>> buffer = datagram_;
    if (!intake)
        return;
    if (serving_) {
        // A handler that turns the event loop itself: this turn comes later.
        scheduleTurn();
        return;
    }
    serving_ = true;
    struct Done {
        std::weak_ptr<bool> alive;
        bool* flag;
        ~Done()
        {
            if (!alive.expired())
                *flag = false;
        }
    } done{alive, &serving_};

    std::uint64_t dropped = 0;
    {
        std::lock_guard lock(intake->mutex);
        dropped = std::exchange(intake->dropped, 0);
    }
    if (dropped > 0 && dropped_)
        dropped_(dropped);
    if (alive.expired())
        return;

    for (int handled = 0; handled < kMaxHandledPerTurn; ++handled) {
        QString host;
        std::uint16_t port = 0;
        std::size_t size = 0;
        {
            std::lock_guard lock(intake->mutex);
            Lane* lane = nullptr;
            for (int k = 0; k < kLanes && !lane; ++k) {
                Lane& candidate = intake->lanes[static_cast<std::size_t>((intake->next + k) % kLanes)];
                if (candidate.count > 0) {
                    lane = &candidate;
                    intake->next = (intake->next + k + 1) % kLanes;
                }
            }
            if (!lane)
                break;
            // Copied out, so the reader can go on filling the lane meanwhile.
            const Lane::Datagram d = lane->front();
            std::memcpy(buffer->data(), d.data, d.size);
            size = d.size;
            host = d.sender == lane->sender && !lane->host.isEmpty() ? lane->host : hostText(d.sender);
            port = d.sender.port;
            lane->pop();
            --intake->waiting;
        }
        handler(buffer->data(), size, host, port);
        if (alive.expired())
            return;
    }
    bool more = false;
    {
        std::lock_guard lock(intake->mutex);
        more = intake->waiting > 0;
        if (!more)
            intake->turnPosted = false;
    }
    // More waiting: another turn, after the event loop has served everything else.
    if (more)
        scheduleTurn();
}

void OscUdpServer::scheduleTurn()
{
    if (!context_)
        return;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, context_.get(), [this, alive]() {
        if (!alive.expired())
            serve();
    });
}

// ---- client ----

struct LoUdpClient::Writer {
    struct Datagram {
        QByteArray bytes;
        QString host;
        std::uint16_t port;
        std::chrono::milliseconds gap; // since the previous datagram left
    };

    ~Writer()
    {
        for (int fd : {fd4, fd6})
            if (fd >= 0)
                ::close(fd);
    }

    void run()
    {
        std::deque<Datagram> batch;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !waiting.empty(); });
                if (waiting.empty())
                    return; // stopping, and everything sent
                batch.swap(waiting);
            }
            for (const Datagram& d : batch)
                sendOne(d);
            batch.clear();
        }
    }

    void sendOne(const Datagram& d)
    {
        if (lastSent && d.gap.count() > 0)
            std::this_thread::sleep_until(*lastSent + d.gap); // this thread's own wait, bounded by the gap
        lastSent = std::chrono::steady_clock::now();
        if (d.host != lastHost || d.port != lastPort) {
            lastHost = d.host;
            lastPort = d.port;
            haveAddress = false;
            addrinfo hints{};
            hints.ai_socktype = SOCK_DGRAM;
            hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
            addrinfo* found = nullptr;
            if (::getaddrinfo(d.host.toUtf8().constData(), QByteArray::number(d.port).constData(), &hints, &found) == 0 &&
                found) {
                std::memcpy(&address, found->ai_addr, found->ai_addrlen);
                addressLength = found->ai_addrlen;
                haveAddress = true;
            }
            if (found)
                ::freeaddrinfo(found);
        }
        if (!haveAddress) {
            fail(QStringLiteral("cannot send to %1 port %2").arg(d.host).arg(d.port));
            return;
        }
        int& fd = address.ss_family == AF_INET6 ? fd6 : fd4;
        if (fd < 0)
            fd = ::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::sendto(fd, d.bytes.constData(), static_cast<std::size_t>(d.bytes.size()), 0,
                               reinterpret_cast<const sockaddr*>(&address), addressLength) < 0)
            fail(QStringLiteral("send to %1 port %2 failed: %3").arg(d.host).arg(d.port).arg(errnoText(errno)));
    }

    void fail(const QString& why)
    {
        if (failed)
            failed(why);
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Datagram> waiting;
    bool stopping = false;
    std::thread thread;
    std::function<void(const QString&)> failed; // set before the thread starts

    // the writer thread's own
    QString lastHost;
    std::uint16_t lastPort = 0;
    bool haveAddress = false;
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    int fd4 = -1, fd6 = -1;
    std::optional<std::chrono::steady_clock::time_point> lastSent;
};

LoUdpClient::LoUdpClient() = default;

LoUdpClient::~LoUdpClient() { stop(); }

void LoUdpClient::setLateFailureHandler(std::function<void(const QString&)> handler) { lateFailure_ = std::move(handler); }

void LoUdpClient::setMinimumGap(std::chrono::milliseconds gap) { gap_ = gap; }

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

std::optional<QString> LoUdpClient::send(const QString& host, std::uint16_t port, const OscMessage& message)
{
    if (!writer_)
        return QStringLiteral("the UDP client is not started");
    Writer::Datagram d{encodeOscMessage(message), host, port, gap_};
    bool wasEmpty = false;
    {
        std::lock_guard lock(writer_->mutex);
        if (writer_->waiting.size() >= kMaxWaiting)
            return QStringLiteral("send to %1 port %2 refused: %3 datagrams wait to be sent").arg(host).arg(port).arg(kMaxWaiting);
        wasEmpty = writer_->waiting.empty();
        writer_->waiting.push_back(std::move(d));
    }
    // A writer with work in hand takes the rest without being woken.
    if (wasEmpty)
        writer_->wake.notify_one();
    return std::nullopt;
}

} // namespace mivo
