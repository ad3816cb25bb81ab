#pragma once
// An order of ids for look-up maps: by their two 8-byte halves. The ids' own
// order reads their variant at every comparison and a byte compare calls
// into the C library; two integer compares do the same job for a map that
// only finds. Not the order ids are shown or stored in.

#include <QUuid>

#include <cstdint>
#include <cstring>

namespace mivo::talkback {

struct IdHalvesLess {
    bool operator()(const QUuid& a, const QUuid& b) const
    {
        std::uint64_t x[2], y[2];
        std::memcpy(x, &a, sizeof x);
        std::memcpy(y, &b, sizeof y);
        return x[0] != y[0] ? x[0] < y[0] : x[1] < y[1];
    }
};
// The null id, read as two integers (the id's own test reads it byte by byte).
inline bool idIsNull(const QUuid& id)
{
    std::uint64_t x[2];
    std::memcpy(x, &id, sizeof x);
    return (x[0] | x[1]) == 0;
}

static_assert(sizeof(QUuid) == 2 * sizeof(std::uint64_t));

} // namespace mivo::talkback
