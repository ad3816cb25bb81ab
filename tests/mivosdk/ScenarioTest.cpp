/*
 * Plays scripted meetings against the simulated SDK and checks what a program would hear and see.
 * A scenario is JSON, read from a file by installScenario or from bytes by Scenario::parse, and
 * install puts its events on the simulation's timeline. The tests move virtual time with advance,
 * so minutes of meeting pass quickly and event times can be compared closely. The fixture's
 * recorder rec holds the callbacks as text lines picked out by kind, while sim() answers for the
 * current state. The usual order is makeSim, then parse and install, then advance, then the
 * checks.
 */
#include "SimTestSupport.h"

#include "mivosdk/MivoSDKAuthService.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/sim/Scenario.h"
#include "mivosdk/sim/SimDevices.h"
#include "mivosdk/sim/SimJwt.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace mivo;
using namespace mivo::test;
using namespace mivosdk::sim;
using namespace std::chrono_literals;

namespace {

// The build must define MIVO_DOCS_DIR as a string literal, since the two are joined at compile
// time. The documented example is thereby under test itself: editing it can change the counts and
// times expected below.
const QString kExample = QStringLiteral(MIVO_DOCS_DIR "/example-scenario.json");

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class ScenarioTest : public SimMeetingFixture {};

TEST_F(ScenarioTest, DocumentedExampleRunsAWholeShow)
{
    makeSim();
    QString error;
    ASSERT_TRUE(installScenario(kExample, &error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    advance(60s);

    // The whole list is compared, in order, so an extra or missing status change fails too. Status
    // 3, in the meeting, appears twice: on entering and again after the reconnection.
    EXPECT_EQ(rec.with(QStringLiteral("status")),
              (QStringList{QStringLiteral("status 1 0 0"), QStringLiteral("status 3 0 0"), QStringLiteral("status 5 0 0"),
                           QStringLiteral("status 3 0 0"), QStringLiteral("status 7 0 2")}));
    const auto joins = rec.with(QStringLiteral("join"));
    // An assertion and not an expectation, because joins[0] is read next and must exist.
    ASSERT_GE(joins.size(), 3);
    // Entering: the local user first, then the three guests already there.
    EXPECT_EQ(joins[0].count(QLatin1Char(',')), 3);
    EXPECT_EQ(rec.with(QStringLiteral("wrjoin")).size(), 2); // on arrival and again after the reconnection
    EXPECT_EQ(rec.with(QStringLiteral("speaker")).size(), 4);
    EXPECT_EQ(rec.with(QStringLiteral("hand")).size(), 2);
    EXPECT_EQ(rec.with(QStringLiteral("askunmute")).size(), 1);
    EXPECT_EQ(rec.with(QStringLiteral("names")).size(), 1);
    EXPECT_EQ(rec.with(QStringLiteral("left")).size(), 1);
    EXPECT_EQ(rec.with(QStringLiteral("hostorder")).size(), 1);
    EXPECT_EQ(sim().chatLog(), QStringList{QStringLiteral("Sam Ortiz: Thanks for having me!")});
    EXPECT_EQ(rec.offMainThread, 0);
}

// A user id belongs to one stay in the meeting, a persistent id to the person. After leaving and
// coming back the first differs, the second is the same, and the old user id finds nobody.
TEST_F(ScenarioTest, RejoinKeepsThePersistentId)
{
    makeSim();
    ASSERT_TRUE(installScenario(kExample, nullptr));
    advance(25s);
    const auto before = sim().userNamed(QStringLiteral("Sam Ortiz"));
    ASSERT_TRUE(before);
    // Both ids are noted before the clock moves on, because a later look-up by name finds the new
    // stay.
    const MivoSDKUserID oldID = before->userID;
    const auto persistent = before->persistentId;
    // guest2 leaves at 26 s and comes back at 30 s.
    advance(6s);
    // The clock now stands at 25 + 6 = 31 s, one second after the return.
    const auto again = sim().userNamed(QStringLiteral("Sam Ortiz"));
    ASSERT_TRUE(again);
    EXPECT_NE(again->userID, oldID);
    // Two empty optionals compare equal, so without this check the next line would also pass for a
    // user who had no persistent id at all.
    ASSERT_TRUE(persistent.has_value());
    EXPECT_EQ(again->persistentId, persistent);
    EXPECT_EQ(sim().user(oldID), nullptr);
}

// Scenario users are followed across new SDK ids: a participant's own lost
// connection and the operator's reconnection with new ids.
TEST_F(ScenarioTest, LaterEventsFollowAUserBackUnderANewId)
{
    makeSim();
    // Rae is away from 3 s to 5 s (rejoinAfter 2), so the camera event at 4 s finds nobody and is
    // dropped. The operator's own connection is gone from 7 s to 8 s, and newIds gives the users
    // new ids on the way back. The two hand events at 6 s and 9 s therefore have to reach two
    // different ids.
    const QByteArray json = R"({
      "meeting": {"number": "4242"},
      "events": [
        {"time": 0, "event": "operator", "action": "start"},
        {"time": 2, "event": "join", "user": "rae", "persistentId": "P-RAE", "video": false},
        {"time": 3, "event": "lostConnection", "user": "rae", "rejoinAfter": 2},
        {"time": 4, "event": "video", "user": "rae", "on": true},
        {"time": 6, "event": "hand", "user": "rae", "raised": true},
        {"time": 7, "event": "drop", "reconnectAfter": 1, "newIds": true},
        {"time": 9, "event": "hand", "user": "rae", "raised": false}
      ]
    })";
    QString error;
    auto sc = Scenario::parse(json, &error);
    ASSERT_TRUE(sc) << error.toStdString();
    sc->install(sim());
    advance(2500ms);
    // At 2.5 s: she joined at 2 s and has not yet lost her connection.
    const MivoSDKUserID first = sim().userNamed(QStringLiteral("rae"))->userID;
    advance(3s);
    // At 5.5 s: she came back at 5 s, under her second id.
    const MivoSDKUserID second = sim().userNamed(QStringLiteral("rae"))->userID;
    EXPECT_NE(second, first);
    advance(4s);
    // At 9.5 s: the operator was back at 8 s, which gave her the third id, and the hand event at 9
    // s has run.
    const MivoSDKUserID third = sim().userNamed(QStringLiteral("rae"))->userID;
    EXPECT_NE(third, second);
    EXPECT_TRUE(rec.with(QStringLiteral("video")).isEmpty()) << "the camera event came while she was away";
    // The id is part of the line, so this proves which stay was addressed: raised under the second
    // id, lowered under the third.
    EXPECT_EQ(rec.with(QStringLiteral("hand")),
              (QStringList{QStringLiteral("hand %1 1").arg(second), QStringLiteral("hand %1 0").arg(third)}));
    // No departure is recorded, although her connection was lost at 3 s and the operator's at 7 s.
    EXPECT_TRUE(rec.with(QStringLiteral("left")).isEmpty());
}

// The timeline after an operator action is written for a meeting the
// operator is in: while the program has not authorised the SDK yet (a slow
// start), those events wait with the action and keep their spacing after it.
TEST_F(ScenarioTest, EventsAfterTheOperatorWaitForTheProgramToAuthorise)
{
    // The empty braces keep the default configuration. The second argument holds the meeting
    // service back until sdkAuth has succeeded, which is what keeps the operator event waiting.
    makeSim({}, /*requireAuthorization*/ true);
    const QByteArray json = R"({
      "meeting": {"number": "4242"},
      "events": [
        {"time": 0, "event": "operator", "action": "start"},
        {"time": 1, "event": "join", "user": "rae", "persistentId": "P-RAE"},
        {"time": 3, "event": "lostConnection", "user": "rae", "rejoinAfter": 1}
      ]
    })";
    QString error;
    auto sc = Scenario::parse(json, &error);
    ASSERT_TRUE(sc) << error.toStdString();
    sc->install(sim());
    // The last event is written for 3 s, so after 8 s a missing user means that the timeline is
    // being held, not that it is too early.
    advance(8s);
    EXPECT_EQ(sim().userNamed(QStringLiteral("rae")), nullptr) << "nobody moves before the operator";
    EXPECT_TRUE(rec.with(QStringLiteral("status")).isEmpty());

    MivoSDKAuthContext token;
    // The key has to be the simulation's own jwtSecret or the signature would not match. The
    // payload can stay empty: the token then has no time claims that could fail.
    token.setJwtToken(signJwt(QJsonObject{}, sim().config().jwtSecret));
    ASSERT_EQ(sim().getAuthService()->sdkAuth(token), MivoSDKError_Success);
    advance(sim().config().authDelay);
    // Moving the clock makes the answer due; waiting for the service leaves room for the answer to
    // be handed over to the main thread.
    ASSERT_TRUE(waitUntil([&] { return sim().getMeetingService() != nullptr; })) << "authorised";
    // The operator acts at the next look (every half second), then the
    // timeline goes on from there.
    advance(500ms);
    EXPECT_NE(sim().status(), MivoSDKMeetingStatus_Idle) << "the operator has started the meeting";
    EXPECT_EQ(sim().userNamed(QStringLiteral("rae")), nullptr);
    advance(1s);
    // The join is written one second after the operator action, and that distance is kept although
    // the action itself came more than eight seconds late.
    const auto first = sim().userNamed(QStringLiteral("rae"));
    ASSERT_TRUE(first) << "one second after the operator";
    const MivoSDKUserID firstID = first->userID;
    advance(3s);
    // Her connection goes at 3 s and returns one second later, so she is back four seconds after
    // the operator. The clock has moved 1 s + 3 s since the operator was seen to have acted.
    const auto again = sim().userNamed(QStringLiteral("rae"));
    ASSERT_TRUE(again);
    EXPECT_NE(again->userID, firstID) << "back under a new id after her lost connection";
}

