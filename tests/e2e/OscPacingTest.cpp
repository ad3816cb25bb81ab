// The paced sender in the real program: with the 20 ms setting stored, three
// answers sent at once leave at least 20 ms apart on the wire.

#include "ProgramSupport.h"

#include "support/OscTestPeer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace mivo::test;
using namespace std::chrono_literals;

TEST(OscPacingE2E, ThreeAnswersAtTheTwentyMillisecondSettingLeaveAtLeastTwentyMillisecondsApart)
{
    for (const char* name : {"MIVO_OSC_RX_PORT", "MIVO_OSC_TX_PORT", "MIVO_OSC_HOST"})
        qunsetenv(name);
    OscTestPeer peer;
    const std::uint16_t rx = freeUdpPort();
    Program program;
    const QString folder = program.home() + QStringLiteral("/data/MivoISO/MivoISO");
    QDir().mkpath(folder);
    const QJsonObject osc{{"enabled", true}, {"host", "127.0.0.1"}, {"rxPort", rx}, {"txPort", peer.port()}, {"oscBaudRate", 20}};
    QFile f(folder + QStringLiteral("/cachedData.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonArray{QStringLiteral("oscStore"), QString::fromUtf8(QJsonDocument(osc).toJson(QJsonDocument::Compact))})
                .toJson(QJsonDocument::Compact));
    f.close();

    ASSERT_TRUE(program.start()) << program.output().toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("UDP server started - listening on port %1").arg(rx)))
        << program.output().toStdString();
    // Three pings in one burst: their pongs queue behind each other.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(peer.send(rx, QStringLiteral("/mivo/ping"), {i}));
    ASSERT_TRUE(waitUntil([&] { return peer.count(QStringLiteral("/mivoosc/pong")) >= 3; }, 10s));
    std::vector<std::chrono::steady_clock::time_point> at;
    for (const auto& m : peer.received())
        if (m.path == QStringLiteral("/mivoosc/pong"))
            at.push_back(m.at);
    ASSERT_EQ(at.size(), 3u);
    // Arrival times bound the send gaps from below, less a little scheduling slack of the receiver.
    for (std::size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], 18ms) << "gap " << i;
    EXPECT_EQ(program.terminate(), 0);
}
