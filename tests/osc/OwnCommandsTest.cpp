// The engine's own commands: "ping" and its "pong", "exportAllMessages",
// their places in the registry.

#include "OscTestSupport.h"

#include "core/Version.h"

#include <QFile>

#include <gmock/gmock.h>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

using OwnCommandsTest = OscFixture;
// The first value of the answer repeats the first argument of the ping with its type kept: 42
// stays a number, "tag" a string, and a ping without arguments gets 0. Further arguments are
// ignored.
TEST_F(OwnCommandsTest, PingAnswersPongWithVersionAndState)
{
    engine().registerMessages();
    participants_->members = {{1, 1}, {2, 3}};
    participants_->inMeeting = true;
    const QString version = QStringLiteral("MISO_") + QString::fromLatin1(kShortVersion) + QStringLiteral("_MAC");
    // The address matches in any letter case.
    receive(QStringLiteral("/MIVO/Ping"), {I(42), S("ignored")});
    advance(1ms);
    receive(QStringLiteral("/mivo/me/ping"));
    advance(1ms);
    receive(QStringLiteral("/mivo/ping"), {S("tag")});
    ASSERT_EQ(sent_->size(), 3u);
    EXPECT_EQ(sent_->at(0).message.address, QStringLiteral("/mivoosc/pong"));
    EXPECT_EQ(sent_->at(0).message.values,
              (OscValues{I(42), OscValue::string(version), I(2), I(1), I(1), I(0), I(2)}));
    EXPECT_EQ(sent_->at(1).message.values[0], I(0));
    EXPECT_EQ(sent_->at(2).message.values[0], S("tag"));

    // Switched off: consumed with a verbose line, no answer.
    engine().registry().fullOSCMessageBlocks().value(QStringLiteral("ping")).commandInfo->enables[0] = false;
    oscLog();
    advance(1ms);
    receive(QStringLiteral("/mivo/ping"));
    // The count is still that of the three earlier pings.
    EXPECT_EQ(sent_->size(), 3u);
    EXPECT_THAT(oscLogWithoutReceived(), ElementsAre("4 message: ping is disabled"));
}

// The export writes its rows in registry order, so these positions also fix the lines of the
// table.
TEST_F(OwnCommandsTest, RegistryOrderAndLinksOfTheEngineCommands)
{
    engine().registerMessages();
    const auto& all = engine().registry().allMessages();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0]->messages, QStringList{QStringLiteral("ping")});
    EXPECT_EQ(all[0]->type, MOSCCOmmandType::incomingCommand);
    EXPECT_EQ(all[1]->messages, QStringList{QStringLiteral("pong")});
    EXPECT_EQ(all[1]->type, MOSCCOmmandType::messageResponse);
    // A response has a minimum of 0 arguments, whereas an outgoing message has no minimum at all.
    EXPECT_EQ(all[1]->minArgCount, 0);
    EXPECT_EQ(all[1]->parentInfo(), all[0]);
    ASSERT_TRUE(all[0]->children.has_value());
    EXPECT_EQ(all[0]->children->front(), all[1]);
    EXPECT_EQ(all[2]->messages, QStringList{QStringLiteral("exportAllMessages")});
    // A command without a response still has a list of children, only an empty one.
    EXPECT_TRUE(all[2]->children && all[2]->children->empty());
    EXPECT_EQ(all[2]->category, QStringLiteral("-none-"));
}

TEST_F(OwnCommandsTest, ExportAllMessagesWritesTheCommandTable)
{
    engine().registerMessages();
    auto info = engine().registry().allMessages()[0];
    // The quotes in the title test the escaping: inside a quoted field each one is doubled, so the
    // row has "Say ""hi""".
    info->titles[0] = QStringLiteral("Say \"hi\"");
    receive(QStringLiteral("/mivo/exportAllMessages"));
    QFile f(testRoot() + QStringLiteral("/desktop/export.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The header is compared exactly, including the space before RequireHost.
    EXPECT_EQ(lines[0], QStringLiteral("Messages,Type,Parent,Children,Getter,App, RequireHost,MinArgs,Title(e),Category(e),Syntax(e),Description(e)"));
    // Parent and child are written by their words, so ping names pong here and pong names ping in
    // the next row.
    EXPECT_EQ(lines[1], QStringLiteral(R"("ping","Incoming Command","","pong","",ISO,"None",0,"Say ""hi""","-none-","","")"));
    EXPECT_EQ(lines[2], QStringLiteral(R"("pong","Response to incoming message","ping","","",ISO,"None",0,"","-none-","","")"));
    EXPECT_TRUE(stdout_.contains(QStringLiteral("CSV exported to: ") + f.fileName()));
}

} // namespace
