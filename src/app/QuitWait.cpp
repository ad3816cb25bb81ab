/*
 * Both waits poll: they look at the state, stop once it has settled or the deadline has passed,
 * and otherwise run the event loop for a short slice. Deadlines are measured on the clock passed
 * in, the same one that serves the events.
 */
#include "QuitWait.h"

#include "core/Clock.h"
#include "core/ConsoleLines.h"
#include "meeting/auth/HttpClient.h"
#include "meeting/session/MeetingService.h"
#include "system/Keychain.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingService.h"


namespace mivo {

int leaveMeetingAndWait(MivoSDK& sdk, Clock& clock)
{
    auto* service = sdk.getMeetingService();
    if (!service || service->getMeetingStatus() == MivoSDKMeetingStatus_Idle)
        return 0;
    service->leaveMeetingWithCmd(LeaveMeetingCmd_Leave);
    // At 50 ms a slice, 2 s allows about 40 slices.
    const TimePoint deadline = clock.now() + std::chrono::seconds(2);
    int slices = 0;
    while (clock.now() < deadline) {
        // The service may go away while events are served (the SDK ends).
        service = sdk.getMeetingService();
        if (!service)
            break;
        const auto status = service->getMeetingStatus();
        if (status == MivoSDKMeetingStatus_Idle || status == MivoSDKMeetingStatus_Ended)
            break;
        writeConsoleLine(ConsoleStream::error, "Waiting to leave meeting before shuting down MSDK");
        clock.processEventsFor(std::chrono::milliseconds(50));
        ++slices;
    }
    return slices;
}

BackgroundLeft drainBackgroundRequests(Clock& clock, Duration limit)
{
    const TimePoint deadline = clock.now() + limit;
    BackgroundLeft left;
    // The counts are taken before the deadline is tested, so even a zero limit gets one look, and
    // the result always reflects the latest look.
    for (;;) {
        // The meeting service's tasks waiting for the main thread are cancelled by the first look.
        left.meetingRequests = MeetingService::drainRequests(clock, Duration::zero());
        left.httpRequests = HttpClient::hasShared() ? HttpClient::shared().requestsInFlight() : 0;
        left.keychainOperations = KeychainWrapper::hasShared() ? KeychainWrapper::shared().pendingOperations() : 0;
        if (!left.any() || clock.now() >= deadline)
            break;
        clock.processEventsFor(std::chrono::milliseconds(10));
    }
    // A count above zero means the shared client exists, so hasShared() need not be asked again.
    // The returned count stays as it was before the abort.
    if (left.httpRequests > 0)
        HttpClient::shared().abortAll();
    return left;
}

} // namespace mivo
