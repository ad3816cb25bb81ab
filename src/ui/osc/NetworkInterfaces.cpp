/*
 * Lists the machine's interface addresses and turns them into rows for a choice of network
 * interface. getAllNetworkInterfaces asks the current lister and passes its result to
 * networkInterfaceRows, which keeps a failed listing apart from an empty one.
 */
#include "NetworkInterfaces.h"

#include <QNetworkInterface>

namespace mivo {

std::optional<std::vector<InterfaceAddress>> systemInterfaceAddresses()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    // Every system has at least its loopback interface: none at all means
    // the listing failed.
    if (interfaces.isEmpty())
        return std::nullopt;
    std::vector<InterfaceAddress> out;
    for (const QNetworkInterface& i : interfaces)
        for (const QNetworkAddressEntry& e : i.addressEntries())
            out.push_back(InterfaceAddress{i.name(), e.ip(), e.netmask()});
    return out;
}

InterfaceLister& interfaceLister()
{
    // Returned by reference, so a caller can put another lister in place for the whole process.
    static InterfaceLister lister = systemInterfaceAddresses;
    return lister;
}

// A failed listing gives no rows at all, while an empty one still gives "All", the row without an
// interface name.
std::vector<NetworkInterfaceData> networkInterfaceRows(const std::optional<std::vector<InterfaceAddress>>& addresses)
{
    std::vector<NetworkInterfaceData> rows;
    if (!addresses)
        return rows;
    rows.push_back(NetworkInterfaceData{std::nullopt, QStringLiteral("All")});
    for (const InterfaceAddress& a : *addresses) {
        // Rows are made per IPv4 address, not per interface: an "eth0" with two of them gives two
        // rows with the same name, told apart by the description, name-address(netmask).
        if (a.address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        QString description = a.interfaceName;
        if (!a.netmask.isNull())
            description += QLatin1Char('-') + a.address.toString() + QLatin1Char('(') + a.netmask.toString() +
                           QLatin1Char(')');
        rows.push_back(NetworkInterfaceData{a.interfaceName, description});
    }
    return rows;
}

std::vector<NetworkInterfaceData> getAllNetworkInterfaces()
{
    const InterfaceLister& lister = interfaceLister();
    // An empty lister can't be called, so the system's own listing steps in.
    return networkInterfaceRows(lister ? lister() : systemInterfaceAddresses());
}

} // namespace mivo
