#include "osc/OscEndpoint.h"

#include "osc/OscCodec.h"

#include <QNetworkInterface>
#include <QSocketNotifier>

#include <lo/lo.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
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
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    boundPort_ = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                              : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    fd_ = fd;
    handler_ = std::move(handler);
    if (!buffer_)
        buffer_ = std::make_shared<std::vector<char>>(kMaxDatagram);
    alive_ = std::make_shared<bool>(true);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this]() { readPending(); });
    return std::nullopt;
}

void OscUdpServer::stop()
{
    if (notifier_) {
        notifier_->setEnabled(false);
        // Inside its own signal the notifier is deleted by the event loop.
        if (reading_)
            notifier_.release()->deleteLater();
        else
            notifier_.reset();
    }
    alive_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    boundPort_ = 0;
}

void OscUdpServer::readPending()
{
    // The handler may stop or restart this server: check after each datagram.
    std::weak_ptr<bool> alive = alive_;
    const int fd = fd_;
    // Held here: the handler may stop, restart or even destroy this server.
    const std::shared_ptr<std::vector<char>> buffer = buffer_;
    const DatagramHandler handler = handler_;
    reading_ = true;
    struct Done {
        std::weak_ptr<bool> alive;
        bool* flag;
        ~Done()
        {
            if (!alive.expired())
                *flag = false;
        }
    } done{alive, &reading_};
    for (int n = 0; n < kMaxDatagramsPerTurn; ++n) {
        sockaddr_storage from{};
        socklen_t fromLen = sizeof from;
        const ssize_t got = ::recvfrom(fd, buffer->data(), buffer->size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                       &fromLen);
        if (got < 0)
            return; // EAGAIN: nothing more for now; other errors: try again at the next event
        char text[INET6_ADDRSTRLEN] = {0};
        std::uint16_t port = 0;
        if (from.ss_family == AF_INET6) {
            const auto* a6 = reinterpret_cast<const sockaddr_in6*>(&from);
            port = ntohs(a6->sin6_port);
            if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr))
                ::inet_ntop(AF_INET, reinterpret_cast<const char*>(&a6->sin6_addr) + 12, text, sizeof text);
            else
                ::inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof text);
        } else if (from.ss_family == AF_INET) {
            const auto* a4 = reinterpret_cast<const sockaddr_in*>(&from);
            port = ntohs(a4->sin_port);
            ::inet_ntop(AF_INET, &a4->sin_addr, text, sizeof text);
        }
        handler(buffer->data(), static_cast<std::size_t>(got), QString::fromLatin1(text), port);
        if (alive.expired())
            return;
    }
}

// ---- client ----

LoUdpClient::LoUdpClient() = default;

LoUdpClient::~LoUdpClient() { stop(); }

std::optional<QString> LoUdpClient::start()
{
    started_ = true;
    return std::nullopt;
}

void LoUdpClient::stop()
{
    started_ = false;
    dropAddress();
}

void LoUdpClient::dropAddress()
{
    if (address_) {
        lo_address_free(static_cast<lo_address>(address_));
        address_ = nullptr;
    }
}

std::optional<QString> LoUdpClient::send(const QString& host, std::uint16_t port, const OscMessage& message)
{
    if (!started_)
        return QStringLiteral("the UDP client is not started");
    if (!address_ || host != host_ || port != port_) {
        dropAddress();
        address_ = lo_address_new(host.toUtf8().constData(), QByteArray::number(port).constData());
        host_ = host;
        port_ = port;
        if (!address_)
            return QStringLiteral("cannot send to %1 port %2").arg(host).arg(port);
    }
    lo_message m = makeLoMessage(message.values);
    const int rc = lo_send_message(static_cast<lo_address>(address_), message.address.toUtf8().constData(), m);
    lo_message_free(m);
    if (rc < 0) {
        const char* why = lo_address_errstr(static_cast<lo_address>(address_));
        return QStringLiteral("send to %1 port %2 failed: %3")
            .arg(host)
            .arg(port)
            .arg(why ? QString::fromLocal8Bit(why) : QStringLiteral("unknown error"));
    }
    return std::nullopt;
}

} // namespace mivo
