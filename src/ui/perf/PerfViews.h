#pragma once
// Places performance monitoring's views in the shell: the General page's
// summary switch, the bottom bar's summary and button, and the screenshot
// scene "performance" (the window on its Outputs page with a capture).
// Called by the composition root before the control window is made.

namespace mivo::ui::perf {

void installPerformanceViews();

} // namespace mivo::ui::perf
