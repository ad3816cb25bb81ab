/*
 * Renders the bar pattern at a fixed 1920 × 1080 as AYUV bytes, turns each pixel into RGB and
 * saves the picture as a PNG. The cached entry point runs that path under a mutex and keeps the
 * outcome, success or failure, until it is reset.
 */
#include "streams/colorbars/MOSCColorBarsGenerator.h"

#include "streams/colorbars/MRSMPTEColorBars.h"

#include <QColorSpace>
#include <QDir>
#include <QImage>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <mutex>
#include <vector>

namespace mivo {

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Clamps before the cast, because converting a float outside the 8-bit range is undefined. Adding
// 0.5 and truncating rounds to nearest, so 254.9 becomes 255.
std::uint8_t channel(float x)
{
    if (x < 0.0f)
        return 0;
    if (x > 255.0f)
        return 255;
    return std::uint8_t(std::trunc(x + 0.5f));
}

std::mutex& cacheMutex()
{
    static std::mutex m;
    return m;
}

struct CachedURL {
    // Kept apart from the URL so that a failed attempt, which leaves the URL empty, still counts
    // as done.
    bool computed = false;
    std::optional<QUrl> url;
};

CachedURL& cached()
{
    static CachedURL c;
    return c;
}

} // namespace

std::optional<QUrl> MOSCColorBarsGenerator::generateColorBarsPNG(const QString& folder)
{
    std::vector<std::uint8_t> ayuv(std::size_t(kWidth) * kHeight * 4);
    if (!mrsdk::GenerateSMPTEColorBars_YUV444AYUVLimited_BT709(ayuv.data(), ayuv.size(), kWidth, kHeight))
        return std::nullopt;

    QImage image(kWidth, kHeight, QImage::Format_RGBX8888);
    if (image.isNull())
        return std::nullopt;
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    const std::uint8_t* src = ayuv.data();
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < kWidth; ++x, src += 4, row += 4) {
            // Limited-range luma has black at 16 and white at 235: 235 gives 1.164 × 219 = 254.9,
            // stored as 255, while a sub-black 12 gives −4.7 and is clamped to 0.
            const float yc = 1.164f * float(int(src[1]) - 16);
            const float cb = float(int(src[2]) - 128);
            const float cr = float(int(src[3]) - 128);
            row[0] = channel(yc + 1.793f * cr);
            row[1] = channel(yc - 0.213f * cb - 0.533f * cr);
            row[2] = channel(yc + 2.112f * cb);
            row[3] = 255;
        }
    }

    if (folder.isEmpty() || !QDir().mkpath(folder))
        return std::nullopt;
    const QString path = QDir(folder).filePath(QString::fromLatin1(kFileName));
    // A unique temporary file beside the target, renamed over it on commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    // Without a commit the temporary file is discarded, so a failed save leaves an earlier picture
    // in place.
    if (!image.save(&file, "PNG") || !file.commit())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

std::optional<QUrl> MOSCColorBarsGenerator::generateColorBarsPNG()
{
    return generateColorBarsPNG(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
}

std::optional<QUrl> MOSCColorBarsGenerator::cachedColorBarsImageURL()
{
    // Held during generation too, so a second caller waits and then gets the finished result.
    std::lock_guard lock(cacheMutex());
    if (!cached().computed) {
        cached().url = generateColorBarsPNG();
        cached().computed = true;
    }
    return cached().url;
}

void MOSCColorBarsGenerator::resetCachedColorBarsImageURL()
{
    std::lock_guard lock(cacheMutex());
    cached() = CachedURL{};
}

} // namespace mivo
