#pragma once
// Queued SDK actions of the feature managers: the action fetches its
// controller when the queue runs it, so a meeting that ended meanwhile is
// seen. Without a meeting service or controller the action answers 17
// ("not in meeting") and the queue reports the failure text: an action that
// could not even be tried is never reported as done.

#include "features/FeatureArgs.h"

#include "mivosdk/MivoSDKDef.h"
#include "osc/MOSCManager.h"

#include <QString>

namespace mivo::features {

// `fetch(MivoSDKMeetingService&)` gives the controller (or null);
// `call(Controller&)` makes the one SDK call and returns its error code.
// `payloadBytes`: what `call` carries besides the texts (a message's text).
template <class Fetch, class Call>
void queueControllerAction(Fetch fetch, Call call, const QString& success, const QString& failure,
                           std::size_t payloadBytes = 0)
{
    MOSCManager::shared().queueSDKComand(
        [fetch, call]() -> int {
            auto* ms = meetingService();
            auto* c = ms ? fetch(*ms) : nullptr;
            return c ? int(call(*c)) : int(MivoSDKError_NotInMeeting);
        },
        success, failure, payloadBytes);
}

} // namespace mivo::features
