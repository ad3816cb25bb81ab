#pragma once
// What the scenario reader shares with its event readers: the live state of
// an installed scenario, the checked field reader, and one reader per group
// of events. Internal to the simulated meeting.

#include "mivosdk/sim/Scenario.h"
#include "mivosdk/sim/SimMeeting.h"

#include "core/Clock.h"
#include "core/Logging.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace mivosdk::sim::scenario {

// Live state of one installed scenario: which SDK id each scenario user has now.
struct RunState {
    std::map<QString, MivoSDKUserID> present;
    std::map<QString, QString> persistentIds;
    ScenarioDeviceHandler devices;
    // Set by the timeline around each event: an event that must wait for
    // something (the operator's action waits for the program) takes it, and
    // the rest of the timeline waits until the event calls it.
    std::function<void()> resumeTimeline;
};

using Action = std::function<void(SimMeeting&, RunState&)>;

inline void runLog(const QString& text) { mivo::logMessage(4, QStringLiteral("[SimMeeting] scenario: ") + text); }

// The SDK id of a scenario user now. A user whose connection dropped comes
// back under a new id, found again by its persistent id; none while away.
inline std::optional<MivoSDKUserID> currentUser(SimMeeting& sim, RunState& state, const QString& key)
{
    auto it = state.present.find(key);
    if (it == state.present.end())
        return std::nullopt;
    if (!sim.user(it->second)) {
        const auto pid = state.persistentIds.find(key);
        const auto now = pid != state.persistentIds.end() && !pid->second.isEmpty() ? sim.userWithPersistentId(pid->second)
                                                                                     : nullptr;
        if (!now)
            return std::nullopt;
        it->second = now->userID;
    }
    return it->second;
}

// The user a scenario event names, when present in the meeting now.
inline std::optional<MivoSDKUserID> presentUser(SimMeeting& sim, RunState& state, const QString& key, const char* what)
{
    const auto id = currentUser(sim, state, key);
    if (!id)
        runLog(QStringLiteral("%1 skipped: \"%2\" is not in the meeting").arg(QLatin1String(what), key));
    return id;
}

inline mivo::Duration seconds(double s) { return mivo::secondsF(s); }

inline const std::map<QString, UserRole>& roleNames()
{
    static const std::map<QString, UserRole> names = {
        {QStringLiteral("host"), UserRole_Host},
        {QStringLiteral("cohost"), UserRole_CoHost},
        {QStringLiteral("attendee"), UserRole_Attendee},
        {QStringLiteral("panelist"), UserRole_Panelist},
    };
    return names;
}

// Reads fields of one JSON object and reports the first fault, naming the
// entry (`where`) and the field.
class Fields {
public:
    Fields(const QJsonObject& obj, QString where, QString* error) : obj_(obj), where_(std::move(where)), error_(error) {}

    bool ok() const { return ok_; }

    // Every key of the object must be one of `allowed`.
    void only(std::initializer_list<const char*> allowed)
    {
        if (!ok_)
            return;
        for (auto it = obj_.begin(); it != obj_.end(); ++it) {
            const bool known = std::any_of(allowed.begin(), allowed.end(),
                                           [&](const char* a) { return it.key() == QLatin1String(a); });
            if (!known)
                return fail(it.key(), QStringLiteral("is not a known field"));
        }
    }

    QString string(const char* key, std::optional<QString> fallback = std::nullopt)
    {
        const auto v = value(key, fallback.has_value());
        if (!ok_ || v.isUndefined())
            return fallback.value_or(QString());
        if (!v.isString()) {
            fail(key, QStringLiteral("must be a text"));
            return {};
        }
        return v.toString();
    }

    QString nonEmptyString(const char* key)
    {
        const QString s = string(key);
        if (ok_ && s.trimmed().isEmpty())
            fail(key, QStringLiteral("must not be empty"));
        return s;
    }

    std::optional<QString> optionalString(const char* key)
    {
        if (!obj_.contains(QLatin1String(key)))
            return std::nullopt;
        return string(key);
    }

    bool boolean(const char* key, std::optional<bool> fallback = std::nullopt)
    {
        const auto v = value(key, fallback.has_value());
        if (!ok_ || v.isUndefined())
            return fallback.value_or(false);
        if (!v.isBool()) {
            fail(key, QStringLiteral("must be true or false"));
            return false;
        }
        return v.toBool();
    }

