#pragma once
// What feeds the meeting microphone now, as one value: a microphone of the
// meeting client (the device model's selected one), or the sound of the raw
// video input that is the meeting camera (while the camera source is a raw
// input and its microphone source is that input's own sound).
//
//   auto& mics = MicrophoneSelectionViewModel::shared();
//   MicOption now = mics.currentSelection();
//   Subscription s = mics.observeSelection([] { /* the choice may have changed */ });
//
// Nothing is stored here: every read asks the input-source model and the
// device model. Main thread.

#include "videoin/devices/DeviceModel.h"

#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <functional>

namespace mivo::videoin {

class MicOption {
public:
    enum class Kind { hardware, sourceAudio };

    static MicOption hardware(SDKDeviceInfoStruct mic) { return MicOption(Kind::hardware, std::move(mic)); }
    static MicOption sourceAudio() { return MicOption(Kind::sourceAudio, {}); }

    Kind kind() const { return kind_; }
    // The meeting client's microphone (hardware only).
    const SDKDeviceInfoStruct& mic() const { return mic_; }

    // Both the source's sound, or both the same microphone by id and name.
    bool operator==(const MicOption& o) const
    {
        return kind_ == o.kind_ && (kind_ == Kind::sourceAudio || (mic_.deviceId == o.mic_.deviceId && mic_.deviceName == o.mic_.deviceName));
    }
    std::size_t hash() const;

private:
    MicOption(Kind kind, SDKDeviceInfoStruct mic) : kind_(kind), mic_(std::move(mic)) {}
    Kind kind_;
    SDKDeviceInfoStruct mic_;
};

class MicrophoneSelectionViewModel : public SharedInstance<MicrophoneSelectionViewModel> {
public:
    // The source's sound while a raw input is the camera and its microphone
    // source is `sourceAudio`; otherwise the device model's selected microphone.
    MicOption currentSelection() const;

    // Calls `changed` on a later turn of the main thread once any property
    // that `currentSelection` reads now changes, then watches again what it
    // reads then: a change of a property it did not read (the microphone
    // source while the webcam is the camera) tells nothing, and a burst of
    // changes tells once. Stops when the subscription goes.
    [[nodiscard]] Subscription observeSelection(std::function<void()> changed);
};

} // namespace mivo::videoin

template <>
struct std::hash<mivo::videoin::MicOption> {
    std::size_t operator()(const mivo::videoin::MicOption& o) const { return o.hash(); }
};
