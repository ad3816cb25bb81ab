#pragma once
// What an output that can be given a selection offers its selection
// pickers: the participant it shows, whether auto-assignment fills it, the
// chosen position in the modes that select a position, the titles of those
// positions, whether the selection is a participant, and the name of what
// is selected ("Participant", "Spotlight", ...). ISO video outputs adopt it
// (their input mode decides the answers); audio channels can adopt it too.
// Main thread only.

#include "participants/Participant.h"

#include "core/Observable.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace mivo {

class MISOHasSelector {
public:
    virtual ~MISOHasSelector() = default;

    Observable<bool> isAutoAssign{false};
    Observable<MOSCParticipantPtr> participant{nullptr};
    Observable<int> selectionIndex{0};

    virtual QStringList selectionOptions() const = 0;
    virtual bool selectionIsParticipant() const = 0;
    virtual QString selectionUnitType() const = 0;
    // Calls `fn` after each change that may change the three answers above;
    // the three fields are observed on their own.
    [[nodiscard]] virtual Subscription observeSelectionKind(std::function<void()> fn) = 0;
};

} // namespace mivo
