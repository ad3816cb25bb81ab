#pragma once
// How the meeting-control handlers reach the SDK: controllers fetched afresh
// when a queued action runs, and a queued action without a meeting (or the
// controller) failing as "not in meeting" instead of reporting success.

#include "features/FeatureArgs.h"

#include "mivosdk/MivoSDKMeetingActionController.h"

#include "osc/MOSCManager.h"

#include <QString>

#include <functional>

namespace mivo::meetingcontrol {

inline MivoSDKMeetingActionController* actions()
{
    auto* ms = features::meetingService();
    return ms ? ms->getMeetingActionController() : nullptr;
}

// Queues one call on the controller `fetch` finds when the call runs, with the two texts.
template <class Controller>
void queueOn(Controller* (*fetch)(), std::function<MivoSDKError(Controller&)> call, const QString& success, const QString& failure)
{
    MOSCManager::shared().queueSDKComand(
        [fetch, call = std::move(call)]() -> int {
            auto* c = fetch();
            return c ? int(call(*c)) : int(MivoSDKError_NotInMeeting);
        },
        success, failure);
}

inline void queueAction(std::function<MivoSDKError(MivoSDKMeetingActionController&)> call, const QString& success,
                        const QString& failure)
{
    queueOn(&actions, std::move(call), success, failure);
}

} // namespace mivo::meetingcontrol
