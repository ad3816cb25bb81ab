#pragma once
// Small text and colour helpers shared by the settings views: colours as
// "#RRGGBB" / "#RRGGBBAA" text (tally colours are stored that way), lighter
// and darker shades for buttons and banners, a colour read from and written
// to a stored hex text, and the millisecond delay format.

#include "core/Observable.h"

#include <QColor>
#include <QString>

#include <optional>

namespace mivo {

// "#" optional, six or eight hex digits, either case, white space around
// ignored; none for anything else (nothing is guessed from a partial text).
std::optional<QColor> colorFromHex(const QString& text);
// Upper case; "#RRGGBB" when opaque, else "#RRGGBBAA"; none for an invalid colour.
std::optional<QString> colorToHex(const QColor& color);
// (1 − amount) of `color` plus amount of `other`, per RGB channel; `color`'s
// alpha. The amount is not clamped (it extrapolates).
QColor mixColor(const QColor& color, const QColor& other, double amount);
QColor lighterColor(const QColor& color, double amount);
QColor darkerColor(const QColor& color, double amount);

namespace TallyColors {
// The colour of a stored hex text: `fallback` for a text that is no colour.
QColor color(const Observable<QString>& hex, QColor fallback);
// Stores the colour's hex text; a colour that has none leaves the text.
void setColor(Observable<QString>& hex, const QColor& color);
} // namespace TallyColors

// The delay fields beside the audio delay sliders: whole milliseconds from 0
// to 1000, shown with " ms".
namespace DelayMs {
inline constexpr int kMinimum = 0;
inline constexpr int kMaximum = 1000;
QString text(int milliseconds);
// The value of a typed text ("250", "250 ms"); none outside 0...1000 or
// for anything but a whole number.
std::optional<int> parse(const QString& text);
} // namespace DelayMs

} // namespace mivo
