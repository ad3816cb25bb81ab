#pragma once
// Pictures that the main thread prepares for an output's lane: the overlay
// layer (name tag and image overlays in their stacking order), the share
// cursor and the video-loss picture. Each is drawn once with QPainter when
// its settings or the output's size change, and converted to I420 with
// alpha, so the lane only blends.

#include "misolib/Frame.h"
#include "misolib/FrameOps.h"
#include "misolib/PictureSettings.h"
#include "misolib/StillPicture.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace mivo {

// Images decoded from files, once each (main thread). Files that are larger
// than the limits, or that do not decode, give a null image and one line in
// `problems`. Caches that read the same unchanged file share its pixels,
// counted once in the media figures and freed with the last cache holding them.
class OverlayImageCache {
public:
    static constexpr int kMaxEdge = 4096;
    static constexpr qint64 kMaxFileBytes = 64ll * 1024 * 1024;

    OverlayImageCache() = default;
    ~OverlayImageCache();
    OverlayImageCache(const OverlayImageCache&) = delete;
    OverlayImageCache& operator=(const OverlayImageCache&) = delete;

    QImage image(const QString& filePath, QString* problem = nullptr);
    void clear();

private:
    QHash<QString, QImage> images_;
};

// The name tag and the visible image overlays of `picture`, drawn from back
// to front by z-index (the name tag behind images of the same index), on a
// transparent `width` × `height` canvas. Null when nothing would show.
std::shared_ptr<const I420ALayer> renderOverlayLayer(const MISOLibPictureSettings& picture, int width, int height,
                                                     OverlayImageCache& images, ColorMatrix matrix,
                                                     QStringList* problems = nullptr);

// The same drawing on a QImage (ARGB32 premultiplied), for the layer and for tests.
QImage paintOverlayCanvas(const MISOLibPictureSettings& picture, int width, int height, OverlayImageCache& images,
                          QStringList* problems = nullptr);

// Converts a painted canvas into a layer (null when fully transparent).
std::shared_ptr<const I420ALayer> layerFromCanvas(const QImage& canvas, ColorMatrix matrix);

// The share cursor: an arrow sized for a picture `outputHeight` lines tall.
std::shared_ptr<const I420ALayer> renderCursorSprite(int outputHeight, ColorMatrix matrix);

// The still picture shown in image loss mode: `image` fitted into the
// frame on black, with `caption` (the output's name) when given. Null
// without an image.
std::shared_ptr<const MISOLibStillPicture> renderLossPicture(const QImage& image, const QString& caption, int width,
                                                    int height, ColorMatrix matrix);

} // namespace mivo
