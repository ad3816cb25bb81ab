#pragma once
// The rows of the "Listen to interface" picker: "All", then one row per IPv4
// address of each network interface, in the system's order.

#include <QHostAddress>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace mivo {

struct NetworkInterfaceData {
    std::optional<QString> name; // system name (eth0, en0 ...); none for "All"
    QString description;         // the text shown
    bool operator==(const NetworkInterfaceData&) const = default;
};

// One address of one interface, as the system lists them.
struct InterfaceAddress {
    QString interfaceName;
    QHostAddress address;
    QHostAddress netmask; // null when the system gives none
};

// The system's interface addresses; none when the listing failed.
using InterfaceLister = std::function<std::optional<std::vector<InterfaceAddress>>()>;
// The lister the picker uses (QNetworkInterface unless replaced by tests).
InterfaceLister& interfaceLister();
std::optional<std::vector<InterfaceAddress>> systemInterfaceAddresses();

// "All" first, then "<name>-<address>(<netmask>)" (the bare name without a
// netmask) for every IPv4 address; empty, without "All", when the listing failed.
std::vector<NetworkInterfaceData> networkInterfaceRows(const std::optional<std::vector<InterfaceAddress>>& addresses);
std::vector<NetworkInterfaceData> getAllNetworkInterfaces();

} // namespace mivo
