#pragma once
// The browser's scroll bars: a plain track in the colour of what they lie
// on and a rounded thumb, no arrow buttons. Everything is drawn with opaque
// fills (the thumb's rounded ends from a small cached picture): the system
// style's gradient groove and full-length lines are rasterised on Qt's worker
// threads, and the command list repaints its bar on every keystroke of a
// search.

class QScrollBar;
class QColor;

namespace mivo::oscbrowser {

// Gives `bar` the browser's look on a track of `track` (opaque).
void useBrowserScrollBar(QScrollBar* bar, const QColor& track);

} // namespace mivo::oscbrowser
