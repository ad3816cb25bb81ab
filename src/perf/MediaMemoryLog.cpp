/*
 * Logs the process's resident memory next to the memory held by media buffers. A timer armed by
 * start calls write, which takes both readings afresh and has `line` put them into one text.
 */
#include "perf/MediaMemoryLog.h"

#include "core/Logging.h"

#include <QFile>

namespace mivo::perf {

namespace {

QString megabytes(std::int64_t bytes) { return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1); }

} // namespace

MediaMemoryLog::MediaMemoryLog(QString procRoot) : procRoot_(std::move(procRoot)) {}

MediaMemoryLog::~MediaMemoryLog() = default;

void MediaMemoryLog::start()
{
    // A second start while the timer runs changes nothing, so the running interval is not begun
    // anew.
    if (!timer_.isActive())
        timer_.start(kInterval, true, [this] { write(); });
}

void MediaMemoryLog::stop() { timer_.stop(); }

QString MediaMemoryLog::line(const media::MemoryReading& memory, std::optional<double> residentMB)
{
    // A failed reading is written as "unknown", so it cannot be mistaken for 0 MB.
    const QString resident = residentMB ? QString::number(*residentMB, 'f', 1) + QStringLiteral(" MB")
                                        : QStringLiteral("unknown");
    return QStringLiteral("Memory: resident %1, media buffers %2 MB (frame pools %3 MB, pictures %4 MB, encoder "
                          "queues %5 MB)")
        .arg(resident, megabytes(memory.total()), megabytes(memory.of(rt::MemoryUse::FramePools)),
             megabytes(memory.of(rt::MemoryUse::Pictures)), megabytes(memory.of(rt::MemoryUse::EncoderQueues)));
}

std::optional<double> MediaMemoryLog::residentMB(const QString& procRoot)
{
    QFile f(procRoot + QStringLiteral("/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A few dozen short lines; a larger file is not a status file.
    const QByteArray text = f.read(64 * 1024);
    for (const QByteArray& row : text.split('\n')) {
        if (!row.startsWith("VmRSS:"))
            continue;
        // A row "VmRSS:   204800 kB" becomes the fields "204800" and "kB" and yields 200 MB.
        // QList::value gives an empty entry for a missing field, so a cut-off row ends as none,
        // not as an out-of-range access.
        const QList<QByteArray> fields = row.mid(6).simplified().split(' ');
        bool ok = false;
        const double kb = fields.value(0).toDouble(&ok);
        if (!ok || kb < 0 || fields.value(1) != "kB")
            return std::nullopt;
        return kb / 1024.0;
    }
    return std::nullopt;
}

void MediaMemoryLog::write()
{
    logMessage(MISOLibLogLevelInfo, line(media::MediaCore::readMemory(), residentMB(procRoot_)));
}

} // namespace mivo::perf
