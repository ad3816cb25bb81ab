/*
 * Builds an image overlay item from a URL, filling in its file name and aspect ratio.
 */
#include "video/procamp/ImageOverlays.h"

#include <QImageReader>

namespace mivo {

CustomImageOverlayItem CustomImageOverlayItem::make(const QUrl& url)
{
    CustomImageOverlayItem item;
    item.url = url;
    item.filename = url.fileName();
    item.imageAspectRatio = loadAspectRatio(url);
    return item;
}

double CustomImageOverlayItem::loadAspectRatio(const QUrl& url)
{
    // The header is enough: the size, not the pixels.
    QImageReader reader(url.isLocalFile() ? url.toLocalFile() : url.toString());
    const QSize size = reader.size();
    // An unreadable file reports −1 by −1 and ends here too.
    if (size.width() <= 0 || size.height() <= 0)
        return 1.0;
    // 1920 by 1080 gives about 1.78.
    return double(size.width()) / double(size.height());
}

} // namespace mivo
