#pragma once
// A walk through every view of the program, for reviews and tests. With
// MIVO_LAYOUT_TOUR=<folder> in the environment, once the main shell shows,
// the tour opens each main tab, each settings page (and the OSC page's
// command list) and each window a subsystem registered, one after the
// other; it photographs each into <folder>/<stop>.png, reviews its layout
// (LayoutReview.h) and writes the findings, one "<stop>: <finding>" a line,
// to <folder>/findings.txt. Then it prints "layout tour: N views, M
// findings" and quits. MIVO_LAYOUT_TOUR_SETTLE_MS (default 700) is the time
// each view gets to settle before its picture.

#include <QString>

#include <functional>

class QWidget;

namespace mivo::ui {

struct LayoutTourStop {
    QString name;
    // Opens the view (given the control window); returns the window to
    // photograph (null: skipped).
    std::function<QWidget*(QWidget* controlWindow)> open;
    // Puts things back once the picture is taken (may be empty).
    std::function<void()> close;
    // Taken before the tabs: for a stop whose close sets the show going
    // (the recording's popover starts the recording) so that every later
    // view shows it running.
    bool beforeTabs = false;
};
// Windows and views beyond the tabs and settings pages, in registration
// order; a stop of a name already registered replaces it.
void registerLayoutTourStop(LayoutTourStop stop);

// Starts the tour when the environment asks for one; `controlWindow` is
// the control window, photographed for the tabs.
void startLayoutTourIfAsked(QWidget* controlWindow);

} // namespace mivo::ui
