#pragma once
// A one-line description of the machine for the launch banner.

#include <QHash>
#include <QString>

#include <optional>

namespace mivo {

struct HardwareInfo {
    QString cpuBrand;         // processor model, or "Unknown"
    QString modelIdentifier;  // machine model, or "Unknown"
    int processorCount = 0;   // online processors
    double memoryGB = 0;      // physical memory / 2^30

    // This machine, read once on first use.
    static const HardwareInfo& current();
    // Reads the machine from the given /proc and /sys roots (tests give fixtures).
    static HardwareInfo read(const QString& procRoot = QStringLiteral("/proc"), const QString& sysRoot = QStringLiteral("/sys"));

    // The name the machine is sold under, when its identifier is in the table.
    std::optional<QString> marketingName() const;
    // [marketing name | ] identifier | processor | N GB RAM
    QString launchSummary() const;

    // Model identifier → marketing name, built once.
    static const QHash<QString, QString>& marketingNames();
};

struct HardwareInfoBridge {
    static QString launchSummary() { return HardwareInfo::current().launchSummary(); }
};

} // namespace mivo
