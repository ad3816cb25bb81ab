#include "osc/OscUdpServer.h"

#include "core/LogDrainScope.h"
#include "core/Logging.h"
#include "core/MainThreadContext.h"
#include "core/rt/RealtimeScheduling.h"

#include <QNetworkInterface>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace mivo {

namespace {

QString socketErrorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Room for the largest UDP payload.
constexpr std::size_t kMaxDatagram = 65536;
// Asked-for receive buffer, so bursts survive until they are read.
constexpr int kReceiveBuffer = 4 * 1024 * 1024;
constexpr int kReadBatch = 16; // datagrams per system call

} // namespace

// What the standby reader and the main thread share. The lanes and the
// flags below the mutex are guarded by it; each reader brings its own buffers.
struct OscUdpServer::Intake {
    explicit Intake(int fd, int wakeFd) : fd(fd), wakeFd(wakeFd), standbyBuffers(std::size_t(kReadBatch) * kMaxDatagram) {}
    ~Intake()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    // Reads what waits on the socket into the lanes, `limit` datagrams at
    // most; returns how many were read. Never waits: while the other reader
    // is reading, this one reads nothing (that one empties the socket and a
    // turn follows). One reader at a time keeps a sender's datagrams in
    // order: what one reader took reaches the lanes before the other takes
    // the datagrams after it.
    int readSocket(std::vector<char>& buffers, int limit)
    {
        const std::unique_lock reading(readMutex, std::try_to_lock);
        if (!reading.owns_lock())
            return 0;
        std::array<mmsghdr, kReadBatch> messages{};
        std::array<iovec, kReadBatch> vectors{};
        std::array<sockaddr_storage, kReadBatch> from{};
        int total = 0;
        while (total < limit) {
            const int batch = std::min(kReadBatch, limit - total);
            for (int k = 0; k < batch; ++k) {
                vectors[k] = {buffers.data() + std::size_t(k) * kMaxDatagram, kMaxDatagram};
                messages[k] = {};
                messages[k].msg_hdr.msg_iov = &vectors[k];
                messages[k].msg_hdr.msg_iovlen = 1;
                messages[k].msg_hdr.msg_name = &from[k];
                messages[k].msg_hdr.msg_namelen = sizeof from[k];
            }
            const int got = ::recvmmsg(fd, messages.data(), static_cast<unsigned>(batch), MSG_DONTWAIT, nullptr);
            if (got <= 0)
                break;
            total += got;
            std::lock_guard lock(mutex);
            for (int k = 0; k < got; ++k) {
                if (messages[k].msg_hdr.msg_flags & MSG_TRUNC)
                    lanes.countDropped();
                else
                    lanes.push(static_cast<const char*>(vectors[k].iov_base), messages[k].msg_len,
                               OscSenderKey::from(from[k]));
            }
            if (got < batch)
                break;
        }
        return total;
    }

