/*
 * Maps the engine states and capture modes to fixed texts for display, log lines and failure
 * messages.
 */
#include "streams/capture/CaptureTypes.h"

namespace mivo {

QString streamManagerStateName(MISOStreamManagerState state)
{
    switch (state) {
    case MISOStreamManagerState::OFF:
        return QStringLiteral("OFF");
    case MISOStreamManagerState::RUNNING:
        return QStringLiteral("RUNNING");
    case MISOStreamManagerState::REQUESTING_PERMISSION:
        return QStringLiteral("REQUESTING_PERMISSION");
    }
    // Reached only by a value outside the enumerators; leaving out a default label lets the
    // compiler warn when a new state is not handled.
    return QStringLiteral("UNKNOWN");
}

QString captureModeLabel(MISOCaptureMode mode)
{
    // As in the two functions below, any value other than liveStream reads as the record mode.
    return mode == MISOCaptureMode::liveStream ? QStringLiteral("Live Stream") : QStringLiteral("Record");
}

QString captureModeLogName(MISOCaptureMode mode)
{
    return mode == MISOCaptureMode::liveStream ? QStringLiteral("live_stream") : QStringLiteral("record");
}

QString captureModeFailureName(MISOCaptureMode mode)
{
    return mode == MISOCaptureMode::liveStream ? QStringLiteral("live stream") : QStringLiteral("raw recording");
}

} // namespace mivo