// An attendee passes two gates in turn. Connecting takes 0.5 s and then stops at the missing host;
// the host's arrival at 2 s leads on to the waiting room; admitLocal at 4 s opens the meeting. The
// checks at 1 s, 3 s and 5 s each fall between or after these steps.
TEST_F(ScenarioTest, LocalUserWaitsForHostAndAdmission)
{
    makeSim();
    const char* json = R"({
        "meeting": {"number": "555", "passcode": "pw"},
        "localUser": {"name": "Op", "role": "attendee", "waitingRoom": true},
        "settings": {"joinBeforeHost": false, "connectDelay": 0.5},
        "events": [
            {"time": 0, "event": "operator", "action": "join"},
            {"time": 2, "event": "join", "user": "h", "name": "Hosting", "role": "host"},
            {"time": 4, "event": "admitLocal"}
        ]})";
    QString error;
    auto sc = Scenario::parse(json, &error);
    ASSERT_TRUE(sc) << error.toStdString();
    EXPECT_EQ(sc->meetingNumber(), QStringLiteral("555"));
    EXPECT_EQ(sc->eventCount(), 3);
    sc->install(sim());
    advance(1s);
    EXPECT_EQ(sim().status(), MivoSDKMeetingStatus_WaitingForHost);
    advance(2s);
    EXPECT_EQ(sim().status(), MivoSDKMeetingStatus_InWaitingRoom);
    advance(2s);
    // The two waits appear as status 2 (for the host) and status 10 (in the waiting room), between
    // connecting and being in the meeting.
    EXPECT_EQ(rec.with(QStringLiteral("status")),
              (QStringList{QStringLiteral("status 1 0 0"), QStringLiteral("status 2 0 0"), QStringLiteral("status 10 0 0"),
                           QStringLiteral("status 3 0 0")}));
    EXPECT_EQ(sim().getMyself()->getUserName(), QStringLiteral("Op"));
}

