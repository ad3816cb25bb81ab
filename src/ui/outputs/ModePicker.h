#pragma once
// The input-mode pickers of an output: `ModePicker`, the table's native
// picker (icon and label per mode), and `FillingModePicker`, the card's
// full-width popup (labels only). Both offer the six modes of
// `streamInputModePickerCases` (Gallery Index is left out) and hand a
// choice to the stream list's `chooseMode`, which runs the stream's mode
// handling even for the mode it already has (the participant and the
// automatic flag are cleared, the output goes to video loss and follows the
// new mode). A stream in Gallery Index mode shows no entry in the table and
// "Participant" in the card, and keeps its mode until the operator chooses.

#include "ui/controls/CustomPicker.h"
#include "ui/outputs/PickerSupport.h"

#include "core/Observable.h"

#include <memory>

namespace mivo {
class MISOStream;
class StreamManagerModel;
} // namespace mivo

namespace mivo::ui {

// The position of the stream's mode among the picker's modes, or -1.
int modePickerPosition(const MISOStream& stream);

class ModePicker : public TablePicker {
    Q_OBJECT
public:
    ModePicker(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    std::weak_ptr<MISOStream> stream_;
    StreamManagerModel& model_;
    Subscription mode_;
};

class FillingModePicker : public CustomPicker {
    Q_OBJECT
public:
    FillingModePicker(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    std::weak_ptr<MISOStream> stream_;
    StreamManagerModel& model_;
    Subscription mode_;
};

} // namespace mivo::ui
