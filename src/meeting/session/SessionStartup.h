#pragma once
// Start-up wiring of the meeting session: the meeting manager's OSC
// messages, its installation as the meeting service's delegate once the SDK
// is authorised, and the sign-in service's view of "in a meeting".

#include <QString>

namespace mivo {

void installMeetingSession();

// An events session whose join could not even be asked for (its join token
// did not come): shown in the meeting-failure alert like any join failure.
void reportEventsSessionJoinFailure(const QString& reason);

// A join or start asked for by the meeting client's own operator (a scripted
// meeting's timeline). It goes through the meeting service like any other
// request, failures presented as for the operator's own requests.
struct OperatorRequest {
    bool start = false;
    QString meetingNumber; // a start without one starts the client's own meeting
    QString passcode;
    QString displayName;
};
void performOperatorRequest(const OperatorRequest& request);

} // namespace mivo
