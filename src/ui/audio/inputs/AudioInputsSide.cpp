/*
 * Fills the set of callbacks through which the Audio tab builds the inputs pane, counts the chosen
 * inputs and watches that count; the banner and sheet callbacks are passed through from the
 * caller.
 */
#include "ui/audio/inputs/AudioInputsSide.h"

#include "ui/audio/inputs/AudioInputsView.h"

#include "audio/meetingmic/AudioInputsViewModel.h"

namespace mivo::ui {

AudioTabInputsSide audioInputsTabSide(std::function<DeviceSheetSide()> sheetSide,
                                      std::function<QWidget*(QWidget* parent)> makeBanners)
{
    using meetingmic::AudioInputsViewModel;
    AudioTabInputsSide side;
    side.makePane = [](QWidget* parent) -> QWidget* { return new AudioInputsView(parent); };
    side.selectedCount = [] { return int(AudioInputsViewModel::shared().selectedInputDevices.get().size()); };
    // fn gets no arguments, so a listener reads the new number through selectedCount.
    side.watchCount = [](std::function<void()> fn) {
        std::vector<Subscription> s;
        s.push_back(AudioInputsViewModel::shared().selectedInputDevices.observe([fn](auto&, auto&) { fn(); }));
        return s;
    };
    side.makeBanners = std::move(makeBanners);
    side.sheetSide = std::move(sheetSide);
    return side;
}

} // namespace mivo::ui
