// Scenario events about the meeting itself: chat, reactions, webinar and
// captions, host requests, connection drops and the end, operator actions,
// SDI devices, NDI sources and the client's cameras, recording rights and
// cloud recording.

#include "mivosdk/sim/ScenarioEvents.h"
#include "mivosdk/sim/SimDevices.h"

#include "mivosdk/sim/SimCollaboration.h"
#include "mivosdk/sim/SimControl.h"
#include "mivosdk/sim/SimFeatures.h"
#include "mivosdk/sim/media/SimMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <map>

namespace mivosdk::sim::scenario {

namespace {

// How often a waiting cue looks for its file.
constexpr mivo::Duration kCueLook = std::chrono::milliseconds(50);

// A device event of the program's own, handed to it at its time.
Action toTheProgram(const ScenarioDeviceEvent& dev, const QString& kind)
{
    // The handler is looked up when the event is due, not when it is parsed, so a scenario with
    // device events still loads in a program that has none. The captured event shares its sound
    // through the pointer instead of copying the samples.
    return [dev, kind](SimMeeting&, RunState& state) {
        if (state.devices)
            state.devices(dev);
        else
            runLog(QStringLiteral("%1 skipped: this program has no simulated devices").arg(kind));
    };
}

// The optional field "sound": a WAV file that a stand-in plays, read now so
// that a file it cannot play refuses the scenario rather than a later event.
std::shared_ptr<const mivo::media::PcmSound> standInSound(Fields& f)
{
    // A null result means either that no sound was asked for or that reading failed; only the
    // reader's state tells them apart. After an earlier field error the file is not opened at all.
    const QString path = f.string("sound", QString());
    if (!f.ok() || path.isEmpty())
        return nullptr;
    std::string why;
    auto sound = mivo::media::readWav16(QFile::encodeName(path).toStdString(), &why);
    // The reason is put after "names <path>, which", so the text from the WAV reader has to
    // continue that sentence.
    if (!sound)
        f.fail("sound", QStringLiteral("names %1, which %2").arg(path, QString::fromStdString(why)));
    return sound;
}

} // namespace

// Works as a chain of kinds, each branch checking its fields now and leaving in *run an action for
// later. Checks that combine or refine fields run only while the reader is still ok, so they do
// not pile a second error on the first. A field error still returns Ok with an action set, so the
// caller must check the reader before using the action. Actions capture values and user keys, not
// references to the input; the meeting and the run state are handed in when they run.
Parsed parseMeetingEvent(const QString& kind, EventInput& in, Action* run)
{
    Fields& f = in.f;
    const QJsonObject& ev = in.ev;
    if (kind == QLatin1String("chat")) {
        f.only({"time", "event", "user", "text"});
        // The key is kept rather than a meeting id, because the id is given only when the user
        // joins and a later join under the same key can bring another one.
        const QString key = in.userField();
        const QString text = f.string("text");
        *run = [key, text](SimMeeting& sim, RunState& state) {
            if (auto id = presentUser(sim, state, key, "chat"))
                sim.sendChat(*id, text);
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("breakoutsClose")) {
        f.only({"time", "event"});
        *run = [](SimMeeting& sim, RunState&) {
            // Closing with no rooms open is an ordinary case in a timeline, so it is logged and
            // not treated as an error.
            if (!sim.collaboration().breakouts.closeRooms())
                runLog(QStringLiteral("breakoutsClose skipped: no breakout rooms are open"));
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("reaction")) {
        f.only({"time", "event", "user", "type"});
        const QString key = in.userField();
        const int type = int(f.integer("type", 1, 64));
        *run = [key, type](SimMeeting& sim, RunState& state) {
            // Two conditions must hold: the user is found and the meeting offers a reactions
            // object. Without the latter the event passes with no effect.
            if (auto id = presentUser(sim, state, key, "reaction"))
                if (auto* r = simReactions(sim))
                    r->react(*id, type);
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("webinarReaction")) {
        f.only({"time", "event", "type"});
        const int type = int(f.integer("type", 1, 64));
        *run = [type](SimMeeting& sim, RunState&) {
            if (auto* r = simReactions(sim))
                r->reactInWebinar(type);
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("webinar")) {
        f.only({"time", "event", "on"});
        const bool on = f.boolean("on");
        *run = [on](SimMeeting& sim, RunState&) {
            if (auto* w = simWebinar(sim))
                w->setWebinar(on);
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("transcript")) {
        f.only({"time", "event", "user", "text", "original"});
        const QString key = in.userField();
        const QString text = f.string("text");
        const bool original = f.boolean("original", false);
        *run = [key, text, original](SimMeeting& sim, RunState& state) {
            if (auto id = presentUser(sim, state, key, "transcript"))
                if (auto* cc = simCloseCaption(sim))
                    cc->transcribe(*id, text, original);
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("hostAsk")) {
        f.only({"time", "event", "what"});
        // The choice is reduced to a flag while parsing, so the action has just two paths and
        // "video" is the one for false.
        const bool unmute = f.choice("what", {"unmute", "video"}) == QLatin1String("unmute");
        *run = [unmute](SimMeeting& sim, RunState&) {
            if (unmute)
                sim.hostAsksUnmute();
            else
                sim.hostAsksStartVideo();
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("admitLocal")) {
        f.only({"time", "event"});
        *run = [](SimMeeting& sim, RunState&) {
            if (!sim.admitLocalUser())
                runLog(QStringLiteral("admitLocal skipped: the local user is not in the waiting room"));
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("identityExpired")) {
        f.only({"time", "event"});
        *run = [](SimMeeting& sim, RunState&) { sim.expireIdentity(); };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("drop")) {
        f.only({"time", "event", "reconnect", "reconnectAfter", "newIds"});
        const bool reconnect = f.boolean("reconnect", true);
        // An absent delay stays empty and is passed on as such, which differs from a delay of 0:
        // that one reaches the simulator as a real duration of zero.
        std::optional<double> after;
        if (ev.contains(QLatin1String("reconnectAfter")))
            after = f.number("reconnectAfter", 0);
        const bool newIds = f.boolean("newIds", false);
        *run = [reconnect, after, newIds](SimMeeting& sim, RunState&) {
            // Has to come before the drop, so that the reconnect it leads to already follows this
            // setting. It is written on every drop, so an event without "newIds" also undoes a
            // true left by an earlier drop.
            sim.setReconnectRenewsUserIDs(newIds);
            sim.dropConnection(reconnect, after ? std::optional<mivo::Duration>(seconds(*after)) : std::nullopt);
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("end")) {
        f.only({"time", "event", "reason"});
        const auto reason = EndMeetingReason(f.integer("reason", 0, 4294967295LL, EndMeetingReason_EndByHost));
        *run = [reason](SimMeeting& sim, RunState& state) {
            sim.endMeeting(reason);
            // The user entries are forgotten when the meeting ends, except when the local user was
            // kicked. The remembered persistent ids are kept either way, so a user who joins again
            // under the same key gets the earlier one.
            if (reason != EndMeetingReason_KickByHost)
                state.present.clear();
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("operator")) {
        f.only({"time", "event", "action", "number", "passcode", "displayName"});
        OperatorAction op;
        op.kind = f.choice("action", {"join", "start"}) == QLatin1String("start") ? OperatorAction::Kind::Start
                                                                                 : OperatorAction::Kind::Join;
        op.meetingNumber = f.string("number", QString());
        op.passcode = f.string("passcode", QString());
        op.displayName = f.string("displayName", QString());
        // Copied out of the input because the action needs them later, as fallbacks for a join
        // that leaves them out.
        const QString number = in.meetingNumber;
        const QString passcode = in.passcode;
        *run = [op, number, passcode](SimMeeting& sim, RunState& state) mutable {
            // Only a join falls back on the scenario's own meeting, and each field does so by
            // itself: a join with a number but no passcode keeps its number and takes the
            // scenario's passcode. A start is passed on as written.
            if (op.kind == OperatorAction::Kind::Join) {
                if (op.meetingNumber.isEmpty())
                    op.meetingNumber = number;
                if (op.passcode.isEmpty())
                    op.passcode = passcode;
            }
            // Later events are written for a meeting the operator is in: a
            // program slow to authorise holds them back, not out of the show.
            sim.performOperatorAction(op, std::exchange(state.resumeTimeline, {}));
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("cue")) {
        // A test's own step: the timeline waits for the file instead of
        // giving the test a fixed time that a loaded machine may overrun.
        f.only({"time", "event", "path"});
        const QString path = f.nonEmptyString("path");
        // A relative path would depend on the directory the program was started in, so the test
        // and the simulator could look in different places.
        if (f.ok() && !QDir::isAbsolutePath(path))
            f.fail("path", QStringLiteral("must be an absolute path"));
        *run = [path](SimMeeting& sim, RunState& state) {
            // If the file is already there, resumeTimeline stays in the run state and the timeline
            // is not held. Otherwise the callback is moved out below, and the polling function
            // becomes the one that must call it.
            if (QFileInfo::exists(path))
                return;
            runLog(QStringLiteral("cue waits for %1").arg(path));
            // The function is held through a shared pointer so that it can schedule itself again.
            // It captures only a weak pointer to itself, since a strong one would form a cycle and
            // keep it alive for good.
            auto look = std::make_shared<std::function<void()>>();
            *look = [&sim, path, resume = std::exchange(state.resumeTimeline, {}),
                     weak = std::weak_ptr<std::function<void()>>(look)] {
                // Once the file is found nothing new is scheduled, so the last strong reference
                // goes away with the callback that is running and the function is freed.
                if (QFileInfo::exists(path)) {
                    runLog(QStringLiteral("cue %1 found").arg(path));
                    resume();
                    return;
                }
                // The lock succeeds because the callback now running still holds a strong
                // reference. The new callback takes one of its own, which keeps the function alive
                // until the next look.
                sim.scheduleScript(kCueLook, [self = weak.lock()] { (*self)(); });
            };
            // The first look also waits one interval, as the file was checked just above. This
            // closure holds the strong reference that carries the function to its first run.
            sim.scheduleScript(kCueLook, [look] { (*look)(); });
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("sdiPlug") || kind == QLatin1String("sdiUnplug")) {
        const bool plug = kind == QLatin1String("sdiPlug");
        if (plug)
            f.only({"time", "event", "maker", "id", "name", "channels", "uhd", "driverVersion", "sound"});
        else
            f.only({"time", "event", "maker", "id"});
        ScenarioDeviceEvent dev;
        dev.kind = plug ? ScenarioDeviceEvent::Kind::SDIPlug : ScenarioDeviceEvent::Kind::SDIUnplug;
        dev.maker = f.choice("maker", {"bmd", "aja"});
        dev.device = f.nonEmptyString("id");
        if (f.ok() && dev.maker == QLatin1String("bmd")) {
            // Nineteen digits are the limit because the largest such number, 9999999999999999999,
            // still fits an unsigned 64-bit value, while some numbers of twenty digits do not.
            bool number = dev.device.size() <= 19;
            for (QChar c : dev.device)
                number = number && c.isDigit() && c.unicode() < 128;
            // The conversion gives 0 for zero itself, also when written as "000", and such an id
            // is refused.
            if (!number || dev.device.toULongLong() == 0)
                f.fail("id", QStringLiteral("must be a \"bmd\" persistent id (digits only, not zero)"));
        } else if (f.ok() && dev.device.size() > 128) {
            f.fail("id", QStringLiteral("must be a serial of at most 128 characters"));
        }
        if (plug) {
            // Without a name the id is used: a device with id "42" is shown as "SDI 42".
            dev.name = f.string("name", QStringLiteral("SDI ") + dev.device);
            dev.channels = int(f.integer("channels", 1, 16, 1));
            dev.uhdCapable = f.boolean("uhd", true);
            // A long version is cut to 64 characters without an error, unlike a long id, which
            // refuses the scenario.
            dev.driverVersion = f.string("driverVersion", QString()).left(64);
            // Read last, so that an error in one of the fields above keeps the file from being
            // opened.
            dev.sound = standInSound(f);
        }
        *run = toTheProgram(dev, kind);
        return Parsed::Ok;
    }
    if (kind == QLatin1String("ndiAnnounce") || kind == QLatin1String("ndiWithdraw")) {
        // NDI sources on the network: the program's source finder hears of them.
        const bool announce = kind == QLatin1String("ndiAnnounce");
        if (announce)
            f.only({"time", "event", "name", "url", "sound"});
        else
            f.only({"time", "event", "name"});
        ScenarioDeviceEvent dev;
        dev.kind = announce ? ScenarioDeviceEvent::Kind::NDIAnnounce : ScenarioDeviceEvent::Kind::NDIWithdraw;
        dev.device = f.nonEmptyString("name");
        // The url is read only for an announcement. A withdrawal carries just the name, so that
        // name has to match the announced one.
        dev.url = announce ? f.string("url", QString()) : QString();
        if (announce)
            dev.sound = standInSound(f);
        // One check covers both lengths. If both are too long, the error names "name".
        if (f.ok() && (dev.device.size() > 256 || dev.url.size() > 256))
            f.fail(dev.device.size() > 256 ? "name" : "url", QStringLiteral("must be at most 256 characters"));
        *run = toTheProgram(dev, kind);
        return Parsed::Ok;
    }
    if (kind == QLatin1String("cameraPlug") || kind == QLatin1String("cameraUnplug")) {
        // The meeting client's own cameras, which it lists and switches to.
        const bool plug = kind == QLatin1String("cameraPlug");
        if (plug)
            f.only({"time", "event", "id", "name"});
        else
            f.only({"time", "event", "id"});
        const QString id = f.nonEmptyString("id");
        // The default name is built from the id and counts against the limit below: an id of 250
        // characters with no name gives 257 characters and is refused under "name".
        const QString name = plug ? f.string("name", QStringLiteral("Camera ") + id) : QString();
        if (f.ok() && (id.size() > 256 || name.size() > 256))
            f.fail(id.size() > 256 ? "id" : "name", QStringLiteral("must be at most 256 characters"));
        *run = [plug, id, name](SimMeeting& sim, RunState&) {
            if (plug)
                sim.devices().plugCamera(id, name);
            else
                sim.devices().unplugCamera(id);
            // Logged after either call, whatever state the camera was in before.
            runLog(QStringLiteral("camera %1 %2").arg(id, plug ? QStringLiteral("plugged in") : QStringLiteral("pulled out")));
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("recordingPermission") || kind == QLatin1String("liveStreamPermission")) {
        // The host gives or takes back the local user's privilege, unasked.
        f.only({"time", "event", "granted"});
        const bool granted = f.boolean("granted");
        const bool recording = kind == QLatin1String("recordingPermission");
        *run = [granted, recording](SimMeeting& sim, RunState&) {
            // The two kinds differ only in which privilege is changed; false takes it back.
            if (recording)
                sim.grantLocalRecording(granted);
            else
                sim.grantRawLiveStream(granted);
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("cloudRecording")) {
        f.only({"time", "event", "status"});
        // Built once, on the first event of this kind. Its keys must match the list given to the
        // choice below: a word allowed there but absent here would make at() throw.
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
        // After a failed choice the text may not be a key of the map, so the lookup is skipped and
        // a neutral status fills the action.
        const auto status = f.ok() ? statuses.at(name) : MivoSDKRecordingStatus_None;
        *run = [status](SimMeeting& sim, RunState&) { sim.setCloudRecordingStatus(status); };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("tooFrequentStarts")) {
        // The next raw recording and raw live-stream starts answer 8.
        f.only({"time", "event", "count"});
        // The same count is set for each of the two calls separately: with 3, three results are
        // injected for raw recording and three more for raw live streaming.
        const int count = int(f.integer("count", 1, 1000));
        *run = [count](SimMeeting& sim, RunState&) {
            sim.injectResult(MivoSDKError_TooFrequentCall, count, QStringLiteral("startRawRecording"));
            sim.injectResult(MivoSDKError_TooFrequentCall, count, QStringLiteral("startRawLiveStreaming"));
        };
        return Parsed::Ok;
    }
    // Reached only if no kind above matched, with *run left as it was.
    return Parsed::Unknown;
}

} // namespace mivosdk::sim::scenario