    // A finite number of at least `min` (exclusive when `exclusive`).
    double number(const char* key, double min, std::optional<double> fallback = std::nullopt, bool exclusive = false)
    {
        const auto v = value(key, fallback.has_value());
        if (!ok_ || v.isUndefined())
            return fallback.value_or(0);
        if (!v.isDouble() || !std::isfinite(v.toDouble())) {
            fail(key, QStringLiteral("must be a number"));
            return 0;
        }
        const double d = v.toDouble();
        if (d < min || (exclusive && d == min)) {
            fail(key, exclusive ? QStringLiteral("must be greater than %1").arg(min)
                                : (min == 0 ? QStringLiteral("must not be negative") : QStringLiteral("must be at least %1").arg(min)));
            return 0;
        }
        return d;
    }

    // A whole number within [min, max].
    qint64 integer(const char* key, qint64 min, qint64 max, std::optional<qint64> fallback = std::nullopt)
    {
        const auto v = value(key, fallback.has_value());
        if (!ok_ || v.isUndefined())
            return fallback.value_or(0);
        const double d = v.toDouble(-1.5);
        if (!v.isDouble() || d != std::floor(d) || d < double(min) || d > double(max)) {
            fail(key, QStringLiteral("must be a whole number from %1 to %2").arg(
                    QString::number(min), QString::number(max)));
            return 0;
        }
        return qint64(d);
    }

    UserRole role(const char* key, std::optional<UserRole> fallback = std::nullopt)
    {
        const auto v = value(key, fallback.has_value());
        if (!ok_ || v.isUndefined())
            return fallback.value_or(UserRole_Attendee);
        auto it = roleNames().find(v.toString());
        if (!v.isString() || it == roleNames().end()) {
            fail(key, QStringLiteral("must be one of \"host\", \"cohost\", \"attendee\", \"panelist\""));
            return UserRole_Attendee;
        }
        return it->second;
    }

    QString choice(const char* key, std::initializer_list<const char*> options)
    {
        const QString s = string(key);
        if (!ok_)
            return s;
        for (const char* o : options)
            if (s == QLatin1String(o))
                return s;
        QStringList quoted;
        for (const char* o : options)
            quoted << QLatin1Char('"') + QLatin1String(o) + QLatin1Char('"');
        fail(key, QStringLiteral("must be one of ") + quoted.join(QStringLiteral(", ")));
        return s;
    }

    QJsonObject object(const char* key, bool required)
    {
        const auto v = value(key, !required);
        if (!ok_ || v.isUndefined())
            return {};
        if (!v.isObject()) {
            fail(key, QStringLiteral("must be an object"));
            return {};
        }
        return v.toObject();
    }

    QJsonArray array(const char* key, bool required)
    {
        const auto v = value(key, !required);
        if (!ok_ || v.isUndefined())
            return {};
        if (!v.isArray()) {
            fail(key, QStringLiteral("must be a list"));
            return {};
        }
        return v.toArray();
    }

    void fail(const QString& key, const QString& what)
    {
        if (!ok_)
            return;
        ok_ = false;
        *error_ = QStringLiteral("%1: field \"%2\" %3").arg(where_, key, what);
    }
    void fail(const char* key, const QString& what) { fail(QLatin1String(key), what); }

private:
    QJsonValue value(const char* key, bool optional)
    {
        if (!ok_)
            return QJsonValue::Undefined;
        const auto v = obj_.value(QLatin1String(key));
        if (v.isUndefined() && !optional)
            fail(key, QStringLiteral("is missing"));
        return v;
    }

    const QJsonObject& obj_;
    QString where_;
    QString* error_;
    bool ok_ = true;
};
// One event entry being read: its object, its field reader, where it stands
// in the file, and what the whole scenario says that an event may refer to.
struct EventInput {
    const QJsonObject& ev;
    Fields& f;
    const std::set<QString>& joined; // every user some "join" event names
    QString where;                   // "events[3] ("join")", for error texts
    QString* error;
    QString meetingNumber;
    QString passcode;

    // The "user" field: a user who joins somewhere in the timeline.
    QString userField()
    {
        const QString key = f.nonEmptyString("user");
        if (f.ok() && !joined.count(key))
            f.fail("user", QStringLiteral("names \"%1\", who never joins").arg(key));
        return key;
    }
};

// What an event reader made of an entry: not its kind, read into `run`, or
// refused (the error is set).
enum class Parsed { Unknown, Ok, Failed };

Parsed parseRosterEvent(const QString& kind, EventInput& in, Action* run);
Parsed parseMeetingEvent(const QString& kind, EventInput& in, Action* run);
Parsed parseFeatureEvent(const QString& kind, EventInput& in, Action* run);

} // namespace mivosdk::sim::scenario
