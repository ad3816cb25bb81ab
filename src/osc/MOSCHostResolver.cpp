#include "osc/MOSCHostResolver.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include <QHostAddress>

#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace mivo {

MOSCHostResolver::MOSCHostResolver(std::function<void()> answered) : answered_(std::move(answered))
{
    setLookup({});
}

MOSCHostResolver::~MOSCHostResolver() = default;

namespace {
// The system's resolver, asked on a thread of its own (it may wait seconds for
// a name server). The thread is detached so that neither a quit nor a new
// host waits for it; its answer reaches the main thread as a posted task, and
// the resolver's own checks drop it when it is no longer wanted.
void lookUpWithSystemResolver(const QString& name, MOSCHostLookupDone done)
{
    std::thread([name = name.toUtf8(), done = std::move(done)]() mutable {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
        std::optional<QString> address;
        QString error;
        if (rc != 0) {
            error = QString::fromLocal8Bit(::gai_strerror(rc));
        } else {
            // IPv4 first: the receiving end most likely listens there.
            const addrinfo* chosen = found;
            for (const addrinfo* a = found; a; a = a->ai_next) {
                if (a->ai_family == AF_INET) {
                    chosen = a;
                    break;
                }
            }
            char text[INET6_ADDRSTRLEN] = {};
            const void* raw = chosen->ai_family == AF_INET
                                  ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(chosen->ai_addr)->sin_addr)
                                  : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(chosen->ai_addr)->sin6_addr);
            if (::inet_ntop(chosen->ai_family, raw, text, sizeof text))
                address = QString::fromLatin1(text);
            else
                error = QStringLiteral("no address");
            ::freeaddrinfo(found);
        }
        runOnMainThread([done = std::move(done), address = std::move(address), error = std::move(error)]() {
            done(address, error);
        });
    }).detach();
}
} // namespace

void MOSCHostResolver::setLookup(MOSCHostLookup lookup)
{
    if (!lookup)
        lookup = lookUpWithSystemResolver;
    lookup_ = std::move(lookup);
    // Answers of the previous lookup no longer count.
    lookupInFlight_.reset();
    resolvedName_.clear();
    resolvedAddress_.reset();
    resolvedAt_.reset();
    resolveFailed_ = false;
}

MOSCHostResolver::Destination MOSCHostResolver::destination(const QString& host, QString& address)
{
    // A literal address needs no lookup (whether it is one is kept for the host last asked about).
    if (host != checkedHost_) {
        checkedHost_ = host;
        QHostAddress literal;
        checkedIsLiteral_ = literal.setAddress(host);
    }
    if (checkedIsLiteral_) {
        address = host;
        return Destination::known;
    }
    const TimePoint now = Clock::shared().now();
    if (resolvedName_ == host && resolvedAt_) {
        if (resolvedAddress_) {
            if (now - *resolvedAt_ >= kHostRefreshInterval && !lookupInFlight_)
                lookUp(host); // in the background: the address in hand serves meanwhile
            address = *resolvedAddress_;
            return Destination::known;
        }
        if (resolveFailed_ && now - *resolvedAt_ < kHostRetryInterval)
            return Destination::failed;
    }
    if (host.isEmpty()) {
        resolvedName_.clear();
        resolvedAddress_.reset();
        resolvedAt_ = now;
        resolveFailed_ = true;
        return Destination::failed;
    }
    if (!lookupInFlight_)
        lookUp(host);
    // Looked up already (an answer that came at once), or still on its way.
    if (resolvedName_ == host && resolvedAddress_) {
        address = *resolvedAddress_;
        return Destination::known;
    }
    if (resolvedName_ == host && resolveFailed_)
        return Destination::failed;
    return Destination::pending;
}

void MOSCHostResolver::lookUp(const QString& name)
{
    lookupInFlight_ = name;
    const std::uint64_t serial = ++lookupSerial_;
    std::weak_ptr<int> life = life_;
    const MOSCHostLookup lookup = lookup_; // may be replaced from inside
    insideLookup_ = true;
    lookup(name, [this, life, name, serial](std::optional<QString> address, const QString& error) {
        // Only the resolver that asked, and only the last lookup it started.
        if (life.expired() || serial != lookupSerial_ || !lookupInFlight_)
            return;
        lookedUp(name, std::move(address), error);
    });
    insideLookup_ = false;
}

void MOSCHostResolver::lookedUp(const QString& name, std::optional<QString> address, const QString& error)
{
    lookupInFlight_.reset();
    const bool hadAddress = resolvedName_ == name && resolvedAddress_;
    resolvedAt_ = Clock::shared().now();
    if (address) {
        resolvedName_ = name;
        resolvedAddress_ = std::move(address);
        resolveFailed_ = false;
    } else if (!hadAddress) {
        // A background refresh that fails keeps the address in hand.
        resolvedName_ = name;
        resolvedAddress_.reset();
        resolveFailed_ = true;
        logOSCMessage(2, QStringLiteral("cannot look up the OSC transmission host %1: %2").arg(name, error));
    }
    // An answer given at once is taken up by the call that asked; a later
    // one lets the sender send what waits (or look up the name the host has become).
    if (!insideLookup_ && answered_)
        answered_();
}

} // namespace mivo
