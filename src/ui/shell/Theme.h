#pragma once
// The program's dark look: the Fusion style with a dark palette, and the one
// table of named colours every view draws with ("window-bg",
// "fill-global-success", ...). Views ask for a colour by its name; an unknown
// name is a programming error and gives a loud magenta so it shows in review.

#include <QColor>
#include <QString>

class QApplication;
class QPalette;

namespace mivo::ui {

namespace colors {
inline constexpr const char* fillGlobalSuccess = "fill-global-success";
inline constexpr const char* fillGlobalWarning = "fill-global-warning";
inline constexpr const char* fillGlobalError = "fill-global-error";
inline constexpr const char* selectedTabColor = "selected-tab-color";
inline constexpr const char* windowBg = "window-bg";
inline constexpr const char* splashScreenTopIso = "splash-screen-top-iso";
inline constexpr const char* splashScreenBottomIso = "splash-screen-bottom-iso";
inline constexpr const char* pickerBg = "picker-bg";
inline constexpr const char* pickerSelectedBg = "picker-selected-bg";
inline constexpr const char* buttonBg = "button-bg";
inline constexpr const char* buttonBg2 = "button-bg2";
inline constexpr const char* buttonBgDisabled = "button-bg-disabled";
inline constexpr const char* buttonTopBevel = "button-top-bevel";
inline constexpr const char* buttonTopBevelDisabled = "button-top-bevel-disabled";
inline constexpr const char* buttonBottomBevel = "button-bottom-bevel";
inline constexpr const char* buttonBottomBevelDisabled = "button-bottom-bevel-disabled";
inline constexpr const char* controlWindowBg = "control-window-bg";
inline constexpr const char* tableBg = "table-bg";
inline constexpr const char* outputCardBg = "output-card-bg";
inline constexpr const char* outputCardShadow = "output-card-shadow";
inline constexpr const char* meterBg = "meter-bg";
inline constexpr const char* tableHeaderBg = "table-header-bg";
} // namespace colors

class Theme {
public:
    // The colour of a named asset; magenta for a name the table lacks.
    static QColor color(const QString& name);
    static bool hasColor(const QString& name);

    // The dark Fusion palette the whole program uses.
    static QPalette darkPalette();
    // The program's style (Fusion with indicators that show on the dark
    // surfaces, ThemeStyle.h) and the dark palette.
    static void apply(QApplication& app);

    // The platform accent colour (selected sidebar rows, unselected page icons).
    static QColor accent();
    // Primary and secondary label colours of the dark appearance.
    static QColor primaryLabel();
    static QColor secondaryLabel();
    static QColor systemGray();
};

// Per-component blend in device RGB: receiver * (1 - amount) + other * amount,
// keeping the receiver's alpha. The amount is not clamped.
QColor mix(const QColor& receiver, const QColor& other, double amount);
// mix() with black: each of red, green and blue multiplied by 1 - amount.
QColor darker(const QColor& receiver, double amount);

} // namespace mivo::ui
