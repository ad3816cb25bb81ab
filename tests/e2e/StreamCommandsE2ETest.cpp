// The stream commands against the real program, with liblo's oscsend as the
// client and oscdump as the peer that hears the answers: outputs are made,
// switched to a mode and given a participant, the capture engine is started,
// and the routing reply and the engine state arrive over UDP.

#include "ProgramSupport.h"

#include "support/OscDumpProcess.h"
#include "support/OscTestPeer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kStreamCommandsShow = R"({
  "meeting": {"number": "555000333", "topic": "Outputs"},
  "events": [
    {"time": 0, "event": "operator", "action": "start"},
    {"time": 1, "event": "join", "user": "ada", "name": "Ada Guest", "persistentId": "pid-ada", "video": false},
    {"time": 2, "event": "video", "user": "ada", "on": true}
  ]
})";

// One message with liblo's own command-line client.
bool oscsend(std::uint16_t port, const QStringList& pathTypesAndValues)
{
    QProcess p;
    p.start(QStringLiteral("oscsend"), QStringList{QStringLiteral("127.0.0.1"), QString::number(port)} + pathTypesAndValues);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The "outputRouting" lines oscdump printed, each split into its type tags and arguments.
std::vector<QStringList> routingLines(const QString& dump)
{
    std::vector<QStringList> out;
    const QRegularExpression line(
        QStringLiteral(R"re(/mivoosc/outputRouting (\S+) (-?\d+) (-?\d+) (\S+) "([^"]*)" "([^"]*)" (-?\d+) "([^"]*)" "([^"]*)" "([^"]*)")re"));
    auto it = line.globalMatch(dump);
    while (it.hasNext()) {
        const auto m = it.next();
        out.push_back(m.capturedTexts().mid(1));
    }
    return out;
}

TEST(StreamCommandsE2E, OutputsModesPinAndEngineOverUdp)
{
    OscDumpProcess dump;
    ASSERT_TRUE(dump.started());
    const std::uint16_t rx = freeUdpPort();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("outputs.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kStreamCommandsShow);
    f.close();

    Program program;
    program.setOscPorts(rx, dump.port());
    ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), path}));
    // Ada's SDK id: the fourth leading argument of any of her messages (the list
    // or a state change, whichever the program sends first).
    const QRegularExpression adaMessage(QStringLiteral(R"re(/mivoosc/user/\S+ ss\S* "pid-ada" "[^"]*" -?\d+ (\d+))re"));
    ASSERT_TRUE(waitUntil([&] { return adaMessage.match(dump.text()).hasMatch(); }, 60s)) << dump.text().toStdString();
    const auto idMatch = adaMessage.match(dump.text());
    ASSERT_TRUE(idMatch.hasMatch());
    const QString adaId = idMatch.captured(1);

    ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/setOutputCount"), QStringLiteral("i"), QStringLiteral("3")}));
    // The count changes in a later turn of the program's loop: a command read in the same
    // batch of datagrams would still see one output. Ask until the list has three.
    const auto threeOutputs = [&] { return dump.text().contains(QStringLiteral("/mivoosc/outputRouting iiTssisss 3 3 ")); };
    for (int tries = 0; tries < 30 && !threeOutputs(); ++tries) {
        ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/getOutputRouting")}));
        waitUntil(threeOutputs, 1s);
    }
    ASSERT_TRUE(threeOutputs()) << dump.text().toStdString();
    waitUntil([] { return false; }, 300ms); // lets the last replies of that poll arrive
    const qsizetype mark = dump.text().size(); // routing replies from here on are the checked ones
    ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/setOutputMode"), QStringLiteral("is"), QStringLiteral("2"), QStringLiteral("Active*")}));
    ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/userName/outputISO"), QStringLiteral("si"), QStringLiteral("Ada Guest"), QStringLiteral("1")}));
    ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/startISOEngine")}));
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/mivoosc/engineState i 1"), 30s)) << dump.text().toStdString();

    ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/getOutputRouting")}));
    const auto answered = [&] { return dump.text().mid(mark).contains(QStringLiteral("/mivoosc/outputRouting iiTssisss 3 3 ")); };
    ASSERT_TRUE(waitUntil(answered, 30s)) << dump.text().toStdString();
    const auto lines = routingLines(dump.text().mid(mark));
    ASSERT_EQ(lines.size(), 3u) << dump.text().toStdString();
    const char* const modes[] = {"Participant", "Active Speaker", "Participant"};
    for (int k = 0; k < 3; ++k) {
        const QStringList& a = lines[std::size_t(k)];
        EXPECT_EQ(a[0], QStringLiteral("iiTssisss"));
        EXPECT_EQ(a[1], QStringLiteral("3"));
        EXPECT_EQ(a[2], QString::number(k + 1));
        EXPECT_EQ(a[3], QStringLiteral("#T")); // enabled
        EXPECT_EQ(a[5], QLatin1String(modes[k]));
        EXPECT_FALSE(a[7].isEmpty()); // the resolution's name
        EXPECT_EQ(a[8], QStringLiteral("Off"));
        // Receive status, then send status; the engine runs, so not "stopped".
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^.+ - \d+\.\d ms/cyc$)")).match(a[9]).hasMatch()) << a[9].toStdString();
        EXPECT_FALSE(a[9].startsWith(QStringLiteral("ENGINE PAUSED OR STOPPED"))) << a[9].toStdString();
    }
    EXPECT_EQ(lines[0][6], adaId); // the pinned participant
    EXPECT_EQ(lines[2][6], QStringLiteral("0"));

    // Every change of the engine state is sent: stopping sends 0.
    ASSERT_TRUE(oscsend(rx, {QStringLiteral("/mivo/stopISOEngine")}));
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/mivoosc/engineState i 0"), 30s)) << dump.text().toStdString();
    EXPECT_EQ(program.terminate(), 0);
}

} // namespace
