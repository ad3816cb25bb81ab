// The command browser's catalogue against the running program: every
// incoming example message the browser composes (sample values, a real
// participant as the target) is sent over real UDP, and the program's
// dispatcher finds its command and accepts its number of arguments: no
// "message not handled", "not enough arguments", "did not process user
// message", host refusal or unresolved target for any of them.

#include "ProgramSupport.h"

#include "support/OscTestPeer.h"
#include "support/TestSupport.h"

#include "ui/oscbrowser/model/CommandCSVLoader.h"
#include "ui/oscbrowser/model/CommandSyntaxBuilder.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace mivo;
using namespace mivo::oscbrowser;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kCatalogueRoundTripShow = R"({
  "meeting": {"number": "555000888", "topic": "Catalogue"},
  "events": [
    {"time": 0, "event": "operator", "action": "start"},
    {"time": 1, "event": "join", "user": "ann", "name": "Ann Lima", "persistentId": "pid-ann"}
  ]
})";

// An example message as OSC: the address, then quoted strings (\" inside),
// whole numbers as int32, other numbers as float32, and bare words as strings.
std::pair<QString, QVariantList> toOsc(const QString& message)
{
    QVariantList args;
    const qsizetype space = message.indexOf(QLatin1Char(' '));
    const QString address = space < 0 ? message : message.left(space);
    const QString rest = space < 0 ? QString() : message.mid(space + 1);
    static const QRegularExpression token(QStringLiteral(R"re("((?:\\"|[^"])*)"|(\S+))re"));
    auto it = token.globalMatch(rest);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedStart(1) >= 0) {
            args.push_back(m.captured(1).replace(QStringLiteral("\\\""), QStringLiteral("\"")));
            continue;
        }
        const QString bare = m.captured(2);
        bool isInt = false;
        const int i = bare.toInt(&isInt);
        bool isFloat = false;
        const float f = bare.toFloat(&isFloat);
        if (isInt)
            args.push_back(i);
        else if (isFloat)
            args.push_back(f);
        else
            args.push_back(bare);
    }
    return {address, args};
}

} // namespace

TEST(CatalogueRoundTripE2E, EveryIncomingExamplePassesTheDispatchersLookupAndArgumentCount)
{
    const auto catalogue = CommandCSVLoader::loadBundledCommands();
    ASSERT_FALSE(catalogue.error);
    QTemporaryDir dir;
    const QString scenario = writeFile(dir.filePath("show.json"), kCatalogueRoundTripShow);
    OscTestPeer peer;
    const std::uint16_t rx = freeUdpPort();
    Program program;
    program.setOscPorts(rx, peer.port());
    ASSERT_TRUE(program.start({"--headless", "--scenario", scenario}));
    ASSERT_TRUE(program.waitForOutput("[SimMeeting] entered meeting", 90s)) << program.output().toStdString();
    ASSERT_TRUE(program.waitForOutput("Ann Lima", 30s));
    ASSERT_TRUE(peer.send(rx, "/mivo/ping"));
    ASSERT_TRUE(peer.waitFor("/mivoosc/pong", 20s));
    ASSERT_TRUE(program.waitForOutput("received: /mivo/ping with [] ", 20s));

    // Commands that change the meeting or the local user's role go last, in an order
    // that keeps the host role for every check that needs it; user commands among
    // them act on the local user, so no later target depends on who is still there.
    const QStringList lastUser = {"makeCoHost", "revokeCoHost", "makePanelist", "makeAttendee", "reclaimHost",
                                  "makeHost",   "sendToWaitingRoom", "eject"};
    const QStringList lastFull = {"endMeeting", "leaveMeeting", "joinMeeting", "jmakjoin", "makJoin", "startMeeting", "makStart"};
    std::vector<QString> first, middle, late, last;
    for (const OSCCommand& c : catalogue.commands) {
        if (c.direction == CommandDirection::incomingUser) {
            const bool disruptive = lastUser.contains(c.message);
            const SimulatorTarget target = disruptive ? SimulatorTarget::me : SimulatorTarget::userName;
            (disruptive ? last : first)
                .push_back(CommandSyntaxBuilder::completeMessage(c, target, "Ann Lima", {}, {}, {}));
        } else if (c.direction == CommandDirection::incoming) {
            (lastFull.contains(c.message) ? late : middle)
                .push_back(CommandSyntaxBuilder::completeMessage(c, SimulatorTarget::userName, "Ann Lima", {}, {}, {}));
        }
    }
    std::sort(late.begin(), late.end(), [&](const QString& a, const QString& b) {
        return lastFull.indexOf(toOsc(a).first.mid(6)) < lastFull.indexOf(toOsc(b).first.mid(6));
    });
    std::vector<QString> all;
    for (auto* part : {&first, &middle, &late, &last})
        all.insert(all.end(), part->begin(), part->end());
    ASSERT_GT(all.size(), 150u);

    const qsizetype from = program.output().size();
    for (const QString& message : all) {
        const auto [address, args] = toOsc(message);
        ASSERT_TRUE(peer.send(rx, address, args)) << message.toStdString();
        // One at a time: each is handled before the next arrives.
        ASSERT_TRUE(program.waitForOutput("received: " + address + " with ", 20s)) << message.toStdString();
    }
    ASSERT_TRUE(peer.send(rx, "/mivo/ping", {1234}));
    ASSERT_TRUE(program.waitForOutput("received: /mivo/ping with [1234]", 20s));

    const QString out = program.output().mid(from);
    QStringList refusals;
    for (const QString& line : out.split(QLatin1Char('\n')))
        for (const char* refusal : {"message not handled", "not enough arguments", "did not process user message",
                                    "requires host privileges", "could not target user", " is disabled"})
            if (line.contains(QLatin1String(refusal)))
                refusals << line;
    EXPECT_TRUE(refusals.isEmpty()) << refusals.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(out.count(QStringLiteral("received: /mivo/")), qsizetype(all.size()) + 1);
    program.terminate();
}
