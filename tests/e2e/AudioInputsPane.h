#pragma once
// Finding the Audio tab's inputs pane in the program's widget tree: the
// channel rows of the chosen inputs and the tick boxes of their routes.

#include "WidgetTreeReader.h"

namespace mivo::test {

inline const QString kControlWindow = QStringLiteral("MivoISO Beta");
inline const QString kInputDeviceSheet = QStringLiteral("Select Input Audio Devices");

// The widget of class `cls` that holds `inner` (the innermost when nested).
inline std::optional<Shown> around(const Tree& tree, const QString& cls, const QRect& inner)
{
    std::optional<Shown> best;
    for (const Shown& s : tree.all(cls))
        if (s.rect().contains(inner) && (!best || best->rect().contains(s.rect())))
            best = s;
    return best;
}

inline std::vector<Shown> leftToRight(std::vector<Shown> shown)
{
    std::stable_sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) { return a.rect().left() < b.rect().left(); });
    return shown;
}

// Channel `n`'s row of the inputs pane in the control window.
inline std::optional<Shown> channelRow(const Tree& tree, int n)
{
    const auto label = tree.withText(QStringLiteral("Channel %1").arg(n), kControlWindow);
    return label ? around(tree, QStringLiteral("::AudioInputRow"), label->rect()) : std::nullopt;
}

// The tick box of the row's route cell `k` (0 the meeting microphone, then the outputs in order).
inline std::optional<Shown> routeBox(const Tree& tree, const Shown& row, std::size_t k)
{
    const auto cells = leftToRight(tree.all(QStringLiteral("::AudioInputRouteCell"), row.rect()));
    if (k >= cells.size())
        return std::nullopt;
    const auto boxes = tree.all(QStringLiteral("QCheckBox"), cells[k].rect());
    return boxes.empty() ? std::nullopt : std::optional<Shown>(boxes.front());
}

} // namespace mivo::test
