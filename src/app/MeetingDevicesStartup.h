#pragma once
// The meeting devices in the running program: the device model with its OSC
// commands, its delegates wired again once the SDK is authorised, its
// camera line on entering a meeting, and the simulated meeting client told
// the sound server's sources and sinks, which it offers as its microphones
// and speakers.

namespace mivo {

// At the device commands' place in the OSC registration. Main thread.
void installMeetingDevices();

} // namespace mivo
