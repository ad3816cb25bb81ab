// The OSC engine in the real program, with liblo's own command-line tools
// (oscsend, oscdump) and a small liblo peer on loopback.

#include "ProgramSupport.h"

#include "support/OscTestPeer.h"
#include "support/TestSupport.h"

#include "core/Version.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// The program with its OSC ports taken from the environment.
struct OscProgram {
    // The ports go into the program's environment before start(), since a running process no
    // longer sees changes made there. The test sends to rx and listens on tx.
    OscProgram(std::uint16_t rx, std::uint16_t tx) : rx(rx), tx(tx) { program.setOscPorts(rx, tx); }
    ~OscProgram() { program.terminate(); }
    // True only once the launch succeeded and the log names both ports. By then the server is
    // listening, so a datagram sent straight afterwards is not lost, as UDP would not repeat it.
    bool start()
    {
        return program.start() &&
               program.waitForOutput(QStringLiteral("UDP server started - listening on port %1 sending on port %2").arg(rx).arg(tx));
    }
    std::uint16_t rx, tx;
    Program program;
};

// Blocks for up to ten seconds. A tool that is not installed, hangs, crashes or exits with a
// non-zero code gives false.
bool runTool(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(tool, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TEST(OscEngineTest, LibloToolsPingAndHearPong)
{
    const std::uint16_t tx = freeUdpPort();
    QProcess dump;
    dump.setProcessChannelMode(QProcess::MergedChannels);
    // oscdump starts before the program so that it already holds the port when the first answer
    // leaves. With -L it flushes after each line; writing to a pipe it would otherwise hold lines
    // back in its buffer.
    dump.start(QStringLiteral("oscdump"), {QStringLiteral("-L"), QString::number(tx)});
    ASSERT_TRUE(dump.waitForStarted(5000));
    OscProgram osc(freeUdpPort(), tx);
    ASSERT_TRUE(osc.start()) << osc.program.output().toStdString();

    QString dumped;
    // Each readAll() takes what has arrived since the last one, and a line may come in pieces, so
    // the pieces are joined and the whole text is searched. Earlier lines stay in it, so each
    // expected text must differ from those already heard.
    auto heard = [&](const QString& text) {
        return waitUntil(
            [&]() {
                dumped += QString::fromUtf8(dump.readAll());
                return dumped.contains(text);
            },
            10s);
    };
    // The quotes belong to the expected text, because oscdump prints string arguments in quotes.
    const QString version = QStringLiteral("\"MISO_%1_MAC\"").arg(QString::fromLatin1(mivo::kShortVersion));
    ASSERT_TRUE(runTool(QStringLiteral("oscsend"),
                        {QStringLiteral("127.0.0.1"), QString::number(osc.rx), QStringLiteral("/mivo/ping"), QStringLiteral("i"), QStringLiteral("42")}));
    // The pong repeats the ping's number first, here 42, then the version. The five integers after
    // it are left unchecked.
    EXPECT_TRUE(heard(QStringLiteral("/mivoosc/pong isiiiii 42 ") + version)) << dumped.toStdString();
    // The same command in other letter case and without an argument: it is still recognised, and
    // the number in the pong is then 0.
    ASSERT_TRUE(runTool(QStringLiteral("oscsend"), {QStringLiteral("127.0.0.1"), QString::number(osc.rx), QStringLiteral("/MIVO/Ping")}));
    EXPECT_TRUE(heard(QStringLiteral("/mivoosc/pong isiiiii 0 ") + version)) << dumped.toStdString();
    EXPECT_TRUE(osc.program.waitForOutput(QStringLiteral("[4] received: /mivo/ping with [42] from: 127.0.0.1 port ")));
    // oscdump listens until it is stopped; waiting afterwards lets it end before its QProcess is
    // destroyed.
    dump.kill();
    dump.waitForFinished(5000);
}

TEST(OscEngineTest, UnknownCommandIsAnOscErrorLine)
{
    OscTestPeer peer;
    OscProgram osc(freeUdpPort(), peer.port());
    ASSERT_TRUE(osc.start()) << osc.program.output().toStdString();
    ASSERT_TRUE(peer.send(osc.rx, QStringLiteral("/mivo/noSuchCommand")));
    // Waiting for this line before the next send fixes the order of the two errors, on which the
    // indexes below rely.
    EXPECT_TRUE(osc.program.waitForOutput(QStringLiteral("[1] message not handled /mivo/noSuchCommand")));
    ASSERT_TRUE(peer.send(osc.rx, QStringLiteral("/other/ping")));
    EXPECT_TRUE(osc.program.waitForOutput(QStringLiteral("[1] /other/ping not handled - mesage must start with \\mivo")));
    // Each such line also reaches the controller as "oscErrors".
    ASSERT_TRUE(waitUntil([&]() { return peer.count(QStringLiteral("/mivoosc/oscErrors")) >= 2; }, 10s));
    std::vector<OscTestPeer::Received> errors;
    for (const auto& r : peer.received())
        if (r.path == QStringLiteral("/mivoosc/oscErrors"))
            errors.push_back(r);
    // The integer is the same 1 that stands in brackets in the log line, and the string is the
    // text after it.
    EXPECT_EQ(errors[0].types, QStringLiteral("is"));
    EXPECT_EQ(errors[0].args[0].toInt(), 1);
    EXPECT_EQ(errors[0].args[1].toString(), QStringLiteral("message not handled /mivo/noSuchCommand"));
    EXPECT_EQ(errors[1].args[1].toString(), QStringLiteral("/other/ping not handled - mesage must start with \\mivo"));
}

TEST(OscEngineTest, EveryRegisteredCommandHasACatalogueRowAndTheTableExports)
{
    OscTestPeer peer;
    OscProgram osc(freeUdpPort(), peer.port());
    // The Desktop folder of this run.
    const QString desktop = osc.program.home() + QStringLiteral("/Desktop");
    QDir().mkpath(desktop);
    // Written and closed before start(), so the program finds its Desktop folder from the
    // beginning.
    QFile dirs(osc.program.home() + QStringLiteral("/config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write(QStringLiteral("XDG_DESKTOP_DIR=\"%1\"\n").arg(desktop).toUtf8());
    dirs.close();
    ASSERT_TRUE(osc.start()) << osc.program.output().toStdString();
    // Once it answers, start-up (registrations, then the catalogue import) is over.
    ASSERT_TRUE(peer.send(osc.rx, QStringLiteral("/mivo/ping")));
    ASSERT_TRUE(peer.waitFor(QStringLiteral("/mivoosc/pong")));
    // The log is read separately from the OSC answer, so this waits until it has caught up with
    // the ping; the copy taken next then holds the start-up lines.
    osc.program.waitForOutput(QStringLiteral("received: /mivo/ping"));
    // A registration without a row in resources/allOscCommands.csv shows here: add its row.
    const QString out = osc.program.output();
    // indexOf gives -1 when the text is absent, which is the passing case. On failure the message
    // shows just that log line.
    const qsizetype missing = out.indexOf(QStringLiteral("OSC catalogue has no row for: "));
    EXPECT_LT(missing, 0) << out.mid(missing, out.indexOf(QLatin1Char('\n'), missing) - missing).toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("No internal definition for ")));

    ASSERT_TRUE(peer.send(osc.rx, QStringLiteral("/mivo/exportAllMessages")));
    const QString exported = desktop + QStringLiteral("/export.csv");
    ASSERT_TRUE(waitUntil([&]() { return QFile::exists(exported); }, 10s));
    QFile f(exported);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Messages,Type,Parent,Children,Getter,App, RequireHost,MinArgs,Title(e),Category(e),Syntax(e),Description(e)\n")));
    // The leading line break ties the match to the start of a row.
    EXPECT_TRUE(text.contains(QStringLiteral("\n\"ping\",\"Incoming Command\",\"\",\"pong\",\"\",ISO,\"None\",0,\"Ping\",\"OSC\"")));
}

