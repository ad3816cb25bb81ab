// Participants in the real program: per-participant feedback heard by
// liblo's oscdump, and the subscribe mode kept across a restart.

#include "ProgramSupport.h"

#include "support/OscDumpProcess.h"
#include "support/OscTestPeer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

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

const QByteArray kVideoShow = R"({
  "meeting": {"number": "555000111", "topic": "Participants"},
  "events": [
    {"time": 0, "event": "operator", "action": "start"},
    {"time": 1, "event": "join", "user": "jose", "name": "José Ñúñez", "persistentId": "pid-jose", "video": false},
    {"time": 4, "event": "video", "user": "jose", "on": true}
  ]
})";

} // namespace

TEST(ParticipantsE2E, VideoOnArrivesWithTheParticipantsIdentityFirst)
{
    OscDumpProcess dump;
    ASSERT_TRUE(dump.started());
    OscPorts ports(freeUdpPort(), dump.port());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("show.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kVideoShow);
    f.close();

    Program program;
    ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), path}));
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
