/*
 * Hands out the same shared tables, a null result included, until the values or the matrix differ
 * from the last call.
 */
#include "misolib/ColorTablesCache.h"

namespace mivo {

std::shared_ptr<const ColorTables> ColorTablesCache::tablesFor(const MISOLibColorCorrection& values, ColorMatrix matrix)
{
    const Key key{values, matrix};
    if (!built_ || !(*built_ == key)) {
        built_ = key;
        ++rebuilds_;
        tables_ = buildColorTables(values, matrix);
    }
    return tables_;
}

} // namespace mivo
