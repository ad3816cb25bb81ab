/*
 * Turns a JSON scenario into a checked timeline and plays it on the simulated meeting. Parsing
 * reads the sections in turn through field readers that share one error text, and fills a local
 * object that is returned only if nothing failed. The event readers turn each entry into a
 * callable action, and these are sorted by time. Installing applies the settings first and then
 * starts a walker, which runs due actions and schedules itself for the next one. The actions of
 * one installation share a run state, through which an action can hold the timeline until it
 * resumes it.
 */
#include "mivosdk/sim/Scenario.h"
#include "mivosdk/sim/ScenarioEvents.h"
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

using namespace scenario;

// One timed step, with its time in seconds after installation. Copies of a scenario and repeated
// installs share these objects, so whatever changes during a run belongs in RunState, not here.
struct Scenario::Event {
    double time = 0;
    int index = 0; // position in the file, for stable ordering of equal times
    Action run;
};

// An empty optional means the file did not give the setting, and install then leaves the meeting's
// own value alone.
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

// Starts with empty but non-null objects, because eventCount, duration and install dereference
// these pointers without a check.
Scenario::Scenario()
    : settings_(std::make_shared<Settings>()), events_(std::make_shared<std::vector<Event>>())
{
}
Scenario::~Scenario() = default;
// Copies share the same settings and events, which are const once stored.
Scenario::Scenario(const Scenario&) = default;
Scenario& Scenario::operator=(const Scenario&) = default;
// Moving leaves the source with null pointers, so eventCount, duration and install must not be
// called on it until it is assigned again.
Scenario::Scenario(Scenario&&) noexcept = default;
Scenario& Scenario::operator=(Scenario&&) noexcept = default;

int Scenario::eventCount() const { return int(events_->size()); }

// Gives 0 for a scenario without events. Only the start of the last event counts, not how long its
// effect lasts.
double Scenario::duration() const
{
    double last = 0;
    for (const auto& e : *events_)
        last = std::max(last, e.time);
    return last;
}

