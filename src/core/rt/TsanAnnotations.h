#pragma once
// Happens-before edges for ThreadSanitizer where the real synchronisation
// lives in code it cannot see (Qt and glib are not built with it: their
// mutexes and event queues are invisible to it). Expand to nothing in every
// other build.

#include "core/rt/Sanitizers.h"

#if defined(MIVO_UNDER_TSAN)
#define MIVO_TSAN_ENABLED 1
#endif

#if defined(MIVO_TSAN_ENABLED)
extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
}
// Everything the calling thread did before MIVO_TSAN_RELEASE(p) happens
// before everything another thread does after MIVO_TSAN_ACQUIRE(p).
#define MIVO_TSAN_RELEASE(addr) __tsan_release(static_cast<void*>(addr))
#define MIVO_TSAN_ACQUIRE(addr) __tsan_acquire(static_cast<void*>(addr))
#else
#define MIVO_TSAN_RELEASE(addr) static_cast<void>(addr)
#define MIVO_TSAN_ACQUIRE(addr) static_cast<void>(addr)
#endif

namespace mivo::rt {

// While one lives, ThreadSanitizer neither records nor checks the calling
// thread's memory accesses (it still sees its locks). For calls that hand
// work to a thread pool of Qt's own, as the raster paint engine does with a
// large fill: what this thread allocates for the pool and a pool thread
// frees would read as a race, since the lock between them is invisible to
// it. Keep the scope to the Qt calls, so our own accesses stay checked.
class TsanIgnoreScope {
public:
#if defined(MIVO_TSAN_ENABLED)
    TsanIgnoreScope() { __tsan_ignore_thread_begin(); }
    ~TsanIgnoreScope() { __tsan_ignore_thread_end(); }
#else
    TsanIgnoreScope() {} // user-provided, so a scope is not taken for an unused variable
#endif
    TsanIgnoreScope(const TsanIgnoreScope&) = delete;
    TsanIgnoreScope& operator=(const TsanIgnoreScope&) = delete;
};

} // namespace mivo::rt
