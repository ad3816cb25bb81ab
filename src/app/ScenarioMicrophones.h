#pragma once
// The sound-server sources that a scenario's participants talk into: the
// meeting simulation asks for them by name, and they are captured through
// the output library's audio backend, a connection of their own.

#include "mivosdk/sim/media/SimVoiceFeed.h"

namespace mivo {

// Main thread. An opener for `SimMedia::setVoiceFeedOpener`; a source that
// is not there gives a log line and no feed.
mivosdk::sim::SimVoiceFeedOpener scenarioMicrophoneOpener();

} // namespace mivo
