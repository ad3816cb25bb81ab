#include "streams/autoassign/AutoAssignSettings.h"

#include "core/settings/SettingsStores.h"

#include <QJsonValue>

#include <cmath>

namespace mivo {

const std::vector<OfflineParticipantMatchingMode>& offlineParticipantMatchingModes()
{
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
    o.insert(QStringLiteral("offlineParticipantMatching"), int(offlineParticipantMatching()));
    return o;
}

namespace {

bool boolean(const QJsonObject& o, const char* key, bool fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : fallback;
}

OfflineParticipantMatchingMode matching(const QJsonObject& o)
{
    const QJsonValue v = o.value(QStringLiteral("offlineParticipantMatching"));
    if (!v.isDouble())
        return OfflineParticipantMatchingMode::off;
    const double d = v.toDouble();
    if (d == 2.0)
        return OfflineParticipantMatchingMode::matchByIDOrName;
    if (d == 1.0)
        return OfflineParticipantMatchingMode::matchByID;
    return OfflineParticipantMatchingMode::off;
}

} // namespace

void AutoAssignSettings::loadSettings(const QJsonObject& store)
{
    setIncludeHostsAndCoHosts(boolean(store, "includeHostsAndCoHosts", true));
    setIncludeNonVideoParticipants(boolean(store, "includeNonVideoParticipants", false));
    setIncludeSelfCamera(boolean(store, "includeSelfCamera", false));
    setContinuouslyEvaluateEligibility(boolean(store, "continuouslyEvaluateEligibility", false));
    setOfflineParticipantMatching(matching(store));
}

void registerAutoAssignStore()
{
    SettingsStoreRegistry::shared().registerOwner<AutoAssignSettings>(settingsStoreKey(MyKeys::autoAssignStore),
                                                                      [] { return &AutoAssignSettings::shared(); });
}

} // namespace mivo
