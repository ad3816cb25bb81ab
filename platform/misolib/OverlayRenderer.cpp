#include "misolib/OverlayRenderer.h"

#include "core/rt/TsanAnnotations.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace mivo {

namespace {

QColor colorOf(const std::array<float, 4>& c)
{
    return QColor::fromRgbF(std::clamp(c[0], 0.0f, 1.0f), std::clamp(c[1], 0.0f, 1.0f), std::clamp(c[2], 0.0f, 1.0f),
                            std::clamp(c[3], 0.0f, 1.0f));
}

void paintNameTag(QPainter& p, const MISOLibPictureSettings& picture, int width, int height)
{
    // Text needs the fonts of a GUI application object; without one there is no tag.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const MISOLibNameTagStyle& style = picture.nameTag;
    const QString name = picture.overlayName;
    const QString subtitle = style.overlaySubtitle;
    if (name.isEmpty() && subtitle.isEmpty())
        return;
    // The style's sizes are for a 1080-line picture.
    const double unit = height / 1080.0;
    QFont font(style.overlayFontName);
    font.setPixelSize(std::max(1, int(std::lround(style.overlayFontSize * unit))));
    QFont subFont = font;
    subFont.setPixelSize(std::max(1, int(std::lround(style.overlayFontSize * 0.6 * unit))));
    const QFontMetricsF fm(font), sfm(subFont);
    const double nameW = name.isEmpty() ? 0 : fm.horizontalAdvance(name);
    const double subW = subtitle.isEmpty() ? 0 : sfm.horizontalAdvance(subtitle);
    const double padX = font.pixelSize() * 0.5, padY = font.pixelSize() * 0.25;
    const double textW = std::min(std::max(nameW, subW), width * 0.9);
    const double textH = (name.isEmpty() ? 0 : fm.height()) + (subtitle.isEmpty() ? 0 : sfm.height());
    const double boxW = textW + 2 * padX, boxH = textH + 2 * padY;
    const double margin = 20.0 * unit;
    double x = (width - boxW) / 2.0;
    if (style.overlayPlacement == 0)
        x = margin;
    else if (style.overlayPlacement == 2)
        x = width - margin - boxW;
    const double y = height - style.overlayBottomOffset * unit - boxH;
    const QRectF box(x, y, boxW, boxH);

    QPainterPath path;
    const double r = std::clamp(double(style.overlayCornerRadius) * unit, 0.0, std::min(boxW, boxH) / 2.0);
    path.addRoundedRect(box, r, r);
    p.fillPath(path, colorOf(style.overlayBgColor));

    Qt::Alignment align = Qt::AlignHCenter;
    if (style.overlayTextAlignment == 0)
        align = Qt::AlignLeft;
    else if (style.overlayTextAlignment == 2)
        align = Qt::AlignRight;
    p.setPen(colorOf(style.overlayTextColor));
    double lineY = y + padY;
    if (!name.isEmpty()) {
        p.setFont(font);
        p.drawText(QRectF(x + padX, lineY, textW, fm.height()), int(align | Qt::AlignVCenter),
                   fm.elidedText(name, Qt::ElideRight, textW));
        lineY += fm.height();
    }
    if (!subtitle.isEmpty()) {
        p.setFont(subFont);
        p.drawText(QRectF(x + padX, lineY, textW, sfm.height()), int(align | Qt::AlignVCenter),
                   sfm.elidedText(subtitle, Qt::ElideRight, textW));
    }
}

// 32-bit pixels (RGB32, ARGB32 or premultiplied ARGB32) scaled with
// libyuv, on the calling thread. (Qt's smooth scaling and its large-image
// conversions hand work to a thread pool of their own.)
QImage scaleImage(const QImage& src, QSize size)
{
    if (src.isNull() || size.isEmpty())
        return {};
    if (src.size() == size)
        return src;
    QImage out(size, src.format());
    libyuv::ARGBScale(src.constBits(), int(src.bytesPerLine()), src.width(), src.height(), out.bits(),
                      int(out.bytesPerLine()), size.width(), size.height(), libyuv::kFilterBilinear);
    return out;
}

void paintImage(QPainter& p, const MISOCustomImageOverlay& overlay, const QImage& image, int width, int height)
{
    if (image.isNull() || image.height() <= 0 || overlay.scale() <= 0 || overlay.opacity() <= 0)
        return;
    const double aspect = double(image.width()) / image.height();
    const int w = std::clamp(int(std::lround(overlay.scale() * width)), 1, 4 * OverlayImageCache::kMaxEdge);
    const int h = std::clamp(int(std::lround(w / aspect)), 1, 4 * OverlayImageCache::kMaxEdge);
    const QImage scaled = scaleImage(image, QSize(w, h));
    p.save();
    p.setOpacity(overlay.opacity());
    p.translate(overlay.positionX() * width, overlay.positionY() * height);
    // Positive angles turn the image counter-clockwise on screen.
    const float turn = std::isfinite(overlay.rotation()) ? overlay.rotation() : 0.0f;
    if (std::abs(turn) > 0.001f) {
        p.rotate(-turn);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    p.drawImage(QPointF(-w / 2.0, -h / 2.0), scaled);
    p.restore();
}

// Any decoded image as 32-bit pixels, without Qt's pooled conversion.
QImage toArgb32(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image;
    default:
        break;
    }
    QImage out(image.size(), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = image.pixel(x, y);
    }
    return out;
}

// The painter's own format (premultiplied ARGB32), converted row by row here.
QImage toPremultiplied(const QImage& image)
{
    const QImage in = toArgb32(image);
    if (in.format() == QImage::Format_ARGB32_Premultiplied || in.format() == QImage::Format_RGB32)
        return in;
    QImage out(in.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < in.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < in.width(); ++x)
            dst[x] = qPremultiply(src[x]);
    }
    return out;
}

