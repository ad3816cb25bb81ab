/*
 * Turns the auto-assign rules into their stored form and back, and names the shared instance as
 * the store's owner. Loading uses the ordinary setters, so each rule that differs runs
 * onRuleChange at once, while the rules after it still hold their old values.
 */
#include "streams/autoassign/AutoAssignSettings.h"

#include "core/settings/SettingsStores.h"
#include "core/settings/StoredValues.h"

#include <QJsonValue>


namespace mivo {

const std::vector<OfflineParticipantMatchingMode>& offlineParticipantMatchingModes()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const std::vector<OfflineParticipantMatchingMode> all{OfflineParticipantMatchingMode::off,
                                                                 OfflineParticipantMatchingMode::matchByID,
                                                                 OfflineParticipantMatchingMode::matchByIDOrName};
    return all;
}

QString offlineParticipantMatchingTitle(OfflineParticipantMatchingMode mode)
{
    switch (mode) {
    case OfflineParticipantMatchingMode::off: return QStringLiteral("Off");
    case OfflineParticipantMatchingMode::matchByID: return QStringLiteral("Match by ID");
    case OfflineParticipantMatchingMode::matchByIDOrName: return QStringLiteral("Match by ID or name");
    }
    return {};
}

QJsonObject AutoAssignSettings::encode() const
{
    QJsonObject o;
    o.insert(QStringLiteral("includeHostsAndCoHosts"), includeHostsAndCoHosts());
    o.insert(QStringLiteral("includeNonVideoParticipants"), includeNonVideoParticipants());
    o.insert(QStringLiteral("includeSelfCamera"), includeSelfCamera());
    o.insert(QStringLiteral("continuouslyEvaluateEligibility"), continuouslyEvaluateEligibility());
    // Stored by raw number, so the enum's values must not be renumbered.
    o.insert(QStringLiteral("offlineParticipantMatching"), int(offlineParticipantMatching()));
    return o;
}

void AutoAssignSettings::loadSettings(const QJsonObject& store)
{
    const StoredValues r(QStringLiteral("autoAssignStore"), store);
    // The fallbacks repeat the fields' initial values in the class; keep both in step, so that an
    // empty store gives the same rules as a fresh instance.
    setIncludeHostsAndCoHosts(r.flag("includeHostsAndCoHosts", true));
    setIncludeNonVideoParticipants(r.flag("includeNonVideoParticipants", false));
    setIncludeSelfCamera(r.flag("includeSelfCamera", false));
    setContinuouslyEvaluateEligibility(r.flag("continuouslyEvaluateEligibility", false));
    const auto matching = r.whole("offlineParticipantMatching", 0, 2, QStringLiteral("0 (off) is used"));
    // Whatever is neither 2 nor 1, such as a stored 3 or a missing key, ends as off.
    setOfflineParticipantMatching(matching == 2   ? OfflineParticipantMatchingMode::matchByIDOrName
                                  : matching == 1 ? OfflineParticipantMatchingMode::matchByID
                                                  : OfflineParticipantMatchingMode::off);
}

void registerAutoAssignStore()
{
    SettingsStoreRegistry::shared().registerOwner<AutoAssignSettings>(settingsStoreKey(MyKeys::autoAssignStore),
                                                                      [] { return &AutoAssignSettings::shared(); });
}

} // namespace mivo
