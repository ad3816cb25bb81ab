#pragma once
// Test pictures for the frame benchmarks.

#include "misolib/Frame.h"

#include <cstdint>
#include <vector>

namespace mivo::bench {

// A packed I420 picture (Y, then U, then V) with a busy pattern.
inline std::vector<std::uint8_t> packedFrame(int w, int h)
{
    std::vector<std::uint8_t> f(packedI420Size(w, h));
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = std::uint8_t((i * 7) ^ (i >> 9));
    return f;
}

} // namespace mivo::bench
