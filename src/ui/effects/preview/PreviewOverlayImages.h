#pragma once
// Decoded overlay images by file URL. A file is decoded once, on the main
// thread at its first request, and served from memory afterwards; a file
// that cannot be decoded is not remembered (the next request tries again).
// Pictures larger than `kMaxSide` on a side are decoded downscaled to fit,
// and the decoder's allocation is bounded, so a huge or hostile file costs
// a bounded amount of memory and time.

#include <QHash>
#include <QImage>
#include <QSet>
#include <QUrl>

namespace mivo::ui {

class PreviewOverlayImages {
public:
    static constexpr int kMaxSide = 4096;
    static constexpr int kAllocationLimitMiB = 256;

    // The image, or a null image when the file cannot be decoded.
    QImage image(const QUrl& url);
    // Drops every image whose URL is not in `keeping`.
    void purgeUnused(const QSet<QUrl>& keeping);
    int count() const { return int(cache_.size()); }
    bool contains(const QUrl& url) const { return cache_.contains(url); }

    // The bounded decoding the cache uses, for other readers of overlay files.
    static QImage decode(const QUrl& url);

private:
    QHash<QUrl, QImage> cache_;
};

} // namespace mivo::ui
