/*
 * Checks how the library lists a host's network interfaces and announces changes to that list. The
 * first test feeds hand-built interfaces straight to the describing function, the second compares
 * the library's own list with what Qt reports for this machine, and the third swaps in a fake
 * source and steps the clock through the periodic check. The last two go through the shared
 * manager, so a source installed there has to be taken out again.
 */
#include "misolib/MISOLib.h"
#include "misolib/MISOLibNotifications.h"
#include "misolib/NetworkInterfaces.h"

#include "core/NotificationCenter.h"
#include "support/TestSupport.h"

using namespace mivo;
using namespace std::chrono_literals;

namespace {

// Builds an interface that is up, running and not loopback unless changed, so a test case alters
// only the flag it is about.
MISOLibHostInterface iface(const char* name, int index, QList<QHostAddress> addresses,
                           QNetworkInterface::InterfaceType type = QNetworkInterface::Ethernet)
{
    MISOLibHostInterface i;
    i.name = QString::fromLatin1(name);
    i.index = index;
    i.up = i.running = true;
    i.type = type;
    i.addresses = std::move(addresses);
    return i;
}

QHostAddress addr(const char* text) { return QHostAddress(QString::fromLatin1(text)); }

MISOLibNetworkInterface entry(const char* name, const char* ip, const char* display = nullptr)
{
    MISOLibNetworkInterface e{{QStringLiteral("name"), QString::fromLatin1(name)},
                              {QStringLiteral("ip"), QString::fromLatin1(ip)}};
    // Without a display name the key is left out altogether, so the comparison also fails if the
    // library adds an empty one.
    if (display)
        e.insert(QStringLiteral("displayName"), QString::fromLatin1(display));
    return e;
}

class NetworkInterfacesTest : public test::CoreFixture {};

} // namespace

TEST_F(NetworkInterfacesTest, UsableInterfacesAreListedInIndexOrderWithTheirAddressAndKind)
{
    auto down = iface("eth2", 4, {addr("192.0.2.40")});
    down.up = false;
    auto noCarrier = iface("eth3", 5, {addr("192.0.2.50")});
    noCarrier.running = false;
    auto loop = iface("lo", 1, {addr("127.0.0.1"), addr("::1")}, QNetworkInterface::Loopback);
    loop.loopback = true;
    // Listed out of index order on purpose: of indexes 3, 4, 1, 2, 5, 7, 6, 8 only 2, 3 and 7
    // remain, in that order. br0 drops out for having no address at all.
    const QList<MISOLibHostInterface> machine{
        iface("wlan0", 3, {addr("fe80::1"), addr("2001:db8::7"), addr("198.51.100.7")}, QNetworkInterface::Wifi),
        down,
        loop,
        iface("eth0", 2, {addr("fe80::2"), addr("192.0.2.10")}),
        noCarrier,
        iface("tun0", 7, {addr("fe80::9"), addr("2001:db8::9")}, QNetworkInterface::Unknown),
        iface("veth1", 6, {addr("fe80::3")}, QNetworkInterface::Virtual), // link-local only
        iface("br0", 8, {}),
    };
    const MISOLibNetworkInterfaceList want{
        entry("eth0", "192.0.2.10", "Ethernet"),
        entry("wlan0", "198.51.100.7", "Wi-Fi"), // IPv4 first, whatever the order of addresses
        entry("tun0", "2001:db8::9"),            // an unknown kind has no display name
    };
    EXPECT_EQ(describeNetworkInterfaces(machine), want);
    EXPECT_TRUE(describeNetworkInterfaces({}).isEmpty());
}

TEST_F(NetworkInterfacesTest, ThisMachinesInterfacesAreRealOnesWithNameAndAddress)
{
    const auto list = MISOLib::sharedManager().availableNetworkInterfaces();
    // The list may be empty on a host with nothing but loopback; the loop then checks nothing and
    // the test passes.
    for (const auto& e : list) {
        const QNetworkInterface real = QNetworkInterface::interfaceFromName(e.value(QStringLiteral("name")));
        ASSERT_TRUE(real.isValid()) << e.value(QStringLiteral("name")).toStdString();
        EXPECT_FALSE(real.flags().testFlag(QNetworkInterface::IsLoopBack));
        bool found = false;
        for (const auto& a : real.addressEntries())
            found = found || a.ip().toString() == e.value(QStringLiteral("ip"));
        EXPECT_TRUE(found) << e.value(QStringLiteral("ip")).toStdString();
    }
}

TEST_F(NetworkInterfacesTest, AChangeIsAnnouncedOnceBetweenSetUpAndTeardown)
{
    auto& lib = MISOLib::sharedManager();
    QList<MISOLibHostInterface> machine{iface("eth0", 2, {addr("192.0.2.10")})};
    // The lambda reads the local list by reference, so later edits to it are what the next check
    // sees.
    lib.setNetworkInterfaceSource([&machine] { return machine; });
    int posted = 0;
    auto sub = NotificationCenter::shared().addObserver(
        QString::fromLatin1(MISOLibNetworkInterfacesDidChangeNotification), [&](const Notification&) { ++posted; });

    lib.setup();
    advance(MISOLib::kNetworkInterfaceCheckInterval);
    // The interfaces present at set-up are the starting point, not a change.
    EXPECT_EQ(posted, 0);

    machine.append(iface("eth1", 3, {addr("192.0.2.11")}));
    advance(MISOLib::kNetworkInterfaceCheckInterval);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(lib.availableNetworkInterfaces().size(), 2);
    // Three more checks of an unchanged list must stay silent, since each change is posted once.
    advance(MISOLib::kNetworkInterfaceCheckInterval * 3);
    EXPECT_EQ(posted, 1);

    // A new address is a change too.
    machine[1].addresses = {addr("192.0.2.99")};
    // The list still has two entries here, so comparing sizes alone would miss this.
    advance(MISOLib::kNetworkInterfaceCheckInterval);
    EXPECT_EQ(posted, 2);

    lib.teardown();
    // Emptying the list would count as a change if checks still ran, so an unchanged count shows
    // that teardown ended them.
    machine.clear();
    advance(MISOLib::kNetworkInterfaceCheckInterval * 2);
    EXPECT_EQ(posted, 2);
    // The manager outlives this test, while the source refers to a local that is about to go.
    lib.setNetworkInterfaceSource(nullptr);
}