    // The standby reader has two ways of waiting. While no datagram comes it
    // sleeps on the socket (an idle program costs nothing), and wakes with
    // the first one. Once datagrams flow (the main thread reads one while the
    // reader sleeps on the socket, and tells it so), it looks every
    // kStandbyGrace instead whether the main thread has read the socket since
    // its last look: a thread asleep on the socket is woken by every
    // datagram, even one the main thread takes first, and that wake-up slows
    // every answer down. It reads the socket itself only when datagrams have
    // waited through a whole look unread, and then at every look until the
    // main thread reads again. After kStandbyQuietLooks looks without a
    // datagram it sleeps on the socket again.
    void standby()
    {
        const int graceMs = static_cast<int>(kStandbyGrace.count());
        std::uint64_t seen = 0; // the main thread's reads at the last look
        bool waited = false;    // datagrams waited at the last look
        bool taking = false;    // the main thread is held up: read at every look
        int quiet = 0;          // looks in a row without a datagram
        // The main thread has read (or the reader has just begun to look): looks start afresh.
        const auto afresh = [&](std::uint64_t reads) {
            seen = reads;
            waited = taking = false;
            quiet = 0;
        };
        for (;;) {
            if (watching.load(std::memory_order_acquire)) {
                pollfd waits[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
                if (::poll(waits, 2, -1) < 0 && errno != EINTR)
                    return;
                if (waits[1].revents != 0 && takeWake())
                    return; // stopping
                watching.store(false, std::memory_order_release);
                afresh(mainReads.load(std::memory_order_acquire));
                continue;
            }
            pollfd stop{wakeFd, POLLIN, 0};
            const int woken = ::poll(&stop, 1, graceMs);
            if (woken < 0 && errno != EINTR)
                return;
            if (woken > 0 && takeWake())
                return; // stopping
            const std::uint64_t reads = mainReads.load(std::memory_order_acquire);
            if (reads != seen) {
                afresh(reads);
                continue; // the main thread is reading
            }
            pollfd data{fd, POLLIN, 0};
            if (::poll(&data, 1, 0) <= 0 || (data.revents & POLLIN) == 0) {
                waited = false;
                if (++quiet >= kStandbyQuietLooks)
                    watching.store(true, std::memory_order_release);
                continue;
            }
            quiet = 0;
            if (!waited && !taking) {
                waited = true; // the main thread has one more look's time
                continue;
            }
            waited = false;
            taking = true;
            const int got = readSocket(standbyBuffers, 1 << 30);
            if (got <= 0)
                continue;
            standbyReads.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
            bool post = false;
            {
                std::lock_guard lock(mutex);
                if (!turnPosted) {
                    turnPosted = true;
                    post = true;
                }
            }
            if (post)
                postTurn();
        }
    }

    // Empties the wake-up counter; true when the reader is to stop.
    bool takeWake()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t r = ::read(wakeFd, &count, sizeof count);
        return stopping.load(std::memory_order_acquire);
    }

    // Main thread: counts a read of the socket.
    void mainThreadRead() { mainReads.fetch_add(1, std::memory_order_release); }
    // Main thread, after a turn: a reader asleep on the socket is told that
    // datagrams flow, once, so that it looks on its timer instead.
    void tellReaderOfTraffic()
    {
        if (watching.load(std::memory_order_acquire) && watching.exchange(false, std::memory_order_acq_rel))
            wake();
    }
    // Any thread: wakes the reader from either way of waiting.
    void wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(wakeFd, &one, sizeof one);
    }

    const int fd;
    const int wakeFd;
    std::function<void()> postTurn;  // hands a turn to the main thread, from any thread
    std::vector<char> standbyBuffers; // the standby reader's
    std::atomic<std::uint64_t> mainReads{0};    // times the main thread has read the socket
    std::atomic<bool> watching{true};            // the standby reader sleeps on the socket
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> standbyReads{0}; // datagrams the standby reader took
    std::thread reader;
    std::mutex readMutex; // held by whichever reader is reading the socket

    std::mutex mutex;
    OscIntakeLanes lanes;
    bool turnPosted = false; // a turn is on its way to the main thread
};

OscUdpServer::OscUdpServer() = default;

OscUdpServer::~OscUdpServer() { stop(); }

std::uint64_t OscUdpServer::readByStandby() const
{
    return intake_ ? intake_->standbyReads.load(std::memory_order_relaxed) : 0;
}

bool OscUdpServer::standbySleepsOnSocket() const
{
    return intake_ && intake_->watching.load(std::memory_order_acquire);
}