// One refused file: name identifies the row in a failure, json is the whole content of the file,
// and message is the text that must appear in the error.
struct Malformed {
    const char* name;
    const char* json;
    const char* message;
};

TEST_F(ScenarioTest, MalformedFilesAreRefusedWithTheirMessage)
{
    // Messages give the place first. Events are counted from 0, and the kind follows in brackets
    // once it is known: a second event without its duration is events[1] ("speech"), while an
    // unknown or missing kind leaves just events[0]. A row may hold only the start of a message,
    // as with "not valid JSON (", where the parser's own words follow. Keep to one mistake per
    // row, so that the expected message does not depend on the order in which fields are checked.
    const Malformed cases[] = {
        {"bad JSON", R"({"meeting": {"number": "1"}, "events": [)", "not valid JSON ("},
        {"not an object", R"([1, 2])", "not valid: the top level must be an object"},
        {"no meeting", R"({"events": []})", "scenario: field \"meeting\" is missing"},
        {"no meeting number", R"({"meeting": {"topic": "x"}, "events": []})", "meeting: field \"number\" is missing"},
        {"meeting number not digits", R"({"meeting": {"number": "12a"}, "events": []})",
         "meeting: field \"number\" must be a meeting number (digits only, not zero)"},
        {"no events", R"({"meeting": {"number": "123"}})", "scenario: field \"events\" is missing"},
        {"unknown top-level field", R"({"meeting": {"number": "123"}, "events": [], "evnts": []})",
         "scenario: field \"evnts\" is not a known field"},
        {"unknown event", R"({"meeting": {"number": "123"}, "events": [{"time": 1, "event": "dance"}]})",
         "events[0]: field \"event\" names an unknown event \"dance\""},
        {"missing event kind", R"({"meeting": {"number": "123"}, "events": [{"time": 1}]})",
         "events[0]: field \"event\" is missing"},
        {"cue with a relative path", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "cue", "path": "go"}]})",
         "events[0] (\"cue\"): field \"path\" must be an absolute path"},
        {"missing time", R"({"meeting": {"number": "123"}, "events": [{"event": "end"}]})",
         "events[0] (\"end\"): field \"time\" is missing"},
        {"negative time", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "end"}, {"time": -2, "event": "end"}]})",
         "events[1] (\"end\"): field \"time\" must not be negative"},
        {"time not a number", R"({"meeting": {"number": "123"}, "events": [{"time": "soon", "event": "end"}]})",
         "events[0] (\"end\"): field \"time\" must be a number"},
        {"missing field", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "join", "user": "a"}, {"time": 1, "event": "speech", "user": "a"}]})",
         "events[1] (\"speech\"): field \"duration\" is missing"},
        {"wrong type", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "join", "user": "a", "video": "yes"}]})",
         "events[0] (\"join\"): field \"video\" must be true or false"},
        {"unknown event field", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "join", "user": "a", "colour": 1}]})",
         "events[0] (\"join\"): field \"colour\" is not a known field"},
        {"user who never joins", R"({"meeting": {"number": "123"}, "events": [{"time": 3, "event": "leave", "user": "ghost"}]})",
         "events[0] (\"leave\"): field \"user\" names \"ghost\", who never joins"},
        {"bad role", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "join", "user": "a", "role": "boss"}]})",
         "events[0] (\"join\"): field \"role\" must be one of \"host\", \"cohost\", \"attendee\", \"panelist\""},
        {"zero speech", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "join", "user": "a"}, {"time": 0, "event": "speech", "user": "a", "duration": 0}]})",
         "events[1] (\"speech\"): field \"duration\" must be greater than 0"},
        {"bad operator action", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "operator", "action": "dance"}]})",
         "events[0] (\"operator\"): field \"action\" must be one of \"join\", \"start\""},
        {"event not an object", R"({"meeting": {"number": "123"}, "events": [3]})", "events[0]: must be an object"},
        {"bad rate limit", R"({"meeting": {"number": "123"}, "settings": {"rateLimit": {"calls": 5}}, "events": []})",
         "settings.rateLimit: field \"window\" is missing"},
        {"lost connection without user", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "lostConnection"}]})",
         "events[0] (\"lostConnection\"): field \"user\" is missing"},
        {"negative rejoin delay", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "join", "user": "a"}, {"time": 1, "event": "lostConnection", "user": "a", "rejoinAfter": -1}]})",
         "events[1] (\"lostConnection\"): field \"rejoinAfter\" must not be negative"},
        {"new ids not a flag", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "drop", "newIds": 1}]})",
         "events[0] (\"drop\"): field \"newIds\" must be true or false"},
        {"bad seed", R"({"meeting": {"number": "123"}, "seed": -1, "events": []})",
         "scenario: field \"seed\" must be a whole number from 0 to 4294967295"},
        {"device of an unknown maker", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "sdiPlug", "maker": "acme", "id": "1"}]})",
         "events[0] (\"sdiPlug\"): field \"maker\" must be one of \"bmd\", \"aja\""},
        {"bmd device id not digits", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "sdiPlug", "maker": "bmd", "id": "12x"}]})",
         "events[0] (\"sdiPlug\"): field \"id\" must be a \"bmd\" persistent id (digits only, not zero)"},
        {"NDI source without a name", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "ndiAnnounce", "url": "10.0.0.2:5961"}]})",
         "events[0] (\"ndiAnnounce\"): field \"name\" is missing"},
        {"NDI withdrawal with an address", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "ndiWithdraw", "name": "Cam A", "url": "x"}]})",
         "events[0] (\"ndiWithdraw\"): field \"url\" is not a known field"},
        {"device without id", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "sdiUnplug", "maker": "aja"}]})",
         "events[0] (\"sdiUnplug\"): field \"id\" is missing"},
        {"too many channels", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "sdiPlug", "maker": "aja", "id": "S1", "channels": 17}]})",
         "events[0] (\"sdiPlug\"): field \"channels\" must be a whole number from 1 to 16"},
        {"unplug with plug fields", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "sdiUnplug", "maker": "aja", "id": "S1", "channels": 2}]})",
         "events[0] (\"sdiUnplug\"): field \"channels\" is not a known field"},
        {"camera without id", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "cameraPlug", "name": "Cam"}]})",
         "events[0] (\"cameraPlug\"): field \"id\" is missing"},
        {"camera unplug with a name", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "cameraUnplug", "id": "c", "name": "Cam"}]})",
         "events[0] (\"cameraUnplug\"): field \"name\" is not a known field"},
        {"NDI source without a name", R"({"meeting": {"number": "123"}, "events": [{"time": 0, "event": "ndiAnnounce", "url": "10.0.0.1:5961"}]})",
         "events[0] (\"ndiAnnounce\"): field \"name\" is missing"},
    };
    makeSim();
    sim().setMeetingInfo(QStringLiteral("999"), QString(), QStringLiteral("before"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Taken as the measure because the simulation may have timers of its own; the comparison after
    // the loop is with this count and not with zero.
    const auto pendingBefore = clock().pendingTimers();
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("bad.json"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.json);
        // Closing writes out what QFile still buffers; otherwise installScenario, which opens the
        // path by itself, could read a partial file.
        f.close();
        QString error;
        EXPECT_FALSE(installScenario(path, &error)) << c.name;
        // The prefix names the file, so a user with several scenarios can tell which one was
        // refused.
        EXPECT_TRUE(error.startsWith(QStringLiteral("scenario file ") + path + QStringLiteral(": "))) << c.name;
        EXPECT_TRUE(error.endsWith(QString::fromUtf8(c.message)) || error.contains(QString::fromUtf8(c.message)))
            << c.name << ": " << error.toStdString();
    }
    QString error;
    // A file that does not exist takes another road than a malformed one: it fails on reading,
    // before there is any JSON to judge.
    EXPECT_FALSE(installScenario(dir.filePath(QStringLiteral("missing.json")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot be read"))) << error.toStdString();

    // Nothing of a refused file was applied.
    EXPECT_EQ(clock().pendingTimers(), pendingBefore);
    // Ten seconds is longer than the latest event time in the table (3 s), so an event that had
    // been installed in spite of the refusal would show up now.
    advance(10s);
    EXPECT_TRUE(rec.lines.isEmpty());
    EXPECT_TRUE(sim().participants().empty());
}

// Device events belong to the program: the meeting hands them over at their
// time, in file order, with their fields checked and defaults filled in.
TEST_F(ScenarioTest, DeviceEventsReachTheProgramAtTheirTime)
{
    makeSim();
    // The file is deliberately out of order: the unplug at 5 s stands before the two plugs at 2 s.
    // Events run by time, and those with the same time keep their order in the file, so "bmd"
    // comes before "aja".
    const QByteArray json = R"({
      "meeting": {"number": "4242"},
      "events": [
        {"time": 5, "event": "sdiUnplug", "maker": "bmd", "id": "700"},
        {"time": 2, "event": "sdiPlug", "maker": "bmd", "id": "700"},
        {"time": 2, "event": "sdiPlug", "maker": "aja", "id": "AJ1", "name": "Card", "channels": 4, "uhd": false}
      ]})";
    const auto sc = Scenario::parse(json, nullptr);
    ASSERT_TRUE(sc);
    std::vector<std::pair<double, ScenarioDeviceEvent>> seen;
    const auto start = clock().now();
    // The handler notes the virtual seconds since installation beside each event, so that time and
    // content can be checked together.
    sc->install(sim(), [&](const ScenarioDeviceEvent& e) {
        seen.emplace_back(std::chrono::duration<double>(clock().now() - start).count(), e);
    });
    advance(10s);
    ASSERT_EQ(seen.size(), 3u);
    // Equality of doubles is good enough here: the virtual clock lands on whole seconds, which a
    // double holds exactly.
    EXPECT_EQ(seen[0].first, 2.0);
    EXPECT_EQ(seen[0].second.kind, ScenarioDeviceEvent::Kind::SDIPlug);
    EXPECT_EQ(seen[0].second.maker, QStringLiteral("bmd"));
    EXPECT_EQ(seen[0].second.device, QStringLiteral("700"));
    // The first plug gives just maker and id. The rest is filled in: a name made from the id ("SDI
    // 700"), one channel, and UHD capable. The second plug sets these fields itself and must keep
    // its own values.
    EXPECT_EQ(seen[0].second.name, QStringLiteral("SDI 700"));
    EXPECT_EQ(seen[0].second.channels, 1);
    EXPECT_TRUE(seen[0].second.uhdCapable);
    EXPECT_EQ(seen[1].second.name, QStringLiteral("Card"));
    EXPECT_EQ(seen[1].second.channels, 4);
    EXPECT_FALSE(seen[1].second.uhdCapable);
    EXPECT_EQ(seen[2].first, 5.0);
    EXPECT_EQ(seen[2].second.kind, ScenarioDeviceEvent::Kind::SDIUnplug);

    // Without a handler the events are skipped; the meeting runs on.
    makeSim();
    // The parsed scenario is installed a second time, now into a new simulation: installing does
    // not use it up.
    sc->install(sim());
    advance(10s);
}

// A cue holds the timeline until its file exists: the events after it come
// that long later, at their own distance from the cue; a cue whose file is
// already there holds nothing.
TEST_F(ScenarioTest, ACueHoldsTheTimelineUntilItsFileExists)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cue = dir.filePath(QStringLiteral("go"));
    const QString there = dir.filePath(QStringLiteral("there"));
    // Opening for writing creates the file, and the temporary QFile closes it again at the end of
    // the statement. It stays empty: a cue asks whether the file exists, not what is in it.
    ASSERT_TRUE(QFile(there).open(QIODevice::WriteOnly));
    // Both paths go in through one call of arg, which replaces the two markers in a single pass.
    // With chained calls, a path that itself contained something like %2 would be filled in again.
    const QByteArray json = QStringLiteral(R"({
      "meeting": {"number": "4242"},
      "events": [
        {"time": 1, "event": "cue", "path": "%1"},
        {"time": 2, "event": "sdiPlug", "maker": "bmd", "id": "700"},
        {"time": 3, "event": "cue", "path": "%2"},
        {"time": 4, "event": "sdiUnplug", "maker": "bmd", "id": "700"}
      ]})").arg(cue, there).toUtf8();
    makeSim();
    const auto sc = Scenario::parse(json, nullptr);
    ASSERT_TRUE(sc);
    std::vector<double> seen;
    const auto start = clock().now();
    sc->install(sim(), [&](const ScenarioDeviceEvent&) {
        seen.push_back(std::chrono::duration<double>(clock().now() - start).count());
    });
    advance(30s);
    EXPECT_TRUE(seen.empty()) << "nothing after the cue while its file is missing";
    ASSERT_TRUE(QFile(cue).open(QIODevice::WriteOnly));
    advance(10s);
    // Found at the first look after 30 s, the plug one second later; the
    // second cue's file is there: the unplug two seconds after the plug.
    ASSERT_EQ(seen.size(), 2u);
    // The cue stands at 1 s and the plug at 2 s, so the plug follows one second after the file is
    // found: 30 + 1 = 31. The tolerance covers the time between two looks at the file.
    EXPECT_NEAR(seen[0], 31.0, 0.06);
    // Once the cue has let go, the distances of the file hold exactly (4 s - 2 s), hence the far
    // tighter bound.
    EXPECT_NEAR(seen[1] - seen[0], 2.0, 1e-9);
}

