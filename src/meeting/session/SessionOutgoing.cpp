/*
 * Watches the meeting status and the active-speaker flag of each listed participant, and sends OSC
 * messages from main-thread tasks. A change disarms its watch and posts a task, which arms it
 * again and reads the value current at that moment. The participant list decides which flags are
 * watched.
 */
#include "SessionOutgoing.h"

#include "MeetingManager.h"

#include "participants/Participant.h"
#include "participants/ParticipantManager.h"

#include "osc/MOSCManager.h"

#include "core/MainThread.h"

#include <set>

namespace mivo {

SessionOutgoing::SessionOutgoing(MOSCMeetingManager& manager) : manager_(manager)
{
    statusWatch_ = manager_.meetingStatus.observe([this](const auto&, const auto&) { statusChanged(); });
    listWatch_ = MOSCParticipantManager::shared().model().participants.observe(
        [this](const auto&, const auto&) { participantsChanged(); });
    // Picks up participants already in the list, without waiting for it to change.
    participantsChanged();
}

SessionOutgoing::~SessionOutgoing() = default;

void SessionOutgoing::statusChanged()
{
    if (!statusArmed_)
        return;
    statusArmed_ = false;
    // The task may outlive this object. The weak pointer expires with alive_, so the task returns
    // before it touches a member.
    std::weak_ptr<bool> alive = alive_;
    runOnMainThread([this, alive] {
        if (!alive.lock())
            return;
        // Armed before the empty-status return; otherwise one empty status would stop the messages
        // for good.
        statusArmed_ = true;
        const auto& status = manager_.meetingStatus.get();
        if (!status)
            return;
        MOSCManager::shared().sendNewMessage(QStringLiteral("meetingStatusChanged"),
                                             {OscValue::integer(status->status), OscValue::integer(status->error),
                                              OscValue::integer(status->endReason)});
    });
}

void SessionOutgoing::participantsChanged()
{
    const ParticipantList now = MOSCParticipantManager::shared().model().participants.get();
    std::set<const MOSCParticipant*> present;
    for (const auto& p : now) {
        present.insert(p.get());
        if (tracked_.count(p.get()))
            continue;
        Tracked t;
        // Holding the record keeps its address from being reused by another participant while that
        // address is the map key.
        t.record = p;
        t.previous = p->isActiveSpeaker.get();
        std::weak_ptr<MOSCParticipant> weak = p;
        t.watch = p->isActiveSpeaker.observe([this, weak](bool, bool) {
            if (auto record = weak.lock())
                flagChanged(record);
        });
        tracked_.emplace(p.get(), std::move(t));
    }
    // Dropping an entry also ends its subscription; participants still listed keep theirs.
    for (auto it = tracked_.begin(); it != tracked_.end();)
        it = present.count(it->first) ? std::next(it) : tracked_.erase(it);
}

void SessionOutgoing::flagChanged(const std::shared_ptr<MOSCParticipant>& p)
{
    auto it = tracked_.find(p.get());
    if (it == tracked_.end() || !it->second.armed)
        return;
    it->second.armed = false;
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<MOSCParticipant> weak = p;
    runOnMainThread([this, alive, weak] {
        auto record = weak.lock();
        if (!alive.lock() || !record)
            return;
        // Looked up again because the participant may have left the list since the task was
        // posted.
        auto found = tracked_.find(record.get());
        if (found == tracked_.end())
            return;
        found->second.armed = true;
        // A flag that went true and back to false before this task ran reads false here, so
        // nothing is sent.
        const bool now = record->isActiveSpeaker.get();
        found->second.previous = now;
        // Only the participant who becomes the active speaker is announced.
        if (now)
            MOSCManager::shared().participants().sendUserMessage(record, QStringLiteral("activeSpeaker"), {});
    });
}

} // namespace mivo
