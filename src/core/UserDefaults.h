#pragma once
// Small per-user preferences (log level, view and device choices), stored
// with QSettings under the XDG config location. Same keys as the settings
// they mirror. Thread-safe: the trace switch is read from frame threads.

#include "SharedInstance.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>

class QSettings;

namespace mivo {

class UserDefaults : public SharedInstance<UserDefaults> {
public:
    // The program's own preferences file.
    UserDefaults();
    // A given INI file (tests).
    explicit UserDefaults(const QString& iniPath);
    ~UserDefaults();

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Missing or non-numeric values read as 0 / false / empty.
    qint64 integerForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;

    void setInteger(const QString& key, qint64 v) { setValue(key, v); }
    void setBool(const QString& key, bool v) { setValue(key, v); }
    void setDouble(const QString& key, double v) { setValue(key, v); }
    void setString(const QString& key, const QString& v) { setValue(key, v); }

    void sync();

private:
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
};

// Sets the organisation and application names that locate settings and data
// (XDG_CONFIG_HOME, XDG_DATA_HOME). Call before any QStandardPaths use.
void configureApplicationIdentity();

} // namespace mivo
