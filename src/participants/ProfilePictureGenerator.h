#pragma once
// Still pictures that stand for a participant without live video: a full
// frame with the participant's avatar file or, failing that, their initials
// on a coloured tile (optionally with the name under it), and a plain
// background frame for an output without a participant. The same initials
// rule and name colour serve every small profile picture of the program.
//
// Frames are cached by their drawing inputs, the name and the avatar path
// included (a rename draws the new initials), in a cache bounded by bytes
// that lets the least recently used frame go first. Main thread only; the
// cache has no lock.

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace mivo {

class MOSCProfilePictureGenerator {
public:
    MOSCProfilePictureGenerator() = delete;

    // The default frame background, grey 36/255.
    static QColor backgroundColor();
    // The initial colour of the output settings' initials-background picker.
    static QColor defaultInitialsBgColor();
    // The tile colours that names are spread over.
    static const std::array<QColor, 7>& initialsColors();

    // The participant's full-frame picture, or none when no bitmap of that
    // size can be made. Every image is RGBA premultiplied, sRGB.
    static std::optional<QImage> profilePictureCGImage(const std::optional<QString>& participantName, qint64 mivoID,
                                                       const std::optional<QString>& avatarPath, int width, int height,
                                                       double sizeFraction, bool forceInitials,
                                                       const std::optional<QColor>& bgColor,
                                                       const std::optional<QColor>& initialsBgColor,
                                                       const std::optional<QColor>& initialsColor, bool showName);
    // A frame filled with `bgColor`, or with `backgroundColor` when none is given.
    static std::optional<QImage> backgroundOnlyCGImage(int width, int height, const std::optional<QColor>& bgColor);

    // First letters of the first two words, upper-cased; "?" for a blank name.
    static QString initials(const QString& name);
    // The tile colour of a name: its djb2 hash picks one of `initialsColors`.
    static QColor deterministicColor(const QString& name);

    // The small initials tile of a participant picture in the views: a
    // `pixels`-square sRGB bitmap, transparent outside a tile with corners of
    // radius 0.12 × `pixels`, filled with the name's colour, the initials of
    // `name` at 0.42 × `pixels` in white, their ink centred. None when no
    // bitmap can be made. Not cached.
    static std::optional<QImage> initialsTile(const QString& name, int pixels);

    // Drops the pictures of one participant (background frames stay).
    static void clearCacheForMivoID(qint64 mivoID);
    static void clearCache();
    // The keys of the cached images, most recently used first (inspection).
    static QStringList cacheKeys();

    // About eight full-HD frames.
    static constexpr qint64 kDefaultCacheByteLimit = qint64(64) << 20;
    static qint64 cacheBytes();
    static qint64 cacheByteLimit();
    // A frame larger than the limit is returned but not kept.
    static void setCacheByteLimit(qint64 bytes);
};

} // namespace mivo