// Decoded images shared by every output's cache, by file and its state on
// disk: outputs that show the same file (the test card as the loss picture,
// a station logo) hold one copy of its pixels (a 1080p image is 8 MB). An
// entry goes once no output's cache holds it any more.
class SharedImages {
public:
    static SharedImages& instance()
    {
        static auto* s = new SharedImages; // outlives every output, also at exit
        return *s;
    }
    static QString keyOf(const QString& filePath, const QFileInfo& info)
    {
        return filePath + QLatin1Char('\n') + QString::number(info.size()) + QLatin1Char('\n') +
               QString::number(info.lastModified().toMSecsSinceEpoch());
    }
    QImage find(const QString& key)
    {
        std::lock_guard lock(mutex_);
        pruneLocked();
        return images_.value(key);
    }
    void add(const QString& key, const QImage& image)
    {
        std::lock_guard lock(mutex_);
        images_.insert(key, image);
        count();
    }
    // Drops the images no cache holds any more.
    void prune()
    {
        std::lock_guard lock(mutex_);
        pruneLocked();
    }

private:
    void pruneLocked()
    {
        for (auto it = images_.begin(); it != images_.end();)
            it = it->isDetached() ? images_.erase(it) : std::next(it);
        count();
    }
    void count()
    {
        std::int64_t bytes = 0;
        for (const QImage& image : std::as_const(images_))
            bytes += image.sizeInBytes();
        counted_.set(bytes);
    }

    std::mutex mutex_;
    QHash<QString, QImage> images_;
    rt::CountedBytes counted_{rt::MemoryUse::Pictures};
};

// Loss pictures shared by the outputs that would draw the same one (the
// same image, caption, size and colours): held while an output uses it.
class SharedLossPictures {
public:
    struct Key {
        qint64 image = 0;
        QString caption;
        int width = 0, height = 0;
        ColorMatrix matrix{};
        bool operator==(const Key&) const = default;
    };
    static SharedLossPictures& instance()
    {
        static auto* s = new SharedLossPictures; // outlives every output, also at exit
        return *s;
    }
    std::shared_ptr<const MISOLibStillPicture> find(const Key& key)
    {
        std::lock_guard lock(mutex_);
        std::erase_if(pictures_, [](const auto& e) { return e.second.expired(); });
        for (const auto& [k, weak] : pictures_)
            if (k == key)
                return weak.lock();
        return nullptr;
    }
    void add(const Key& key, const std::shared_ptr<const MISOLibStillPicture>& picture)
    {
        std::lock_guard lock(mutex_);
        pictures_.emplace_back(key, picture);
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<Key, std::weak_ptr<const MISOLibStillPicture>>> pictures_;
};

} // namespace