TEST(OscEngineTest, TenThousandMalformedDatagramsLeaveItAnsweringPing)
{
    OscTestPeer peer;
    OscProgram osc(freeUdpPort(), peer.port());
    ASSERT_TRUE(osc.start()) << osc.program.output().toStdString();

    // A fixed seed gives the same datagrams on each run, so a failure can be repeated.
    QRandomGenerator rng(42);
    // The length is given because the bytes contain zeros: 12 for the padded address, 4 for the
    // type tags, 4 for the integer 1.
    const QByteArray ping("/mivo/ping\0\0,i\0\0\0\0\0\x01", 20);
    for (int k = 0; k < 10000; ++k) {
        QByteArray bad;
        // Each of the five kinds is sent 2000 times.
        switch (k % 5) {
        case 0: // random bytes
            for (quint32 n = 1 + rng.bounded(64u); n > 0; --n)
                bad.append(static_cast<char>(rng.bounded(256u)));
            break;
        case 1: // truncated
            // Keeps 0 to 18 of the 20 bytes, so the integer is always incomplete and the datagram
            // may even be empty.
            bad = ping.left(static_cast<qsizetype>(rng.bounded(19u)));
            break;
        case 2: // unknown type tag
            bad = ping;
            // Byte 13 is the 'i' right after the comma at 12.
            bad[13] = 'Z';
            break;
        case 3: // string without terminator
            // Sixteen bytes is a valid multiple of four, so only the terminator is wrong.
            bad = QByteArray("/mivo/pingpingpi", 16);
            break;
        default: // bundle whose element claims more than there is
            // After the 8-byte name and 8-byte time tag, the element size reads 0x7f000000 with
            // nothing behind it.
            bad = QByteArray("#bundle\0\0\0\0\0\0\0\0\1\x7f\0\0\0", 20);
            break;
        }
        peer.sendRaw(osc.rx, bad);
    }
    // Answers again once it has read through the flood.
    bool answered = false;
    // A ping can be dropped while the receive buffer is full, so it is sent again, up to 20 times
    // with a second's wait each.
    for (int attempt = 0; attempt < 20 && !answered; ++attempt) {
        peer.send(osc.rx, QStringLiteral("/mivo/ping"), {attempt});
        answered = peer.waitFor(QStringLiteral("/mivoosc/pong"), 1s);
    }
    EXPECT_TRUE(answered) << osc.program.output().right(2000).toStdString();
    EXPECT_TRUE(osc.program.waitForOutput(QStringLiteral("[2] malformed OSC packet from 127.0.0.1 port ")));
    EXPECT_EQ(osc.program.process().state(), QProcess::Running);
}

