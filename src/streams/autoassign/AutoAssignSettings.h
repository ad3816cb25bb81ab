#pragma once
// The operator's rules for filling auto-assign outputs: who is eligible, if
// a shown participant is re-checked, and what becomes of an output whose
// participant goes offline. One instance; its store is "autoAssignStore".
//
// A setter whose value actually changes tells observers and then runs the
// auto-assignment at once (`onRuleChange`, set by the auto-assigner).
// Main thread only.

#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <vector>

namespace mivo {

enum class OfflineParticipantMatchingMode : int { off = 0, matchByID = 1, matchByIDOrName = 2 };

const std::vector<OfflineParticipantMatchingMode>& offlineParticipantMatchingModes();
// "Off", "Match by ID", "Match by ID or name".
QString offlineParticipantMatchingTitle(OfflineParticipantMatchingMode mode);

class AutoAssignSettings : public SharedInstance<AutoAssignSettings> {
public:
    bool includeHostsAndCoHosts() const { return includeHostsAndCoHosts_.get(); }
    bool includeNonVideoParticipants() const { return includeNonVideoParticipants_.get(); }
    bool includeSelfCamera() const { return includeSelfCamera_.get(); }
    bool continuouslyEvaluateEligibility() const { return continuouslyEvaluateEligibility_.get(); }
    OfflineParticipantMatchingMode offlineParticipantMatching() const { return offlineParticipantMatching_.get(); }

    void setIncludeHostsAndCoHosts(bool v) { assign(includeHostsAndCoHosts_, v); }
    void setIncludeNonVideoParticipants(bool v) { assign(includeNonVideoParticipants_, v); }
    void setIncludeSelfCamera(bool v) { assign(includeSelfCamera_, v); }
    void setContinuouslyEvaluateEligibility(bool v) { assign(continuouslyEvaluateEligibility_, v); }
    void setOfflineParticipantMatching(OfflineParticipantMatchingMode v) { assign(offlineParticipantMatching_, v); }

    // The observable fields, for views.
    Observable<bool>& includeHostsAndCoHostsProperty() { return includeHostsAndCoHosts_; }
    Observable<bool>& includeNonVideoParticipantsProperty() { return includeNonVideoParticipants_; }
    Observable<bool>& includeSelfCameraProperty() { return includeSelfCamera_; }
    Observable<bool>& continuouslyEvaluateEligibilityProperty() { return continuouslyEvaluateEligibility_; }
    Observable<OfflineParticipantMatchingMode>& offlineParticipantMatchingProperty()
    {
        return offlineParticipantMatching_;
    }

    // Runs after each real change of a rule (the stream model's auto-assignment).
    std::function<void()> onRuleChange;

    // ---- the store ----
    // The five keys; the matching mode as its integer.
    QJsonObject encode() const;
    // Assigns all five fields in order; a missing key or a value of another
    // type gives the field's default; only the integers 1 and 2 name a
    // matching mode. Never fails.
    void loadSettings(const QJsonObject& store);

private:
    template <class T>
    void assign(Observable<T>& field, T value)
    {
        if (field.set(value) && onRuleChange)
            onRuleChange();
    }

    Observable<bool> includeHostsAndCoHosts_{true};
    Observable<bool> includeNonVideoParticipants_{false};
    Observable<bool> includeSelfCamera_{false};
    Observable<bool> continuouslyEvaluateEligibility_{false};
    Observable<OfflineParticipantMatchingMode> offlineParticipantMatching_{OfflineParticipantMatchingMode::off};
};

// Names the shared rules as the owner of "autoAssignStore".
void registerAutoAssignStore();

} // namespace mivo
