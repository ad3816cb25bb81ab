#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace mivo {

// The six banner lines with their levels, for the given launch instant.
struct BannerLine {
    int level;
    QString text;
};
QList<BannerLine> launchBannerLines(const QString& sdkVersion, const QDateTime& launchTime);

// Writes the banner to the log (General group).
void writeLaunchBanner(const QString& sdkVersion);

} // namespace mivo
