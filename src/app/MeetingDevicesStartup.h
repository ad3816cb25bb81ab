#pragma once
// The meeting devices in the running program: the device model with its OSC
// commands, its delegates wired again once the SDK is authorised, its
// camera line on entering a meeting, and the simulated meeting client told
// the sound server's sources and sinks, which it offers as its microphones
// and speakers.

namespace mivo {

namespace videoin {
class MeetingCameraDevices;
}

// At the device commands' place in the OSC registration. Main thread.
void installMeetingDevices();
// The device model as the camera-source models see it. It may be asked
// before the model is made (the camera step runs first): until then the
// device lists count as not populated, so a stored camera choice waits for
// the devices-ready notification, which `installMeetingDevices` posts when
// the model finds its lists already filled.
videoin::MeetingCameraDevices& meetingCameraDevices();
// The machine's cameras changed: the device model reads its lists again (main thread).
void postCameraDevicesChanged();

} // namespace mivo
