#include "MainThread.h"
#include "MainThreadContext.h"

#include "rt/TsanAnnotations.h"
#include "ConsoleLines.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <mutex>

namespace mivo {

bool isMainThread()
{
    if (auto* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    static QThread* const first = QThread::currentThread();
    return QThread::currentThread() == first;
}

namespace {
#if defined(MIVO_TSAN_ENABLED)
// Qt and glib are not built with ThreadSanitizer, so it cannot see the locks
// and atomics that hand a posted event to the main thread, nor the reference
// count that lets the posting thread delete the task after it ran; it would
// take every task for a race. In that build only, a post holds this lock
// while Qt queues the event, and the main thread takes it before running the
// task: the edge Qt's own lock provides, made visible.
std::mutex& postLock()
{
    static std::mutex m;
    return m;
}
#endif

// The task as Qt's event queue carries it.
struct PostedTask {
    std::function<void()> fn;

    explicit PostedTask(std::function<void()> f) : fn(std::move(f)) {}
    PostedTask(PostedTask&&) noexcept = default;
    PostedTask(const PostedTask&) = default;
    PostedTask& operator=(const PostedTask&) = delete;
    ~PostedTask()
    {
        // Qt may delete the task on the posting thread, after it ran here.
        MIVO_TSAN_ACQUIRE(this);
    }

    void operator()()
    {
#if defined(MIVO_TSAN_ENABLED)
        { std::lock_guard lock(postLock()); }
#endif
        // What the task captured dies here, on the main thread, even when Qt
        // drops the emptied task on the thread that posted it.
        {
            auto run = std::move(fn);
            fn = nullptr;
            run();
        }
        MIVO_TSAN_RELEASE(this);
    }
};
} // namespace

void runOnMainThread(std::function<void()> fn) { runOnMainThread(QCoreApplication::instance(), std::move(fn)); }

void runOnMainThread(QObject* context, std::function<void()> fn)
{
    if (!context || !QCoreApplication::instance())
        return; // no event loop to run it: the process is starting or ending
#if defined(MIVO_TSAN_ENABLED)
    std::lock_guard lock(postLock());
#endif
    QMetaObject::invokeMethod(context, PostedTask(std::move(fn)), Qt::QueuedConnection);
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
