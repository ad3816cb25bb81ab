#pragma once
// What a closed picker (a combo box) shows the operator: its chosen entry,
// or, with none chosen, its placeholder text, which it must also paint.

#include "support/IndicatorContrast.h"

#include <QComboBox>
#include <QImage>
#include <QString>

#include <algorithm>

namespace mivo::test {

// The closed picker as it is, and with its placeholder's text blanked. (An
// empty placeholder would not do: a combo box then takes its first entry.)
inline std::pair<QImage, QImage> withAndWithoutPlaceholder(QComboBox& box)
{
    const QImage shown = box.grab().toImage();
    const QString placeholder = box.placeholderText();
    box.setPlaceholderText(QStringLiteral(" "));
    const QImage blank = box.grab().toImage();
    box.setPlaceholderText(placeholder);
    return {shown, blank};
}

// Whether the closed picker paints its placeholder (what it shows with no entry chosen).
inline bool paintsPlaceholder(QComboBox& box)
{
    const auto [shown, blank] = withAndWithoutPlaceholder(box);
    return box.currentIndex() < 0 && shown != blank;
}

// How well the closed picker's placeholder stands out from the button under
// it: the best WCAG contrast between a pixel the text changes and that
// pixel without the text.
inline double placeholderContrast(QComboBox& box)
{
    const auto [shown, blank] = withAndWithoutPlaceholder(box);
    double best = 1;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != blank.pixel(x, y))
                best = std::max(best, contrastRatio(shown.pixelColor(x, y), blank.pixelColor(x, y)));
    return best;
}

// The text the closed picker shows; with no entry chosen, its placeholder
// only when it is painted (else "").
inline QString shownText(QComboBox& box)
{
    if (box.currentIndex() >= 0)
        return box.currentText();
    return paintsPlaceholder(box) ? box.placeholderText() : QString();
}

} // namespace mivo::test
