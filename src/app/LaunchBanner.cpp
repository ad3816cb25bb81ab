/*
 * Builds the start-up banner as a list of text lines with levels, then logs them in list order.
 * launchBannerLines does no logging and takes the instant as an argument, so its time text follows
 * from that instant and the local time zone; writeLaunchBanner passes the clock's current time.
 * The product and version lines carry the Always level, the other four Verbose.
 */
#include "LaunchBanner.h"

#include "core/Clock.h"
#include "core/HardwareInfo.h"
#include "core/Logging.h"
#include "core/Version.h"

#include <QLocale>
#include <QSysInfo>
#include <QTimeZone>

namespace mivo {

QList<BannerLine> launchBannerLines(const QString& sdkVersion, const QDateTime& launchTime)
{
    const QDateTime local = launchTime.toLocalTime();
    const QDateTime utc = launchTime.toUTC();
    // "zzz (ZZZZZ)" of the original pattern: zone abbreviation and ±hh:mm offset.
    const int offset = local.offsetFromUtc();
    // The sign is written separately because dividing a negative offset would make the minutes
    // negative too: -12600 seconds gives 12600 / 3600 = 3 and 1800 / 60 = 30, so "-03:30".
    const QString offsetText = offset == 0 ? QStringLiteral("Z")
                                           : QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 3600,
                                                               (std::abs(offset) % 3600) / 60);
    // The C locale keeps the digits the same whatever the user's locale is.
    const QString localText = QLocale::c().toString(local, QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') +
                              local.timeZoneAbbreviation() + QStringLiteral(" (") + offsetText + QLatin1Char(')');
    const QString utcText = QLocale::c().toString(utc, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The OS and machine lines name the system the program really runs on.
    return {
        {MISOLibLogLevelAlways, QStringLiteral("Welcome to %1").arg(QLatin1String(kProductName))},
        {MISOLibLogLevelAlways,
         QStringLiteral("Version %1b%2 (beta)").arg(QLatin1String(kShortVersion), QLatin1String(kBuildVersion))},
        {MISOLibLogLevelVerbose, QStringLiteral("Mivo Meeting SDK Version %1").arg(sdkVersion)},
        {MISOLibLogLevelVerbose,
         QStringLiteral("Linux %1 (%2)").arg(QSysInfo::kernelVersion(), QSysInfo::prettyProductName())},
        {MISOLibLogLevelVerbose, QStringLiteral("Machine %1").arg(HardwareInfoBridge::launchSummary())},
        {MISOLibLogLevelVerbose, QStringLiteral("Launch time: %1 | %2 UTC").arg(localText, utcText)},
    };
}

void writeLaunchBanner(const QString& sdkVersion)
{
    for (const auto& line : launchBannerLines(sdkVersion, Clock::shared().currentDateTime()))
        MOSCLogging::sharedManager().logMessageWithLevel(line.level, line.text);
}

} // namespace mivo
