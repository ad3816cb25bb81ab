#pragma once
// Layout helpers shared by the real-time types.

#include <cstddef>

namespace mivo::rt {

// Fields written by different threads sit this far apart so that one
// thread's writes never invalidate the line another thread is reading.
// (A fixed value: the standard's interference-size constant is not stable
// across compiler flags, and every target we build for uses 64-byte lines.)
inline constexpr std::size_t kCacheLine = 64;

} // namespace mivo::rt
