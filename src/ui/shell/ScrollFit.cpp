/*
 * Sizes content for a vertical scroll area by measuring it at the full width and, only if that is
 * too tall, once more beside the bar.
 */
#include "ui/shell/ScrollFit.h"

#include <algorithm>

namespace mivo::ui {

VerticalScrollFit fitVertically(QSize area, int barWidth, int minimumWidth,
                                const std::function<int(int)>& heightForWidth)
{
    const int height = std::max(0, area.height());
    const int wide = std::max(area.width(), minimumWidth);
    if (heightForWidth(wide) <= height)
        return {false, {wide, height}};
    const int narrow = std::max(area.width() - std::max(0, barWidth), minimumWidth);
    // With an area of 400 by 300, a bar of 10 and a minimum of 200, content 310 high at 400 and
    // 295 high at 390 gives 390 by 300 with the bar.
    return {true, {narrow, std::max(height, heightForWidth(narrow))}};
}

} // namespace mivo::ui
