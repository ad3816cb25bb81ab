// Meeting control in the real program on the built-in meeting: commands sent
// with liblo's oscsend, state heard with oscdump, the host checks applied.

#include "ProgramSupport.h"

#include "support/OscDumpProcess.h"
#include "support/OscTestPeer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// oscsend 127.0.0.1 <port> <path> [types args...]
bool oscsend(std::uint16_t port, const QString& path, const QString& types = {}, const QStringList& args = {})
{
    QStringList argv{QStringLiteral("127.0.0.1"), QString::number(port), path};
    if (!types.isEmpty())
        argv << types << args;
    return QProcess::execute(QStringLiteral("oscsend"), argv) == 0;
}

// The mivoID of the participant as listed by the per-participant "list" message.
qint64 mivoIdOf(const QString& dumpText, const QString& name)
{
    const auto m = QRegularExpression(QStringLiteral("/mivoosc/user/list s+i+ \"[^\"]*\" \"%1\" -?\\d+ (\\d+)").arg(name)).match(dumpText);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

bool dumpHas(OscDumpProcess& dump, const QString& pattern, std::chrono::milliseconds timeout = 20s)
{
    const QRegularExpression re(pattern);
    return waitUntil([&] { return re.match(dump.text()).hasMatch(); }, timeout);
}

} // namespace

TEST(MeetingControlE2E, CommandsActOnTheSimulatedMeetingWithTheirHostChecks)
{
    OscDumpProcess dump;
    ASSERT_TRUE(dump.started());
    const std::uint16_t rx = freeUdpPort();
    Program program;
    program.setOscPorts(rx, dump.port());
    ASSERT_TRUE(program.start({QStringLiteral("--headless")}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[SimMeeting] entered meeting"), 60s)) << program.output().toStdString();
    ASSERT_TRUE(dump.waitFor(QStringLiteral("\"Finley Brooks\""), 30s)) << dump.text().toStdString();
    auto why = [&] { return dump.text().right(6000).toStdString() + "\n----\n" + program.output().right(6000).toStdString(); };

    // Avery's microphone on, then the mute by name pattern: "mute" and "audioStatus" follow for Avery.
    ASSERT_TRUE(oscsend(rx, QStringLiteral("/mivo/userName/unMute"), QStringLiteral("s"), {QStringLiteral("Av*")}));
    ASSERT_TRUE(dumpHas(dump, QStringLiteral("/mivoosc/user/audioStatus s+i+ \"SIM-PARTICIPANT-1\" \"Avery Stone\" -?\\d+ \\d+ 4"))) << why();
    ASSERT_TRUE(oscsend(rx, QStringLiteral("/mivo/userName/mute"), QStringLiteral("s"), {QStringLiteral("Av*")}));
    EXPECT_TRUE(dumpHas(dump, QStringLiteral("/mivoosc/user/mute s+i+ \"SIM-PARTICIPANT-1\" \"Avery Stone\""))) << why();
    EXPECT_TRUE(dumpHas(dump, QStringLiteral("/mivoosc/user/audioStatus s+i+ \"SIM-PARTICIPANT-1\" \"Avery Stone\" -?\\d+ \\d+ 3"))) << why();
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("success for Muted audio"))) << why();

    // Everybody muted by the host (status 5 for the others).
    ASSERT_TRUE(oscsend(rx, QStringLiteral("/mivo/all/mute")));
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("success for Muted all"))) << why();
    EXPECT_TRUE(dumpHas(dump, QStringLiteral("/mivoosc/user/audioStatus s+i+ \"SIM-PARTICIPANT-2\" \"Blake Rivera\" -?\\d+ \\d+ 5"))) << why();

    // Spotlight by gallery index, paced, then reported.
    ASSERT_TRUE(oscsend(rx, QStringLiteral("/mivo/galIndex/spot"), QStringLiteral("i"), {QStringLiteral("2")}));
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("success for spotlit user"))) << why();
    EXPECT_TRUE(dumpHas(dump, QStringLiteral("/mivoosc/user/spotlightOn s+i+ \"SIM-PARTICIPANT-\\d\""))) << why();

    // Roles by mivoID.
    const qint64 blake = mivoIdOf(dump.text(), QStringLiteral("Blake Rivera"));
    const qint64 avery = mivoIdOf(dump.text(), QStringLiteral("Avery Stone"));
    ASSERT_GT(blake, 0) << why();
    ASSERT_GT(avery, 0) << why();
    ASSERT_TRUE(oscsend(rx, QStringLiteral("/mivo/mivoID/makeCoHost"), QStringLiteral("i"), {QString::number(blake)}));
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("success for Made userID %1 co-host").arg(blake))) << why();

    // Host handed to Avery: the local user is an attendee now and is refused.
    ASSERT_TRUE(oscsend(rx, QStringLiteral("/mivo/mivoID/makeHost"), QStringLiteral("i"), {QString::number(avery)}));
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("success for Made userID %1 host").arg(avery))) << why();
    ASSERT_TRUE(waitUntil(
        [&] {
            oscsend(rx, QStringLiteral("/mivo/mivoID/mute"), QStringLiteral("i"), {QString::number(blake)});
            return program.waitForOutput(QStringLiteral("User message mute requires host privilige Host to act on other users"), 1s);
        },
        20s))
        << why();
    ASSERT_TRUE(oscsend(rx, QStringLiteral("/mivo/all/unMute")));
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("requires host privileges Host always"))) << why();
    EXPECT_EQ(program.terminate(), 0);
}
