#pragma once
// Names shared by the capture engine, the capture rights and their controller.

#include "streams/StreamManagerModel.h"

#include <QString>

#include <cstdint>

namespace mivo {

// "OFF", "RUNNING", "REQUESTING_PERMISSION"; any other value "UNKNOWN".
QString streamManagerStateName(MISOStreamManagerState state);

// How the right to raw meeting data is obtained; stored by its raw value.
enum class MISOCaptureMode : std::int64_t { record = 0, liveStream = 1 };

// The cases in value order (the settings picker's entries).
inline constexpr MISOCaptureMode MISOCaptureModeAllCases[] = {MISOCaptureMode::record, MISOCaptureMode::liveStream};
// "Record", "Live Stream".
QString captureModeLabel(MISOCaptureMode mode);
// "record", "live_stream": the name in "mode" log lines.
QString captureModeLogName(MISOCaptureMode mode);
// "raw recording", "live stream": the name in failure texts.
QString captureModeFailureName(MISOCaptureMode mode);

inline const char* yesNo(bool v) { return v ? "YES" : "NO"; }
inline const char* trueFalse(bool v) { return v ? "true" : "false"; }

} // namespace mivo
