#pragma once
// The stand-in NDI receiver's test picture as the screen shows it: a grey
// ramp, a coloured bar that moves and a frame counter in a black box at the
// top left. Found on the screen and read, so that a test can tell a live
// picture (counting on between two grabs) from a still or a blank one.

#include "support/XScreen.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <chrono>
#include <string>

namespace mivo::test {

inline int luma(QRgb p) { return (qRed(p) * 3 + qGreen(p) * 6 + qBlue(p)) / 10; }

// Where the stand-in's picture lies within `area` of the screen (empty: not
// shown, or under 120 points high): its coloured bar stands the middle
// quarter of the picture's height; the grey ramp left of it falls to black
// at the picture's left edge; there the counter's box and the ramp read right.
QRect findTestPicture(const QImage& screen, const QRect& area);

// The stand-in's test picture as shown at `picture` on the screen.
struct TestPicture {
    bool counterBox = false; // a black box with white segments at the top left
    bool ramp = false;       // grey rising from left to right below it
    double barX = -1;        // where the coloured bar stands (-1: nowhere)
    QString counter;         // the counter's white segments, sampled: changes as it counts

    bool shown() const { return counterBox && ramp && barX >= 0; }
};
TestPicture readTestPicture(const QImage& screen, const QRect& picture);

// Two grabs of the screen 500 ms apart.
struct TwoGrabs {
    QImage first, later;
    TestPicture a, b;
    // Both show the stand-in's picture, its counter counted on and its bar moved.
    bool countedOn() const { return a.shown() && b.shown() && a.counter != b.counter && a.barX != b.barX; }
    std::string describe() const;
};
// Grabs twice again and again until the picture at `picture` counts on or
// `timeout` passes (a feed takes a while to warm up on a loaded machine); the last pair.
TwoGrabs grabUntilCountedOn(XScreen& screen, const QRect& picture, std::chrono::seconds timeout);

} // namespace mivo::test
