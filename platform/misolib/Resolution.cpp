/*
 * Turns a resolution into archive bytes or Base64 text and back, and holds the fixed lists of
 * formats. Writing wraps the members in a typed, versioned archive and that in Base64; reading
 * takes the layers off in reverse, and a layer that fails gives none, with the reason in error
 * when the caller passed one. Reading lets through a size that isUsable refuses, so a resolution
 * that was read is not yet one that can run.
 */
#include "misolib/Resolution.h"

#include <cmath>

namespace mivo {

// Both upper limits are inclusive: 16384 pixels and 240 frames per second pass, while a zero in
// any of the three does not.
bool MISOLibStreamResolution::isUsable() const
{
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension &&
           std::isfinite(targetFramerate) && targetFramerate > 0 && targetFramerate <= kMaxFramerate;
}

QJsonObject MISOLibStreamResolution::toArchiveObject() const
{
    QJsonObject o;
    o.insert(QStringLiteral("displayName"), displayName);
    o.insert(QStringLiteral("width"), width);
    o.insert(QStringLiteral("height"), height);
    o.insert(QStringLiteral("targetFramerate"), targetFramerate);
    return o;
}

std::optional<MISOLibStreamResolution> MISOLibStreamResolution::fromArchiveObject(const QJsonObject& object,
                                                                                  QString* error)
{
    ArchiveReader r(object);
    MISOLibStreamResolution res;
    res.displayName = r.text(QStringLiteral("displayName"), false, {}, 128);
    // Zero is in range here, so an unset size can be stored and read back.
    res.width = int(r.integer(QStringLiteral("width"), true, 0, kMaxDimension));
    res.height = int(r.integer(QStringLiteral("height"), true, 0, kMaxDimension));
    // Archives written before the rate was kept run at the default rate.
    const QJsonValue rate = object.value(QStringLiteral("targetFramerate"));
    // Looked at only while the earlier members are good, so their error is the one reported. An
    // absent rate keeps the struct's 30, but a JSON null counts as present and fails.
    if (r.ok() && !rate.isUndefined()) {
        // A rate of the wrong type, such as the text "30", becomes -1 and fails the same range
        // test as a bad number.
        const double v = rate.isDouble() ? rate.toDouble() : -1.0;
        if (!std::isfinite(v) || v <= 0 || v > kMaxFramerate)
            r.fail(QStringLiteral("\"targetFramerate\" is not a number above 0 and at most %1").arg(kMaxFramerate));
        else
            res.targetFramerate = v;
    }
    if (!r.ok()) {
        if (error)
            *error = QStringLiteral("resolution: %1").arg(r.error());
        return std::nullopt;
    }
    return res;
}

QByteArray archiveResolution(const MISOLibStreamResolution& resolution)
{
    return makeArchive(MISOLibStreamResolution::kArchiveType, MISOLibStreamResolution::kArchiveVersion,
                       resolution.toArchiveObject());
}

std::optional<MISOLibStreamResolution> unarchiveResolution(const QByteArray& bytes, QString* error)
{
    auto opened = openArchive(bytes, error);
    if (!opened)
        return std::nullopt;
    // The type is settled before the version, since the version number of another type says
    // nothing about this one.
    if (opened->type != MISOLibStreamResolution::kArchiveType) {
        if (error)
            *error = QStringLiteral("the archive holds a %1, not a resolution").arg(opened->type.left(128));
        return std::nullopt;
    }
    // Version 1 passes and version 2 is refused, as a later layout could be misread here.
    if (opened->version > MISOLibStreamResolution::kArchiveVersion) {
        if (error)
            *error = QStringLiteral("the resolution archive has version %1; this program reads up to version %2")
                         .arg(QString::number(opened->version),
                              QString::number(MISOLibStreamResolution::kArchiveVersion));
        return std::nullopt;
    }
    return MISOLibStreamResolution::fromArchiveObject(opened->object, error);
}

QString archiveResolutionBase64(const MISOLibStreamResolution& resolution)
{
    return QString::fromLatin1(archiveResolution(resolution).toBase64());
}

std::optional<MISOLibStreamResolution> unarchiveResolutionBase64(const QString& text, QString* error)
{
    // Characters outside Latin-1 become question marks, which are not in the Base64 alphabet, so
    // such text fails the decoding.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without an error to no bytes, so it needs a test of its own.
    if (!decoded || text.isEmpty()) {
        if (error)
            *error = QStringLiteral("the resolution is not Base64 text");
        return std::nullopt;
    }
    return unarchiveResolution(*decoded, error);
}

MISOLibStreamResolution namedResolution(const QString& displayName, int width, int height, double framerate)
{
    return {displayName, width, height, framerate};
}

std::vector<MISOLibStreamResolution> flexibleResolutions()
{
    return {
        namedResolution(QStringLiteral("2160p30"), 3840, 2160, 30),
        namedResolution(QStringLiteral("1080p60"), 1920, 1080, 60),
        namedResolution(QStringLiteral("1080p50"), 1920, 1080, 50),
        namedResolution(QStringLiteral("1080p30"), 1920, 1080, 30),
        namedResolution(QStringLiteral("1080p25"), 1920, 1080, 25),
        namedResolution(QStringLiteral("720p60"), 1280, 720, 60),
        namedResolution(QStringLiteral("720p30"), 1280, 720, 30),
        namedResolution(QStringLiteral("540p30"), 960, 540, 30),
        namedResolution(QStringLiteral("360p30"), 640, 360, 30),
    };
}

std::vector<MISOLibStreamResolution> broadcastResolutions()
{
    // The exact ratio matters, because resolutions compare with ==: a rate given as 29.97 does not
    // equal 30000/1001, which is about 29.97003.
    constexpr double ntsc30 = 30000.0 / 1001.0;
    constexpr double ntsc60 = 60000.0 / 1001.0;
    return {
        namedResolution(QStringLiteral("2160p29.97"), 3840, 2160, ntsc30),
        namedResolution(QStringLiteral("2160p25"), 3840, 2160, 25),
        namedResolution(QStringLiteral("1080p59.94"), 1920, 1080, ntsc60),
        namedResolution(QStringLiteral("1080p50"), 1920, 1080, 50),
        namedResolution(QStringLiteral("1080p30"), 1920, 1080, 30),
        namedResolution(QStringLiteral("1080p29.97"), 1920, 1080, ntsc30),
        namedResolution(QStringLiteral("1080p25"), 1920, 1080, 25),
        namedResolution(QStringLiteral("720p59.94"), 1280, 720, ntsc60),
        namedResolution(QStringLiteral("720p50"), 1280, 720, 50),
    };
}

MISOLibStreamResolution standardDefaultResolution()
{
    // The same name, size and rate stand in both lists above, so a search by equality finds this
    // one in either.
    return namedResolution(QStringLiteral("1080p30"), 1920, 1080, 30);
}

} // namespace mivo
