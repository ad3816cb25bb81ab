// The OSC panel against the real endpoint: real UDP on 127.0.0.1, pings sent
// by liblo's `oscsend`, answers received by a liblo peer.

#include "OscPanelFixture.h"

#include "ui/osc/OscPortField.h"
#include "ui/osc/OscSettings.h"

#include "support/OscTestPeer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

using namespace mivo;

namespace {

// Runs the endpoint on a local port and checks, through pings and pongs, that changes made in the
// settings form reach the running server. A ping leaves from a separate process, the engine
// answers to the port of `peer_`, and pongFor() looks for the pong with the same number. Each ping
// within a test carries its own tag, so an earlier answer cannot pass for a later one.
class OscEndpointPanelTest : public test::OscPanelFixture {
protected:
    void SetUp() override
    {
        OscPanelFixture::SetUp();
        engine().registerMessages();
        engine().settings().setHost(QStringLiteral("127.0.0.1"));
        // Host and both ports are set before startup(), so the server comes up on them; the peer
        // already has its port, being a member built before SetUp().
        engine().settings().setTxPort(peer_.port());
        engine().settings().setRxPort(test::freeUdpPort());
        engine().startup();
        ASSERT_TRUE(engine().endpoint().serverRunning());
    }

    // One ping from another process, as an OSC client on the network would send it.
    void oscsendPing(std::uint16_t port, int tag)
    {
        QProcess p;
        p.start(QStringLiteral("oscsend"), {QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("/mivo/ping"),
                                            QStringLiteral("i"), QString::number(tag)});
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    // Whether a pong carrying `tag` comes back within `timeout` of real time.
    bool pongFor(int tag, std::chrono::milliseconds timeout)
    {
        return test::waitUntil(
            [&] {
                // The engine's clock is moved by hand, so every poll pushes it on by a millisecond
                // while the timeout runs in real time.
                advance(std::chrono::milliseconds(1));
                for (const auto& m : peer_.received())
                    if (m.path == QLatin1String("/mivoosc/pong") && !m.args.isEmpty() && m.args[0].toInt() == tag)
                        return true;
                return false;
            },
            timeout);
    }

    test::OscTestPeer peer_;
};

} // namespace

TEST_F(OscEndpointPanelTest, NewReceivingPortIsAnsweredAndTheOldOneIsNot)
{
    OscSettingsForm form;
    form.show();
    const std::uint16_t oldPort = engine().settings().rxPort();
    // Shows that the old port does answer at first; otherwise its silence at the end would prove
    // nothing.
    oscsendPing(oldPort, 1);
    ASSERT_TRUE(pongFor(1, std::chrono::seconds(10)));

    std::uint16_t newPort = test::freeUdpPort();
    // The system may hand out the same port again, and then there would be no change to test.
    while (newPort == oldPort)
        newPort = test::freeUdpPort();
    // No Return is pressed: the new text alone must change the setting and move the listening
    // server.
    form.rxPortField()->lineEdit()->setText(QString::number(newPort));
    EXPECT_EQ(engine().settings().rxPort(), newPort);
    EXPECT_EQ(engine().endpoint().listeningPort(), newPort);

    oscsendPing(newPort, 2);
    EXPECT_TRUE(pongFor(2, std::chrono::seconds(10)));
    oscsendPing(oldPort, 3);
    EXPECT_FALSE(pongFor(3, std::chrono::milliseconds(1500)));
}

TEST_F(OscEndpointPanelTest, SenderOffTheAllowListIsRefusedAndOneOnItIsServed)
{
    OscSettingsForm form;
    form.show();
    OscAllowListEditor* editor = form.allowListEditor();
    const QString file = path("allow.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("10.0.0.5");
    }
    // The path the fixture gives as the chosen file, so it is set before Browse is clicked.
    nextPath = file;
    editor->findChild<QPushButton*>("allowListBrowse")->click();
    editor->toggle()->click();
    ASSERT_TRUE(engine().settings().enableAllowList());

    oscsendPing(engine().settings().rxPort(), 10);
    EXPECT_FALSE(pongFor(10, std::chrono::milliseconds(1500)));
    EXPECT_EQ(linesStartingWith("host was not in allowList 127.0.0.1"), 1);

    // The local machine added to the file, then Reload: served.
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("10.0.0.5\n127.0.0.1");
    }
    editor->findChild<QPushButton*>("allowListReload")->click();
    oscsendPing(engine().settings().rxPort(), 11);
    EXPECT_TRUE(pongFor(11, std::chrono::seconds(10)));
    // Still the one line from the first ping: the served ping added no refusal.
    EXPECT_EQ(linesStartingWith("host was not in allowList"), 1);

    // Switched off, the list is not consulted.
    editor->toggle()->click();
    editor->findChild<QToolButton*>("allowListRemove")->click();
    oscsendPing(engine().settings().rxPort(), 12);
    EXPECT_TRUE(pongFor(12, std::chrono::seconds(10)));
}
