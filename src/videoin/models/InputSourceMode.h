#pragma once
// What feeds the program's camera in the meeting: the meeting client's own
// camera (the webcam) or a raw input the virtual camera sends (an NDI
// source, a Blackmagic device, an AJA channel); and, while a raw input is
// the camera, what feeds the meeting microphone.

namespace mivo::videoin {

enum class InputSourceMode : int { Hardware = 0, NDI = 1, SDI = 2, AJA = 3 };
enum class MicSourceMode : int { SourceAudio = 0, HardwareMic = 1 };

} // namespace mivo::videoin
