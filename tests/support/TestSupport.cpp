#include "support/TestSupport.h"

#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/ServiceRegistry.h"
#include "core/UserDefaults.h"
#include "core/rt/RealtimeScheduling.h"
#include "core/rt/ReleasePool.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <sched.h>

#include <algorithm>

namespace mivo::test {

QString testRoot() { return qEnvironmentVariable("MIVO_TEST_ROOT"); }

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QElapsedTimer t;
    t.start();
    // A short wait is answered within a fraction of a millisecond; a long one
    // (a test waiting on the program for a minute) looks every 2 ms at most, so
    // that looking does not take a share of a core from what it waits for.
    unsigned long pauseUs = 200;
    // Every call that finds `done` ends the wait: a step that acts (a click,
    // a press) before it checks must not run again once it has succeeded.
    for (;;) {
        if (done())
            return true;
        if (t.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done())
            return true;
        QThread::usleep(pauseUs);
        pauseUs = std::min(pauseUs * 5 / 4, 2000UL);
    }
}

void drainMainThread()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void resetAllServices()
{
    drainMainThread();
    ServiceRegistry::resetAll();
    // Queued work of the dropped services finds them gone.
    drainMainThread();
    ReleasePool::shared().collect();
}

void CoreFixture::SetUp()
{
    resetAllServices();
    clock_ = std::make_shared<VirtualClock>();
    Clock::setShared(clock_);
    static int counter = 0;
    const QString ini = testRoot() + QStringLiteral("/defaults-%1.ini").arg(++counter);
    QFile::remove(ini);
    UserDefaults::setShared(std::make_shared<UserDefaults>(ini));
    MOSCLogging::setSharedManager(std::make_shared<MOSCLogging>());
    NotificationCenter::setShared(std::make_shared<NotificationCenter>());
}

void CoreFixture::TearDown()
{
    resetAllServices();
    clock_.reset();
    ReleasePool::shared().collect();
}

int realtimeThreadCount()
{
    int count = 0;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& name : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const int policy = ::sched_getscheduler(static_cast<pid_t>(name.toInt())) & ~SCHED_RESET_ON_FORK;
        count += policy == SCHED_FIFO || policy == SCHED_RR;
    }
    return count;
}

bool waitForRealtimeThread(int before)
{
    return waitUntil([before] { return realtimeThreadCount() > before || rt::realtimeFallbackNote().written(); });
}

} // namespace mivo::test
