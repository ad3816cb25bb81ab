#pragma once
// The pictures of the video-loss preview, drawn without widgets: the
// Profile Picture frame (into a bitmap twice the preview's size, so its
// geometry can be checked pixel by pixel), a fitted image on the default
// background, and the grey "No preview available for this mode" card.

#include "streams/VideoLossSettings.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

namespace mivo::ui {

inline const QString kNoPreviewText = QStringLiteral("No preview available for this mode");
inline const QString kDefaultMeetingName = QStringLiteral("MivoISO Meeting");

QColor toQColor(const VideoLossColor& c);

// Lengths of the Profile Picture frame in bitmap pixels (Qt's y-down
// coordinates); the square is centred, the name sits 0.08 × side below it.
struct ProfilePreviewGeometry {
    int width = 0, height = 0; // 2 × the preview's points
    double side = 0;
    QRectF square;
    double cornerRadius = 0;
    double initialsPixels = 0;
    double namePixels = 0;
    double nameTop = 0;      // where the top of the name's glyphs lies
    double nameMaxWidth = 0; // longer names are cut with "…"
};
ProfilePreviewGeometry profilePreviewGeometry(double previewWidth, double previewHeight, double size);

struct ProfilePreviewInput {
    QString name;
    std::optional<QImage> picture;
    double size = 0.3;
    bool forceInitials = false;
    QColor background;
    bool overrideInitialsBg = false;
    std::optional<QColor> initialsBg;
    std::optional<QColor> initialsColor;
    bool showName = true;
};
ProfilePreviewInput profilePreviewInput(const VideoLossSettings& settings, QString name, std::optional<QImage> picture);

// The frame at 2× (device pixel ratio 2); solid black when it cannot be made.
QImage drawProfilePicturePreview(const ProfilePreviewInput& input, double previewWidth, double previewHeight);
// The name as drawn: cut at the end with "…" to fit `maxWidth` by its glyph outlines.
QString fittedPreviewName(const QString& name, double pixelSize, double maxWidth);

// `image` scaled to fit, centred on the default background; at 2×.
QImage fittedImagePreview(const QImage& image, double previewWidth, double previewHeight);
QImage noPreviewCard(double previewWidth, double previewHeight);
QImage solidBlack(double previewWidth, double previewHeight);

// The name the frame shows: the output's participant (an id above 0), else
// the signed-in user's display name, else "MivoISO Meeting".
QString previewParticipantName(std::optional<qint64> participantID, const std::optional<QString>& participantName,
                               const std::optional<QString>& displayName);

// Decodes an image file within the preview's limits; none when it cannot.
std::optional<QImage> loadPreviewImage(const QString& path);

} // namespace mivo::ui
