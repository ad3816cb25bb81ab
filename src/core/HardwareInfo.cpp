/*
 * Gathers processor model, machine model, online processor count and memory size into one record
 * and turns it into a single line of text. The file helpers signal failure with an empty string,
 * which read() replaces with "Unknown", so a missing file never stops the launch line. current()
 * keeps the first result of read() for the life of the process, and launchSummary() puts a
 * marketing name in front when the identifier is found in a table built on first use.
 */
#include "HardwareInfo.h"

#include <QFile>

#include <unistd.h>

#include <vector>

namespace mivo {

namespace {

// An unreadable file and a blank first line both give an empty string. Trimming removes the
// newline that readLine() keeps, which would otherwise break the one-line summary.
QString readFirstLine(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readLine(4096)).trimmed();
}

// The first matching line in file order wins, whichever key it carries; the order of the keys sets
// no priority.
QString cpuModel(const QString& procRoot)
{
    QFile f(procRoot + QStringLiteral("/cpuinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Some architectures name the field differently. /proc files report no
    // size, so read them whole rather than testing atEnd().
    static const char* const keys[] = {"model name", "Hardware", "cpu model", "Processor"};
    const QStringList lines = QString::fromUtf8(f.read(1 << 20)).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // Splitting at the first colon keeps later colons in the value. Lines without one, such as
        // the blank lines between processors, are skipped.
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        // Keys are padded before the colon: "model name\t: X" gives the key "model name" only once
        // trimmed.
        const QString key = line.left(colon).trimmed();
        for (const char* k : keys)
            if (key == QLatin1String(k))
                return line.mid(colon + 1).trimmed();
    }
    return {};
}

// Falls back to sysconf when the file can't be opened or has no parsable MemTotal line; 0 means
// neither source gave a size.
double memoryBytes(const QString& procRoot)
{
    QFile f(procRoot + QStringLiteral("/meminfo"));
    if (f.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromUtf8(f.read(1 << 20)).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("MemTotal:"))) {
                // Nine is the length of "MemTotal:". From "MemTotal:   16777216 kB" this leaves
                // "16777216" and "kB".
                const QStringList parts = line.mid(9).simplified().split(QLatin1Char(' '));
                bool ok = false;
                // value(0) yields an empty string rather than failing when the list is empty; ok
                // then stays false.
                const double kb = parts.value(0).toDouble(&ok);
                if (ok)
                    return kb * 1024.0;
            }
        }
    }
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    // Converted before multiplying, so the product can't overflow a 32-bit long.
    return pages > 0 && size > 0 ? double(pages) * double(size) : 0.0;
}

} // namespace

HardwareInfo HardwareInfo::read(const QString& procRoot, const QString& sysRoot)
{
    HardwareInfo info;
    info.cpuBrand = cpuModel(procRoot);
    if (info.cpuBrand.isEmpty())
        info.cpuBrand = QStringLiteral("Unknown");
    info.modelIdentifier = readFirstLine(sysRoot + QStringLiteral("/devices/virtual/dmi/id/product_name"));
    if (info.modelIdentifier.isEmpty())
        info.modelIdentifier = QStringLiteral("Unknown");
    // Asked of the running system, so a fixture root does not change it. An error (-1) counts as
    // one processor.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    info.processorCount = online > 0 ? int(online) : 1;
    // 16777216 kB becomes 17179869184 bytes, hence 16.0.
    info.memoryGB = memoryBytes(procRoot) / double(1ULL << 30);
    return info;
}

const HardwareInfo& HardwareInfo::current()
{
    // Initialised once even if several threads call first; processors going on or offline later
    // are not seen.
    static const HardwareInfo info = read();
    return info;
}

std::optional<QString> HardwareInfo::marketingName() const
{
    const auto& names = marketingNames();
    auto it = names.constFind(modelIdentifier);
    if (it == names.constEnd())
        return std::nullopt;
    return *it;
}

QString HardwareInfo::launchSummary() const
{
    // Rounded to whole units: 15.6 is shown as "16 GB RAM".
    QString s = modelIdentifier + QStringLiteral(" | ") + cpuBrand + QStringLiteral(" | ") +
                QString::asprintf("%.0f", memoryGB) + QStringLiteral(" GB RAM");
    if (auto name = marketingName())
        s = *name + QStringLiteral(" | ") + s;
    return s;
}

