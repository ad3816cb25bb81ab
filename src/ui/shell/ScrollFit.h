#pragma once
// How content whose height follows its width (cards with 16:9 pictures)
// fills a scroll area that scrolls only vertically.
//
// Left to the scroll area, such content can have no stable shape: at the
// full width it is too tall and needs the scroll bar; beside the bar it is
// narrower, short enough, and the bar goes; at the full width again ... A
// Qt scroll area that resizes its content by itself follows that round
// synchronously until the stack overflows. The choice here depends only on
// the area and the content, never on whether the bar is showing, so it is
// reached in one step: the bar is shown exactly when the content does not
// fit at the full width, and once shown it stays for as long as that holds,
// even where the narrower content would fit (the bar then has nothing to
// scroll, but the layout does not flip back).

#include <QSize>

#include <functional>

namespace mivo::ui {

struct VerticalScrollFit {
    bool scrollBar = false; // the vertical bar is shown, beside the content
    QSize content;          // the content's size: at least the area's height
};

// `area`: the viewport's size without a bar; `barWidth`: what a shown bar
// takes from it; `minimumWidth`: the content's least width (wider than the
// area, it is cut at the side); `heightForWidth`: the content's height at a
// width.
VerticalScrollFit fitVertically(QSize area, int barWidth, int minimumWidth,
                                const std::function<int(int)>& heightForWidth);

} // namespace mivo::ui
