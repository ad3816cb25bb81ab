#pragma once
// The picture values of an output object: colour correction, crop, name-tag
// style, image overlays and their stacking. Each exists twice on an output,
// a committed set that the output renders and a preview set that only the
// effects preview shows.

#include "misolib/FrameOps.h" // CropPose

#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace mivo {

// What an output's picture archive keeps: image overlays, and characters of
// each text (overlay file URL, name, subtitle). Editors refuse more.
inline constexpr qsizetype kMISOLibMaxImageOverlays = 64;
inline constexpr qsizetype kMISOLibMaxArchivedText = 1024;

// An image drawn over the picture: its centre at (positionX, positionY) as
// fractions of the frame, its width `scale` × the frame width, turned by
// `rotation` degrees counter-clockwise, at `opacity`. Layers with a higher
// zIndex are drawn in front.
class MISOCustomImageOverlay {
public:
    // None when the URL is empty or not a local file.
    static std::optional<MISOCustomImageOverlay> initWithURL(const QString& imageURL, bool visible, float positionX,
                                                             float positionY, float scale, float rotation,
                                                             float opacity, int zIndex);

    const QString& imageURL() const { return imageURL_; }
    // The file the URL names.
    QString filePath() const;
    bool visible() const { return visible_; }
    float positionX() const { return positionX_; }
    float positionY() const { return positionY_; }
    float scale() const { return scale_; }
    float rotation() const { return rotation_; }
    float opacity() const { return opacity_; }
    int zIndex() const { return zIndex_; }

    bool operator==(const MISOCustomImageOverlay&) const = default;

private:
    MISOCustomImageOverlay() = default;
    QString imageURL_;
    bool visible_ = true;
    float positionX_ = 0.5f;
    float positionY_ = 0.5f;
    float scale_ = 1.0f;
    float rotation_ = 0.0f;
    float opacity_ = 1.0f;
    int zIndex_ = 0;
};

struct MISOLibNameTagStyle {
    QString overlaySubtitle;
    QString overlayFontName = QStringLiteral("Tahoma");
    float overlayFontSize = 36.0f;     // pixels on a 1080-line picture
    float overlayCornerRadius = 8.0f;  // likewise
    float overlayBottomOffset = 10.0f; // likewise
    std::array<float, 4> overlayTextColor{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 4> overlayBgColor{0.0f, 0.0f, 0.0f, 0.7f};
    int overlayPlacement = 1;     // 0 left, 1 centre, 2 right
    int overlayTextAlignment = 1; // likewise

    bool operator==(const MISOLibNameTagStyle&) const = default;
};

struct MISOLibColorCorrection {
    float exposure = 0, contrast = 1, vibrance = 0, sharpness = 0, temperatureK = 6500, tint = 0, saturation = 1,
          highlights = 0, shadows = 0, vignette = 0;
    float liftR = 0, liftG = 0, liftB = 0, gammaR = 1, gammaG = 1, gammaB = 1, gainR = 1, gainG = 1, gainB = 1;
    // Five control points, x then y each.
    std::array<float, 10> toneCurve{0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1};

