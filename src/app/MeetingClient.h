#pragma once
// The meeting client behind the SDK interface. The program runs the
// simulated meeting, driven by a scenario file (or the built-in one); this
// is the one place outside platform/mivosdk that knows it.

#include <QString>

namespace mivo {

// Installs the simulated meeting as the shared SDK, loads the scenario at
// `scenarioPath` (the built-in one when empty) into it, and lets the
// scenario's operator join or start through the meeting service. Returns
// false with `error` set when the scenario is refused; nothing of it is then
// applied.
bool installMeetingClient(const QString& scenarioPath, QString* error);

} // namespace mivo