const QHash<QString, QString>& HardwareInfo::marketingNames()
{
    // Kept as data: the machines the program was first sold for.
    static const QHash<QString, QString> names = [] {
        const std::pair<const char*, std::vector<const char*>> table[] = {
            {"MacBook Air (M1, 2020)", {"MacBookAir10,1"}},
            {"MacBook Air (M2, 2022)", {"Mac14,2"}},
            {"MacBook Air (15-inch, M2, 2023)", {"Mac14,15"}},
            {"MacBook Air (13-inch, M3, 2024)", {"Mac15,12"}},
            {"MacBook Air (15-inch, M3, 2024)", {"Mac15,13"}},
            {"MacBook Air (13-inch, M4, 2025)", {"Mac16,12"}},
            {"MacBook Air (15-inch, M4, 2025)", {"Mac16,13"}},
            {"MacBook Pro (13-inch, M1, 2020)", {"MacBookPro17,1"}},
            {"MacBook Pro (16-inch, 2021)", {"MacBookPro18,1", "MacBookPro18,2"}},
            {"MacBook Pro (14-inch, 2021)", {"MacBookPro18,3", "MacBookPro18,4"}},
            {"MacBook Pro (14-inch, 2023)", {"Mac14,5", "Mac14,9"}},
            {"MacBook Pro (16-inch, 2023)", {"Mac14,6", "Mac14,10"}},
            {"MacBook Pro (14-inch, Nov 2023)", {"Mac15,3", "Mac15,6", "Mac15,8", "Mac15,10"}},
            {"MacBook Pro (16-inch, Nov 2023)", {"Mac15,7", "Mac15,9", "Mac15,11"}},
            {"MacBook Pro (14-inch, M4, 2024)", {"Mac16,1", "Mac16,6", "Mac16,8"}},
            {"MacBook Pro (16-inch, M4, 2024)", {"Mac16,7", "Mac16,5"}},
            {"Mac mini (M1, 2020)", {"Macmini9,1"}},
            {"Mac mini (M2, 2023)", {"Mac14,3"}},
            {"Mac mini (M2 Pro, 2023)", {"Mac14,12"}},
            {"Mac mini (2024)", {"Mac16,10", "Mac16,11"}},
            {"Mac Studio (2022)", {"Mac13,1", "Mac13,2"}},
            {"Mac Studio (M2 Max, 2023)", {"Mac14,13"}},
            {"Mac Studio (M2 Ultra, 2023)", {"Mac14,14"}},
            {"Mac Studio (M3 Ultra, 2025)", {"Mac15,14"}},
            {"Mac Studio (M4 Max, 2025)", {"Mac16,9"}},
            {"iMac (24-inch, M1, 2021)", {"iMac21,1", "iMac21,2"}},
            {"iMac (24-inch, 2023)", {"Mac15,4", "Mac15,5"}},
            {"iMac (24-inch, 2024)", {"Mac16,2", "Mac16,3"}},
            {"Mac Pro (2023)", {"Mac14,8"}},
            {"MacBook Air (Retina, 13-inch, 2020)", {"MacBookAir9,1"}},
            {"MacBook Pro (15-inch, 2018/2019)", {"MacBookPro15,1"}},
            {"MacBook Pro (13-inch, 2018/2019)", {"MacBookPro15,2"}},
            {"MacBook Pro (15-inch, 2019)", {"MacBookPro15,3"}},
            {"MacBook Pro (13-inch, 2019)", {"MacBookPro15,4"}},
            {"MacBook Pro (16-inch, 2019)", {"MacBookPro16,1", "MacBookPro16,4"}},
            {"MacBook Pro (13-inch, 2020)", {"MacBookPro16,2", "MacBookPro16,3"}},
            {"Mac mini (2018)", {"Macmini8,1"}},
            {"iMac (Retina 5K, 27-inch, 2020)", {"iMac20,1", "iMac20,2"}},
            {"iMac Pro (2017)", {"iMacPro1,1"}},
            {"Mac Pro (2019)", {"MacPro7,1"}},
        };
        // Inverts the table so that each identifier leads to its name. An identifier listed twice
        // would keep the later name, since insert() replaces.
        QHash<QString, QString> h;
        for (const auto& [name, ids] : table)
            for (const char* id : ids)
                h.insert(QString::fromLatin1(id), QString::fromUtf8(name));
        return h;
    }();
    return names;
}

} // namespace mivo
