#pragma once
// The destination pickers of an output: `OutputDevicePicker` in the table
// and `FillingOutputDevicePicker` on the card, over one
// `OutputDeviceSelection`.
//
// They offer the stream list's destinations in the library's order, titled
// by their device name (with " #<output index>" where several hardware
// entries share a name) and " (Offline)" for an unplugged device still in
// use. An entry another output holds (or that is blocked) cannot be chosen,
// except on the output whose selection it is; the library's reason for it
// ("In use as AJA Input") is the entry's tooltip in both forms. While the
// output records, its destination is locked: the table picker is disabled
// with "Recording must be stopped to change this setting.", the card's
// entries are all disabled.
//
// The selection is the entry standing for the output's current object: each
// kind on its own entry (an NDI HX3 output on the NDI entry only where the
// list has no HX3 entry). An object no entry stands for (a new output that
// sends nowhere, a device gone from the list) is shown by its own name, or
// "None", in both forms: a picker never names a destination the output does
// not use. Only the operator's choice of
// another entry asks the library for a new output object, named as the
// stream and at its current format; the stream then replaces its object.
// When the library makes none, or when the object is replaced from outside
// (a settings page, OSC, a stored channel relinked), the selection only
// follows the object: nothing is made again.

#include "ui/controls/CustomPicker.h"
#include "ui/outputs/PickerSupport.h"

#include "streams/OutputEngine.h"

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

class OutputDeviceSelection {
public:
    OutputDeviceSelection(std::shared_ptr<MISOStream> stream, StreamManagerModel& model);

    // The entry standing for the output's current object (the current object
    // itself when nothing stands for it; null for an abstract object and an
    // empty list).
    const MISOLibStreamOutputPtr& selected() const { return selected_; }
    // Matches the current object again (display only).
    void match();
    // The operator chose `entry`: unless it is the selection already, the
    // library makes an output object for it and the stream takes it.
    void choose(MISOLibStreamOutputPtr entry);

    const std::vector<MISOLibStreamOutputPtr>& entries() const;
    QString title(const MISOLibStreamOutputPtr& entry) const;
    // What the pickers show while the selection is no entry of the list: the
    // current object's title, or "None" when it has none; empty otherwise.
    QString unlistedTitle() const;
    bool isAvailable(const MISOLibStreamOutputPtr& entry) const;
    // Why an entry is as it is ("In use as AJA Input"), for its tooltip; none on the selection.
    std::optional<QString> reason(const MISOLibStreamOutputPtr& entry) const;
    bool isLocked() const; // the output records
    // Output objects this selection had the library make.
    int objectsMade() const { return made_; }

    // The name shown for `entry` among `list` (pure).
    static QString displayName(const MISOLibStreamOutputPtr& entry, const std::vector<MISOLibStreamOutputPtr>& list);
    // The matching step for `current` in `list` (pure).
    static MISOLibStreamOutputPtr matchFor(const MISOLibStreamOutputPtr& current,
                                           const std::vector<MISOLibStreamOutputPtr>& list);

private:
    std::weak_ptr<MISOStream> stream_;
    StreamManagerModel& model_;
    MISOLibStreamOutputPtr selected_;
    int made_ = 0;
};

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
    std::vector<MISOLibStreamOutputPtr> shownEntries_;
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
