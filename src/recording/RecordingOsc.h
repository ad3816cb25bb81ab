#pragma once
// Disk recording as show control sees it: the outgoing "diskRecordingStatus"
// message, sent on every change of the recording's state and again on its
// getter "getDiskRecordingStatus": the state (0 idle, 1 recording, 2
// stopping), the number of outputs being recorded, the last failure ("" when
// none) and the names of the outputs whose recorder failed. A recorder that
// fails stops the recording, so a controller hears of a full disk at once.

#include "osc/OscTypes.h"

#include <memory>

namespace mivo {

class RecordingManager;

void registerDiskRecordingMessages(const std::shared_ptr<RecordingManager>& manager);

// The message's arguments for `manager` as it is.
OscValues diskRecordingStatusArguments(const RecordingManager& manager);

} // namespace mivo