    bool operator==(const MISOLibColorCorrection&) const = default;
    // True when the values leave the picture as it is.
    bool isIdentity() const { return *this == MISOLibColorCorrection{}; }
};

// The 29 colour values one by one, in the order they are sent and copied:
// the basic and advanced values, lift, gamma and gain per channel, then the
// five tone-curve points (x, y).
#define MISOLIB_COLOR_FIELDS(X)                                                                                  \
    X(exposure, Exposure)                                                                                        \
    X(contrast, Contrast)                                                                                        \
    X(vibrance, Vibrance)                                                                                        \
    X(sharpness, Sharpness)                                                                                      \
    X(temperatureK, TemperatureK)                                                                                \
    X(tint, Tint)                                                                                                \
    X(saturation, Saturation)                                                                                    \
    X(highlights, Highlights)                                                                                    \
    X(shadows, Shadows)                                                                                          \
    X(vignette, Vignette)                                                                                        \
    X(liftR, LiftR)                                                                                              \
    X(liftG, LiftG)                                                                                              \
    X(liftB, LiftB)                                                                                              \
    X(gammaR, GammaR)                                                                                            \
    X(gammaG, GammaG)                                                                                            \
    X(gammaB, GammaB)                                                                                            \
    X(gainR, GainR)                                                                                              \
    X(gainG, GainG)                                                                                              \
    X(gainB, GainB)                                                                                              \
    X(toneCurveP0x, ToneCurveP0x)                                                                                \
    X(toneCurveP0y, ToneCurveP0y)                                                                                \
    X(toneCurveP1x, ToneCurveP1x)                                                                                \
    X(toneCurveP1y, ToneCurveP1y)                                                                                \
    X(toneCurveP2x, ToneCurveP2x)                                                                                \
    X(toneCurveP2y, ToneCurveP2y)                                                                                \
    X(toneCurveP3x, ToneCurveP3x)                                                                                \
    X(toneCurveP3y, ToneCurveP3y)                                                                                \
    X(toneCurveP4x, ToneCurveP4x)                                                                                \
    X(toneCurveP4y, ToneCurveP4y)

enum class MISOLibColorField : int {
#define MISOLIB_COLOR_ENUM(name, Name) name,
    MISOLIB_COLOR_FIELDS(MISOLIB_COLOR_ENUM)
#undef MISOLIB_COLOR_ENUM
};
inline constexpr int kColorFieldCount = 29;
float colorValue(const MISOLibColorCorrection& c, MISOLibColorField field);
void setColorValue(MISOLibColorCorrection& c, MISOLibColorField field, float value);

// The name tag's numbers one by one: sizes in pixels of a 1080-line
// picture, colour components 0 … 1.
#define MISOLIB_NAME_TAG_NUMBERS(X)                                                                              \
    X(overlayFontSize, OverlayFontSize)                                                                          \
    X(overlayCornerRadius, OverlayCornerRadius)                                                                  \
    X(overlayBottomOffset, OverlayBottomOffset)                                                                  \
    X(overlayTextColorR, OverlayTextColorR)                                                                      \
    X(overlayTextColorG, OverlayTextColorG)                                                                      \
    X(overlayTextColorB, OverlayTextColorB)                                                                      \
    X(overlayTextColorA, OverlayTextColorA)                                                                      \
    X(overlayBgColorR, OverlayBgColorR)                                                                          \
    X(overlayBgColorG, OverlayBgColorG)                                                                          \
    X(overlayBgColorB, OverlayBgColorB)                                                                          \
    X(overlayBgColorA, OverlayBgColorA)

enum class MISOLibNameTagNumber : int {
#define MISOLIB_NAME_TAG_ENUM(name, Name) name,
    MISOLIB_NAME_TAG_NUMBERS(MISOLIB_NAME_TAG_ENUM)
#undef MISOLIB_NAME_TAG_ENUM
};
float nameTagNumber(const MISOLibNameTagStyle& s, MISOLibNameTagNumber field);
void setNameTagNumber(MISOLibNameTagStyle& s, MISOLibNameTagNumber field, float value);

// Which set of an output's picture values a call reads or writes: the
// committed one (what the output renders) or the preview one (what only the
// effects preview shows).
enum class MISOLibPictureTarget { committed, preview };

struct MISOLibPictureSettings {
    MISOLibColorCorrection color;
    CropPose crop;
    MISOLibNameTagStyle nameTag;
    bool showOverlayName = false;
    QString overlayName;
    std::vector<MISOCustomImageOverlay> customImageOverlays;
    int nameTagZIndex = 0;

    bool operator==(const MISOLibPictureSettings&) const = default;

    QJsonObject toArchiveObject() const;
    // Reads what it can: a member that is missing or unusable keeps its
    // default, and `problems` (if given) collects a line for each.
    static MISOLibPictureSettings fromArchiveObject(const QJsonObject& object, QStringList* problems = nullptr);
};

} // namespace mivo
