#pragma once
// CPU time for the benchmarks that measure a share of a core.

#include <ctime>

namespace mivo::bench {

// Seconds of CPU used so far by the calling thread (CLOCK_THREAD_CPUTIME_ID)
// or the whole process (CLOCK_PROCESS_CPUTIME_ID).
inline double cpuSeconds(clockid_t which)
{
    timespec ts{};
    clock_gettime(which, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

} // namespace mivo::bench
