// Scenario events about the people in the meeting: who joins, leaves,
// speaks, mutes, shares, and the raw media faults of their feeds.

#include "mivosdk/sim/ScenarioEvents.h"

#include "mivosdk/sim/SimCollaboration.h"
#include "mivosdk/sim/SimControl.h"
#include "mivosdk/sim/SimFeatures.h"
#include "mivosdk/sim/media/SimMedia.h"

#include <QJsonArray>

#include <map>

namespace mivosdk::sim::scenario {

// Turns roster and media entries of a scenario into actions on the simulated meeting. Scenario
// texts refer to people by key, and the run state ties the two worlds together: a join stores the
// meeting id under the key, later actions look the person up by that key when they run, and a
// leave removes the entry. A second table keeps persistent ids beyond a leave, so that someone who
// returns is recognised. Field errors stay on the event's reader while the result is still Ok, so
// the caller must check both; Unknown means that no kind matched.
Parsed parseRosterEvent(const QString& kind, EventInput& in, Action* run)
{
    Fields& f = in.f;
    const QJsonObject& ev = in.ev;
    // The keys of users who join in the scenario, needed below to check the list of a video order
    // while parsing.
    const auto& joined = in.joined;
    if (kind == QLatin1String("join")) {
        f.only({"time", "event", "user", "name", "persistentId", "role", "audio", "video", "hand", "talkback", "waitingRoom",
                "nameDelay", "microphone"});
        const QString key = f.nonEmptyString("user");
        SimUserSpec spec;
        // The key doubles as the display name when none is given.
        spec.name = f.string("name", key);
        spec.persistentId = f.optionalString("persistentId");
        spec.role = f.role("role", UserRole_Attendee);
        // Someone whose event has no "audio" field joins unmuted; the presence test comes first,
        // so the choice is read only when there is something to read. "muted" gives false.
        spec.audioUnmuted = !ev.contains(QLatin1String("audio"))
            || f.choice("audio", {"muted", "unmuted"}) == QLatin1String("unmuted");
        spec.videoOn = f.boolean("video", true);
        spec.handRaised = f.boolean("hand", false);
        spec.supportTalkback = f.boolean("talkback", true);
        spec.inWaitingRoom = f.boolean("waitingRoom", false);
        // A delay of 0, the default, is still passed on as a duration.
        spec.nameArrivesAfter = seconds(f.number("nameDelay", 0, 0.0));
        spec.microphone = f.optionalString("microphone");
        *run = [key, spec](SimMeeting& sim, RunState& state) mutable {
            // A second join under a key that is still in the meeting would overwrite its entry and
            // leave the first participant without a key, so it is skipped.
            if (currentUser(sim, state, key)) {
                runLog(QStringLiteral("join skipped: \"%1\" is already in the meeting").arg(key));
                return;
            }
            // An id written in the event wins. Otherwise the one remembered from an earlier join
            // under this key is used, so the returning person keeps it although the meeting id may
            // be new. The closure is mutable because it fills in its own copy.
            if (!spec.persistentId) {
                auto it = state.persistentIds.find(key);
                if (it != state.persistentIds.end())
                    spec.persistentId = it->second;
            }
            // The user must be added first: the id comes from this call, and the persistent id is
            // read back from the created user because the simulator may have supplied it.
            const auto id = sim.addUser(spec);
            state.present[key] = id;
            state.persistentIds[key] = sim.user(id)->persistentId.value_or(QString());
            runLog(QStringLiteral("\"%1\" joins as %2").arg(key, QString::number(id)));
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("leave")) {
        f.only({"time", "event", "user"});
        const QString key = in.userField();
        *run = [key](SimMeeting& sim, RunState& state) {
            if (auto id = presentUser(sim, state, key, "leave")) {
                sim.removeUser(*id);
                runLog(QStringLiteral("\"%1\" leaves").arg(key));
            }
            // The entry is removed even if the user was not found, so no stale id stays under the
            // key. The persistent id is kept for a later join.
            state.present.erase(key);
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("rename")) {
        f.only({"time", "event", "user", "name"});
        const QString key = in.userField();
        const QString name = f.nonEmptyString("name");
        *run = [key, name](SimMeeting& sim, RunState& state) {
            if (auto id = presentUser(sim, state, key, "rename"))
                sim.renameUser(*id, name);
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("speech")) {
        f.only({"time", "event", "user", "duration"});
        const QString key = in.userField();
        const double duration = f.number("duration", 0, std::nullopt, true);
        *run = [key, duration](SimMeeting& sim, RunState& state) {
            const auto current = currentUser(sim, state, key);
            // A speech by someone who is not in the meeting is passed over without a log line
            // here.
            if (!current)
                return;
            // The meeting id is fixed at the start of the speech, so the scheduled end applies to
            // the same participant even if the key belongs to a new id by then.
            const auto id = *current;
            sim.setTalking(id, true);
            // The end is put on the simulator's own script schedule. The closure holds the meeting
            // by reference, so the meeting must still exist when it fires.
            sim.scheduleScript(seconds(duration), [&sim, id]() { sim.setTalking(id, false); });
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("hand")) {
        f.only({"time", "event", "user", "raised"});
        const QString key = in.userField();
        const bool raised = f.boolean("raised");
        *run = [key, raised](SimMeeting& sim, RunState& state) {
            if (auto id = presentUser(sim, state, key, "hand"))
                sim.setHandRaised(*id, raised);
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("role")) {
        f.only({"time", "event", "user", "role"});
        const QString key = in.userField();
        const UserRole role = f.role("role");
        *run = [key, role](SimMeeting& sim, RunState& state) {
            if (auto id = presentUser(sim, state, key, "role"))
                sim.setRole(*id, role);
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("audio")) {
        f.only({"time", "event", "user", "muted"});
        const QString key = in.userField();
        const bool muted = f.boolean("muted");
        *run = [key, muted](SimMeeting& sim, RunState& state) {
            // The scenario says "muted" while the simulator takes "unmuted", hence the negation.
            if (auto id = presentUser(sim, state, key, "audio"))
                sim.setAudioUnmuted(*id, !muted);
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("video")) {
        f.only({"time", "event", "user", "on"});
        const QString key = in.userField();
        const bool on = f.boolean("on");
        *run = [key, on](SimMeeting& sim, RunState& state) {
            if (auto id = presentUser(sim, state, key, "video"))
                sim.setVideoOn(*id, on);
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("share")) {
        f.only({"time", "event", "user", "on", "audio"});
        const QString key = in.userField();
        const bool on = f.boolean("on");
        const bool audio = f.boolean("audio", false);
        *run = [key, on, audio](SimMeeting& sim, RunState& state) {
            if (auto id = presentUser(sim, state, key, "share")) {
                // Share audio needs both flags: an event with "on" false and "audio" true turns it
                // off. It is set before the share itself changes, so the share starts with the
                // right audio state.
                sim.media().setShareAudio(*id, on && audio);
                sim.setSharing(*id, on);
            }
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("frameDrops")) {
        // Raw media faults and pacing.
        f.only({"time", "event", "user", "count"});
        const QString key = in.userField();
        const int count = int(f.integer("count", 1, 100000));
        *run = [key, count](SimMeeting& sim, RunState& state) {
            if (auto id = presentUser(sim, state, key, "frameDrops"))
                sim.media().dropFrames(*id, count);
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("frameRate")) {
        f.only({"time", "event", "fps"});
        // Applies to the media of the whole meeting, so no user is named.
        const int fps = int(f.integer("fps", 1, 240));
        *run = [fps](SimMeeting& sim, RunState&) { sim.media().setFrameRate(fps); };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("videoOrder")) {
        f.only({"time", "event", "users"});
        const QJsonArray users = f.array("users", true);
        QStringList keys;
        for (int k = 0; f.ok() && k < users.size(); ++k) {
            // The keys are checked against the users who join somewhere in the scenario, so a
            // misspelt one is refused at load time. Whether they are present at that moment is
            // decided in the action.
            if (!users[k].isString() || !joined.count(users[k].toString()))
                f.fail("users", QStringLiteral("entry %1 must name a user who joins").arg(k));
            // A bad entry is still appended, but the loop condition then ends the loop on the
            // recorded error.
            keys << users[k].toString();
        }
        *run = [keys](SimMeeting& sim, RunState& state) {
            MivoSDKUserIDList order;
            for (const auto& k : keys)
                if (auto id = currentUser(sim, state, k))
                    order.push_back(*id);
            sim.setVideoOrder(order);
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("lostConnection")) {
        f.only({"time", "event", "user", "rejoinAfter"});
        const QString key = in.userField();
        // Stays empty if the field is absent, which is passed on as no rejoin time; a 0 is passed
        // on as a real duration.
        std::optional<double> after;
        if (ev.contains(QLatin1String("rejoinAfter")))
            after = f.number("rejoinAfter", 0);
        *run = [key, after](SimMeeting& sim, RunState& state) {
            if (auto id = presentUser(sim, state, key, "lostConnection")) {
                // Unlike a leave, the entry in the run state is not erased here, so the key stays
                // tied to its id after the drop.
                sim.dropUserConnection(*id, after ? std::optional<mivo::Duration>(seconds(*after)) : std::nullopt);
                runLog(QStringLiteral("\"%1\" loses the connection").arg(key));
            }
        };
        return Parsed::Ok;
    }
    return Parsed::Unknown;
}

} // namespace mivosdk::sim::scenario
