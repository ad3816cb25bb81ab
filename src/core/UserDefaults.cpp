/*
 * Wraps one QSettings INI store behind a mutex and reads its values leniently. The basic calls
 * take the lock for one QSettings call each. The typed getters go through `value` and convert its
 * copy outside the lock, so they must not hold the mutex themselves.
 */
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QSettings>

namespace mivo {

UserDefaults::UserDefaults()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("MivoISO"),
                                            QStringLiteral("MivoISO")))
{
}

UserDefaults::UserDefaults(const QString& iniPath) : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

UserDefaults::~UserDefaults() = default;

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return settings_->contains(key);
}

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) const
{
    std::lock_guard lock(mutex_);
    return settings_->value(key, fallback);
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(mutex_);
    settings_->setValue(key, value);
}

void UserDefaults::remove(const QString& key)
{
    std::lock_guard lock(mutex_);
    settings_->remove(key);
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    bool ok = false;
    const qint64 v = value(key).toLongLong(&ok);
    if (ok)
        return v;
    // Stored as a real number ("3.0") still counts.
    const double d = value(key).toDouble(&ok);
    // The bounds stay inside the range of `qint64` (about 9.22e18), as converting a larger double
    // is undefined. The text "2.7" gives 2, while "1e300" falls through to 0.
    if (ok && d >= -9.0e18 && d <= 9.0e18)
        return qint64(d);
    return 0;
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return false;
    // Case and outer spaces don't matter: " Yes " is true. Other text must be a number other than
    // zero, so "1" and "0.5" are true, while "0", "false" and "on" are false.
    const QString s = v.toString().trimmed().toLower();
    if (s == QLatin1String("true") || s == QLatin1String("yes"))
        return true;
    bool ok = false;
    const double d = s.toDouble(&ok);
    return ok && d != 0.0;
}

double UserDefaults::doubleForKey(const QString& key) const
{
    bool ok = false;
    const double d = value(key).toDouble(&ok);
    return ok ? d : 0.0;
}

QString UserDefaults::stringForKey(const QString& key) const { return value(key).toString(); }

void UserDefaults::sync()
{
    std::lock_guard lock(mutex_);
    settings_->sync();
}

void configureApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("MivoISO"));
    QCoreApplication::setApplicationName(QStringLiteral("MivoISO"));
}

} // namespace mivo
