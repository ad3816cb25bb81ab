#include "misolib/ColorStage.h"

namespace mivo {

void ColorStage::update(const MISOLibColorCorrection& values, int width, int height, ColorMatrix matrix)
{
    const Key key{values, width, height, matrix};
    if (built_ && *built_ == key)
        return;
    built_ = key;
    ++rebuilds_;
    tables_.publish(buildColorTables(values, width, height, matrix));
}

} // namespace mivo