TEST(OscEngineTest, AMeetingStatusChangeArrivesAtOscdumpAsOneMessage)
{
    const std::uint16_t tx = freeUdpPort();
    QProcess dump;
    dump.setProcessChannelMode(QProcess::MergedChannels);
    dump.start(QStringLiteral("oscdump"), {QStringLiteral("-L"), QString::number(tx)});
    ASSERT_TRUE(dump.waitForStarted(5000));
    OscProgram osc(freeUdpPort(), tx);
    ASSERT_TRUE(osc.start()) << osc.program.output().toStdString();
    // The meeting is started only after this line, so the command does not race with that part of
    // start-up.
    ASSERT_TRUE(osc.program.waitForOutput(QStringLiteral("meeting service delegates configured")));

    // The simulated meeting starts; the observed meeting status goes out once it is in the meeting.
    ASSERT_TRUE(runTool(QStringLiteral("oscsend"), {QStringLiteral("127.0.0.1"), QString::number(osc.rx), QStringLiteral("/mivo/startMeeting")}));
    const QString inMeeting = QStringLiteral("/mivoosc/meetingStatusChanged iii 3 0 0");
    QString dumped;
    EXPECT_TRUE(waitUntil(
        [&]() {
            dumped += QString::fromUtf8(dump.readAll());
            return dumped.contains(inMeeting);
        },
        15s))
        << dumped.toStdString();
    // The condition is never true, so this simply waits the full half second. A repeated status
    // would arrive in that time and make the count below 2.
    waitUntil([&]() { return false; }, 500ms); // anything that would follow
    dumped += QString::fromUtf8(dump.readAll());
    EXPECT_EQ(dumped.count(inMeeting), 1) << dumped.toStdString();
    dump.kill();
    dump.waitForFinished(5000);
}
