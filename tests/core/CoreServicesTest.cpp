/*
 * Checks the small shared services: observable values, notifications by name, stored defaults,
 * replaceable shared instances, bounds-checked indexing and the hardware summary. Listeners write
 * what they hear into local lists that are then compared, and each stays attached through the
 * subscription the test holds. Notifications posted on the main thread arrive at once, while one
 * from a worker waits until the main thread is drained. The hardware cases write small proc and
 * sys trees under the test folder and have them read back as a one-line summary.
 */
#include "core/GlobalProperties.h"
#include "core/MainThread.h"
#include "core/HardwareInfo.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "core/Observable.h"
#include "core/SafeIndex.h"
#include "core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace mivo;

class CoreServicesTest : public test::CoreFixture {};

TEST_F(CoreServicesTest, ObservableNotifiesPerPolicyWithNewThenOld)
{
    // The default policy stays silent when the assigned value equals the current one, so setting 1
    // over 1 reaches only the listener of `every`. The recorded pairs are new value first, then
    // old: {2, 1}.
    Observable<int> changed{1};
    Observable<int> every{1, NotifyPolicy::OnEveryAssignment};
    std::vector<std::pair<int, int>> a, b;
    auto s1 = changed.observe([&](int n, int o) { a.emplace_back(n, o); });
    auto s2 = every.observe([&](int n, int o) { b.emplace_back(n, o); });
    changed = 1;
    changed = 2;
    every = 1;
    every = 2;
    EXPECT_EQ(a, (std::vector<std::pair<int, int>>{{2, 1}}));
    EXPECT_EQ(b, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}}));
    s1.reset();
    changed = 3;
    EXPECT_EQ(a.size(), 1u);
}

TEST_F(CoreServicesTest, SubscriptionMayOutliveItsPropertyAndListenersMayUnsubscribeThemselves)
{
    // Declared outside the block so that it is still held when the property is destroyed.
    Subscription outliving;
    {
        Observable<QString> name{QStringLiteral("a")};
        outliving = name.observe([](const QString&, const QString&) {});
        // Declared before the callback that captures it by reference, so the callback can drop its
        // own subscription while it is running. The change to "c" then finds it gone and calls
        // stays at 1.
        Subscription self;
        int calls = 0;
        self = name.observe([&](const QString&, const QString&) {
            ++calls;
            self.reset();
        });
        name = QStringLiteral("b");
        name = QStringLiteral("c");
        EXPECT_EQ(calls, 1);
    }
    outliving.reset(); // the property is gone: nothing to do, no crash
}

