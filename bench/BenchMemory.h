#pragma once
// Resident memory for the benchmarks that measure what a piece holds.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace mivo::bench {

// The calling process's resident memory in MB (from /proc/self/statm), 0 when unreadable.
inline double residentMB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

} // namespace mivo::bench