// A stand-in's sound is read when the scenario loads: the event carries it,
// and a file it cannot play refuses the scenario, naming the field and why.
TEST_F(ScenarioTest, AStandInsSoundIsReadWithTheScenario)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    {
        // 16-bit mono at 8 kHz: three samples.
        QByteArray bytes("RIFF\x2a\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\x06\0\0\0", 44);
        // The length is given because the data contains zero bytes; without it the text would be
        // taken to end at the first one.
        bytes.append("\x01\0\x02\0\x03\0", 6);
        // The file object lives only to the end of this block, which writes out and closes the
        // file before the scenario reads it.
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Wraps the text of one or more events, separated by commas, in the smallest scenario around
    // them.
    const auto scenarioWith = [](const QString& event) {
        return QString::fromUtf8(R"j({"meeting": {"number": "4242"}, "events": [%1]})j").arg(event).toUtf8();
    };
    makeSim();
    // The j delimiter is needed: a name such as "STUDIO (Cam 1)" contains a closing bracket
    // followed by a quote, which would end a plain raw string. arg fills in both places marked %1,
    // so two events share one sound file.
    const auto sc = Scenario::parse(
        scenarioWith(QString::fromUtf8(R"j({"time": 1, "event": "sdiPlug", "maker": "aja", "id": "AJ1", "sound": "%1"},
                                       {"time": 1, "event": "ndiAnnounce", "name": "STUDIO (Cam 1)", "sound": "%1"},
                                       {"time": 1, "event": "ndiAnnounce", "name": "DESK (Cam 2)"})j").arg(wav)),
        nullptr);
    ASSERT_TRUE(sc);
    std::vector<ScenarioDeviceEvent> seen;
    sc->install(sim(), [&](const ScenarioDeviceEvent& e) { seen.push_back(e); });
    advance(2s);
    ASSERT_EQ(seen.size(), 3u);
    // The two events that name a file carry its rate and samples, already decoded. The third names
    // none and its sound is empty, so a handler has to test it before use.
    for (int i : {0, 1}) {
        ASSERT_TRUE(seen[std::size_t(i)].sound) << i;
        EXPECT_EQ(seen[std::size_t(i)].sound->rate, 8000);
        EXPECT_EQ(seen[std::size_t(i)].sound->samples, (std::vector<std::int16_t>{1, 2, 3}));
    }
    EXPECT_FALSE(seen[2].sound);

    struct Refused {
        QString event;
        QString error;
    };
    // Four ways to be refused: a file that does not exist, a directory in place of a WAV file, a
    // good file on an event that takes no sound, and a value that is not text. The unplug row uses
    // the valid file on purpose, so the field itself is the reason.
    const Refused refused[] = {
        {QString::fromUtf8(R"j({"time": 1, "event": "ndiAnnounce", "name": "A (B)", "sound": "%1/none.wav"})j").arg(dir.path()),
         QStringLiteral("field \"sound\" names %1/none.wav, which cannot be opened").arg(dir.path())},
        {QString::fromUtf8(R"j({"time": 1, "event": "sdiPlug", "maker": "bmd", "id": "700", "sound": "%1"})j").arg(dir.path()),
         QStringLiteral("field \"sound\" names %1, which is not a WAV file").arg(dir.path())},
        {QString::fromUtf8(R"j({"time": 1, "event": "sdiUnplug", "maker": "bmd", "id": "700", "sound": "%1"})j").arg(wav),
         QStringLiteral("field \"sound\" is not a known field")},
        {QString::fromUtf8(R"j({"time": 1, "event": "ndiAnnounce", "name": "A (B)", "sound": 7})j"),
         QStringLiteral("field \"sound\" must be a text")},
    };
    // No simulation is involved in this loop: parse alone refuses the scenario, before anything
    // could be installed.
    for (const Refused& r : refused) {
        QString error;
        EXPECT_FALSE(Scenario::parse(scenarioWith(r.event), &error)) << r.event.toStdString();
        EXPECT_TRUE(error.contains(r.error)) << error.toStdString();
    }
}

// Cameras belong to the meeting client: they come and go at their time, and
// the client moves off a camera in use that goes.
TEST_F(ScenarioTest, CamerasComeAndGoInTheMeetingClient)
{
    makeSim();
    const auto sc = Scenario::parse(R"({
      "meeting": {"number": "4242"},
      "events": [
        {"time": 1, "event": "cameraPlug", "id": "cam-2"},
        {"time": 2, "event": "cameraPlug", "id": "cam-2", "name": "Desk Camera"},
        {"time": 3, "event": "cameraUnplug", "id": "sim-camera-1"}
      ]})", nullptr);
    ASSERT_TRUE(sc);
    sc->install(sim());
    // Gives the camera names in list order, with a star behind the selected one, so that one
    // comparison covers both presence and selection.
    auto cameras = [this] {
        QStringList out;
        for (const auto& c : sim().devices().list(SimDevices::Kind::Camera))
            out << c.deviceName + (c.isSelectedDevice ? QStringLiteral("*") : QString());
        return out;
    };
    advance(1500ms);
    // A camera plugged without a name is called after its id, and its arrival does not take the
    // selection away from the one in use.
    EXPECT_EQ(cameras(), (QStringList{"Integrated Camera*", "Camera cam-2"}));
    advance(1s);
    // Plugging an id that is already there renames that camera and adds no second entry.
    EXPECT_EQ(cameras(), (QStringList{"Integrated Camera*", "Desk Camera"}));
    advance(1s);
    // The selected camera went at 3 s, and the star has moved to the one that is left.
    EXPECT_EQ(cameras(), QStringList{"Desk Camera*"});
}

