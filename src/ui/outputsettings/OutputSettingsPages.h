#pragma once
// Supplies the settings window's "NDI and SRT", "Video Loss" and "Output
// Effects" pages and the output rows of the General page.

class QWidget;

namespace mivo::ui {

// The NDI page above the SRT page in one scroll view, which scrolls
// sideways when the window is narrower than the SRT table.
QWidget* makeNDIAndSRTPage(QWidget* parent);

void installOutputSettingsViews();
void removeOutputSettingsViews();

} // namespace mivo::ui
