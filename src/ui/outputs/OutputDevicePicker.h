#pragma once
// The destination pickers of an output: `OutputDevicePicker` in the table
// and `FillingOutputDevicePicker` on the card, each over an
// `OutputDeviceSelection` (what they offer, show and choose is its rows).
// While the output records, its destination is locked: the table picker is
// disabled with "Recording must be stopped to change this setting.", the
// card's entries are all disabled.

#include "ui/controls/CustomPicker.h"
#include "ui/outputs/PickerSupport.h"

#include "streams/OutputDeviceSelection.h"

#include "core/Observable.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {
class MISOStream;
class StreamManagerModel;
} // namespace mivo

namespace mivo::ui {

// Follows what the pickers show: the destinations, their availability, the
// output's object and the recording lock.
class DevicePickerWatcher {
public:
    DevicePickerWatcher(MISOStream& stream, StreamManagerModel& model, QObject* context, std::function<void()> listChanged,
                        std::function<void()> outputChanged);

private:
    std::vector<Subscription> subscriptions_;
};

class OutputDevicePicker : public QWidget {
    Q_OBJECT
public:
    OutputDevicePicker(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, bool showLabel,
                       QWidget* parent = nullptr);
    ~OutputDevicePicker() override;
    TablePicker* picker() const { return picker_; }
    OutputDeviceSelection& selection() { return selection_; }
    void refresh();

private:
    OutputDeviceSelection selection_;
    TablePicker* picker_ = nullptr;
    std::vector<QVariant> shownKeys_;
    std::unique_ptr<DevicePickerWatcher> watcher_;
};

class FillingOutputDevicePicker : public QWidget {
    Q_OBJECT
public:
    FillingOutputDevicePicker(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, bool showLabel,
                              QWidget* parent = nullptr);
    ~FillingOutputDevicePicker() override;
    CustomPicker* picker() const { return picker_; }
    OutputDeviceSelection& selection() { return selection_; }
    void refresh();

private:
    OutputDeviceSelection selection_;
    CustomPicker* picker_ = nullptr;
    std::unique_ptr<DevicePickerWatcher> watcher_;
};

} // namespace mivo::ui
