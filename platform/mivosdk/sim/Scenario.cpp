#include "mivosdk/sim/Scenario.h"
#include "mivosdk/sim/media/SimMedia.h"

#include "core/Logging.h"
#include "mivosdk/sim/SimCollaboration.h"
#include "mivosdk/sim/SimControl.h"
#include "mivosdk/sim/SimFeatures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace mivosdk::sim {

namespace {

// Live state of one installed scenario: which SDK id each scenario user has now.
struct RunState {
    std::map<QString, MivoSDKUserID> present;
    std::map<QString, QString> persistentIds;
    ScenarioDeviceHandler devices;
};

using Action = std::function<void(SimMeeting&, RunState&)>;

void runLog(const QString& text) { mivo::logMessage(4, QStringLiteral("[SimMeeting] scenario: ") + text); }

// The SDK id of a scenario user now. A user whose connection dropped comes
// back under a new id, found again by its persistent id; none while away.
std::optional<MivoSDKUserID> currentUser(SimMeeting& sim, RunState& state, const QString& key)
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
std::optional<MivoSDKUserID> presentUser(SimMeeting& sim, RunState& state, const QString& key, const char* what)
{
    const auto id = currentUser(sim, state, key);
    if (!id)
        runLog(QStringLiteral("%1 skipped: \"%2\" is not in the meeting").arg(QLatin1String(what), key));
    return id;
}

mivo::Duration seconds(double s) { return mivo::secondsF(s); }

const std::map<QString, UserRole>& roleNames()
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
            fail(key, QStringLiteral("must be a whole number from %1 to %2").arg(min).arg(max));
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

} // namespace

struct Scenario::Event {
    double time = 0;
    int index = 0; // position in the file, for stable ordering of equal times
    Action run;
};

struct Scenario::Settings {
    std::optional<double> connectDelay;
    std::optional<double> reconnectDelay;
    std::optional<double> activeSpeakerDelay;
    std::optional<int> rateCalls;
    std::optional<double> rateWindow;
    std::optional<bool> secondViewSupported;
    std::optional<bool> remoteUsersComply;
    std::optional<bool> joinBeforeHost;
    // Recording and raw live-stream rights.
    std::optional<SimCaptureRules> capture;
};

Scenario::Scenario()
    : settings_(std::make_shared<Settings>()), events_(std::make_shared<std::vector<Event>>())
{
}
Scenario::~Scenario() = default;
Scenario::Scenario(const Scenario&) = default;
Scenario& Scenario::operator=(const Scenario&) = default;
Scenario::Scenario(Scenario&&) noexcept = default;
Scenario& Scenario::operator=(Scenario&&) noexcept = default;

int Scenario::eventCount() const { return int(events_->size()); }

double Scenario::duration() const
{
    double last = 0;
    for (const auto& e : *events_)
        last = std::max(last, e.time);
    return last;
}

