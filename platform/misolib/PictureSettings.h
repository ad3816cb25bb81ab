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