// Listener "a" changes the list (or the property) when it hears 1; "b" and
// "c" record. The property is set to 1, then to 2.
TEST_F(CoreServicesTest, ListenersChangedDuringANotificationAreToldFromTheNextOneOn)
{
    struct Listeners {
        // Held by pointer so that a listener can destroy the property in the middle of a
        // notification. At the end of a case the subscriptions, declared later, are destroyed
        // before it.
        std::unique_ptr<Observable<int>> value = std::make_unique<Observable<int>>(0);
        std::vector<std::string> heard;
        Subscription a, b, c, d;
        Subscription recording(const std::string& name)
        {
            // The callback keeps `this`, so a Listeners object must stay where it is while its
            // subscriptions live. The name is copied because the argument may be a temporary.
            return value->observe([this, name](int now, int) { heard.push_back(name + std::to_string(now)); });
        }
    };
    struct Case {
        const char* what;
        std::function<void(Listeners&)> onFirst;
        std::vector<std::string> heard;
        std::size_t observersAfter; // of a property still there
    };
    // A notification goes to those subscribed when it began. In the nested case a hears 1, removes
    // b and sets 5; the inner round tells a and c, then the outer one goes on with b1 and c1,
    // still carrying 1. Setting 2 afterwards reaches a and c, which gives a2 and c2.
    const std::vector<Case> cases{
        {"a removes b: b still hears this change, not the next", [](Listeners& l) { l.b.reset(); },
         {"a1", "b1", "c1", "a2", "c2"}, 2},
        {"a removes itself", [](Listeners& l) { l.a.reset(); }, {"a1", "b1", "c1", "b2", "c2"}, 2},
        {"a adds d: d hears the next change only", [](Listeners& l) { l.d = l.recording("d"); },
         {"a1", "b1", "c1", "a2", "b2", "c2", "d2"}, 4},
        {"a removes c and adds d", [](Listeners& l) { l.c.reset(), l.d = l.recording("d"); },
         {"a1", "b1", "c1", "a2", "b2", "d2"}, 3},
        {"a removes b, then sets 5: the nested change skips b, the first one still tells it",
         [](Listeners& l) { l.b.reset(), l.value->set(5); }, {"a1", "a5", "c5", "b1", "c1", "a2", "c2"}, 2},
        {"a destroys the property: the others still hear this change", [](Listeners& l) { l.value.reset(); },
         {"a1", "b1", "c1"}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Listeners l;
        l.a = l.value->observe([&](int now, int) {
            // Recorded before the change is made, so a1 stands ahead of anything a nested
            // notification adds.
            l.heard.push_back("a" + std::to_string(now));
            // The change is made on 1 alone; on 2 or the nested 5, a just records, so the second
            // round shows what the first one left behind.
            if (now == 1)
                k.onFirst(l);
        });
        l.b = l.recording("b");
        l.c = l.recording("c");
        l.value->set(1);
        // The case that destroys the property has nothing left to set or count, so its
        // observersAfter is not compared.
        if (l.value) {
            l.value->set(2);
            EXPECT_EQ(l.value->observerCount(), k.observersAfter);
        }
        EXPECT_EQ(l.heard, k.heard);
    }
}

TEST_F(CoreServicesTest, NotificationsDeliverOnTheMainThreadByName)
{
    auto& nc = NotificationCenter::shared();
    QStringList got;
    auto sub = nc.addObserver(MOSCMeetingStartNotification, [&](const Notification& n) {
        EXPECT_TRUE(isMainThread());
        got << n.name + QLatin1Char(':') + n.userInfo.value(QStringLiteral("k")).toString();
    });
    auto other = nc.addObserver(MOSCMeetingEndNotification, [&](const Notification&) { got << QStringLiteral("end"); });
    nc.post(MOSCMeetingStartNotification, {}, {{QStringLiteral("k"), QStringLiteral("main")}});
    EXPECT_EQ(got, (QStringList{"MOSC_NOTIFY_MEETING_START:main"})); // at once on the main thread
    // Joined at once, so the post has surely been made when the size is checked: the notification
    // is waiting for the main thread, not still on its way.
    std::thread([&]() { nc.post(MOSCMeetingStartNotification, {}, {{QStringLiteral("k"), QStringLiteral("worker")}}); }).join();
    EXPECT_EQ(got.size(), 1);
    test::drainMainThread();
    EXPECT_EQ(got.last(), QStringLiteral("MOSC_NOTIFY_MEETING_START:worker"));
    sub.reset();
    nc.post(MOSCMeetingStartNotification);
    EXPECT_EQ(got.size(), 2);
    // Dropping the start listener must leave the one under the other name registered.
    EXPECT_EQ(nc.observerCount(MOSCMeetingEndNotification), 1u);
}

TEST_F(CoreServicesTest, NotificationObjectCarriesAnyValue)
{
    auto payload = std::make_shared<int>(42);
    int seen = 0;
    auto sub = NotificationCenter::shared().addObserver(MOSCParticipantFilterPropertyChangedNotification, [&](const Notification& n) {
        // any_cast needs the exact type that was posted, here std::shared_ptr<int>; another type
        // would throw. The post comes from the main thread, so `seen` is set without draining.
        seen = *std::any_cast<std::shared_ptr<int>>(n.object);
    });
    NotificationCenter::shared().post(MOSCParticipantFilterPropertyChangedNotification, payload);
    EXPECT_EQ(seen, 42);
}

TEST_F(CoreServicesTest, UserDefaultsReadMissingAndMalformedValuesAsZero)
{
    auto& d = UserDefaults::shared();
    EXPECT_EQ(d.integerForKey(QStringLiteral("missing")), 0);
    EXPECT_FALSE(d.boolForKey(QStringLiteral("missing")));
    // Text that is no number reads as 0 and false, just like a key that was never set.
    d.setString(QStringLiteral("junk"), QStringLiteral("abc"));
    EXPECT_EQ(d.integerForKey(QStringLiteral("junk")), 0);
    EXPECT_FALSE(d.boolForKey(QStringLiteral("junk")));
    d.setBool(QStringLiteral("flag"), true);
    d.setInteger(QStringLiteral("n"), 7);
    d.sync();
    EXPECT_TRUE(d.boolForKey(QStringLiteral("flag")));
    EXPECT_EQ(d.integerForKey(QStringLiteral("n")), 7);
}

TEST_F(CoreServicesTest, SharedInstancesCanBeReplacedAndReset)
{
    auto mine = std::make_shared<GlobalProperties>();
    GlobalProperties::setShared(mine);
    EXPECT_EQ(&GlobalProperties::shared(), mine.get());
    GlobalProperties::shared().overrideOnline = true;
    GlobalProperties::resetShared();
    // `mine` still holds the old object, so its address cannot have been reused and a different
    // address proves a new instance. The override set on the old one must not carry over.
    EXPECT_NE(&GlobalProperties::shared(), mine.get());
    EXPECT_FALSE(GlobalProperties::shared().overrideOnline.get());
    EXPECT_EQ(GlobalProperties::videoOutputsMax, 16);
}

TEST(SafeIndexTest, OutOfRangeGivesNothing)
{
    const std::vector<int> v{10, 20, 30};
    EXPECT_EQ(safeAt(v, 0), 10);
    EXPECT_EQ(safeAt(v, 2), 30);
    EXPECT_FALSE(safeAt(v, 3).has_value());
    // A negative index has to be refused as such; the empty vector is also tried with an unsigned
    // index.
    EXPECT_FALSE(safeAt(v, -1).has_value());
    EXPECT_FALSE(safeAt(std::vector<int>{}, 0u).has_value());
}

namespace {
// Builds a separate tree for each name, so no case sees another's files, and returns its root. A
// null product leaves product_name out altogether, while an empty cpuinfo is still written as an
// empty file.
QString makeFixture(const QString& name, const QByteArray& cpuinfo, const QByteArray& meminfo, const QByteArray& product)
{
    const QString root = test::testRoot() + QStringLiteral("/hw-") + name;
    QDir().mkpath(root + QStringLiteral("/proc"));
    QDir().mkpath(root + QStringLiteral("/sys/devices/virtual/dmi/id"));
    auto write = [](const QString& path, const QByteArray& data) {
        QFile f(path);
        // ASSERT_TRUE returns from the enclosing function, which must return void; here it leaves
        // just the lambda, and makeFixture goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    write(root + QStringLiteral("/proc/cpuinfo"), cpuinfo);
    write(root + QStringLiteral("/proc/meminfo"), meminfo);
    if (!product.isNull())
        write(root + QStringLiteral("/sys/devices/virtual/dmi/id/product_name"), product);
    return root;
}
} // namespace

TEST(HardwareInfoTest, SummaryShapesFromProcAndSys)
{
    struct Case {
        const char* name;
        QByteArray cpu, mem, product;
        QString expected;
    };
    // Memory is given in kB and shown in units of 1048576 kB: 16777216 becomes 16, 25165824
    // becomes 24. A product found in the marketing table gets its sales name in front of the
    // identifier, while "Box 1" stands alone. Missing product and CPU each read "Unknown". The
    // model name line is accepted with a tab or a space before the colon.
    const Case cases[] = {
        {"plain", "processor\t: 0\nmodel name\t: Test CPU 3000\n", "MemTotal:       16777216 kB\n", "Box 1\n",
         "Box 1 | Test CPU 3000 | 16 GB RAM"},
        {"24g", "model name : X\n", "MemTotal: 25165824 kB\n", "Mac16,10\n", "Mac mini (2024) | Mac16,10 | X | 24 GB RAM"},
        {"missing", "", "MemTotal: 8388608 kB\n", QByteArray(), "Unknown | Unknown | 8 GB RAM"},
    };
    for (const auto& c : cases) {
        const QString root = makeFixture(QString::fromLatin1(c.name), c.cpu, c.mem, c.product);
        const auto info = HardwareInfo::read(root + QStringLiteral("/proc"), root + QStringLiteral("/sys"));
        EXPECT_EQ(info.launchSummary(), c.expected) << c.name;
    }
    // These figures depend on the machine running the test, so just lower bounds are checked.
    EXPECT_GE(HardwareInfo::current().processorCount, 1);
    EXPECT_GT(HardwareInfo::current().memoryGB, 0.1);
}

TEST(HardwareInfoTest, MarketingTableHasItsSixtyIdentifiers)
{
    // The exact size is expected, so adding or removing an identifier means changing this number
    // too.
    EXPECT_EQ(HardwareInfo::marketingNames().size(), 60);
    EXPECT_EQ(HardwareInfo::marketingNames().value(QStringLiteral("MacBookPro18,4")), QStringLiteral("MacBook Pro (14-inch, 2021)"));
}