OverlayImageCache::~OverlayImageCache() { clear(); }

void OverlayImageCache::clear()
{
    images_.clear();
    SharedImages::instance().prune();
}

QImage OverlayImageCache::image(const QString& filePath, QString* problem)
{
    auto it = images_.constFind(filePath);
    if (it != images_.constEnd())
        return *it;
    QImage result;
    const QFileInfo info(filePath);
    const QString sharedKey = SharedImages::keyOf(filePath, info);
    if (QImage shared = SharedImages::instance().find(sharedKey); !shared.isNull()) {
        images_.insert(filePath, shared);
        return shared;
    }
    QImageReader reader(filePath);
    if (!info.isFile() || !info.isReadable()) {
        if (problem)
            *problem = QStringLiteral("image overlay file %1 cannot be read").arg(filePath);
    } else if (info.size() > kMaxFileBytes) {
        if (problem)
            *problem =
                QStringLiteral("image overlay file %1 is larger than %2 MB").arg(filePath, QString::number(kMaxFileBytes >> 20));
    } else if (const QSize size = reader.size(); size.isValid() && (size.width() > kMaxEdge || size.height() > kMaxEdge)) {
        if (problem)
            *problem = QStringLiteral("image overlay %1 is %2 x %3 pixels, more than %4 on a side")
                           .arg(filePath, QString::number(size.width()), QString::number(size.height()),
                                QString::number(kMaxEdge));
    } else if (!reader.read(&result) || result.isNull() || result.width() > kMaxEdge || result.height() > kMaxEdge) {
        result = QImage();
        if (problem)
            *problem = QStringLiteral("image overlay %1 could not be decoded").arg(filePath);
    } else {
        result = toPremultiplied(result);
        SharedImages::instance().add(sharedKey, result);
    }
    images_.insert(filePath, result);
    return result;
}

QImage paintOverlayCanvas(const MISOLibPictureSettings& picture, int width, int height, OverlayImageCache& images,
                          QStringList* problems)
{
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    struct Layer {
        int z;
        int order; // the name tag first among equals, then images in list order
        const MISOCustomImageOverlay* image;
        QImage decoded;
    };
    std::vector<Layer> layers;
    if (picture.showOverlayName)
        layers.push_back({picture.nameTagZIndex, 0, nullptr, {}});
    int order = 1;
    for (const auto& o : picture.customImageOverlays)
        if (o.visible()) {
            QString problem;
            layers.push_back({o.zIndex(), order++, &o, images.image(o.filePath(), &problem)});
            if (!problem.isEmpty() && problems)
                problems->append(problem);
        }
    if (layers.empty())
        return canvas;
    std::stable_sort(layers.begin(), layers.end(),
                     [](const Layer& a, const Layer& b) { return a.z != b.z ? a.z < b.z : a.order < b.order; });
    const rt::TsanIgnoreScope qtPaints;
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const Layer& layer : layers) {
        if (layer.image)
            paintImage(p, *layer.image, layer.decoded, width, height);
        else
            paintNameTag(p, picture, width, height);
    }
    p.end();
    return canvas;
}

std::shared_ptr<const I420ALayer> layerFromCanvas(const QImage& canvasIn, ColorMatrix matrix)
{
    if (canvasIn.isNull())
        return nullptr;
    // Straight (not premultiplied) colours, converted here row by row.
    QImage canvas = toArgb32(canvasIn);
    if (canvas.format() == QImage::Format_ARGB32_Premultiplied) {
        QImage straight(canvas.size(), QImage::Format_ARGB32);
        for (int y = 0; y < canvas.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
            auto* out = reinterpret_cast<QRgb*>(straight.scanLine(y));
            for (int x = 0; x < canvas.width(); ++x)
                out[x] = qUnpremultiply(in[x]);
        }
        canvas = straight;
    }
    const int w = canvas.width(), h = canvas.height();
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (qAlpha(row[x]) != 0) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    }
    if (x1 < 0)
        return nullptr;
    auto layer = std::make_shared<I420ALayer>();
    layer->picture.reserve(w, h);
    layer->picture.setSize(w, h);
    argbToPicture(canvas.constBits(), int(canvas.bytesPerLine()), layer->picture.view(), matrix);
    layer->alphaStride = w;
    layer->alpha = std::make_unique<std::uint8_t[]>(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < w; ++x)
            layer->alpha[std::size_t(y) * w + x] = std::uint8_t(qAlpha(row[x]));
    }
    // Even corners, so the chroma planes line up.
    layer->boxX = x0 & ~1;
    layer->boxY = y0 & ~1;
    layer->boxWidth = std::min(w, (x1 + 2) & ~1) - layer->boxX;
    layer->boxHeight = std::min(h, (y1 + 2) & ~1) - layer->boxY;
    return layer;
}

