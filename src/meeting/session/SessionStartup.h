#pragma once
// Start-up wiring of the meeting session: the meeting manager's OSC
// messages, its installation as the meeting service's delegate once the SDK
// is authorised, the sign-in service's view of "in a meeting", and the
// simulated meeting's operator actions, which join or start through the
// meeting service like any other request.

namespace mivo {

void installMeetingSession();

} // namespace mivo
