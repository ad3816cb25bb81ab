#pragma once
// Once a minute, one line in the program's log with what the media buffers
// hold (by use) and the process's resident memory: over a long show the
// operator, or whoever reads the log afterwards, sees whether the outputs'
// memory stays where their formats put it.

#include "core/Clock.h"
#include "core/media/MediaCore.h"

#include <QString>

#include <optional>

namespace mivo::perf {

class MediaMemoryLog {
public:
    static constexpr Duration kInterval = std::chrono::minutes(1);

    // `procRoot`: where the process's status is read ("<root>/self/status").
    explicit MediaMemoryLog(QString procRoot = QStringLiteral("/proc"));
    ~MediaMemoryLog();
    MediaMemoryLog(const MediaMemoryLog&) = delete;
    MediaMemoryLog& operator=(const MediaMemoryLog&) = delete;

    // Main thread; the first line a minute after the start.
    void start();
    void stop();
    bool running() const { return timer_.isActive(); }

    // The line for these figures (resident: MB, none when unreadable).
    static QString line(const media::MemoryReading& memory, std::optional<double> residentMB);
    // The process's resident memory in MB from "<root>/self/status" (VmRSS).
    static std::optional<double> residentMB(const QString& procRoot);

private:
    void write();

    QString procRoot_;
    Timer timer_;
};

} // namespace mivo::perf
