// Where the program's windows open on the displays operators use: inside
// the screen's free area, as large as they want within it, never below
// their minimum, at their usual place where they fit there.

#include "ui/shell/WindowPlacement.h"

#include <gtest/gtest.h>

using namespace mivo::ui;

TEST(WindowPlacementTest, WindowsOpenInsideTheScreenAtTheirPlaceWhereTheyFit)
{
    const QRect small(0, 0, 1350, 700), full(0, 0, 1920, 1080), beside(1920, 0, 1350, 700), tiny(0, 0, 800, 600);
    struct Case {
        const char* what;
        QSize wanted, minimum;
        QPoint preferred;
        QRect area, frame;
    };
    const Case cases[] = {
        {"performance window, full HD", {1340, 910}, {1160, 420}, {150, 150}, full, {150, 150, 1340, 910}},
        {"performance window, 1350 x 700", {1340, 910}, {1160, 420}, {150, 150}, small, {10, 0, 1340, 700}},
        {"effects window, 1350 x 700", {1250, 650}, {1250, 650}, {100, 100}, small, {100, 50, 1250, 650}},
        {"settings window, 1350 x 700", {1506, 600}, {900, 500}, {150, 150}, small, {0, 100, 1350, 600}},
        {"settings window on a second screen", {1506, 600}, {900, 500}, {150, 150}, beside, {1920, 100, 1350, 600}},
        {"a minimum larger than the screen", {1340, 910}, {1160, 420}, {150, 150}, tiny, {0, 0, 1160, 600}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(placedWindowFrame(k.wanted, k.minimum, k.area, k.preferred), k.frame) << k.what;
}
