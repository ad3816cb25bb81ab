#pragma once
// The meeting's start and end ("MOSC_NOTIFY_MEETING_START",
// "MOSC_NOTIFY_MEETING_END") for a manager that follows both: the two
// observers, kept by the caller for as long as it wants to hear them.

#include "core/NotificationCenter.h"
#include "core/Notifications.h"

#include <functional>
#include <vector>

namespace mivo {

[[nodiscard]] inline std::vector<Subscription> observeMeetingStartAndEnd(std::function<void()> started,
                                                                         std::function<void()> ended)
{
    auto& nc = NotificationCenter::shared();
    std::vector<Subscription> observers;
    observers.push_back(nc.addObserver(QString::fromLatin1(MOSCMeetingStartNotification),
                                       [started = std::move(started)](const Notification&) { started(); }));
    observers.push_back(nc.addObserver(QString::fromLatin1(MOSCMeetingEndNotification),
                                       [ended = std::move(ended)](const Notification&) { ended(); }));
    return observers;
}

} // namespace mivo
