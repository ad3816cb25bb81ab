/*
 * Keeps decoded pictures in a map keyed by URL: image() looks there first and stores what decode()
 * returns unless it is null, and entries stay until purgeUnused() drops them.
 */
#include "ui/effects/preview/PreviewOverlayImages.h"

#include <QImageReader>

namespace mivo::ui {

QImage PreviewOverlayImages::decode(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    QImageReader reader(url.toLocalFile());
    reader.setAllocationLimit(kAllocationLimitMiB);
    const QSize size = reader.size();
    // The size is known before the pixels are read, so 8192x2048 is decoded straight to 4096x1024.
    // An unknown size skips the scaling.
    if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide))
        reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    QImage img = reader.read();
    if (img.isNull())
        return {};
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage PreviewOverlayImages::image(const QUrl& url)
{
    if (auto it = cache_.constFind(url); it != cache_.constEnd())
        return *it;
    QImage img = decode(url);
    if (!img.isNull())
        cache_.insert(url, img);
    return img;
}

void PreviewOverlayImages::purgeUnused(const QSet<QUrl>& keeping)
{
    // erase() returns the following entry, hence no increment in the loop header.
    for (auto it = cache_.begin(); it != cache_.end();)
        it = keeping.contains(it.key()) ? std::next(it) : cache_.erase(it);
}

} // namespace mivo::ui
