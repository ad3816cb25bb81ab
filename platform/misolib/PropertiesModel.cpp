#include "misolib/PropertiesModel.h"

#include "misolib/MISOLibNotifications.h"

#include "core/NotificationCenter.h"

#include <algorithm>
#include <cmath>

namespace mivo {

MISOLibPropertiesModel::MISOLibPropertiesModel()
{
    own_.push_back(videoLossTime.observe([this](double v, double) {
        // A loss time that is not a number or negative means at once; very
        // long ones are capped at an hour.
        rt_->videoLossSeconds.store(std::isfinite(v) ? std::clamp(v, 0.0, 3600.0) : 0.0, std::memory_order_relaxed);
    }));
    own_.push_back(displayShareCursor.observe([this](bool v, bool) {
        rt_->drawsShareCursor.store(v, std::memory_order_relaxed);
        NotificationCenter::shared().post(QString::fromLatin1(MISOLibDisplayShareCursorDidChangeNotification));
    }));
    own_.push_back(outputColorSpace.observe(
        [this](int v, int) { rt_->colorSpace.store(v >= 0 && v <= 3 ? v : 0, std::memory_order_relaxed); }));
}

} // namespace mivo
