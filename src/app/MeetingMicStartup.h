#pragma once

namespace mivo {

// Makes the meeting microphone (its sink in the media core) and connects it
// to the meeting side's mute mirror and to the capture engine's raw-data
// teardown bracket. After the meeting session and the capture engine.
void installMeetingMicrophone();
// The inputs model: the audio management mode and the chosen inputs, which
// decide what feeds the meeting microphone (part of installMeetingMicrophone).
void installAudioInputsModel();
// Once the video-input side exists: the one-time move of an AJA camera
// channel into the audio inputs, and a re-sync that reads the camera's
// stored microphone source. After installVirtualCamera.
void joinAudioInputsToVideoInputs();
// Puts the meeting client's own audio settings back (quit).
void restoreClientAudioProfileForQuit();
// The owner of "meetingMicrophoneRoutingStore" (before the settings document loads).
void registerMeetingMicStore();

} // namespace mivo
