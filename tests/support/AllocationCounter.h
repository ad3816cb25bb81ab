#pragma once
// Counts the heap allocations one thread makes while a piece of code runs,
// through the sanitizer runtime's allocation hooks (it sees those of every
// library). Only in sanitizer builds: MIVO_COUNTS_ALLOCATIONS says whether.

#include <cstddef>

#include "core/rt/Sanitizers.h"

#if defined(MIVO_UNDER_ASAN) || defined(MIVO_UNDER_TSAN)
#define MIVO_COUNTS_ALLOCATIONS 1

// GCC installs no header for the hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace mivo::test {

namespace allocation_detail {
inline thread_local bool counting = false;
inline thread_local int count = 0;
inline void onMalloc(const volatile void*, std::size_t)
{
    if (counting)
        ++count;
}
inline void onFree(const volatile void*) {}
// Once for the whole binary: every installation adds a hook of its own.
inline void installHooks()
{
    static const int installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
    (void)installed;
}
} // namespace allocation_detail

// Heap allocations this thread makes while `fn` runs.
template <class Fn>
int allocationsDuring(Fn&& fn)
{
    allocation_detail::installHooks();
    allocation_detail::count = 0;
    allocation_detail::counting = true;
    fn();
    allocation_detail::counting = false;
    return allocation_detail::count;
}

} // namespace mivo::test

#else
#define MIVO_COUNTS_ALLOCATIONS 0
#endif
