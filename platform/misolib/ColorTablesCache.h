#pragma once
// The colour tables of one set of picture values (an output's committed set
// or its preview set): made again only when the values or the matrix
// changed, so that rebuilding an output's settings for another reason (a
// name tag, an overlay) costs no colour work.

#include "misolib/ColorTables.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace mivo {

class ColorTablesCache {
public:
    // Main thread. Null when the values leave every picture as it is.
    std::shared_ptr<const ColorTables> tablesFor(const MISOLibColorCorrection& values, ColorMatrix matrix);
    // Tables made so far.
    std::uint64_t rebuilds() const { return rebuilds_; }

private:
    struct Key {
        MISOLibColorCorrection values;
        ColorMatrix matrix = ColorMatrix::Rec709;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> built_;
    std::shared_ptr<const ColorTables> tables_;
    std::uint64_t rebuilds_ = 0;
};

} // namespace mivo