std::optional<QString> OscUdpServer::start(std::uint16_t port, const std::optional<QString>& interfaceName,
                                           DatagramHandler handler)
{
    stop();
    if (interfaceName && !QNetworkInterface::interfaceFromName(*interfaceName).isValid())
        return QStringLiteral("no network interface named %1").arg(*interfaceName);

    // Dual stack where IPv6 exists, IPv4 otherwise.
    int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool v6 = fd >= 0;
    if (!v6)
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return socketErrorText(errno);

    auto fail = [&](int err) -> std::optional<QString> {
        ::close(fd);
        return socketErrorText(err);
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
    handler_ = std::make_shared<const DatagramHandler>(std::move(handler));
    alive_ = std::make_shared<bool>(true);
    if (!datagram_)
        datagram_ = std::make_shared<std::vector<char>>(kMaxDatagram);
    if (!readBuffers_)
        readBuffers_ = std::make_shared<std::vector<char>>(std::size_t(kReadBatch) * kMaxDatagram);
    context_ = std::make_unique<QObject>();
    intake_ = std::make_shared<Intake>(fd_, wakeFd);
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
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(fd_), QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [this, alive]() {
        if (!alive.expired())
            onReadable();
    });
    Intake* intake = intake_.get();
    intake_->reader = std::thread([intake]() {
        // On a busy machine a reader at normal priority comes too late to
        // keep the socket's buffer from overflowing.
        rt::makeThisThreadRealtime(rt::RealtimeRole::OscIntake);
        intake->standby();
    });
    return std::nullopt;
}

void OscUdpServer::stop()
{
    if (intake_) {
        intake_->stopping.store(true, std::memory_order_release);
        intake_->wake();
        intake_->reader.join();
        // Datagrams still waiting go with the socket. A turn in progress keeps its own reference.
        intake_.reset();
    }
    if (context_) {
        // Its notifier goes with it, before the socket is closed. Inside one
        // of its own turns the event loop deletes it.
        for (auto* notifier : context_->findChildren<QSocketNotifier*>())
            notifier->setEnabled(false);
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

void OscUdpServer::onReadable()
{
    const std::shared_ptr<Intake> intake = intake_;
    if (!intake)
        return;
    intake->mainThreadRead();
    intake->readSocket(*readBuffers_, kMaxReadPerTurn);
    serve();
    // After the answers: telling the reader costs a system call, once.
    intake->tellReaderOfTraffic();
}

void OscUdpServer::serve()
{
    // The handler may stop, restart or even destroy this server: what this
    // turn needs is held here, and `alive` tells whether the server still is.
    std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<Intake> intake = intake_;
    const std::shared_ptr<const DatagramHandler> handler = handler_;
    const std::shared_ptr<std::vector<char>> buffer = datagram_;
    if (!intake || !handler)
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
        dropped = intake->lanes.takeDropped();
    }
    if (dropped > 0 && dropped_)
        dropped_(dropped);
    if (alive.expired())
        return;

    // The log lines of this turn's messages are held until they are all
    // answered, and written while nothing else waits: before each line the
    // socket is read, and what came meanwhile is answered first.
    const std::shared_ptr<std::vector<char>> readBuffers = readBuffers_;
    auto somethingCame = [&]() {
        if (alive.expired())
            return false;
        intake->mainThreadRead();
        return intake->readSocket(*readBuffers, kMaxReadPerTurn) > 0;
    };
    // The log takes the turn's lines at its end, without a drain task of its
    // own (declared first: it ends after the batch has handed its lines over).
    MOSCLogDrainScope drain;
    MOSCLogBatch lines;
    int handled = 0;
    for (;;) {
        for (; handled < kMaxHandledPerTurn; ++handled) {
            std::optional<OscIntakeLanes::Taken> taken;
            {
                // Copied out, so the reader can go on filling the lanes meanwhile.
                std::lock_guard lock(intake->mutex);
                taken = intake->lanes.takeNext(buffer->data());
            }
            if (!taken)
                break;
            (*handler)(buffer->data(), taken->size, taken->host, taken->port);
            if (alive.expired())
                return;
        }
        if (handled >= kMaxHandledPerTurn)
            break;
        if (MOSCLogBatch::currentHoldsLines() && !MOSCLogBatch::flushCurrentUntil(somethingCame)) {
            if (alive.expired())
                return;
            continue; // something came: answered before the remaining lines
        }
        // Every line is written; what came meanwhile is answered before the
        // log takes the lines.
        if (handled == 0 || !somethingCame())
            break;
    }
    bool more = false;
    {
        std::lock_guard lock(intake->mutex);
        more = intake->lanes.waiting() > 0;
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

} // namespace mivo
