#pragma once
// Writing feature state onto participant records found (or made) from an
// SDK callback.
//
// The per-participant messages follow a record from the main-thread turn
// after it joined the registry's lists. A value written onto a record made
// in the same turn would be taken for its starting value and never sent,
// so such a write waits for the next turn.

#include "participants/ParticipantManager.h"

#include "core/MainThread.h"

#include <functional>

namespace mivo::features {

// Applies `write` to `record`: at once, or in the next turn when the record
// was made in this one (`madeNow`).
inline void writeOnRecord(const MOSCParticipantPtr& record, bool madeNow, std::function<void(MOSCParticipant&)> write)
{
    if (!record)
        return;
    if (!madeNow) {
        write(*record);
        return;
    }
    std::weak_ptr<MOSCParticipant> weak = record;
    runOnMainThread([weak, write = std::move(write)] {
        if (const auto r = weak.lock())
            write(*r);
    });
}

// Finds (or makes, when the SDK knows the user) the record of `userID` and
// applies `write` to it. Returns false when there is no such record.
inline bool writeOnRecord(std::int64_t userID, std::function<void(MOSCParticipant&)> write)
{
    auto& registry = MOSCParticipantManager::shared();
    const bool known = registry.participantWithMivoID(userID, false) != nullptr;
    const auto record = registry.participantWithMivoID(userID);
    if (!record)
        return false;
    writeOnRecord(record, !known, std::move(write));
    return true;
}

} // namespace mivo::features
