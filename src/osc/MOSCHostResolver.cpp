#include "osc/MOSCHostResolver.h"

#include "core/Logging.h"

#include <QHostAddress>
#include <QHostInfo>

#include <algorithm>

namespace mivo {

MOSCHostResolver::MOSCHostResolver(std::function<void()> answered)
    : answered_(std::move(answered)), context_(std::make_unique<QObject>())
{
    setLookup({});
}

MOSCHostResolver::~MOSCHostResolver() = default;

void MOSCHostResolver::setLookup(MOSCHostLookup lookup)
{
    if (!lookup) {
        // The system's resolver runs on Qt's lookup threads and answers on
        // this thread through the context object, which the resolver owns.
        QObject* context = context_.get();
        lookup = [context](const QString& name, MOSCHostLookupDone done) {
            QHostInfo::lookupHost(name, context, [done = std::move(done)](const QHostInfo& info) {
                if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
                    done(std::nullopt, info.error() != QHostInfo::NoError ? info.errorString()
                                                                         : QStringLiteral("no address"));
                    return;
                }
                // IPv4 first: the receiving end most likely listens there.
                const auto addresses = info.addresses();
                const auto v4 = std::find_if(addresses.begin(), addresses.end(), [](const QHostAddress& a) {
                    return a.protocol() == QAbstractSocket::IPv4Protocol;
                });
                done((v4 != addresses.end() ? *v4 : addresses.front()).toString(), QString());
            });
        };
    }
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
