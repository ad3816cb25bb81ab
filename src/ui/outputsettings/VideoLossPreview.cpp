/*
 * Paints stills for the preview into bitmaps twice the requested size. The drawing functions start
 * from blankBitmap, set the device pixel ratio to 1 while painting so that coordinates are bitmap
 * pixels, and put it back to 2 before returning, so a label shows the result at its nominal size.
 * The profile picture takes two steps: profilePreviewInput copies what it needs out of the
 * settings, then drawProfilePicturePreview works from that copy and from the lengths of
 * profilePreviewGeometry.
 */
#include "ui/outputsettings/VideoLossPreview.h"

#include "participants/ProfilePictureGenerator.h"

#include <QFile>
#include <QFont>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mivo::ui {

namespace {

constexpr double kScale = 2.0;

// The pixels are uninitialised, so a caller has to fill the whole image before painting on it. A
// size that cannot be allocated gives a null image.
QImage blankBitmap(double pw, double ph)
{
    QImage image(int(kScale * pw), int(kScale * ph), QImage::Format_RGBA8888_Premultiplied);
    if (!image.isNull())
        image.setDevicePixelRatio(kScale);
    return image;
}

QFont previewFont(double pixels, QFont::Weight weight)
{
    QFont f;
    f.setFamilies({QStringLiteral("SF Pro Display"), QStringLiteral("DejaVu Sans")});
    // QFont refuses a pixel size of zero or less, so very small pictures are held at 1.
    f.setPixelSize(std::max(1, int(std::lround(pixels))));
    f.setWeight(weight);
    return f;
}

QPainterPath textPath(const QString& text, const QFont& font)
{
    // The baseline starts at (0, 0), so the glyphs lie mostly at negative y. Callers move the path
    // by its bounding rectangle.
    QPainterPath path;
    path.addText(0, 0, font, text);
    return path;
}

} // namespace