std::optional<Scenario> Scenario::parse(const QByteArray& json, QString* error)
{
    QString scratch;
    if (!error)
        error = &scratch;
    QJsonParseError perr{};
    const auto doc = QJsonDocument::fromJson(json, &perr);
    if (perr.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not valid JSON (%1 at offset %2)").arg(perr.errorString()).arg(perr.offset);
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("not valid: the top level must be an object");
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    Scenario sc;

    Fields top(root, QStringLiteral("scenario"), error);
    top.only({"meeting", "localUser", "seed", "settings", "events", "description"});
    top.string("description", QString());
    const QJsonObject meeting = top.object("meeting", true);
    const QJsonObject local = top.object("localUser", false);
    const QJsonObject settings = top.object("settings", false);
    const QJsonArray events = top.array("events", true);
    if (root.contains(QLatin1String("seed")))
        sc.seed_ = std::uint32_t(top.integer("seed", 0, 4294967295LL));
    if (!top.ok())
        return std::nullopt;

    Fields m(meeting, QStringLiteral("meeting"), error);
    m.only({"number", "passcode", "topic"});
    sc.meetingNumber_ = m.nonEmptyString("number");
    if (m.ok()) {
        bool digits = sc.meetingNumber_.size() <= 18;
        for (QChar c : sc.meetingNumber_)
            digits = digits && c.isDigit() && c.unicode() < 128;
        if (!digits || sc.meetingNumber_.toLongLong() <= 0)
            m.fail("number", QStringLiteral("must be a meeting number (digits only, not zero)"));
    }
    sc.passcode_ = m.string("passcode", QString());
    sc.topic_ = m.string("topic", QString());
    if (!m.ok())
        return std::nullopt;

    Fields l(local, QStringLiteral("localUser"), error);
    l.only({"name", "role", "waitingRoom"});
    sc.localName_ = l.string("name", QString());
    sc.localRole_ = l.role("role", UserRole_Host);
    sc.localWaitingRoom_ = l.boolean("waitingRoom", false);
    if (!l.ok())
        return std::nullopt;

    auto st = std::make_shared<Settings>();
    Fields s(settings, QStringLiteral("settings"), error);
    s.only({"connectDelay", "reconnectDelay", "activeSpeakerDelay", "rateLimit", "secondViewSupported", "remoteUsersComply",
            "joinBeforeHost", "capture"});
    if (settings.contains(QLatin1String("connectDelay")))
        st->connectDelay = s.number("connectDelay", 0);
    if (settings.contains(QLatin1String("reconnectDelay")))
        st->reconnectDelay = s.number("reconnectDelay", 0);
    if (settings.contains(QLatin1String("activeSpeakerDelay")))
        st->activeSpeakerDelay = s.number("activeSpeakerDelay", 0);
    if (settings.contains(QLatin1String("secondViewSupported")))
        st->secondViewSupported = s.boolean("secondViewSupported");
    if (settings.contains(QLatin1String("joinBeforeHost")))
        st->joinBeforeHost = s.boolean("joinBeforeHost");
    if (settings.contains(QLatin1String("remoteUsersComply")))
        st->remoteUsersComply = s.boolean("remoteUsersComply");
    const QJsonObject rate = s.object("rateLimit", false);
    const QJsonObject capture = s.object("capture", false);
    if (!s.ok())
        return std::nullopt;
    if (settings.contains(QLatin1String("rateLimit"))) {
        Fields r(rate, QStringLiteral("settings.rateLimit"), error);
        r.only({"calls", "window"});
        st->rateCalls = int(r.integer("calls", 0, 1000000));
        st->rateWindow = r.number("window", 0, std::nullopt, true);
        if (!r.ok())
            return std::nullopt;
    }
    // Recording permission answers and the rights to raw data.
    if (settings.contains(QLatin1String("capture"))) {
        Fields c(capture, QStringLiteral("settings.capture"), error);
        c.only({"localRecording", "liveStream", "cloudRecording", "attendeesMayRecord", "attendeesMayLiveStream",
                "recordingRequest", "liveStreamRequest", "answerDelay", "requestTimeout"});
        SimCaptureRules rules;
        auto answer = [&c](const char* key) {
            const QString a = c.choice(key, {"grant", "deny", "timeout"});
            return a == QLatin1String("deny")      ? SimCaptureRules::Answer::Deny
                : a == QLatin1String("timeout") ? SimCaptureRules::Answer::Timeout
                                                : SimCaptureRules::Answer::Grant;
        };
        rules.localRecordingAllowed = c.boolean("localRecording", true);
        rules.liveStreamAllowed = c.boolean("liveStream", true);
        rules.cloudRecordingAllowed = c.boolean("cloudRecording", true);
        rules.attendeesMayRecord = c.boolean("attendeesMayRecord", false);
        rules.attendeesMayLiveStream = c.boolean("attendeesMayLiveStream", false);
        if (capture.contains(QLatin1String("recordingRequest")))
            rules.recordingRequestAnswer = answer("recordingRequest");
        if (capture.contains(QLatin1String("liveStreamRequest")))
            rules.liveStreamRequestAnswer = answer("liveStreamRequest");
        rules.answerDelay = seconds(c.number("answerDelay", 0, 2.0));
        rules.requestTimeout = seconds(c.number("requestTimeout", 0, 10.0));
        if (!c.ok())
            return std::nullopt;
        st->capture = rules;
    }
    sc.settings_ = st;

    // Every user an event names must join somewhere in the timeline.
    std::set<QString> joined;
    for (const auto& v : events)
        if (v.isObject() && v.toObject().value(QLatin1String("event")).toString() == QLatin1String("join"))
            joined.insert(v.toObject().value(QLatin1String("user")).toString());

    auto list = std::make_shared<std::vector<Event>>();
    for (int i = 0; i < events.size(); ++i) {
        const QString where0 = QStringLiteral("events[%1]").arg(i);
        if (!events[i].isObject()) {
            *error = where0 + QStringLiteral(": must be an object");
            return std::nullopt;
        }
        const QJsonObject ev = events[i].toObject();
        const QString kind = ev.value(QLatin1String("event")).toString();
        const QString where = kind.isEmpty() ? where0 : QStringLiteral("%1 (\"%2\")").arg(where0, kind);
        Fields f(ev, where, error);
        const double time = f.number("time", 0);
        f.string("event");
        if (!f.ok())
            return std::nullopt;

        auto userField = [&]() {
            const QString key = f.nonEmptyString("user");
            if (f.ok() && !joined.count(key))
                f.fail("user", QStringLiteral("names \"%1\", who never joins").arg(key));
            return key;
        };

        Action run;
        if (kind == QLatin1String("join")) {
            f.only({"time", "event", "user", "name", "persistentId", "role", "audio", "video", "hand", "talkback", "waitingRoom",
                    "nameDelay"});
            const QString key = f.nonEmptyString("user");
            SimUserSpec spec;
            spec.name = f.string("name", key);
            spec.persistentId = f.optionalString("persistentId");
            spec.role = f.role("role", UserRole_Attendee);
            spec.audioUnmuted = !ev.contains(QLatin1String("audio"))
                || f.choice("audio", {"muted", "unmuted"}) == QLatin1String("unmuted");
            spec.videoOn = f.boolean("video", true);
            spec.handRaised = f.boolean("hand", false);
            spec.supportTalkback = f.boolean("talkback", true);
            spec.inWaitingRoom = f.boolean("waitingRoom", false);
            spec.nameArrivesAfter = seconds(f.number("nameDelay", 0, 0.0));
            run = [key, spec](SimMeeting& sim, RunState& state) mutable {
                if (currentUser(sim, state, key)) {
                    runLog(QStringLiteral("join skipped: \"%1\" is already in the meeting").arg(key));
                    return;
                }
                if (!spec.persistentId) {
                    auto it = state.persistentIds.find(key);
                    if (it != state.persistentIds.end())
                        spec.persistentId = it->second;
                }
                const auto id = sim.addUser(spec);
                state.present[key] = id;
                state.persistentIds[key] = sim.user(id)->persistentId.value_or(QString());
                runLog(QStringLiteral("\"%1\" joins as %2").arg(key).arg(id));
            };
        } else if (kind == QLatin1String("leave")) {
            f.only({"time", "event", "user"});
            const QString key = userField();
            run = [key](SimMeeting& sim, RunState& state) {
                if (auto id = presentUser(sim, state, key, "leave")) {
                    sim.removeUser(*id);
                    runLog(QStringLiteral("\"%1\" leaves").arg(key));
                }
                state.present.erase(key);
            };
        } else if (kind == QLatin1String("rename")) {
            f.only({"time", "event", "user", "name"});
            const QString key = userField();
            const QString name = f.nonEmptyString("name");
            run = [key, name](SimMeeting& sim, RunState& state) {
                if (auto id = presentUser(sim, state, key, "rename"))
                    sim.renameUser(*id, name);
            };
        } else if (kind == QLatin1String("speech")) {
            f.only({"time", "event", "user", "duration"});
            const QString key = userField();
            const double duration = f.number("duration", 0, std::nullopt, true);
            run = [key, duration](SimMeeting& sim, RunState& state) {
                const auto current = currentUser(sim, state, key);
                if (!current)
                    return;
                const auto id = *current;
                sim.setTalking(id, true);
                sim.scheduleScript(seconds(duration), [&sim, id]() { sim.setTalking(id, false); });
            };
        } else if (kind == QLatin1String("hand")) {
            f.only({"time", "event", "user", "raised"});
            const QString key = userField();
            const bool raised = f.boolean("raised");
            run = [key, raised](SimMeeting& sim, RunState& state) {
                if (auto id = presentUser(sim, state, key, "hand"))
                    sim.setHandRaised(*id, raised);
            };
        } else if (kind == QLatin1String("role")) {
            f.only({"time", "event", "user", "role"});
            const QString key = userField();
            const UserRole role = f.role("role");
            run = [key, role](SimMeeting& sim, RunState& state) {
                if (auto id = presentUser(sim, state, key, "role"))
                    sim.setRole(*id, role);
            };
        } else if (kind == QLatin1String("audio")) {
            f.only({"time", "event", "user", "muted"});
            const QString key = userField();
            const bool muted = f.boolean("muted");
            run = [key, muted](SimMeeting& sim, RunState& state) {
                if (auto id = presentUser(sim, state, key, "audio"))
                    sim.setAudioUnmuted(*id, !muted);
            };
        } else if (kind == QLatin1String("video")) {
            f.only({"time", "event", "user", "on"});
            const QString key = userField();
            const bool on = f.boolean("on");
            run = [key, on](SimMeeting& sim, RunState& state) {
                if (auto id = presentUser(sim, state, key, "video"))
                    sim.setVideoOn(*id, on);
            };
        } else if (kind == QLatin1String("share")) {
            f.only({"time", "event", "user", "on", "audio"});
            const QString key = userField();
            const bool on = f.boolean("on");
            const bool audio = f.boolean("audio", false);
            run = [key, on, audio](SimMeeting& sim, RunState& state) {
                if (auto id = presentUser(sim, state, key, "share")) {
                    sim.media().setShareAudio(*id, on && audio);
                    sim.setSharing(*id, on);
                }
            };
        } else if (kind == QLatin1String("frameDrops")) {
            // Raw media faults and pacing.
            f.only({"time", "event", "user", "count"});
            const QString key = userField();
            const int count = int(f.integer("count", 1, 100000));
            run = [key, count](SimMeeting& sim, RunState& state) {
                if (auto id = presentUser(sim, state, key, "frameDrops"))
                    sim.media().dropFrames(*id, count);
            };
        } else if (kind == QLatin1String("frameRate")) {
            f.only({"time", "event", "fps"});
            const int fps = int(f.integer("fps", 1, 240));
            run = [fps](SimMeeting& sim, RunState&) { sim.media().setFrameRate(fps); };
        } else if (kind == QLatin1String("chat")) {
            f.only({"time", "event", "user", "text"});
            const QString key = userField();
            const QString text = f.string("text");
            run = [key, text](SimMeeting& sim, RunState& state) {
                if (auto id = presentUser(sim, state, key, "chat"))
                    sim.sendChat(*id, text);
            };
        } else if (kind == QLatin1String("breakoutsClose")) {
            f.only({"time", "event"});
            run = [](SimMeeting& sim, RunState&) {
                if (!sim.collaboration().breakouts.closeRooms())
                    runLog(QStringLiteral("breakoutsClose skipped: no breakout rooms are open"));
            };
        } else if (kind == QLatin1String("reaction")) {
            f.only({"time", "event", "user", "type"});
            const QString key = userField();
            const int type = int(f.integer("type", 1, 64));
            run = [key, type](SimMeeting& sim, RunState& state) {
                if (auto id = presentUser(sim, state, key, "reaction"))
                    if (auto* r = simReactions(sim))
                        r->react(*id, type);
            };
        } else if (kind == QLatin1String("webinarReaction")) {
            f.only({"time", "event", "type"});
            const int type = int(f.integer("type", 1, 64));
            run = [type](SimMeeting& sim, RunState&) {
                if (auto* r = simReactions(sim))
                    r->reactInWebinar(type);
            };
        } else if (kind == QLatin1String("webinar")) {
            f.only({"time", "event", "on"});
            const bool on = f.boolean("on");
            run = [on](SimMeeting& sim, RunState&) {
                if (auto* w = simWebinar(sim))
                    w->setWebinar(on);
            };
        } else if (kind == QLatin1String("transcript")) {
            f.only({"time", "event", "user", "text", "original"});
            const QString key = userField();
            const QString text = f.string("text");
            const bool original = f.boolean("original", false);
            run = [key, text, original](SimMeeting& sim, RunState& state) {
                if (auto id = presentUser(sim, state, key, "transcript"))
                    if (auto* cc = simCloseCaption(sim))
                        cc->transcribe(*id, text, original);
            };
        } else if (kind == QLatin1String("hostAsk")) {
            f.only({"time", "event", "what"});
            const bool unmute = f.choice("what", {"unmute", "video"}) == QLatin1String("unmute");
            run = [unmute](SimMeeting& sim, RunState&) {
                if (unmute)
                    sim.hostAsksUnmute();
                else
                    sim.hostAsksStartVideo();
            };
        } else if (kind == QLatin1String("admitLocal")) {
            f.only({"time", "event"});
            run = [](SimMeeting& sim, RunState&) {
                if (!sim.admitLocalUser())
                    runLog(QStringLiteral("admitLocal skipped: the local user is not in the waiting room"));
            };
        } else if (kind == QLatin1String("identityExpired")) {
            f.only({"time", "event"});
            run = [](SimMeeting& sim, RunState&) { sim.expireIdentity(); };
        } else if (kind == QLatin1String("videoOrder")) {
            f.only({"time", "event", "users"});
            const QJsonArray users = f.array("users", true);
            QStringList keys;
            for (int k = 0; f.ok() && k < users.size(); ++k) {
                if (!users[k].isString() || !joined.count(users[k].toString()))
                    f.fail("users", QStringLiteral("entry %1 must name a user who joins").arg(k));
                keys << users[k].toString();
            }
            run = [keys](SimMeeting& sim, RunState& state) {
                MivoSDKUserIDList order;
                for (const auto& k : keys)
                    if (auto id = currentUser(sim, state, k))
                        order.push_back(*id);
                sim.setVideoOrder(order);
            };
        } else if (kind == QLatin1String("drop")) {
            f.only({"time", "event", "reconnect", "reconnectAfter", "newIds"});
            const bool reconnect = f.boolean("reconnect", true);
            std::optional<double> after;
            if (ev.contains(QLatin1String("reconnectAfter")))
                after = f.number("reconnectAfter", 0);
            const bool newIds = f.boolean("newIds", false);
            run = [reconnect, after, newIds](SimMeeting& sim, RunState&) {
                sim.setReconnectRenewsUserIDs(newIds);
                sim.dropConnection(reconnect, after ? std::optional<mivo::Duration>(seconds(*after)) : std::nullopt);
            };
        } else if (kind == QLatin1String("lostConnection")) {
            f.only({"time", "event", "user", "rejoinAfter"});
            const QString key = userField();
            std::optional<double> after;
            if (ev.contains(QLatin1String("rejoinAfter")))
                after = f.number("rejoinAfter", 0);
            run = [key, after](SimMeeting& sim, RunState& state) {
                if (auto id = presentUser(sim, state, key, "lostConnection")) {
                    sim.dropUserConnection(*id, after ? std::optional<mivo::Duration>(seconds(*after)) : std::nullopt);
                    runLog(QStringLiteral("\"%1\" loses the connection").arg(key));
                }
            };
        } else if (kind == QLatin1String("end")) {
            f.only({"time", "event", "reason"});
            const auto reason = EndMeetingReason(f.integer("reason", 0, 4294967295LL, EndMeetingReason_EndByHost));
            run = [reason](SimMeeting& sim, RunState& state) {
                sim.endMeeting(reason);
                if (reason != EndMeetingReason_KickByHost)
                    state.present.clear();
            };
        } else if (kind == QLatin1String("operator")) {
            f.only({"time", "event", "action", "number", "passcode", "displayName"});
            OperatorAction op;
            op.kind = f.choice("action", {"join", "start"}) == QLatin1String("start") ? OperatorAction::Kind::Start
                                                                                     : OperatorAction::Kind::Join;
            op.meetingNumber = f.string("number", QString());
            op.passcode = f.string("passcode", QString());
            op.displayName = f.string("displayName", QString());
            const QString number = sc.meetingNumber_;
            const QString passcode = sc.passcode_;
            run = [op, number, passcode](SimMeeting& sim, RunState&) mutable {
                if (op.kind == OperatorAction::Kind::Join) {
                    if (op.meetingNumber.isEmpty())
                        op.meetingNumber = number;
                    if (op.passcode.isEmpty())
                        op.passcode = passcode;
                }
                sim.performOperatorAction(op);
            };
        } else if (kind == QLatin1String("sdiPlug") || kind == QLatin1String("sdiUnplug")) {
            const bool plug = kind == QLatin1String("sdiPlug");
            if (plug)
                f.only({"time", "event", "maker", "id", "name", "channels", "uhd", "driverVersion"});
            else
                f.only({"time", "event", "maker", "id"});
            ScenarioDeviceEvent dev;
            dev.kind = plug ? ScenarioDeviceEvent::Kind::SDIPlug : ScenarioDeviceEvent::Kind::SDIUnplug;
            dev.maker = f.choice("maker", {"bmd", "aja"});
            dev.device = f.nonEmptyString("id");
            if (f.ok() && dev.maker == QLatin1String("bmd")) {
                bool number = dev.device.size() <= 19;
                for (QChar c : dev.device)
                    number = number && c.isDigit() && c.unicode() < 128;
                if (!number || dev.device.toULongLong() == 0)
                    f.fail("id", QStringLiteral("must be a \"bmd\" persistent id (digits only, not zero)"));
            } else if (f.ok() && dev.device.size() > 128) {
                f.fail("id", QStringLiteral("must be a serial of at most 128 characters"));
            }
            if (plug) {
                dev.name = f.string("name", QStringLiteral("SDI ") + dev.device);
                dev.channels = int(f.integer("channels", 1, 16, 1));
                dev.uhdCapable = f.boolean("uhd", true);
                dev.driverVersion = f.string("driverVersion", QString()).left(64);
            }
            run = [dev, kind](SimMeeting&, RunState& state) {
                if (state.devices)
                    state.devices(dev);
                else
                    runLog(QStringLiteral("%1 skipped: this program has no simulated devices").arg(kind));
            };
        } else if (kind == QLatin1String("recordingPermission") || kind == QLatin1String("liveStreamPermission")) {
            // The host gives or takes back the local user's privilege, unasked.
            f.only({"time", "event", "granted"});
            const bool granted = f.boolean("granted");
            const bool recording = kind == QLatin1String("recordingPermission");
            run = [granted, recording](SimMeeting& sim, RunState&) {
                if (recording)
                    sim.grantLocalRecording(granted);
                else
                    sim.grantRawLiveStream(granted);
            };
        } else if (kind == QLatin1String("cloudRecording")) {
            f.only({"time", "event", "status"});
            static const std::map<QString, MivoSDKRecordingStatus> statuses = {
                {QStringLiteral("recording"), MivoSDKRecordingStatus_Start},
                {QStringLiteral("stopped"), MivoSDKRecordingStatus_Stop},
                {QStringLiteral("diskFull"), MivoSDKRecordingStatus_DiskFull},
                {QStringLiteral("paused"), MivoSDKRecordingStatus_Pause},
                {QStringLiteral("connecting"), MivoSDKRecordingStatus_Connecting},
                {QStringLiteral("failed"), MivoSDKRecordingStatus_Fail},
            };
            const QString name =
                f.choice("status", {"recording", "stopped", "diskFull", "paused", "connecting", "failed"});
            const auto status = f.ok() ? statuses.at(name) : MivoSDKRecordingStatus_None;
            run = [status](SimMeeting& sim, RunState&) { sim.setCloudRecordingStatus(status); };
        } else if (kind == QLatin1String("tooFrequentStarts")) {
            // The next raw recording and raw live-stream starts answer 8.
            f.only({"time", "event", "count"});
            const int count = int(f.integer("count", 1, 1000));
            run = [count](SimMeeting& sim, RunState&) {
                sim.injectResult(MivoSDKError_TooFrequentCall, count, QStringLiteral("startRawRecording"));
                sim.injectResult(MivoSDKError_TooFrequentCall, count, QStringLiteral("startRawLiveStreaming"));
            };
        // ---- interpretation, sign language, polls and Q&A (SimFeatures.h) ----
        } else if (kind == QLatin1String("signLanguages")) {
            f.only({"time", "event", "languages"});
            const QJsonArray entries = f.array("languages", true);
            std::vector<MivoSDKSignInterpretationLanguageInfo> languages;
            for (int k = 0; f.ok() && k < entries.size(); ++k) {
                Fields l(entries[k].toObject(), QStringLiteral("%1 languages[%2]").arg(where).arg(k), error);
                if (!entries[k].isObject()) {
                    f.fail("languages", QStringLiteral("entry %1 must be an object").arg(k));
                    break;
                }
                l.only({"id", "name"});
                languages.push_back({l.optionalString("id"), l.optionalString("name")});
                if (!l.ok())
                    return std::nullopt;
            }
            run = [languages](SimMeeting& sim, RunState&) { sim.features().signInterpretation.setAvailableLanguages(languages); };
        } else if (kind == QLatin1String("interpretationLanguages")) {
            f.only({"time", "event", "languages"});
            const QJsonArray entries = f.array("languages", true);
            std::vector<SimInterpretation::Language> languages;
            for (int k = 0; f.ok() && k < entries.size(); ++k) {
                if (!entries[k].isString()) {
                    f.fail("languages", QStringLiteral("entry %1 must be a text").arg(k));
                    break;
                }
                languages.push_back({std::uint32_t(k + 1), std::nullopt, entries[k].toString()});
            }
            run = [languages](SimMeeting& sim, RunState&) { sim.features().interpretation.setLanguages(languages); };
        } else if (kind == QLatin1String("interpretation")) {
            f.only({"time", "event", "on"});
            const bool on = f.boolean("on");
            run = [on](SimMeeting& sim, RunState&) {
                if (on)
                    sim.features().interpretation.startInterpretation();
                else
                    sim.features().interpretation.stopInterpretation();
            };
        } else if (kind == QLatin1String("poll")) {
            f.only({"time", "event", "id", "name", "type", "library", "questions"});
            SimPollSpec poll;
            poll.id = f.nonEmptyString("id");
            poll.name = f.optionalString("name");
            poll.type = std::uint32_t(f.integer("type", 0, 4294967295LL, 1));
            poll.library = f.boolean("library", false);
            const QJsonArray questions = f.array("questions", false);
            for (int k = 0; f.ok() && k < questions.size(); ++k) {
                if (!questions[k].isObject()) {
                    f.fail("questions", QStringLiteral("entry %1 must be an object").arg(k));
                    break;
                }
                Fields q(questions[k].toObject(), QStringLiteral("%1 questions[%2]").arg(where).arg(k), error);
                q.only({"id", "text", "type", "answers"});
                SimPollQuestionSpec question;
                question.id = q.nonEmptyString("id");
                question.text = q.optionalString("text");
                question.type = std::uint32_t(q.integer("type", 0, 4294967295LL, 0));
                const QJsonArray answers = q.array("answers", false);
                for (int a = 0; q.ok() && a < answers.size(); ++a) {
                    if (!answers[a].isObject()) {
                        q.fail("answers", QStringLiteral("entry %1 must be an object").arg(a));
                        break;
                    }
                    Fields an(answers[a].toObject(), QStringLiteral("%1 questions[%2] answers[%3]").arg(where).arg(k).arg(a), error);
                    an.only({"id", "text", "subQuestion"});
                    question.answers.push_back({an.nonEmptyString("id"), an.optionalString("text"), an.optionalString("subQuestion"), 0});
                    if (!an.ok())
                        return std::nullopt;
                }
                if (!q.ok())
                    return std::nullopt;
                poll.questions.push_back(std::move(question));
            }
            run = [poll](SimMeeting& sim, RunState&) {
                sim.features().polls.addPoll(poll);
                runLog(QStringLiteral("poll \"%1\" ready").arg(poll.id));
            };
        } else if (kind == QLatin1String("pollVote")) {
            f.only({"time", "event", "poll", "question", "answer"});
            const QString poll = f.nonEmptyString("poll");
            const QString question = f.nonEmptyString("question");
            const QString answer = f.nonEmptyString("answer");
            run = [poll, question, answer](SimMeeting& sim, RunState&) {
                if (!sim.features().polls.vote(poll, question, answer))
                    runLog(QStringLiteral("pollVote skipped: poll \"%1\" is not running or has no such answer").arg(poll));
            };
        } else if (kind == QLatin1String("question") || kind == QLatin1String("answer")) {
            const bool isQuestion = kind == QLatin1String("question");
            if (isQuestion)
                f.only({"time", "event", "id", "user", "name", "text", "anonymous"});
            else
                f.only({"time", "event", "id", "question", "user", "name", "text", "private"});
            const auto id = f.optionalString("id");
            const QString key = ev.contains(QLatin1String("user")) ? userField() : QString();
            const QString name = f.string("name", QString());
            const QString text = f.string("text");
            const QString question = isQuestion ? QString() : f.nonEmptyString("question");
            const bool hidden = f.boolean(isQuestion ? "anonymous" : "private", false);
            run = [=](SimMeeting& sim, RunState& state) {
                QString sender = name;
                if (!key.isEmpty()) {
                    const auto uid = currentUser(sim, state, key);
                    const auto u = uid ? sim.user(*uid) : nullptr;
                    sender = u && u->name ? *u->name : key;
                }
                if (isQuestion) {
                    SimQuestionSpec spec;
                    spec.id = id;
                    spec.senderName = sender;
                    spec.text = text;
                    spec.anonymous = hidden;
                    if (!sim.features().qa.ask(spec))
                        runLog(QStringLiteral("question skipped: its id is taken"));
                } else if (!sim.features().qa.answerAs(question, sender, text, hidden, id)) {
                    runLog(QStringLiteral("answer skipped: no question \"%1\" or the id is taken").arg(question));
                }
            };
        } else if (kind == QLatin1String("upvote")) {
            f.only({"time", "event", "question"});
            const QString question = f.nonEmptyString("question");
            run = [question](SimMeeting& sim, RunState&) { sim.features().qa.upvote(question); };
        } else if (kind == QLatin1String("deleteAnswer")) {
            f.only({"time", "event", "answer"});
            const QString answer = f.nonEmptyString("answer");
            run = [answer](SimMeeting& sim, RunState&) { sim.features().qa.deleteAnswers({answer}); };
        // ---- end of interpretation, sign language, polls and Q&A ----
        } else {
            *error = QStringLiteral("%1: field \"event\" names an unknown event \"%2\"").arg(where0, kind);
            return std::nullopt;
        }
        if (!f.ok())
            return std::nullopt;
        list->push_back({time, i, std::move(run)});
    }
    std::stable_sort(list->begin(), list->end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    sc.events_ = list;
    return sc;
}

std::optional<Scenario> Scenario::load(const QString& path, QString* error)
{
    QString scratch;
    if (!error)
        error = &scratch;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("scenario file %1: cannot be read (%2)").arg(path, file.errorString());
        return std::nullopt;
    }
    QString detail;
    auto sc = parse(file.readAll(), &detail);
    if (!sc)
        *error = QStringLiteral("scenario file %1: %2").arg(path, detail);
    return sc;
}

void Scenario::install(SimMeeting& meeting, ScenarioDeviceHandler devices) const
{
    if (seed_)
        meeting.setSeed(*seed_);
    meeting.setMeetingInfo(meetingNumber_, passcode_, topic_);
    meeting.setLocalUser(localName_, localRole_);
    meeting.setLocalWaitingRoom(localWaitingRoom_);
    const Settings& s = *settings_;
    if (s.connectDelay)
        meeting.setConnectDelay(seconds(*s.connectDelay));
    if (s.reconnectDelay)
        meeting.setReconnectDelay(seconds(*s.reconnectDelay));
    if (s.activeSpeakerDelay)
        meeting.setActiveSpeakerDelay(seconds(*s.activeSpeakerDelay));
    if (s.rateCalls)
        meeting.setRateLimit(*s.rateCalls, seconds(s.rateWindow.value_or(1.0)));
    if (s.secondViewSupported)
        meeting.setSecondViewSupported(*s.secondViewSupported);
    if (s.joinBeforeHost)
        meeting.setJoinBeforeHost(*s.joinBeforeHost);
    if (s.remoteUsersComply)
        meeting.setRemoteUsersComply(*s.remoteUsersComply);
    if (s.capture)
        meeting.setCaptureRules(*s.capture);

    auto state = std::make_shared<RunState>();
    state->devices = std::move(devices);
    auto events = events_;
    if (!events->empty()) {
        // One walker runs the timeline in order: each turn serves every event
        // that is due and arms the clock for the next one.
        const auto start = mivo::Clock::shared().now();
        auto step = std::make_shared<std::function<void(std::size_t)>>();
        std::weak_ptr<std::function<void(std::size_t)>> weakStep = step;
        *step = [&meeting, state, events, start, weakStep](std::size_t i) {
            const auto now = mivo::Clock::shared().now();
            while (i < events->size() && start + seconds((*events)[i].time) <= now) {
                (*events)[i].run(meeting, *state);
                ++i;
            }
            if (i < events->size()) {
                auto self = weakStep.lock();
                meeting.scheduleScript(start + seconds((*events)[i].time) - now, [self, i]() { (*self)(i); });
            }
        };
        meeting.scheduleScript(seconds(events->front().time), [step]() { (*step)(0); });
    }
}

QJsonObject Scenario::builtInDefaultJson()
{
    const QStringList names = {QStringLiteral("Avery Stone"), QStringLiteral("Blake Rivera"), QStringLiteral("Casey Morgan"),
                               QStringLiteral("Devon Park"),  QStringLiteral("Emery Quinn"),  QStringLiteral("Finley Brooks")};
    QJsonArray events;
    auto add = [&](double time, const char* kind, QJsonObject fields) {
        fields.insert(QStringLiteral("time"), time);
        fields.insert(QStringLiteral("event"), QLatin1String(kind));
        events.append(fields);
    };
    for (int i = 0; i < names.size(); ++i) {
        add(0, "join",
            {{QStringLiteral("user"), QStringLiteral("p%1").arg(i + 1)},
             {QStringLiteral("name"), names[i]},
             {QStringLiteral("persistentId"), QStringLiteral("SIM-PARTICIPANT-%1").arg(i + 1)},
             {QStringLiteral("role"), i == 0 ? QStringLiteral("cohost") : QStringLiteral("attendee")}});
    }
    add(1, "operator", {{QStringLiteral("action"), QStringLiteral("start")}, {QStringLiteral("displayName"), QStringLiteral("MivoISO")}});
    // Participant 6 is away from 60 s to 75 s; participant 3 raises a hand at 30 s
    // and lowers it at 50 s.
    add(30, "hand", {{QStringLiteral("user"), QStringLiteral("p3")}, {QStringLiteral("raised"), true}});
    add(50, "hand", {{QStringLiteral("user"), QStringLiteral("p3")}, {QStringLiteral("raised"), false}});
    add(60, "leave", {{QStringLiteral("user"), QStringLiteral("p6")}});
    add(75, "join",
        {{QStringLiteral("user"), QStringLiteral("p6")}, {QStringLiteral("name"), names[5]},
         {QStringLiteral("persistentId"), QStringLiteral("SIM-PARTICIPANT-6")}});
    // Turns of 3 to 6 seconds with a short pause, for two hours.
    double t = 5;
    for (int turn = 0; t < 7200; ++turn) {
        const int who = turn % 6;
        const double length = 3.0 + double((turn * 7) % 4);
        if (!(who == 5 && t + length > 60 && t < 76))
            add(t, "speech", {{QStringLiteral("user"), QStringLiteral("p%1").arg(who + 1)}, {QStringLiteral("duration"), length}});
        t += length + 0.5;
    }
    return QJsonObject{
        {QStringLiteral("description"), QStringLiteral("Built-in meeting: six participants talking in turn")},
        {QStringLiteral("meeting"),
         QJsonObject{{QStringLiteral("number"), QStringLiteral("81234567890")},
                     {QStringLiteral("passcode"), QString()},
                     {QStringLiteral("topic"), QStringLiteral("MivoISO simulated meeting")}}},
        {QStringLiteral("localUser"), QJsonObject{{QStringLiteral("name"), QStringLiteral("MivoISO")}, {QStringLiteral("role"), QStringLiteral("host")}}},
        {QStringLiteral("seed"), 1},
        {QStringLiteral("events"), events},
    };
}

Scenario Scenario::builtInDefault()
{
    QString error;
    auto sc = parse(QJsonDocument(builtInDefaultJson()).toJson(QJsonDocument::Compact), &error);
    Q_ASSERT_X(sc.has_value(), "Scenario::builtInDefault", qPrintable(error));
    return sc ? *sc : Scenario();
}

bool installScenario(const QString& path, QString* error, ScenarioDeviceHandler devices)
{
    QString scratch;
    if (!error)
        error = &scratch;
    std::optional<Scenario> sc = path.isEmpty() ? std::optional<Scenario>(Scenario::builtInDefault()) : Scenario::load(path, error);
    if (!sc)
        return false;
    auto sim = SimMeeting::currentPtr();
    if (!sim) {
        *error = QStringLiteral("a scenario needs the simulated meeting, and another meeting client is in use");
        return false;
    }
    sc->install(*sim, std::move(devices));
    return true;
}

void setScenarioOperator(std::function<void(const OperatorAction&)> handler)
{
    if (auto* sim = SimMeeting::current())
        sim->setOperatorHandler(std::move(handler));
}

} // namespace mivosdk::sim
