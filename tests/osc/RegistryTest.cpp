// The command registry on its own: registrations, and the enable switches
// the stored settings and the command browser turn off and on.

#include "osc/MOSCRegistry.h"

#include <gmock/gmock.h>

using namespace mivo;
using ::testing::ElementsAre;

namespace {

// Returning nullopt means that the command has no answer to send. The tests here look only at
// registrations and switches, so the action is just a filler argument.
MOSCFullAction noReply()
{
    return [](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse { return std::nullopt; };
}

void nothing(const MOSCMessage&, std::uint32_t, const QVariantList&, std::optional<MOSCError>&) {}

} // namespace

TEST(MOSCRegistryTest, RegistrationsListEveryEntryAndFindCommandsInAnyLetterCase)
{
    QStringList printed;
    MOSCRegistry registry([&](const QString& line) { printed << line; });
    // Naming a response word adds a second entry right after the command's own. Ping, pong and
    // setName therefore make three entries from two calls.
    registry.addOSCMessageActionForFullMessage(QStringLiteral("Ping"), MOSCRequireHostMode::none, 0, noReply(),
                                               QStringLiteral("pong"));
    // The final {0} marks the first argument as secret, which is what makes anySecretArguments()
    // true below.
    registry.addOSCMessageUserActionForPart(QStringLiteral("setName"), MOSCRequireHostMode::hostToActOnOthers, 1, nothing, {0});
    ASSERT_EQ(registry.allMessages().size(), 3u);
    EXPECT_EQ(registry.allMessages()[1]->type, MOSCCOmmandType::messageResponse);
    // Lookup keys are in lower case, while the stored message keeps the spelling it was registered
    // with.
    EXPECT_TRUE(registry.fullOSCMessageBlocks().contains(QStringLiteral("ping")));
    EXPECT_EQ(registry.fullOSCMessageBlocks().value(QStringLiteral("ping")).message, QStringLiteral("Ping"));
    EXPECT_EQ(registry.userOSCMessageBlocks().value(QStringLiteral("setname")).commandInfo->requireCoHost, 1);
    EXPECT_TRUE(registry.anySecretArguments());
    EXPECT_THAT(printed, ElementsAre("registered setName"));
}

TEST(MOSCRegistryTest, EnableSwitchesTellTheirObserversAndReachTheStore)
{
    MOSCRegistry registry;
    registry.addOSCMessageActionForFullMessage(QStringLiteral("ping"), MOSCRequireHostMode::none, 0, noReply());
    registry.addOSCMessageUserActionForPart(QStringLiteral("mute"), MOSCRequireHostMode::none, 0, nothing);
    // This entry has two words and so two switches, which lets the test turn off index 1 alone.
    auto outgoing = std::make_shared<MOSCCommandInfo>(MOSCCOmmandType::outgoingCommand,
                                                      QStringList{QStringLiteral("on"), QStringLiteral("off")}, std::nullopt);
    registry.registerCommandInfo(outgoing);
    const MOSCCommandInfoPtr ping = registry.allMessages()[0];

    std::vector<std::pair<MOSCCommandInfoPtr, int>> heard;
    auto watch = registry.observeEnables([&](const MOSCCommandInfoPtr& info, int index) { heard.emplace_back(info, index); });
    EXPECT_TRUE(registry.isCommandEnabled(*ping, 0));
    EXPECT_TRUE(registry.setCommandEnabled(ping, 0, false));
    EXPECT_FALSE(registry.isCommandEnabled(*ping, 0));
    EXPECT_FALSE(ping->firstEnabled()) << "dispatch reads the same switch";
    EXPECT_FALSE(registry.setCommandEnabled(ping, 0, false)) << "no change, nobody told";
    EXPECT_TRUE(registry.setCommandEnabled(outgoing, 1, false));
    EXPECT_FALSE(registry.setCommandEnabled(outgoing, 2, false)) << "no such word";
    // Four calls were made, but observers hear only of real changes: the repeated switch and the
    // index past the last word return false and tell nobody.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], std::make_pair(ping, 0));
    EXPECT_EQ(heard[1], std::make_pair(outgoing, 1));
    // An entry joins the command type and the single word, so "off" is listed without its sibling
    // "on".
    EXPECT_THAT(registry.disabledCommandEntries(), ElementsAre("Incoming Command|ping", "Outgoing Command|off"));

    // Switched back on: gone from the store's list.
    EXPECT_TRUE(registry.setCommandEnabled(ping, 0, true));
    EXPECT_THAT(registry.disabledCommandEntries(), ElementsAre("Outgoing Command|off"));

    // Stored entries only ever switch off, and only words that exist.
    registry.setPersistedDisabledCommands(
        {QStringLiteral("Incoming User Command|mute"), QStringLiteral("Incoming Command|nothing")});
    registry.applyPersistedCommandEnables();
    EXPECT_FALSE(registry.isCommandEnabled(*registry.allMessages()[1], 0));
    // The outgoing "off" stays disabled although the stored list does not name it, because
    // applying the list never switches a word back on. Ping, enabled again above, is not named
    // either and stays on.
    EXPECT_THAT(registry.disabledCommandEntries(), ElementsAre("Incoming User Command|mute", "Outgoing Command|off"));
}
