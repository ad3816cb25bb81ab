#pragma once
// The Audio tab's inputs side as the tab takes it: the inputs pane, the count
// of chosen inputs for the header button, the sheet's inputs side and a slot
// for the talkback warning banners (given by whoever builds them).

#include "ui/audio/AudioTab.h"

namespace mivo::ui {

AudioTabInputsSide audioInputsTabSide(std::function<DeviceSheetSide()> sheetSide,
                                      std::function<QWidget*(QWidget* parent)> makeBanners = {});

} // namespace mivo::ui