TEST_F(ScenarioTest, BuiltInDefaultIsALivingDeterministicMeeting)
{
    // Plays two minutes of the built-in scenario from a clean start and returns the recorded
    // lines. Clock, recorder and simulation are all renewed, since anything carried over from the
    // first run could make the second one differ.
    auto run = [this]() {
        clock_ = std::make_shared<VirtualClock>();
        // The new clock has to be the shared one before makeSim, so that the simulation is built
        // on it.
        Clock::setShared(clock_);
        rec.clear();
        makeSim();
        // An expectation and not an assertion: gtest's ASSERT macros return without a value, which
        // does not compile in a lambda that returns a list. With no path given, the built-in
        // scenario is installed.
        EXPECT_TRUE(installScenario(QString(), nullptr));
        advance(120s);
        QStringList out = rec.lines;
        // The shared pointer is cleared before the simulation is destroyed, so that sharedSDK does
        // not lead to an object that is gone.
        MivoSDK::setSharedSDK(nullptr);
        sim_.reset();
        return out;
    };
    const QStringList first = run();
    const QStringList second = run();
    EXPECT_EQ(first, second);
    // Two empty recordings would be equal as well; this makes sure that something happened in
    // them.
    EXPECT_GT(first.size(), 50);

    rec.clear();
    makeSim();
    ASSERT_TRUE(installScenario(QString(), nullptr));
    advance(2s);
    ASSERT_EQ(sim().status(), MivoSDKMeetingStatus_InMeeting);
    EXPECT_TRUE(sim().getMyself()->isHost());
    EXPECT_EQ(sim().participants().size(), 7u);
    // Together with the 2 s above this makes 120 s, the same stretch that the two compared runs
    // cover.
    advance(118s);
    QStringList speakers = rec.with(QStringLiteral("speaker"));
    // People speak more than once, so repeated lines are dropped to count the different speakers.
    speakers.removeDuplicates();
    EXPECT_EQ(speakers.size(), 7); // everyone got the floor, the one who rejoined under both of its ids
    EXPECT_EQ(rec.with(QStringLiteral("hand")).size(), 2);
    EXPECT_EQ(rec.with(QStringLiteral("left")).size(), 1);
    EXPECT_EQ(rec.with(QStringLiteral("join")).size(), 2);
    // In seconds, more than an hour: the built-in meeting goes on long after the two minutes
    // played here.
    EXPECT_GT(Scenario::builtInDefault().duration(), 3600.0);
}

} // namespace
