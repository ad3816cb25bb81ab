/*
 * Draws participant pictures: a rounded tile with an avatar or initials, centred on a background,
 * optionally with the name beneath. Full pictures and plain backgrounds share one cache, which is
 * searched by a text key built from the inputs before anything is drawn and filled once drawing
 * ends. The cache is bounded by bytes and drops the frames unused for longest. Single initials
 * tiles are drawn afresh at each call. Nothing locks the cache, so calls that use it must not
 * overlap.
 */
#include "participants/ProfilePictureGenerator.h"
#include "participants/AvatarFile.h"

#include "core/ServiceRegistry.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QStringList>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <list>
#include <unordered_map>
#include <utility>

namespace mivo {

namespace {

// Frames beyond this many bytes are refused like a bitmap that cannot be made.
constexpr qint64 kMaxFrameBytes = qint64(1) << 30;

// The drawn frames, bounded by their bytes: the least recently used frame
// goes first when a new one would pass the limit.
class FrameCache {
public:
    // A hit also counts as a use. The pointer is good only until the entry is dropped, so callers
    // copy the image at once.
    const QImage* find(const QString& key)
    {
        const auto it = index_.find(key);
        if (it == index_.end())
            return nullptr;
        // Splicing moves the node without copying it, and the iterator held in index_ stays valid.
        entries_.splice(entries_.begin(), entries_, it->second);
        return &it->second->second;
    }
    void insert(const QString& key, const QImage& image)
    {
        // Dropping an older frame of the same key first keeps its bytes from being counted twice.
        remove(key);
        const qint64 bytes = image.sizeInBytes();
        // A frame larger than the whole limit is not kept; letting it in would make trim evict
        // everything, the frame included.
        if (bytes > limit_)
            return;
        entries_.emplace_front(key, image);
        index_[key] = entries_.begin();
        bytes_ += bytes;
        // The new frame sits at the front and fits by itself, so trimming from the back cannot
        // reach it. With a limit of 100, 80 bytes held and 30 added, old frames go until the total
        // is 100 or less.
        trim();
    }
    template <class Pred>
    void removeIf(Pred pred)
    {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (pred(it->first)) {
                // The size and the key are read from the entry, so both bookkeeping steps come
                // before the erase, which returns the next position.
                bytes_ -= it->second.sizeInBytes();
                index_.erase(it->first);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }
    void clear()
    {
        entries_.clear();
        index_.clear();
        bytes_ = 0;
    }
    QStringList keys() const
    {
        QStringList out;
        for (const auto& e : entries_)
            out << e.first;
        return out;
    }
    qint64 bytes() const { return bytes_; }
    qint64 limit() const { return limit_; }
    void setLimit(qint64 limit)
    {
        // A negative limit counts as 0. Lowering the limit evicts frames at once rather than at
        // the next insert.
        limit_ = std::max<qint64>(limit, 0);
        trim();
    }

private:
    void remove(const QString& key)
    {
        const auto it = index_.find(key);
        if (it == index_.end())
            return;
        // The index entry holds the only way to the list node, so it is erased last.
        bytes_ -= it->second->second.sizeInBytes();
        entries_.erase(it->second);
        index_.erase(it);
    }
    void trim()
    {
        while (bytes_ > limit_ && !entries_.empty()) {
            bytes_ -= entries_.back().second.sizeInBytes();
            // The key lives in the entry itself, so the index is cleaned before the entry is
            // popped.
            index_.erase(entries_.back().first);
            entries_.pop_back();
        }
    }

    using Entry = std::pair<QString, QImage>;
    std::list<Entry> entries_; // most recently used first
    // Has one iterator for each entry of entries_. List iterators survive the adding, moving and
    // erasing of other entries, so they can be stored here.
    std::unordered_map<QString, std::list<Entry>::iterator> index_;
    // The sum of sizeInBytes over entries_; whatever adds or drops an entry must adjust it, or
    // trim works from a wrong total.
    qint64 bytes_ = 0;
    qint64 limit_ = MOSCProfilePictureGenerator::kDefaultCacheByteLimit;
};

FrameCache& cache()
{
    // A static local, made on first use. The second static makes the reset registration run once,
    // and is declared after the cache that its callback uses. A reset also restores the default
    // byte limit.
    static FrameCache images;
    static const bool reset = ServiceRegistry::registerStateReset("profile picture cache", [] {
        images.clear();
        images.setLimit(MOSCProfilePictureGenerator::kDefaultCacheByteLimit);
    });
    (void)reset;
    return images;
}

// A text of any content as one unambiguous key part: its length, then itself.
QString keyPart(const QString& text) { return QString::number(text.size()) + QLatin1Char(':') + text; }

QString boolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

// The shortest decimal that reads back as the same double, always with a
// fraction part ("0.3", "1.0"); exponent form outside 1e-4 ≤ |v| < 1e16.
QString fractionText(double v)
{
    const double a = std::fabs(v);
    if (!std::isfinite(v))
        return std::isnan(v) ? QStringLiteral("nan") : (v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    // Zero is excluded because it lies below 1e-4 but should read "0.0", not an exponent form.
    if (v != 0.0 && (a < 1e-4 || a >= 1e16))
        return QString::number(v, 'e', QLocale::FloatingPointShortest);
    QString t = QString::number(v, 'f', QLocale::FloatingPointShortest);
    if (!t.contains(QLatin1Char('.')))
        t += QStringLiteral(".0");
    return t;
}

// Every component as passed, in the colour's own model, alpha last.
QString colorKey(const std::optional<QColor>& color)
{
    // A missing and an invalid colour share one key because drawing falls back to the same default
    // for both.
    if (!color || !color->isValid())
        return QStringLiteral("default");
    const QColor& c = *color;
    QList<float> parts;
    switch (c.spec()) {
    case QColor::Hsv: parts = {c.hsvHueF(), c.hsvSaturationF(), c.valueF(), c.alphaF()}; break;
    case QColor::Hsl: parts = {c.hslHueF(), c.hslSaturationF(), c.lightnessF(), c.alphaF()}; break;
    case QColor::Cmyk: parts = {c.cyanF(), c.magentaF(), c.yellowF(), c.blackF(), c.alphaF()}; break;
    default: parts = {c.redF(), c.greenF(), c.blueF(), c.alphaF()}; break;
    }
    QStringList out;
    // Four decimals suffice to separate neighbouring 8-bit component values, which lie about
    // 0.0039 apart: 36/255 becomes 0.1412.
    for (float p : parts)
        out << QString::asprintf("%.4f", double(p));
    return out.join(QLatin1Char(','));
}

std::optional<QImage> newFrame(int width, int height)
{
    // Multiplied in 64 bits because the byte count can pass the int range: 30000 × 30000 × 4 is
    // 3.6 billion. A frame of 16384 × 16384 comes to exactly 2^30 bytes and is still allowed.
    if (width <= 0 || height <= 0 || qint64(width) * qint64(height) * 4 > kMaxFrameBytes)
        return std::nullopt;
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // A new QImage has undefined pixels, so it is cleared before anything is drawn with
    // transparency over it.
    image.fill(Qt::transparent);
    return image;
}

QFont displayFont(QFont::Weight weight)
{
    QFont f(QStringLiteral("SF Pro Display"));
    f.setStyleHint(QFont::SansSerif);
    f.setWeight(weight);
    // Laid out large and scaled down, so that fractional sizes stay exact.
    f.setPixelSize(1000);
    return f;
}

// The division by 1000 undoes the pixel size set in displayFont, so the two must change together;
// a size of 42 scales by 0.042. The baseline starts at the origin, which leaves placing the text
// to the caller.
QPainterPath glyphPath(const QString& text, const QFont& font, double size)
{
    QPainterPath path;
    path.addText(0, 0, font, text);
    return QTransform::fromScale(size / 1000.0, size / 1000.0).map(path);
}

// Fonts need a GUI application (the program always has one, headless on the
// offscreen platform); without one, tiles are drawn without letters rather
// than abort.
bool canDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

QString firstCharacter(const QString& word)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    // Cutting at a grapheme boundary keeps a letter with its combining marks, or a surrogate pair,
    // in one piece. If no boundary is found, the first code unit is taken.
    const qsizetype end = finder.toNextBoundary();
    return word.left(end > 0 ? end : 1);
}

// The initials of `name`, 0.42 × the tile's side, their ink (not their
// typographic box) centred in `tileRect`.
void drawInitials(QPainter& p, const QRectF& tileRect, const QString& name, const QColor& color)
{
    if (!canDrawText())
        return;
    QPainterPath glyphs =
        glyphPath(MOSCProfilePictureGenerator::initials(name), displayFont(QFont::DemiBold), tileRect.height() * 0.42);
    const QRectF b = glyphs.boundingRect();
    // Subtracting the box's own origin removes the font's side bearing and baseline offset. With
    // the centre at x = 50 and ink 20 wide starting at 3, the shift is 37 and the ink covers 40 to
    // 60.
    glyphs.translate(tileRect.center().x() - b.width() / 2 - b.x(), tileRect.center().y() - b.height() / 2 - b.y());
    p.fillPath(glyphs, color);
}

} // namespace

QColor MOSCProfilePictureGenerator::backgroundColor() { return QColor::fromRgbF(36 / 255.0f, 36 / 255.0f, 36 / 255.0f); }

QColor MOSCProfilePictureGenerator::defaultInitialsBgColor() { return QColor::fromRgbF(0.0f, 0.478f, 1.0f); }

const std::array<QColor, 7>& MOSCProfilePictureGenerator::initialsColors()
{
    // The order is part of the result of deterministicColor: moving, adding or removing a colour
    // changes the tiles of existing names.
    static const std::array<QColor, 7> colors = {
        QColor::fromRgbF(0.8f, 0.26f, 0.26f), QColor::fromRgbF(0.9f, 0.55f, 0.2f), QColor::fromRgbF(0.2f, 0.7f, 0.4f),
        QColor::fromRgbF(0.2f, 0.6f, 0.65f),  QColor::fromRgbF(0.2f, 0.65f, 0.8f), QColor::fromRgbF(0.3f, 0.45f, 0.85f),
        QColor::fromRgbF(0.6f, 0.35f, 0.75f),
    };
    return colors;
}

QString MOSCProfilePictureGenerator::initials(const QString& name)
{
    QStringList words;
    QString word;
    for (const QChar c : name) {
        if (c.isSpace()) {
            // The exchange hands over the finished word and leaves an empty one for the next. The
            // test above it keeps runs of spaces from producing empty words.
            if (!word.isEmpty())
                words << std::exchange(word, QString());
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    // An empty name and one made only of spaces both end here.
    if (words.isEmpty())
        return QStringLiteral("?");
    // Locale-independent upper case, which may lengthen a letter (ß gives SS).
    QString out = firstCharacter(words[0]).toUpper();
    // Words after the second are ignored, so "one two three" gives "OT".
    if (words.size() > 1)
        out += firstCharacter(words[1]).toUpper();
    return out;
}

QColor MOSCProfilePictureGenerator::deterministicColor(const QString& name)
{
    quint64 h = 5381;
    // Hashes the UTF-8 bytes, with the overflow wrapping as unsigned arithmetic does. "A" gives
    // 5381 × 33 + 65 = 177638, and the remainder by 7 is 6, the last colour. The cast to quint8
    // keeps bytes above 127 positive where char is signed.
    for (const char byte : name.toUtf8())
        h = h * 33 + quint8(byte);
    return initialsColors()[h % initialsColors().size()];
}

std::optional<QImage> MOSCProfilePictureGenerator::profilePictureCGImage(
    const std::optional<QString>& participantName, qint64 mivoID, const std::optional<QString>& avatarPath, int width,
    int height, double sizeFraction, bool forceInitials, const std::optional<QColor>& bgColor,
    const std::optional<QColor>& initialsBgColor, const std::optional<QColor>& initialsColor, bool showName)
{
    const QString name = participantName.value_or(QString());
    // Settled before the key is built, so a file that appears or becomes unreadable leads to a
    // different key. With forceInitials the file is not looked at.
    bool avatarReadable = false;
    if (!forceInitials && avatarPath && !avatarPath->isEmpty()) {
        const QFileInfo file(*avatarPath);
        avatarReadable = file.exists() && file.isReadable();
    }
    // The id must come first, since clearCacheForMivoID matches on it. The name and path carry
    // their lengths because they may contain the separators themselves. The file's contents are
    // not part of the key, so a new image under the same path needs the cache cleared to show up.
    const QString key = QString::number(mivoID) + QLatin1Char('_') + boolText(avatarReadable) + QLatin1Char('_') +
                        QString::number(width) + QLatin1Char('x') + QString::number(height) + QStringLiteral("_s") +
                        fractionText(sizeFraction) + QStringLiteral("_bg") + colorKey(bgColor) + QStringLiteral("_ibg") +
                        colorKey(initialsBgColor) + QStringLiteral("_ic") + colorKey(initialsColor) +
                        QStringLiteral("_n") + boolText(showName) + QStringLiteral("_name") + keyPart(name) +
                        QStringLiteral("_avatar") + keyPart(avatarReadable ? *avatarPath : QString());
    if (const QImage* hit = cache().find(key))
        return *hit;

    QImage avatar;
    // Read only after a cache miss, which spares decoding the file on a hit. If the image comes
    // back null, the tile shows initials instead.
    if (avatarReadable)
        avatar = readAvatarFile(*avatarPath).image; // the first image of the file, size-limited
    std::optional<QImage> frame = newFrame(width, height);
    // A refused size returns here without leaving anything in the cache.
    if (!frame)
        return std::nullopt;

    QPainter p(&*frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(frame->rect(), bgColor && bgColor->isValid() ? *bgColor : backgroundColor());

    // The tile's side follows the frame's height, not its width. For 1280 × 720 and a fraction of
    // 0.5 it is 360, placed at (460, 180) with a corner radius of 43.2.
    const double s = height * sizeFraction;
    const QRectF tileRect((width - s) / 2.0, (height - s) / 2.0, s, s);
    QPainterPath tile;
    tile.addRoundedRect(tileRect, 0.12 * s, 0.12 * s);
    if (!avatar.isNull()) {
        // The saved state confines the clip to the avatar; otherwise the name, which lies below
        // the tile, would be cut away.
        p.save();
        p.setClipPath(tile);
        p.drawImage(tileRect, avatar); // stretched to the square whatever its shape
        p.restore();
    } else {
        p.fillPath(tile, initialsBgColor && initialsBgColor->isValid() ? *initialsBgColor : deterministicColor(name));
    }
    if (avatar.isNull())
        drawInitials(p, tileRect, name, initialsColor && initialsColor->isValid() ? *initialsColor : QColor(Qt::white));

    if (showName && !name.isEmpty() && canDrawText()) {
        const QFont font = displayFont(QFont::Medium);
        const double size = s * 0.15;
        // In the same 1280 × 720 example the name is 54 pixels high in font size and may be 1024
        // pixels wide.
        const double maxWidth = 0.8 * width;
        QPainterPath line = glyphPath(name, font, size);
        if (line.boundingRect().width() > maxWidth && size > 0) {
            // The font is measured at 1000 pixels, so the width limit is scaled up to match: 1024
            // × 1000 / 54 is about 18963. The test on size above prevents a division by zero.
            const QString elided = QFontMetricsF(font).elidedText(name, Qt::ElideRight, maxWidth * 1000.0 / size);
            if (!elided.isEmpty())
                line = glyphPath(elided, font, size);
        }
        // Centred across the frame, the top of its ink 0.08 × S under the tile.
        const QRectF b = line.boundingRect();
        line.translate(width / 2.0 - b.width() / 2 - b.x(), tileRect.bottom() + 0.08 * s - b.y());
        p.fillPath(line, Qt::white);
    }
    // Painting has to end before the image is copied into the cache and returned.
    p.end();
    cache().insert(key, *frame);
    return frame;
}

// The tile fills the whole square, so only the corners outside the rounding stay transparent. A
// size of zero or less gives no image.
std::optional<QImage> MOSCProfilePictureGenerator::initialsTile(const QString& name, int pixels)
{
    std::optional<QImage> tile = newFrame(pixels, pixels);
    if (!tile)
        return std::nullopt;
    QPainter p(&*tile);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF rect(0, 0, pixels, pixels);
    QPainterPath shape;
    shape.addRoundedRect(rect, 0.12 * pixels, 0.12 * pixels);
    p.fillPath(shape, deterministicColor(name));
    drawInitials(p, rect, name, Qt::white);
    p.end();
    return tile;
}

std::optional<QImage> MOSCProfilePictureGenerator::backgroundOnlyCGImage(int width, int height,
                                                                         const std::optional<QColor>& bgColor)
{
    // This prefix cannot match that of a participant id, so clearCacheForMivoID leaves backgrounds
    // in place; they go by eviction, clearCache or a state reset.
    const QString key = QStringLiteral("bgonly_") + QString::number(width) + QLatin1Char('x') + QString::number(height) +
                        QLatin1Char('_') + colorKey(bgColor);
    if (const QImage* hit = cache().find(key))
        return *hit;
    std::optional<QImage> frame = newFrame(width, height);
    if (!frame)
        return std::nullopt;
    QPainter p(&*frame);
    p.fillRect(frame->rect(), bgColor && bgColor->isValid() ? *bgColor : backgroundColor());
    p.end();
    cache().insert(key, *frame);
    return frame;
}

void MOSCProfilePictureGenerator::clearCacheForMivoID(qint64 mivoID)
{
    // The underscore keeps id 1 from matching the pictures of id 12.
    const QString prefix = QString::number(mivoID) + QLatin1Char('_');
    cache().removeIf([&](const QString& key) { return key.startsWith(prefix); });
}

// Drops the frames but keeps the current byte limit, unlike the state reset.
void MOSCProfilePictureGenerator::clearCache() { cache().clear(); }

QStringList MOSCProfilePictureGenerator::cacheKeys() { return cache().keys(); }

qint64 MOSCProfilePictureGenerator::cacheBytes() { return cache().bytes(); }

qint64 MOSCProfilePictureGenerator::cacheByteLimit() { return cache().limit(); }

void MOSCProfilePictureGenerator::setCacheByteLimit(qint64 bytes) { cache().setLimit(bytes); }

} // namespace mivo
