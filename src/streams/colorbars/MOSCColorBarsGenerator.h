#pragma once
// The colour-bars picture as a PNG file, made once per process for the
// Color Bars video-loss mode and its preview.
//
// The file goes into the user's own cache folder (not the shared temporary
// folder, where another user could place a file of that name first), written
// to a unique temporary file and renamed over "smpte_color_bars.png".

#include <QString>
#include <QUrl>

#include <optional>

namespace mivo {

class MOSCColorBarsGenerator {
public:
    MOSCColorBarsGenerator() = delete;

    static constexpr const char* kFileName = "smpte_color_bars.png";

    // Draws the 1920 × 1080 pattern and writes it into `folder` (created when
    // missing); the file URL, or none on any failure.
    static std::optional<QUrl> generateColorBarsPNG(const QString& folder);
    // The same into the per-user cache folder.
    static std::optional<QUrl> generateColorBarsPNG();

    // The file made by the first call of the process (also when that failed:
    // later calls return the same none). Thread-safe; one generation only.
    static std::optional<QUrl> cachedColorBarsImageURL();

    // Forgets the cached result (tests), so the next call generates again.
    static void resetCachedColorBarsImageURL();
};

} // namespace mivo
