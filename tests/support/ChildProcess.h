#pragma once
// Ending a helper server a test started (a display server, a sound server).

#include <QProcess>

namespace mivo::test {

// Asks the process to end, and kills it when it has not within 5 s.
inline void stopChildProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace mivo::test
