/*
 * Builds and publishes new colour tables only when the values or the matrix differ from the last
 * build.
 */
#include "misolib/ColorStage.h"

namespace mivo {

void ColorStage::update(const MISOLibColorCorrection& values, ColorMatrix matrix)
{
    const Key key{values, matrix};
    if (built_ && *built_ == key)
        return;
    built_ = key;
    ++rebuilds_;
    tables_.publish(buildColorTables(values, matrix));
}

} // namespace mivo
