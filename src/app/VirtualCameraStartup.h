#pragma once
// The virtual camera in the running program: the camera manager on the
// program's media core with the bridges' pictures as its sources, the
// capture engine's video-inputs bracket, the three camera-source models on
// the real bridges and cards, and the outputs list told which card is the
// meeting camera.

namespace mivo {

namespace videoin {
class MeetingCameraDevices;
}

// After the input bridges, the SDK and the capture engine. Main thread.
void installVirtualCamera();
// The meeting device model, when the program has one (null: none; the
// camera-source model then neither defers nor tells it anything).
void setMeetingCameraDevices(videoin::MeetingCameraDevices* devices);

} // namespace mivo
