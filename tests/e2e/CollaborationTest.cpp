// Waiting room, chat and shares in the real program: a scenario fills the
// waiting room, writes in the chat and shares a screen; oscsend drives the
// commands and oscdump hears the replies and per-participant messages.
// The local shares run once on an X server of the test's own (Xvfb), with
// a window of another program to share.

#include "ProgramSupport.h"

#include "support/OscDumpProcess.h"
#include "support/OscTestPeer.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

// The events wait for the test's cues (files in `cues`): the joins for the
// program in the meeting and listening, the chat and the share for the
// joins heard.
QByteArray collaborationShow(const QString& cues)
{
    return QStringLiteral(R"({
  "meeting": {"number": "555000444", "topic": "Booth"},
  "events": [
    {"time": 0, "event": "operator", "action": "start"},
    {"time": 0, "event": "cue", "path": "%1/entered"},
    {"time": 0, "event": "join", "user": "ann", "name": "Ann Lima", "persistentId": "pid-ann", "waitingRoom": true},
    {"time": 0, "event": "join", "user": "ben", "name": "Ben Ode", "persistentId": "pid-ben", "waitingRoom": true},
    {"time": 0, "event": "join", "user": "cat", "name": "Cat", "persistentId": "pid-cat"},
    {"time": 0, "event": "cue", "path": "%1/joined"},
    {"time": 0, "event": "chat", "user": "cat", "text": "Slides are up"},
    {"time": 2, "event": "share", "user": "cat", "on": true}
  ]
})")
        .arg(cues)
        .toUtf8();
}

class CollaborationE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(dump.started());
        rx = freeUdpPort();
        program.setOscPorts(rx, dump.port());
    }
    void start()
    {
        const QString path = dir.filePath(QStringLiteral("show.json"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(collaborationShow(dir.path()));
        f.close();
        ASSERT_TRUE(program.start({QStringLiteral("--headless"), QStringLiteral("--scenario"), path}));
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("[SimMeeting] entered meeting"), 60s)) << program.output().toStdString();
        cue("entered");
    }
    void cue(const char* name) { ASSERT_FALSE(writeFile(dir.filePath(QLatin1String(name)), {}).isEmpty()); }
    void send(QStringList args) { ASSERT_TRUE(oscsend(rx, args)); }
    bool heard(const QString& text) { return dump.waitFor(text, 60s); }
    std::string both() { return dump.text().right(6000).toStdString() + "\n----\n" + program.output().right(6000).toStdString(); }

    QTemporaryDir dir;
    OscDumpProcess dump;
    std::uint16_t rx = 0;
    Program program;
};

TEST_F(CollaborationE2E, TheWaitingRoomChatAndAParticipantsShareOverOsc)
{
    program.setEnvironmentValue(QStringLiteral("DISPLAY"), QString()); // no X server
    start();
    // The two waiting users are announced.
    ASSERT_TRUE(heard(QStringLiteral("/mivoosc/user/joinedWaitingRoom ssii \"pid-ann\""))) << both();
    ASSERT_TRUE(heard(QStringLiteral("/mivoosc/user/joinedWaitingRoom ssii \"pid-ben\""))) << both();
    cue("joined");

    send({QStringLiteral("/mivo/listWaitingRoomUsers")});
    ASSERT_TRUE(heard(QStringLiteral("\"Ann Lima\" \"pid-ann\""))) << both();
    ASSERT_TRUE(heard(QStringLiteral("\"Ben Ode\" \"pid-ben\""))) << both();
    EXPECT_TRUE(dump.text().contains(QStringLiteral("/mivoosc/waitingRoomUserList iiiss 0 2 ")));
    EXPECT_TRUE(dump.text().contains(QStringLiteral("/mivoosc/waitingRoomUserList iiiss 1 2 ")));

    // "admit" is a user command; the admitted user leaves the waiting room, the other stays.
    send({QStringLiteral("/mivo/userName/admit"), QStringLiteral("s"), QStringLiteral("Ann Lima")});
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("success for Admitted User to Meeting"))) << both();
    ASSERT_TRUE(heard(QStringLiteral("/mivoosc/user/leftWaitingRoom ssii \"pid-ann\""))) << both();
    EXPECT_FALSE(dump.text().contains(QStringLiteral("/mivoosc/user/leftWaitingRoom ssii \"pid-ben\"")));

    // Chat out to the meeting (the meeting takes it), and a participant's chat in.
    send({QStringLiteral("/mivo/chatAll"), QStringLiteral("ss"), QStringLiteral("Hello "), QStringLiteral("booth")});
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("success for sent chat message Hello booth to user 0"))) << both();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[SimMeeting] chat sent, type 1 to 0: Hello booth"))) << both();
    ASSERT_TRUE(heard(QStringLiteral("\"Slides are up\" \"sim-chat-1\" 1"))) << both();
    EXPECT_TRUE(dump.text().contains(QStringLiteral("/mivoosc/user/chat ssiissi \"pid-cat\"")));

    // A participant's share.
    ASSERT_TRUE(heard(QStringLiteral("/mivoosc/user/videoShareStarted ssii \"pid-cat\""))) << both();
    // Without an X server there is nothing local to share, and the log says why.
    send({QStringLiteral("/mivo/listWindows")});
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("no windows to list: no X server: DISPLAY is not set"))) << both();
    send({QStringLiteral("/mivo/startWindowShare"), QStringLiteral("s"), QStringLiteral("Secret (mail)")});
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("no window named Secret (mail)"))) << both();
}

TEST_F(CollaborationE2E, AScreenAndAWindowOfAnotherProgramAreSharedAndStopped)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    XvfbServer xvfb;
    const QString display = xvfb.start();
    ASSERT_FALSE(display.isEmpty()) << xvfb.errors().toStdString();
    QProcess window;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    window.setProcessEnvironment(env);
    window.start(QStringLiteral(MIVO_X11_TEST_WINDOW), {QStringLiteral("Rundown notes")});
    ASSERT_TRUE(window.waitForReadyRead(20000)) << "the test window did not come up";
    program.setEnvironmentValue(QStringLiteral("DISPLAY"), display);
    start();

    send({QStringLiteral("/mivo/listWindows")});
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Rundown notes (x11_test_window)"))) << both();
    send({QStringLiteral("/mivo/startWindowShare"), QStringLiteral("s"), QStringLiteral("Rundown notes (x11_test_window)")});
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("success for shared screen"))) << both();
    ASSERT_TRUE(heard(QStringLiteral("/mivoosc/me/videoShareStarted"))) << both();
    send({QStringLiteral("/mivo/stopShare")});
    ASSERT_TRUE(heard(QStringLiteral("/mivoosc/me/videoShareStopped"))) << both();

    send({QStringLiteral("/mivo/startScreenshare"), QStringLiteral("i"), QStringLiteral("0")});
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("success for Shared screen"))) << both();
    ASSERT_TRUE(waitUntil([&] { return dump.text().count(QStringLiteral("/mivoosc/me/videoShareStarted")) == 2; }, 30s)) << both();
    send({QStringLiteral("/mivo/stopShare")});
    ASSERT_TRUE(waitUntil([&] { return dump.text().count(QStringLiteral("/mivoosc/me/videoShareStopped")) == 2; }, 30s)) << both();

    window.closeWriteChannel();
    window.waitForFinished(5000);
}

} // namespace
