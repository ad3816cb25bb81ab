// The paced sender in the real program: with the 20 ms setting stored, three
// answers sent at once leave at least 20 ms apart on the wire.

#include "ProgramSupport.h"

#include "support/OscTestPeer.h"
#include "support/StampedSocket.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// The arrival times of the next `wanted` pongs, waiting at most `patience` in all.
std::vector<std::chrono::nanoseconds> pongArrivals(StampedSocket& socket, std::size_t wanted,
                                                   std::chrono::milliseconds patience)
{
    static constexpr char kPong[] = "/mivoosc/pong"; // with its terminating zero, as OSC pads it
    std::vector<std::chrono::nanoseconds> at;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (at.size() < wanted && std::chrono::steady_clock::now() < deadline) {
        const auto d = socket.next(100ms);
        if (d && d->bytes.startsWith(QByteArray(kPong, sizeof kPong)))
            at.push_back(d->at);
    }
    return at;
}

} // namespace

TEST(OscPacingE2E, ThreeAnswersAtTheTwentyMillisecondSettingLeaveAtLeastTwentyMillisecondsApart)
{
    for (const char* name : {"MIVO_OSC_RX_PORT", "MIVO_OSC_TX_PORT", "MIVO_OSC_HOST"})
        qunsetenv(name);
    OscTestPeer peer;      // sends the pings
    StampedSocket answers; // hears the pongs, each with the moment it arrived
    ASSERT_TRUE(answers.stamped());
    const std::uint16_t rx = freeUdpPort();
    Program program;
    const QString folder = program.home() + QStringLiteral("/data/MivoISO/MivoISO");
    QDir().mkpath(folder);
    const QJsonObject osc{{"enabled", true}, {"host", "127.0.0.1"}, {"rxPort", rx}, {"txPort", answers.port()}, {"oscBaudRate", 20}};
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
    const auto at = pongArrivals(answers, 3, 10s);
    ASSERT_EQ(at.size(), 3u);
    // Arrival on loopback is the moment of sending, less a little slack of the system's.
    for (std::size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], 19ms) << "gap " << i;
    EXPECT_EQ(program.terminate(), 0);
}
