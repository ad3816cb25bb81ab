/*
 * Lists the machine's network interfaces in two steps: one copies what Qt reports into plain
 * structs, the other filters, sorts and turns them into dictionaries. The second step asks the
 * system nothing, so it works equally on a list made by hand.
 */
#include "misolib/NetworkInterfaces.h"

#include <algorithm>

namespace mivo {

namespace {

QString linkName(QNetworkInterface::InterfaceType type)
{
    switch (type) {
    case QNetworkInterface::Ethernet:
        return QStringLiteral("Ethernet");
    case QNetworkInterface::Wifi:
        return QStringLiteral("Wi-Fi");
    case QNetworkInterface::Virtual:
        return QStringLiteral("Virtual");
    case QNetworkInterface::Ppp:
        return QStringLiteral("PPP");
    // An empty name makes the caller leave out "displayName".
    default:
        return {};
    }
}

// Two passes, so that an IPv4 address wins even when it is listed after IPv6 ones. Empty when
// neither pass finds one, which drops the interface from the list.
QString usableAddress(const QList<QHostAddress>& addresses)
{
    for (const QHostAddress& a : addresses)
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    for (const QHostAddress& a : addresses)
        if (a.protocol() == QAbstractSocket::IPv6Protocol && !a.isLoopback() && !a.isLinkLocal())
            return a.toString();
    return {};
}

} // namespace

QList<MISOLibHostInterface> hostNetworkInterfaces()
{
    QList<MISOLibHostInterface> out;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        MISOLibHostInterface h;
        h.name = i.name();
        h.index = i.index();
        h.up = i.flags().testFlag(QNetworkInterface::IsUp);
        h.running = i.flags().testFlag(QNetworkInterface::IsRunning);
        // Either sign is enough: the flag or the interface type.
        h.loopback = i.flags().testFlag(QNetworkInterface::IsLoopBack) || i.type() == QNetworkInterface::Loopback;
        h.type = i.type();
        for (const QNetworkAddressEntry& e : i.addressEntries())
            h.addresses.append(e.ip());
        out.append(h);
    }
    return out;
}

MISOLibNetworkInterfaceList describeNetworkInterfaces(QList<MISOLibHostInterface> interfaces)
{
    // The list was passed by value, so sorting leaves the caller's untouched. Interfaces with
    // equal indexes keep their incoming order.
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const MISOLibHostInterface& a, const MISOLibHostInterface& b) { return a.index < b.index; });
    MISOLibNetworkInterfaceList out;
    for (const MISOLibHostInterface& i : interfaces) {
        if (!i.up || !i.running || i.loopback || i.name.isEmpty())
            continue;
        const QString ip = usableAddress(i.addresses);
        if (ip.isEmpty())
            continue;
        MISOLibNetworkInterface entry{{QStringLiteral("name"), i.name}, {QStringLiteral("ip"), ip}};
        if (const QString display = linkName(i.type); !display.isEmpty())
            entry.insert(QStringLiteral("displayName"), display);
        out.append(entry);
    }
    return out;
}

} // namespace mivo
