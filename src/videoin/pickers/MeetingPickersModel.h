#pragma once
// The meeting's camera source and device pickers as the views see them:
// for each picker its entries and selection, rebuilt whenever a list, a
// selection, the input source or the audio management mode changes; the
// "Camera" and microphone captions with their warnings; and the operator's
// choices, carried to the input and device models by the entry's key (so
// a choice made in a menu opened before a list changed still means the
// entry the operator saw, or nothing when it is gone).
//
// The rows follow the input source: the camera picker for the webcam, the
// source or channel picker of a raw input otherwise; the panel of the
// Meeting tab and the return feed show the same row. Main thread.

#include "videoin/models/InputSourceMode.h"
#include "videoin/pickers/PickerLayout.h"

#include "core/Clock.h"
#include "core/Observable.h"

#include <array>
#include <map>
#include <vector>

namespace mivo::videoin {

enum class MeetingPicker { inputSource, ndiSource, sdiChannel, ajaChannel, camera, speaker, microphone };

// A caption with its warning (empty: none).
struct SelectionCaption {
    QString text;
    QString warning;
    bool operator==(const SelectionCaption&) const = default;
};

// The row that picks the camera, or the raw input's source or channel.
struct SourceRow {
    QString caption; // empty: the "Camera" caption with its warning
    MeetingPicker picker = MeetingPicker::camera;
    bool rawSource = false; // shown with the reset button
    bool operator==(const SourceRow&) const = default;
};
SourceRow sourceRowFor(InputSourceMode mode);
// The panel names the microphone row plainly ("Microphone", no warning) for an AJA source.
bool panelMicrophoneRowHasWarningCaption(InputSourceMode mode);

inline constexpr const char* kIsoManagedMicHint =
    "Currently routing from MivoISO audio inputs. Switch to <b>Mivo Managed Audio</b> in <b>Audio Input Settings</b> to "
    "use this selector.";
inline constexpr const char* kResetRawInputHelp =
    "Reset the raw video input — rebuilds the capture session and the virtual camera without changing the selected source";

class MeetingPickersModel {
public:
    // How long NDI discovery may find nothing before the picker says so.
    static constexpr Duration kNDISearchTime = std::chrono::seconds(5);

    MeetingPickersModel();
    ~MeetingPickersModel();
    MeetingPickersModel(const MeetingPickersModel&) = delete;
    MeetingPickersModel& operator=(const MeetingPickersModel&) = delete;

    Observable<InputSourceMode> inputSourceMode{InputSourceMode::Hardware};
    // The meeting microphone is fed from the program's own audio inputs.
    Observable<bool> isoManagedAudio{false};
    Observable<PickerLayout>& layout(MeetingPicker picker) { return layouts_[std::size_t(picker)]; }
    Observable<SelectionCaption> cameraCaption;
    Observable<SelectionCaption> microphoneCaption;
    // The reset button works for a raw input only.
    Observable<bool> resetEnabled{false};

    // The operator chose the entry with this key; an unknown key does nothing.
    void choose(MeetingPicker picker, const QVariant& key);
    // Rebuilds the active raw input and the virtual camera.
    void resetRawVideoInput();
    // Re-reads the meeting client's device lists (the microphone picker came on screen).
    void refreshDevices();

private:
    void rebuild();
    void rememberCardNames();
    void followNDISearch(InputSourceMode mode, bool anySource);

    std::array<Observable<PickerLayout>, 7> layouts_;
    std::map<QString, QString> cardNames_;
    Timer ndiSearch_;
    bool ndiSearchedLong_ = false;
    std::vector<Subscription> subscriptions_;
};

} // namespace mivo::videoin
