// Which disk holds a path: the device number of its file system, looked up
// under /sys/dev/block (a partition counts for its disk); when that number
// is not a block device (overlay, tmpfs, btrfs subvolumes) the mount table's
// source is tried instead.

#include "system/SystemCounters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace mivo {

namespace {

// A block device's folder, or its disk's when it is a partition.
QString diskFolder(const QString& deviceFolder)
{
    const QString canonical = QFileInfo(deviceFolder).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    if (QFileInfo::exists(canonical + QStringLiteral("/partition")))
        return QFileInfo(canonical).path();
    return canonical;
}

// The "/" line of a mountinfo text: (file system type, source).
std::optional<std::pair<QString, QString>> mountOf(const QString& mountinfo, const QString& mountPoint)
{
    std::optional<std::pair<QString, QString>> found;
    for (const QString& line : mountinfo.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char(' '));
        const int dash = f.indexOf(QStringLiteral("-"));
        if (f.size() < 5 || dash < 0 || dash + 2 >= f.size() || f[4] != mountPoint)
            continue;
        found = std::make_pair(f[dash + 1], f[dash + 2]); // the last mount over the point wins
    }
    return found;
}

} // namespace

QString rootDiskStatPath(const SystemCounterRoots& roots, QString* why)
{
    struct stat st {};
    if (::stat(roots.root.toLocal8Bit().constData(), &st) != 0) {
        *why = QStringLiteral("stat %1: %2").arg(roots.root, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    const QString number = QStringLiteral("%1:%2").arg(QString::number(major(st.st_dev)),
                                                       QString::number(minor(st.st_dev)));
    const QString byNumber = roots.sys + QStringLiteral("/dev/block/") + number;
    if (QFileInfo::exists(byNumber)) {
        const QString disk = diskFolder(byNumber);
        if (!disk.isEmpty() && QFileInfo::exists(disk + QStringLiteral("/stat")))
            return disk + QStringLiteral("/stat");
    }
    // Not a block device by number: the mount table names the source.
    QFile mountinfo(roots.proc + QStringLiteral("/self/mountinfo"));
    if (!mountinfo.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("no %1, and open %2: %3").arg(byNumber, mountinfo.fileName(), mountinfo.errorString());
        return {};
    }
    const QString mountPoint = roots.root.size() > 1 && roots.root.endsWith(QLatin1Char('/')) ? roots.root.chopped(1) : roots.root;
    const auto mount = mountOf(QString::fromUtf8(mountinfo.read(1 << 22)), mountPoint);
    if (!mount) {
        *why = QStringLiteral("no %1, and %2 lists no mount on %3").arg(byNumber, mountinfo.fileName(), mountPoint);
        return {};
    }
    const auto& [type, source] = *mount;
    if (!source.startsWith(QLatin1String("/dev/"))) {
        *why = QStringLiteral("%1 is on %2 (%3), not on a block device; disk writes read 0").arg(mountPoint, type, source);
        return {};
    }
    const QString name = QFileInfo(QFileInfo(source).canonicalFilePath().isEmpty() ? source : QFileInfo(source).canonicalFilePath()).fileName();
    const QString disk = diskFolder(roots.sys + QStringLiteral("/class/block/") + name);
    if (disk.isEmpty() || !QFileInfo::exists(disk + QStringLiteral("/stat"))) {
        *why = QStringLiteral("no %1 and no %2/class/block/%3 for %4").arg(byNumber, roots.sys, name, source);
        return {};
    }
    return disk + QStringLiteral("/stat");
}

} // namespace mivo
