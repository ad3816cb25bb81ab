// What one reading of an endpoint's figures says over time: the sums and
// the mean against an earlier reading, apart from the core that takes them.

#include "core/media/MediaCore.h"

namespace mivo::media {

std::chrono::nanoseconds EndpointReading::processingMeanSince(const EndpointReading& earlier) const
{
    if (processingCount <= earlier.processingCount || processingTotal < earlier.processingTotal)
        return std::chrono::nanoseconds(0);
    return (processingTotal - earlier.processingTotal) / std::int64_t(processingCount - earlier.processingCount);
}

std::uint64_t EndpointReading::droppedTotal() const
{
    std::uint64_t t = 0;
    for (auto v : drops)
        t += v;
    return t;
}

std::uint64_t EndpointReading::refusedTotal() const
{
    std::uint64_t t = 0;
    for (auto v : refusals)
        t += v;
    return t;
}

} // namespace mivo::media
