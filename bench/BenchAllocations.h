#pragma once
// Counts the allocations a benchmark's own thread makes while it asks to.
// It replaces the global operator new, so include it in one file of a
// benchmark program only.

#include <atomic>
#include <cstdlib>
#include <new>

namespace mivo::bench {

inline thread_local bool countingAllocations = false;
inline std::atomic<long long> allocationsCounted{0};

} // namespace mivo::bench

void* operator new(std::size_t size)
{
    if (mivo::bench::countingAllocations)
        mivo::bench::allocationsCounted.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
