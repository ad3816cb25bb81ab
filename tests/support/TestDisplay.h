#pragma once
// A display of the tests' own for the screen outputs, "Panel", shown on the
// offscreen platform's screen (for tests that link the output library).

#include "misolib/ScreenOutput.h"

#include <QGuiApplication>

namespace mivo::test {

inline MISOLibDisplay testPanelDisplay()
{
    MISOLibDisplay d;
    d.uuid = QStringLiteral("test/panel/0001");
    d.displayID = 77;
    d.name = QStringLiteral("Panel");
    d.screen = QGuiApplication::primaryScreen();
    return d;
}

} // namespace mivo::test
