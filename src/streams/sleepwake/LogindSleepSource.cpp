/*
 * Listens for logind's PrepareForSleep signal on the system bus and passes it on to one of the two
 * callbacks given to start, chosen by the signal's flag.
 */
#include "streams/sleepwake/LogindSleepSource.h"

#include <QDBusConnection>
#include <QDBusError>

namespace mivo {

bool LogindSleepSource::start(std::function<void()> willSleep, std::function<void()> didWake, QString* why)
{
    // Stored before the signal is connected, so the first delivery already finds them.
    willSleep_ = std::move(willSleep);
    didWake_ = std::move(didWake);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        // The caller may pass no string for the reason. The bus's own error text is preferred,
        // with a fixed phrase when it is empty.
        if (why)
            *why = bus.lastError().message().isEmpty() ? QStringLiteral("no system bus") : bus.lastError().message();
        return false;
    }
    // Qt finds the slot by its text signature at run time, so renaming it or changing its bool
    // parameter breaks the connection without a compile error.
    if (!bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                     QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                     SLOT(prepareForSleep(bool)))) {
        if (why)
            *why = bus.lastError().message().isEmpty() ? QStringLiteral("cannot follow PrepareForSleep")
                                                       : bus.lastError().message();
        return false;
    }
    return true;
}

void LogindSleepSource::prepareForSleep(bool start)
{
    // True arrives before the sleep and false after the wake; an empty callback is skipped.
    if (start) {
        if (willSleep_)
            willSleep_();
    } else if (didWake_) {
        didWake_();
    }
}

std::unique_ptr<SleepSignalSource> makeLogindSleepSource() { return std::make_unique<LogindSleepSource>(); }

} // namespace mivo
