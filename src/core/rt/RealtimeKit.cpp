/*
 * Sends blocking D-Bus requests to RealtimeKit for the thread that calls. A request first passes
 * `reachBus`, which turns it away when an earlier one found no bus; `readProperty` sets the same
 * flag when the service itself is absent. What went wrong travels back as text in the caller's
 * `RtkitAnswer`, whose kind stays at its default, Unreachable, unless a reply changes it. The one
 * `RealtimeKit` object is shared, so its flag holds for the whole process.
 */
#include "RealtimeKit.h"

#include "RealtimeScheduling.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>

#include <unistd.h>

#include <cstdio>

namespace mivo::rt {

namespace {

constexpr const char* kRtkitService = "org.freedesktop.RealtimeKit1";
constexpr const char* kRtkitPath = "/org/freedesktop/RealtimeKit1";
// A thread start must not hang on a stuck bus.
constexpr int kRtkitTimeoutMs = 250;

// Cuts the text to the 160-byte array, terminator included, so a long bus message cannot overrun
// it.
void copyText(char (&to)[kRealtimeTextSize], const QString& text)
{
    std::snprintf(to, sizeof to, "%s", text.toUtf8().constData());
}

} // namespace

bool RealtimeKit::reachBus(QDBusConnection& bus, RtkitAnswer& a)
{
    // Relaxed is enough: the flag guards no other data, and threads racing here at worst each ask
    // once.
    if (unreachable_.load(std::memory_order_relaxed)) {
        std::snprintf(a.error, sizeof a.error, "not reachable (asked before)");
        return false;
    }
    if (!bus.isConnected()) {
        copyText(a.error, QStringLiteral("no system bus (%1)").arg(bus.lastError().message()));
        unreachable_.store(true, std::memory_order_relaxed);
        return false;
    }
    return true;
}

bool RealtimeKit::readProperty(const char* name, long long& value, RtkitAnswer& a)
{
    // Leaves `unreachable_` alone, so a request made once the application object exists still gets
    // its chance.
    if (!QCoreApplication::instance()) {
        std::snprintf(a.error, sizeof a.error, "no application object to reach the system bus");
        return false;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!reachBus(bus, a))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kRtkitService, kRtkitPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QString::fromLatin1(kRtkitService) << QString::fromLatin1(name);
    const QDBusMessage reply = bus.call(get, QDBus::Block, kRtkitTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // Just these two error names set the flag. Other errors, a timeout among them, count as
        // Refused, and the next request asks again.
        const QString error = reply.errorName();
        if (error == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")
            || error == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            unreachable_.store(true, std::memory_order_relaxed);
            std::snprintf(a.error, sizeof a.error, "the service is not running");
        } else {
            a.kind = RtkitAnswer::Kind::Refused;
            copyText(a.error, error + QStringLiteral(": ") + reply.errorMessage());
        }
        return false;
    }
    // Properties.Get wraps its result in a variant, hence the unwrapping before the number can be
    // read.
    value = reply.arguments().first().value<QDBusVariant>().variant().toLongLong();
    return true;
}

void RealtimeKit::callForThisThread(const char* method, int value, bool signedValue, RtkitAnswer& a)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!reachBus(bus, a))
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kRtkitService, kRtkitPath, kRtkitService, QString::fromLatin1(method));
    // The service knows a thread by its kernel id, so this must run on the very thread to be
    // raised.
    call << quint64(::gettid());
    // D-Bus matches argument types exactly: a nice level must go as a signed integer, a real-time
    // priority as an unsigned one.
    if (signedValue)
        call << qint32(value);
    else
        call << quint32(static_cast<unsigned>(value));
    const QDBusMessage reply = bus.call(call, QDBus::Block, kRtkitTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        a.kind = RtkitAnswer::Kind::Refused;
        copyText(a.error, reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
        return;
    }
    a.kind = RtkitAnswer::Kind::Granted;
    // The value asked for; the reply is not read for a level.
    a.priority = value;
}

RealtimeKit& realtimeKit()
{
    static RealtimeKit kit;
    return kit;
}

} // namespace mivo::rt
