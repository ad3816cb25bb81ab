// Participants in the real program: per-participant feedback heard by
// liblo's oscdump (also for a participant back under a new SDK id), and the
// subscribe mode kept across a restart.

#include "ProgramSupport.h"

#include "support/OscDumpProcess.h"
#include "support/OscTestPeer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

class OscPorts {
public:
    OscPorts(std::uint16_t rx, std::uint16_t tx) : rx(rx)
    {
        qputenv("MIVO_OSC_RX_PORT", QByteArray::number(rx));
        qputenv("MIVO_OSC_TX_PORT", QByteArray::number(tx));
        qputenv("MIVO_OSC_HOST", "127.0.0.1");
    }
    ~OscPorts()
    {
        qunsetenv("MIVO_OSC_RX_PORT");
        qunsetenv("MIVO_OSC_TX_PORT");
        qunsetenv("MIVO_OSC_HOST");
    }
    std::uint16_t rx;
};

// Each change waits for the test's cue (a file in `cues`), written once the
// program has told of what came before. José's camera goes on once the
// program has listed him: a camera already on when the program first lists
// him is in the list, not a "videoOn" change.
QByteArray videoShow(const QString& cues)
{
    return QStringLiteral(R"({
  "meeting": {"number": "555000111", "topic": "Participants"},
  "events": [
    {"time": 0, "event": "operator", "action": "start"},
    {"time": 1, "event": "join", "user": "jose", "name": "José Ñúñez", "persistentId": "pid-jose", "video": false},
    {"time": 1, "event": "cue", "path": "%1/listed"},
    {"time": 1, "event": "video", "user": "jose", "on": true}
  ]
})")
        .arg(cues)
        .toUtf8();
}

// Rosa's own connection drops and she is back under a new SDK id a second
// later; then the operator's connection drops and everyone is back under new
// ids. Her camera goes on and off after each return.
QByteArray rejoinShow(const QString& cues)
{
    return QStringLiteral(R"({
  "meeting": {"number": "555000222", "topic": "Rejoins"},
  "events": [
    {"time": 0, "event": "operator", "action": "start"},
    {"time": 1, "event": "join", "user": "rosa", "name": "Rosa", "persistentId": "pid-rosa", "video": false},
    {"time": 1, "event": "cue", "path": "%1/listed"},
    {"time": 1, "event": "lostConnection", "user": "rosa", "rejoinAfter": 1},
    {"time": 1, "event": "cue", "path": "%1/back"},
    {"time": 1, "event": "video", "user": "rosa", "on": true},
    {"time": 1, "event": "cue", "path": "%1/videoOn"},
    {"time": 1, "event": "drop", "reconnectAfter": 1, "newIds": true},
    {"time": 1, "event": "cue", "path": "%1/backAgain"},
    {"time": 1, "event": "video", "user": "rosa", "on": false}
  ]
})")
        .arg(cues)
        .toUtf8();
}

// One per-participant message as oscdump printed it: its word and the SDK id
// (the fourth leading argument).
struct UserMessage {
    QString word;
    qint64 id = 0;
};

std::vector<UserMessage> userMessagesFor(const QString& dumpText, const QString& persistentID)
{
    std::vector<UserMessage> out;
    const QRegularExpression line(QStringLiteral("/mivoosc/user/(\\w+) s+i+ \"%1\" \"[^\"]*\" -?\\d+ (-?\\d+)")
                                      .arg(QRegularExpression::escape(persistentID)));
    auto it = line.globalMatch(dumpText);
    while (it.hasNext()) {
        const auto m = it.next();
        out.push_back({m.captured(1), m.captured(2).toLongLong()});
    }
    return out;
}

} // namespace

