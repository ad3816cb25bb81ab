/*
 * Turns a raw number into a screen, and a screen into its tab text and icon name, through
 * stateless lookups.
 */
#include "Navigation.h"

namespace mivo::ui {

std::optional<AppScreen> appScreenFromRaw(int raw)
{
    // The bounds repeat the enum's first and last values, so they must move with it: 4 gives osc,
    // 5 and -1 give nullopt.
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return static_cast<AppScreen>(raw);
}

QString appScreenLabel(AppScreen screen)
{
    switch (screen) {
    case AppScreen::meeting: return QStringLiteral("Meeting");
    case AppScreen::video: return QStringLiteral("Video");
    case AppScreen::audio: return QStringLiteral("Audio");
    case AppScreen::participantManagement: return QStringLiteral("Participants");
    case AppScreen::osc: return QStringLiteral("OSC");
    }
    // Reached only by a value that is no enumerator.
    return {};
}

QString appScreenIconName(AppScreen screen)
{
    switch (screen) {
    case AppScreen::meeting: return QStringLiteral("camera.outline");
    case AppScreen::video: return QStringLiteral("rectangle.grid.2x2.fill");
    case AppScreen::audio: return QStringLiteral("audio");
    case AppScreen::participantManagement: return QStringLiteral("person.2.fill");
    case AppScreen::osc: return QStringLiteral("slash.commands");
    }
    return {};
}

} // namespace mivo::ui
