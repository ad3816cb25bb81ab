#pragma once
// What the small output-settings rows show, without widgets: the rendering
// engine and colour-space choices, the framing
// guide's file text and when the output-name switch is shown.

#include "streams/VideoLossSettings.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

namespace mivo::ui::rowlogic {

// "vImage (Legacy)", "Metal (Recommended)".
QStringList rendererChoices();
// Metal (1) is the second choice; any other value shows the first.
int rendererChoiceIndex(int rendererType);
// The value the choice writes: 2 for the first, 1 for the second.
int rendererTypeForChoice(int index);
inline const QString rendererTitle = QStringLiteral("Rendering engine");
inline const QString rendererHelp = QStringLiteral("Some features may be disabled in vImage rendering mode");

// "Auto", "rec601", "rec709", "rec2020".
QStringList colorSpaceChoices();
inline const QString colorSpaceTitle = QStringLiteral("Colorspace");
inline const QString colorSpaceHelp =
    QStringLiteral("In auto mode, colorspace is set automatically based on output format: rec601 is used for 360p and "
                   "480p, rec709 is used for 720p and 1080p, and rec2020 is used for 2160p");
inline const QString shareCursorTitle = QStringLiteral("Display mouse cursor on content share outputs");

// The framing guide row's text: the file name, or "Default".
QString framingGuideText(const std::optional<QUrl>& url);

// The output-name switch shows in the Image, Testcard and Color Bars modes.
bool outputNameToggleShown(MISOVideoLossMode mode);

} // namespace mivo::ui::rowlogic