TEST(ParticipantsE2E, AParticipantBackUnderANewIdKeepsItsMessages)
{
    OscDumpProcess dump;
    ASSERT_TRUE(dump.started());
    OscPorts ports(freeUdpPort(), dump.port());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rejoins.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(rejoinShow(dir.path()));
    f.close();

    Program program;
    ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), path}));
    // Rosa's messages with `word` so far.
    const auto told = [&](const char* word) {
        const auto all = userMessagesFor(dump.text(), QStringLiteral("pid-rosa"));
        return std::count_if(all.begin(), all.end(), [&](const UserMessage& m) { return m.word == QLatin1String(word); });
    };
    const std::pair<const char*, std::pair<const char*, int>> steps[] = {
        {"listed", {"list", 1}}, {"back", {"online", 1}}, {"videoOn", {"videoOn", 1}}, {"backAgain", {"online", 2}}};
    for (const auto& [cue, after] : steps) {
        ASSERT_TRUE(waitUntil([&] { return told(after.first) >= after.second; }, 60s))
            << "before " << cue << "\n" << dump.text().toStdString() << program.output().right(4000).toStdString();
        ASSERT_FALSE(writeFile(dir.filePath(QLatin1String(cue)), {}).isEmpty());
    }
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/mivoosc/user/videoOff ssii \"pid-rosa\""), 60s))
        << dump.text().toStdString() << program.output().right(4000).toStdString();
    const auto sent = userMessagesFor(dump.text(), QStringLiteral("pid-rosa"));

    // The words that matter, in order, each with the id it went out under.
    const QStringList wanted = {QStringLiteral("list"),  QStringLiteral("offline"), QStringLiteral("online"),
                                QStringLiteral("videoOn"), QStringLiteral("online"), QStringLiteral("videoOff")};
    std::vector<qint64> ids;
    for (const auto& m : sent)
        if (ids.size() < std::size_t(wanted.size()) && m.word == wanted[qsizetype(ids.size())])
            ids.push_back(m.id);
    ASSERT_EQ(ids.size(), std::size_t(wanted.size())) << dump.text().toStdString();
    EXPECT_EQ(ids[1], ids[0]) << "offline under the id she had";
    EXPECT_NE(ids[2], ids[0]) << "back under a new id";
    EXPECT_EQ(ids[3], ids[2]);
    EXPECT_NE(ids[4], ids[3]) << "new again after the operator's reconnection";
    EXPECT_EQ(ids[5], ids[4]);
    EXPECT_EQ(program.terminate(), 0);
}

TEST(ParticipantsE2E, VideoOnArrivesWithTheParticipantsIdentityFirst)
{
    OscDumpProcess dump;
    ASSERT_TRUE(dump.started());
    OscPorts ports(freeUdpPort(), dump.port());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("show.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(videoShow(dir.path()));
    f.close();

    Program program;
    ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), path}));
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/mivoosc/user/list ssiiiiiiiii \"pid-jose\""), 60s))
        << dump.text().toStdString() << program.output().right(4000).toStdString();
    ASSERT_FALSE(writeFile(dir.filePath(QStringLiteral("listed")), {}).isEmpty());
    const QString prefix = QStringLiteral("/mivoosc/user/videoOn ssii \"pid-jose\" \"Jose Nunez\" ");
    ASSERT_TRUE(dump.waitFor(prefix, 40s)) << dump.text().toStdString() << program.output().right(4000).toStdString();
    // The gallery position and the SDK user id follow, both int32 (oscdump
    // puts the arrival time before each message).
    const auto match = QRegularExpression(QStringLiteral("/mivoosc/user/videoOn ssii \"pid-jose\" \"Jose Nunez\" (-?\\d+) (\\d+)\\s*$"),
                                          QRegularExpression::MultilineOption)
                           .match(dump.text());
    ASSERT_TRUE(match.hasMatch()) << dump.text().toStdString();
    EXPECT_GE(match.captured(1).toInt(), 0) << "in the gallery";
    EXPECT_GT(match.captured(2).toLongLong(), 0);
    // The same participant was listed when it joined.
    EXPECT_TRUE(dump.text().contains(QStringLiteral("/mivoosc/user/list ssiiiiiiiii \"pid-jose\" \"Jose Nunez\" ")))
        << dump.text().toStdString();
    EXPECT_EQ(program.terminate(), 0);
}

TEST(ParticipantsE2E, SubscribeModeSurvivesARestart)
{
    OscTestPeer peer;
    OscPorts ports(freeUdpPort(), peer.port());
    const QString home =
        testRoot() + QStringLiteral("/participants-restart-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto pongMode = [&](Program& program) -> int {
        peer.clear();
        for (int attempt = 0; attempt < 20; ++attempt) {
            peer.send(ports.rx, QStringLiteral("/mivo/ping"), {attempt});
            if (peer.waitFor(QStringLiteral("/mivoosc/pong"), 1s))
                break;
        }
        for (const auto& m : peer.received())
            if (m.path == QStringLiteral("/mivoosc/pong") && m.args.size() >= 3)
                return m.args.at(2).toInt();
        ADD_FAILURE() << program.output().right(3000).toStdString();
        return -1;
    };
    {
        Program program(home);
        ASSERT_TRUE(program.start());
        EXPECT_EQ(pongMode(program), 2) << "the default";
        ASSERT_TRUE(peer.send(ports.rx, QStringLiteral("/mivo/subscribe"), {3}));
        ASSERT_TRUE(waitUntil([&] { return pongMode(program) == 3; }, 10s));
        EXPECT_EQ(program.terminate(), 0);
    }
    {
        Program program(home);
        ASSERT_TRUE(program.start());
        EXPECT_EQ(pongMode(program), 3);
        // A refused value changes nothing.
        ASSERT_TRUE(peer.send(ports.rx, QStringLiteral("/mivo/subscribe"), {1}));
        EXPECT_TRUE(program.waitForOutput(QStringLiteral("[1] Got OSC Error incorrect value sent for subscribe mode")));
        EXPECT_EQ(pongMode(program), 3);
        EXPECT_EQ(program.terminate(), 0);
    }
}