std::optional<Scenario> Scenario::parse(const QByteArray& json, QString* error)
{
    // Fields and the code below write through this pointer without a check, so a null one is
    // replaced here.
    QString scratch;
    if (!error)
        error = &scratch;
    QJsonParseError perr{};
    const auto doc = QJsonDocument::fromJson(json, &perr);
    if (perr.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not valid JSON (%1 at offset %2)").arg(perr.errorString(), QString::number(perr.offset));
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("not valid: the top level must be an object");
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    Scenario sc;

    // Fields keeps a reference to the object it reads, so each object needs a named variable that
    // outlives its reader; a temporary would dangle.
    Fields top(root, QStringLiteral("scenario"), error);
    // Unknown keys are refused, so a misspelt optional key gives an error instead of quietly
    // leaving the default.
    top.only({"meeting", "localUser", "seed", "settings", "events", "description"});
    // Checked to be a text if present; the value itself is not kept.
    top.string("description", QString());
    const QJsonObject meeting = top.object("meeting", true);
    const QJsonObject local = top.object("localUser", false);
    const QJsonObject settings = top.object("settings", false);
    const QJsonArray events = top.array("events", true);
    // The range is that of 32 unsigned bits, so the cast loses nothing. A seed of 0 still counts
    // as given, since install tests whether the optional is filled, not its value.
    if (root.contains(QLatin1String("seed")))
        sc.seed_ = std::uint32_t(top.integer("seed", 0, 4294967295LL));
    if (!top.ok())
        return std::nullopt;

    Fields m(meeting, QStringLiteral("meeting"), error);
    m.only({"number", "passcode", "topic"});
    sc.meetingNumber_ = m.nonEmptyString("number");
    if (m.ok()) {
        // At most 18 digits keeps the number below 10^18, which fits the 64-bit conversion below.
        // isDigit also accepts digits of other scripts, hence the ASCII test. "000" passes both
        // and is refused by the test for zero.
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
    // The key is looked up first because a read without a fallback reports an absent field as a
    // fault. The same holds for the other optional settings here.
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
    // Both come back as empty objects when absent, so the tests below ask the settings object
    // instead: an empty "rateLimit" is refused for its missing "calls", while an absent one is
    // accepted.
    const QJsonObject rate = s.object("rateLimit", false);
    const QJsonObject capture = s.object("capture", false);
    if (!s.ok())
        return std::nullopt;
    if (settings.contains(QLatin1String("rateLimit"))) {
        Fields r(rate, QStringLiteral("settings.rateLimit"), error);
        r.only({"calls", "window"});
        // Both fields are required once the section is there. Zero calls are accepted, but the
        // window must be greater than zero.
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
        // A failed choice also comes out as Grant, but c.ok() below then discards the rules.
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
        // The fallbacks of 2 and 10 seconds apply only when the section is present; without it
        // install passes no rules to the meeting.
        rules.answerDelay = seconds(c.number("answerDelay", 0, 2.0));
        rules.requestTimeout = seconds(c.number("requestTimeout", 0, 10.0));
        if (!c.ok())
            return std::nullopt;
        st->capture = rules;
    }
    sc.settings_ = st;

    // Every user an event names must join somewhere in the timeline.
    std::set<QString> joined;
    // Collected before the events are read, so an event may name a user whose join stands later in
    // the file. Malformed entries are passed over here and refused in the loop below.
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
        // Read only for its checks: an "event" of 5 gives an empty kind above and is refused here
        // as not being a text.
        f.string("event");
        if (!f.ok())
            return std::nullopt;

        EventInput in{ev, f, joined, where, error, sc.meetingNumber_, sc.passcode_};
        Action run;
        // The readers are asked in turn, and only Unknown passes the entry on; a reader that knows
        // the kind but finds a fault ends the chain.
        Parsed parsed = parseRosterEvent(kind, in, &run);
        if (parsed == Parsed::Unknown)
            parsed = parseMeetingEvent(kind, in, &run);
        if (parsed == Parsed::Unknown)
            parsed = parseFeatureEvent(kind, in, &run);
        if (parsed == Parsed::Unknown) {
            *error = QStringLiteral("%1: field \"event\" names an unknown event \"%2\"").arg(where0, kind);
            return std::nullopt;
        }
        // A fault may show in the reader's result or only in the field reader, so both are tested
        // before the action is stored.
        if (parsed == Parsed::Failed || !f.ok())
            return std::nullopt;
        list->push_back({time, i, std::move(run)});
    }
    // Only times are compared; the stable sort keeps events of equal time in file order.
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
    // Kept apart from the caller's text so that the path can go in front, as in: scenario file
    // a.json: meeting: field "number" is missing.
    QString detail;
    auto sc = parse(file.readAll(), &detail);
    if (!sc)
        *error = QStringLiteral("scenario file %1: %2").arg(path, detail);
    return sc;
}

// Each call makes its own run state and time origin. The walker keeps a reference to the meeting,
// so the meeting must outlive the scheduled steps and a resume function still held by an event.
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
    // parse fills calls and window together, so the fallback of 1 second is not used for a parsed
    // scenario.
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
        // that is due and arms the clock for the next one. An event that
        // holds the timeline moves its origin on by the time it held it.
        auto origin = std::make_shared<mivo::TimePoint>(mivo::Clock::shared().now());
        auto step = std::make_shared<std::function<void(std::size_t)>>();
        // A strong pointer inside the walker's own closure would be a cycle that is never freed.
        // The scheduled callback or the resume function carries the strong one instead and keeps
        // the walker alive between turns.
        std::weak_ptr<std::function<void(std::size_t)>> weakStep = step;
        *step = [&meeting, state, events, origin, weakStep](std::size_t i) {
            auto now = mivo::Clock::shared().now();
            // Serves all events already due in one turn, such as several joins at time 0.
            while (i < events->size() && *origin + seconds((*events)[i].time) <= now) {
                // Tells apart a resume during the event's own call from one that comes after the
                // walker has stopped.
                struct Hold {
                    bool waiting = false;
                    bool resumed = false;
                };
                auto hold = std::make_shared<Hold>();
                const auto due = *origin + seconds((*events)[i].time);
                // Moves the origin by the time since the event was due, so later events keep their
                // spacing. An event due at 10 s and resumed at 14 s shifts it by 4 s, and one
                // written for 12 s runs at 16 s. It must be called at most once after the walker
                // stops, since each such call shifts the origin and schedules another walk.
                state->resumeTimeline = [&meeting, origin, due, hold, self = weakStep.lock(), next = i + 1] {
                    hold->resumed = true;
                    if (!hold->waiting)
                        return; // resumed within the event: nothing was held
                    *origin += mivo::Clock::shared().now() - due;
                    meeting.scheduleScript(mivo::Duration::zero(), [self, next]() { (*self)(next); });
                };
                (*events)[i].run(meeting, *state);
                ++i;
                // An event that wants to hold the timeline must move the function out and leave
                // the member empty; a mere copy does not count as taking it.
                const bool taken = !state->resumeTimeline;
                state->resumeTimeline = nullptr; // the walker's own reference, kept by nothing else
                // Nothing is scheduled on this path: the rest of the timeline runs only if the
                // event calls the function it took.
                if (taken && !hold->resumed) {
                    hold->waiting = true;
                    return;
                }
                // The clock is read again because time may have passed during the event, which can
                // make further events due in this turn.
                now = mivo::Clock::shared().now();
            }
            if (i < events->size()) {
                auto self = weakStep.lock();
                // The loop ended with this event still ahead of now, so the delay is positive.
                meeting.scheduleScript(*origin + seconds((*events)[i].time) - now, [self, i]() { (*self)(i); });
            }
        };
        meeting.scheduleScript(seconds(events->front().time), [step]() { (*step)(0); });
    }
}

// Produces the same JSON a file would hold, so its keys and values must stay acceptable to parse.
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
    // Lengths repeat as 3, 6, 5 and 4 seconds, so with the pauses four turns take 20 s, starting
    // at 5, 8.5, 15 and 20.5. Speakers go round in sixes.
    for (int turn = 0; t < 7200; ++turn) {
        const int who = turn % 6;
        const double length = 3.0 + double((turn * 7) % 4);
        // Leaves out turns of p6 that overlap the absence or start within a second of the return.
        // Turn 11, from 60.5 to 64.5 s, is dropped, while those at 28.5 and 88.5 s stay.
        if (!(who == 5 && t + length > 60 && t < 76))
            add(t, "speech", {{QStringLiteral("user"), QStringLiteral("p%1").arg(who + 1)}, {QStringLiteral("duration"), length}});
        // Advances for a dropped turn too, which leaves a silence and keeps the later turns in
        // place.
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
    // Where Qt's assertions are compiled out, a failed parse gives an empty scenario with no
    // events.
    return sc ? *sc : Scenario();
}

bool installScenario(const QString& path, QString* error, ScenarioDeviceHandler devices)
{
    QString scratch;
    if (!error)
        error = &scratch;
    // Loading comes before the lookup of the meeting, so a faulty file is reported even when
    // another client is in use. Nothing is applied until both have succeeded.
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

// Without a current simulated meeting the handler is dropped, not kept for later, so the meeting
// must exist before this call.
void setScenarioOperator(std::function<void(const OperatorAction&)> handler)
{
    if (auto* sim = SimMeeting::current())
        sim->setOperatorHandler(std::move(handler));
}

} // namespace mivosdk::sim
