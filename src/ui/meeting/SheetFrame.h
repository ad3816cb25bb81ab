#pragma once
// The look of the Meeting tab's sheets: a raised panel with a hairline edge,
// so that a sheet reads as one on any desktop, framed by a window manager
// or not.

class QWidget;

namespace mivo::ui {

// Paints `sheet`'s background; call from its paintEvent.
void paintSheetFrame(QWidget& sheet);

} // namespace mivo::ui
