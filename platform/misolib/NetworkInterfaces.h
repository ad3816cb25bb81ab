#pragma once
// The machine's network interfaces as the NDI settings offer them: one
// dictionary per usable interface, in interface-index order, with "name"
// (the system's interface name), "ip" (its address) and, when the kind of
// link is known, "displayName" ("Ethernet", "Wi-Fi", ...).

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QNetworkInterface>
#include <QString>

#include <functional>

namespace mivo {

using MISOLibNetworkInterface = QMap<QString, QString>;
using MISOLibNetworkInterfaceList = QList<MISOLibNetworkInterface>;

// What the listing needs to know of one interface.
struct MISOLibHostInterface {
    QString name;
    int index = 0;
    bool up = false;
    bool running = false;
    bool loopback = false;
    QNetworkInterface::InterfaceType type = QNetworkInterface::Unknown;
    QList<QHostAddress> addresses;
};

using MISOLibHostInterfaceSource = std::function<QList<MISOLibHostInterface>()>;

// The interfaces of this machine now.
QList<MISOLibHostInterface> hostNetworkInterfaces();

// The entries for `interfaces`: those that are up, running, not loopback and
// have an address (the first IPv4 one, else the first IPv6 one that is not
// link-local), ordered by interface index.
MISOLibNetworkInterfaceList describeNetworkInterfaces(QList<MISOLibHostInterface> interfaces);

} // namespace mivo