std::shared_ptr<const I420ALayer> renderOverlayLayer(const MISOLibPictureSettings& picture, int width, int height,
                                                     OverlayImageCache& images, ColorMatrix matrix,
                                                     QStringList* problems)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    const bool anything =
        picture.showOverlayName ||
        std::any_of(picture.customImageOverlays.begin(), picture.customImageOverlays.end(),
                    [](const MISOCustomImageOverlay& o) { return o.visible(); });
    if (!anything)
        return nullptr;
    return layerFromCanvas(paintOverlayCanvas(picture, width, height, images, problems), matrix);
}

std::shared_ptr<const I420ALayer> renderCursorSprite(int outputHeight, ColorMatrix matrix)
{
    const int size = std::max(16, (outputHeight / 24 + 1) & ~1);
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size / 24.0;
    const QPointF arrow[] = {{1 * s, 1 * s},   {1 * s, 19 * s},  {6 * s, 14.5 * s}, {9.5 * s, 22 * s},
                             {12.5 * s, 20.5 * s}, {9 * s, 13.5 * s}, {15.5 * s, 13.5 * s}};
    p.setPen(QPen(Qt::black, std::max(1.0, 1.2 * s)));
    p.setBrush(Qt::white);
    p.drawPolygon(arrow, int(std::size(arrow)));
    p.end();
    auto layer = layerFromCanvas(canvas, matrix);
    return layer;
}

std::shared_ptr<const MISOLibStillPicture> renderLossPicture(const QImage& image, const QString& caption, int width,
                                                    int height, ColorMatrix matrix)
{
    if (image.isNull() || width <= 0 || height <= 0)
        return nullptr;
    const SharedLossPictures::Key key{image.cacheKey(), caption, width, height, matrix};
    if (auto shared = SharedLossPictures::instance().find(key))
        return shared;
    // The picture fitted on black, flattened row by row into an opaque canvas.
    QImage canvas(width, height, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    const QSize fitted = image.size().scaled(QSize(width, height), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const QImage scaled = scaleImage(toPremultiplied(image), fitted);
    const int ox = (width - fitted.width()) / 2, oy = (height - fitted.height()) / 2;
    for (int y = 0; y < scaled.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(canvas.scanLine(oy + y)) + ox;
        for (int x = 0; x < scaled.width(); ++x) // premultiplied over black is the colour itself
            dst[x] = qRgb(qRed(src[x]), qGreen(src[x]), qBlue(src[x]));
    }
    if (!caption.isEmpty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const rt::TsanIgnoreScope qtPaints;
        QPainter p(&canvas);
        QFont font;
        font.setPixelSize(std::max(8, height / 18));
        font.setBold(true);
        p.setFont(font);
        const QRectF band(0, height * 0.78, width, height * 0.12);
        p.setPen(QColor(0, 0, 0, 200));
        p.drawText(band.translated(2, 2), Qt::AlignCenter, caption);
        p.setPen(Qt::white);
        p.drawText(band, Qt::AlignCenter, caption);
    }
    // In a pooled buffer, so that encoders hold it instead of copying it on every frame of a loss.
    auto picture = std::make_shared<MISOLibStillPicture>(width, height);
    if (picture->empty())
        return nullptr;
    argbToPicture(canvas.constBits(), int(canvas.bytesPerLine()), picture->canvas(), matrix);
    SharedLossPictures::instance().add(key, picture);
    return picture;
}

} // namespace mivo
