#pragma once
// Output resolutions: size, frame rate and the name the pickers show.

#include "misolib/Archive.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace mivo {

struct MISOLibStreamResolution {
    QString displayName;
    int width = 0;
    int height = 0;
    double targetFramerate = 30.0;

    bool operator==(const MISOLibStreamResolution&) const = default;

    // A size an output can run at (a default-constructed resolution is not).
    bool isUsable() const;

    static inline const QString kArchiveType = QStringLiteral("MISOLibStreamResolution");
    static constexpr int kArchiveVersion = 1;
    static constexpr int kMaxDimension = 16384;
    static constexpr double kMaxFramerate = 240.0;

    QJsonObject toArchiveObject() const;
    // None (and `error` set) when a member is missing, of the wrong type or out of range.
    static std::optional<MISOLibStreamResolution> fromArchiveObject(const QJsonObject& object, QString* error);
};

// The resolution's own archive, and its Base64 text form (the stream
// store's "defaultResolution").
QByteArray archiveResolution(const MISOLibStreamResolution& resolution);
std::optional<MISOLibStreamResolution> unarchiveResolution(const QByteArray& bytes, QString* error);
QString archiveResolutionBase64(const MISOLibStreamResolution& resolution);
std::optional<MISOLibStreamResolution> unarchiveResolutionBase64(const QString& text, QString* error);

// Named formats, e.g. "1080p30" 1920 × 1080 at 30 frames per second.
MISOLibStreamResolution namedResolution(const QString& displayName, int width, int height, double framerate);

// The formats of outputs that are not bound to a video standard (screens,
// network outputs, outputs without a destination), largest first.
std::vector<MISOLibStreamResolution> flexibleResolutions();
// The formats of the SDI devices (broadcast rates, UHD first).
std::vector<MISOLibStreamResolution> broadcastResolutions();
// 1080p30: what a new output runs at until told otherwise.
MISOLibStreamResolution standardDefaultResolution();

} // namespace mivo
