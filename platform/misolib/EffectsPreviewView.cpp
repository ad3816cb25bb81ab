/*
 * Keeps the last picture and the running picture count while the tap underneath is replaced or
 * removed.
 */
#include "misolib/EffectsPreviewView.h"

namespace mivo {

void MISOLibEffectsPreviewView::setViewSize(QSize size)
{
    size = QSize(std::max(2, size.width()), std::max(2, size.height()));
    if (size == viewSize_)
        return;
    viewSize_ = size;
    if (onResize)
        onResize();
}

void MISOLibEffectsPreviewView::setTap(std::unique_ptr<MISOLibPreviewTap> tap)
{
    // The old tap's count is added before the move below destroys it, so the total carries on.
    if (tap_)
        earlier_ += tap_->pictures();
    tap_ = std::move(tap);
}

QImage MISOLibEffectsPreviewView::latest()
{
    if (tap_) {
        const QImage newest = tap_->latest();
        if (!newest.isNull())
            image_ = newest;
    }
    return image_;
}

} // namespace mivo
