#include "MainThread.h"

#include "ConsoleLines.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace mivo {

bool isMainThread()
{
    if (auto* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    static QThread* const first = QThread::currentThread();
    return QThread::currentThread() == first;
}

void runOnMainThread(std::function<void()> fn)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return; // no event loop to run it: the process is starting or ending
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void runOnMainThreadOrNow(std::function<void()> fn)
{
    if (isMainThread())
        fn();
    else
        runOnMainThread(std::move(fn));
}

void printLine(const char* text) { writeConsoleLine(ConsoleStream::output, text); }

} // namespace mivo