QColor toQColor(const VideoLossColor& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// For a 320 × 180 preview and size 0.3: the bitmap is 640 × 360, side is 108, the square starts at
// (266, 126) and ends at y = 234, so nameTop is 234 + 8.64 = 242.64 and nameMaxWidth is 512.
ProfilePreviewGeometry profilePreviewGeometry(double pw, double ph, double size)
{
    ProfilePreviewGeometry g;
    g.width = int(kScale * pw);
    g.height = int(kScale * ph);
    g.side = size * g.height;
    g.square = QRectF((g.width - g.side) * 0.5, (g.height - g.side) * 0.5, g.side, g.side);
    g.cornerRadius = 0.12 * g.side;
    g.initialsPixels = 0.42 * g.side;
    g.namePixels = 0.15 * g.side;
    g.nameTop = g.square.bottom() + 0.08 * g.side;
    g.nameMaxWidth = 0.8 * g.width;
    return g;
}

ProfilePreviewInput profilePreviewInput(const VideoLossSettings& s, QString name, std::optional<QImage> picture)
{
    ProfilePreviewInput in;
    in.name = std::move(name);
    in.picture = std::move(picture);
    in.size = s.profilePictureSize();
    in.forceInitials = s.profilePictureForceInitials();
    in.background = toQColor(s.profilePictureBackgroundColor());
    in.overrideInitialsBg = s.profilePictureOverrideInitialsBgColor();
    if (s.profilePictureInitialsBgColor())
        in.initialsBg = toQColor(*s.profilePictureInitialsBgColor());
    if (s.profilePictureInitialsColor())
        in.initialsColor = toQColor(*s.profilePictureInitialsColor());
    in.showName = s.profilePictureShowName();
    return in;
}

QString fittedPreviewName(const QString& name, double pixelSize, double maxWidth)
{
    const QFont font = previewFont(pixelSize, QFont::Medium);
    if (textPath(name, font).boundingRect().width() <= maxWidth)
        return name;
    // The longest start that fits with the ellipsis, by glyph outlines.
    qsizetype lo = 0, hi = name.size();
    // Binary search for the count of characters kept. Rounding mid up matters: with lo 3 and hi 4,
    // rounding down would test 3 again and never end. If not even one character fits, lo stays 0
    // and the ellipsis stands alone.
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (textPath(name.left(mid) + QChar(0x2026), font).boundingRect().width() <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    return name.left(lo) + QChar(0x2026);
}

QImage drawProfilePicturePreview(const ProfilePreviewInput& in, double pw, double ph)
{
    QImage image = blankBitmap(pw, ph);
    if (image.isNull())
        return solidBlack(pw, ph);
    const ProfilePreviewGeometry g = profilePreviewGeometry(pw, ph, in.size);
    image.setDevicePixelRatio(1.0); // draw in bitmap pixels
    image.fill(in.background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(g.square, g.cornerRadius, g.cornerRadius);
    square.setFillRule(Qt::WindingFill);

    if (in.forceInitials || !in.picture || in.picture->isNull()) {
        // The override needs both the switch and a stored colour; otherwise the fill is derived
        // from the name.
        const QColor fillColor = in.overrideInitialsBg && in.initialsBg
                                     ? *in.initialsBg
                                     : MOSCProfilePictureGenerator::deterministicColor(in.name);
        p.fillPath(square, fillColor);
        QPainterPath initials = textPath(MOSCProfilePictureGenerator::initials(in.name),
                                         previewFont(g.initialsPixels, QFont::DemiBold));
        // Centred by the outlines of its glyphs, not by the font's line box.
        initials.translate(g.square.center() - initials.boundingRect().center());
        p.fillPath(initials, in.initialsColor.value_or(QColor(Qt::white)));
    } else {
        // The clip must be undone before the name is drawn: the name lies below the square and
        // would be cut away.
        p.save();
        p.setClipPath(square);
        p.drawImage(g.square, *in.picture); // stretched to the square
        p.restore();
    }

    if (in.showName && !in.name.isEmpty()) {
        const QString line = fittedPreviewName(in.name, g.namePixels, g.nameMaxWidth);
        QPainterPath name = textPath(line, previewFont(g.namePixels, QFont::Medium));
        const QRectF b = name.boundingRect();
        // Subtracting b.top() puts the glyphs' top, not the baseline, at nameTop: with a top of
        // -12 and nameTop 242.64 the baseline lands at 254.64.
        name.translate(g.width * 0.5 - b.center().x(), g.nameTop - b.top());
        p.fillPath(name, Qt::white);
    }
    p.end();
    image.setDevicePixelRatio(kScale);
    return image;
}

QImage fittedImagePreview(const QImage& source, double pw, double ph)
{
    QImage image = blankBitmap(pw, ph);
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(1.0);
    image.fill(toQColor(defaultVideoLossBackgroundColor()));
    if (!source.isNull()) {
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // A 1600 × 1200 source in a 640 × 360 bitmap becomes 480 × 360, with 80 pixels of
        // background on either side.
        const QSizeF fitted = QSizeF(source.size()).scaled(QSizeF(image.size()), Qt::KeepAspectRatio);
        p.drawImage(QRectF(QPointF((image.width() - fitted.width()) / 2, (image.height() - fitted.height()) / 2), fitted),
                    source);
    }
    image.setDevicePixelRatio(kScale);
    return image;
}

QImage noPreviewCard(double pw, double ph)
{
    QImage image = blankBitmap(pw, ph);
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(1.0);
    image.fill(toQColor(defaultVideoLossBackgroundColor()));
    QPainter p(&image);
    QFont f;
    // The ratio is 1 here, so 26 bitmap pixels show as 13 once it is 2 again.
    f.setPixelSize(int(13 * kScale));
    p.setFont(f);
    p.setPen(QColor(255, 255, 255, 140));
    p.drawText(image.rect(), Qt::AlignCenter, kNoPreviewText);
    p.end();
    image.setDevicePixelRatio(kScale);
    return image;
}

QImage solidBlack(double pw, double ph)
{
    QImage image = blankBitmap(pw, ph);
    if (!image.isNull())
        image.fill(Qt::black);
    return image;
}

QString previewParticipantName(std::optional<qint64> participantID, const std::optional<QString>& participantName,
                               const std::optional<QString>& displayName)
{
    // A participant without a name gives an empty string, not the user's own name; the frame then
    // leaves the name out.
    if (participantID && *participantID > 0)
        return participantName.value_or(QString());
    if (displayName && !displayName->isEmpty())
        return *displayName;
    return kDefaultMeetingName;
}

std::optional<QImage> loadPreviewImage(const QString& path)
{
    QImageReader reader(path);
    // A 3840 × 2160 picture at 4 bytes a pixel takes about 32 MB. The limit is static in
    // QImageReader, so it also holds for other readers in the process.
    reader.setAllocationLimit(64); // megabytes: a 4K picture fits, a decompression bomb does not
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace mivo::ui
