#pragma once
// Happens-before edges for ThreadSanitizer where the real synchronisation
// lives in code it cannot see (Qt and glib are not built with it: their
// mutexes and event queues are invisible to it). Expand to nothing in every
// other build.

#if defined(__SANITIZE_THREAD__)
#define MIVO_TSAN_ENABLED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIVO_TSAN_ENABLED 1
#endif
#endif

#if defined(MIVO_TSAN_ENABLED)
extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
}
// Everything the calling thread did before MIVO_TSAN_RELEASE(p) happens
// before everything another thread does after MIVO_TSAN_ACQUIRE(p).
#define MIVO_TSAN_RELEASE(addr) __tsan_release(static_cast<void*>(addr))
#define MIVO_TSAN_ACQUIRE(addr) __tsan_acquire(static_cast<void*>(addr))
#else
#define MIVO_TSAN_RELEASE(addr) static_cast<void>(addr)
#define MIVO_TSAN_ACQUIRE(addr) static_cast<void>(addr)
#endif
