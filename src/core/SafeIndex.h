#pragma once
// Position-based reads that never fail on an index out of range.

#include <cstddef>
#include <iterator>
#include <optional>

namespace mivo {

template <class Container, class Index>
auto safeAt(const Container& c, Index i) -> std::optional<typename Container::value_type>
{
    if constexpr (std::is_signed_v<Index>) {
        if (i < 0)
            return std::nullopt;
    }
    if (static_cast<std::size_t>(i) >= std::size(c))
        return std::nullopt;
    return *std::next(std::begin(c), static_cast<std::ptrdiff_t>(i));
}

} // namespace mivo
