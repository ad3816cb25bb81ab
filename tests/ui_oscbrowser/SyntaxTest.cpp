// The syntax parser's worked examples and edge cases, the builder's
// addresses and complete messages, sample values, the fifteen targets and
// their payloads, and the catalogue's fallbacks.

#include "ui/oscbrowser/model/CommandSyntaxBuilder.h"

#include "support/TestSupport.h"

#include <gmock/gmock.h>

#include <QUuid>

using namespace mivo;
using namespace mivo::oscbrowser;

namespace {

using K = OSCArgumentKind;

// What the parser should give for one argument. The id joins the offset of the group's opening
// brace to the argument's index in that group: in "Chat text, then {str text}" the brace is at
// offset 16, so the id is "16-0". The kinds come in a fixed order with string before integer,
// whatever order the text has, while the label is taken from the leftmost alternative.
struct Expected {
    QString id;
    std::vector<K> kinds;
    QString label;
    std::map<K, QString> labels;
    bool optional;
};

// The id is always 7, and title, category and description stay empty, so the fallback texts show
// unless a test fills those fields in.
OSCCommand command(QString message, CommandDirection direction, QString syntax = {})
{
    OSCCommand c;
    c.id = 7;
    c.message = std::move(message);
    c.direction = direction;
    c.syntax = std::move(syntax);
    return c;
}

} // namespace

TEST(CommandSyntaxParserTest, WorkedExamples)
{
    // Type words, bracketed remarks, "= 1" and bare numbers are removed from the label, and
    // "value" stands in when nothing is left. Removing a word leaves the blanks around it, hence
    // the two blanks in "a,  b". An argument is optional when the text contains "optional"
    // anywhere, even in "nonoptional", which stays in the label because it is a different word.
    // "(optional)" counts too, although the label loses it. In nested braces the inner group is
    // the one read, and "{}" gives no argument.
    const std::vector<std::pair<QString, std::vector<Expected>>> cases = {
        {"{int index, str name}",
         {{"0-0", {K::integer}, "index", {{K::integer, "index"}}, false},
          {"0-1", {K::string}, "name", {{K::string, "name"}}, false}}},
        {"{int galleryIndex OR str userName}",
         {{"0-0", {K::string, K::integer}, "galleryIndex", {{K::integer, "galleryIndex"}, {K::string, "userName"}}, false}}},
        {"{optional str message}", {{"0-0", {K::string}, "message", {{K::string, "message"}}, true}}},
        {"{float volume (0.0 - 1.0)}", {{"0-0", {K::floatingPoint}, "volume", {{K::floatingPoint, "volume"}}, false}}},
        {"{bool on = 1}", {{"0-0", {K::boolean}, "on", {{K::boolean, "on"}}, false}}},
        {"{int 1}", {{"0-0", {K::integer}, "value", {{K::integer, "value"}}, false}}},
        {"Chat text, then {str text}", {{"16-0", {K::string}, "text", {{K::string, "text"}}, false}}},
        // Edge cases: "boolean" after a comma does not split, "bool" does; no type word is a string.
        {"{int a, boolean b}", {{"0-0", {K::integer, K::boolean}, "a,  b", {{K::integer, "a,  b"}, {K::boolean, "a,  b"}}, false}}},
        {"{int a, bool b}",
         {{"0-0", {K::integer}, "a", {{K::integer, "a"}}, false}, {"0-1", {K::boolean}, "b", {{K::boolean, "b"}}, false}}},
        {"{name}", {{"0-0", {K::string}, "name", {{K::string, "name"}}, false}}},
        {"{str 1.5 .}", {{"0-0", {K::string}, "value", {{K::string, "value"}}, false}}},
        {"{nonoptional int x}", {{"0-0", {K::integer}, "nonoptional  x", {{K::integer, "nonoptional  x"}}, true}}},
        {"{int a or str b}", {{"0-0", {K::string, K::integer}, "a", {{K::integer, "a"}, {K::string, "b"}}, false}}},
        {"{str text (optional)}", {{"0-0", {K::string}, "text", {{K::string, "text"}}, true}}},
        // Positions are UTF-16 units: "é" is one, "𝄞" two.
        {"é𝄞 {int a} {{str inner}} {}", {{"4-0", {K::integer}, "a", {{K::integer, "a"}}, false},
                                         {"13-0", {K::string}, "inner", {{K::string, "inner"}}, false}}},
    };
    for (const auto& [syntax, expected] : cases) {
        const OSCArgumentList got = CommandSyntaxParser::arguments(syntax);
        // The sizes must agree before the loop below indexes both lists with the same k.
        ASSERT_EQ(got.size(), expected.size()) << syntax.toStdString();
        for (std::size_t k = 0; k < got.size(); ++k) {
            SCOPED_TRACE(syntax.toStdString());
            EXPECT_EQ(got[k].id, expected[k].id);
            EXPECT_EQ(got[k].supportedKinds, expected[k].kinds);
            EXPECT_EQ(got[k].label, expected[k].label);
            EXPECT_EQ(got[k].labelsByKind, expected[k].labels);
            EXPECT_EQ(got[k].isOptional, expected[k].optional);
        }
    }
    EXPECT_TRUE(CommandSyntaxParser::arguments("").empty());
    // Text outside braces gives no arguments, even when it holds a comma.
    EXPECT_TRUE(CommandSyntaxParser::arguments("value, version").empty());
    // The raw text is trimmed: the blank after the comma is not part of it.
    EXPECT_EQ(CommandSyntaxParser::arguments("{int a, bool b}")[1].raw, "bool b");
}

TEST(CommandSyntaxParserTest, TheCacheAnswersTheSameTextAgain)
{
    // A random id makes this text new to the cache, so the count has to rise by exactly one
    // whatever was parsed earlier in the process. The id's text brings its own braces, so the test
    // compares results with each other and does not expect a particular argument list.
    const QString syntax = QStringLiteral("{int cached%1, str name}").arg(QUuid::createUuid().toString());
    const int before = CommandSyntaxParser::cachedCount();
    const auto first = CommandSyntaxParser::arguments(syntax);
    EXPECT_EQ(CommandSyntaxParser::cachedCount(), before + 1);
    EXPECT_EQ(CommandSyntaxParser::arguments(syntax), first);
    // An unchanged count shows that the second call found the stored entry and did not add
    // another.
    EXPECT_EQ(CommandSyntaxParser::cachedCount(), before + 1);
    EXPECT_EQ(first, CommandSyntaxParser::parse(syntax));
}

TEST(CommandSyntaxBuilderTest, AddressesByDirectionTargetAndHeader)
{
    const auto user = command("mute", CommandDirection::incomingUser);
    const auto full = command("ping", CommandDirection::incoming);
    const auto out = command("x", CommandDirection::outgoing);
    const auto outUser = command("videoOn", CommandDirection::outgoingUser);
    const auto reply = command("pong", CommandDirection::response);
    // Incoming user commands put the target's path between the fixed "/mivo" and the command word.
    // Other incoming commands ignore the target, and the outgoing and response ones start with the
    // custom header, or "/mivoosc" when that is empty.
    EXPECT_EQ(CommandSyntaxBuilder::address(user, SimulatorTarget::me, {}), "/mivo/me/mute");
    EXPECT_EQ(CommandSyntaxBuilder::address(user, SimulatorTarget::usersByName, {}), "/mivo/users/userName/mute");
    EXPECT_EQ(CommandSyntaxBuilder::address(full, SimulatorTarget::pID, {}), "/mivo/ping");
    EXPECT_EQ(CommandSyntaxBuilder::address(out, SimulatorTarget::userName, {}), "/mivoosc/x");
    EXPECT_EQ(CommandSyntaxBuilder::address(reply, SimulatorTarget::userName, {}), "/mivoosc/pong");
    // The engine keeps its header without slashes and sends "/<header>/...": the address shows that.
    EXPECT_EQ(CommandSyntaxBuilder::address(out, SimulatorTarget::userName, "abc"), "/abc/x");
    EXPECT_EQ(CommandSyntaxBuilder::address(out, SimulatorTarget::userName, "/abc"), "/abc/x");
    EXPECT_EQ(CommandSyntaxBuilder::address(outUser, SimulatorTarget::me, "abc"), "/abc/me/videoOn");
    // For outgoing user commands, "me" keeps its own segment, while another target such as the
    // gallery index becomes "user".
    EXPECT_EQ(CommandSyntaxBuilder::address(outUser, SimulatorTarget::galleryIndex, "abc"), "/abc/user/videoOn");
    for (SimulatorTarget t : kAllSimulatorTargets) {
        // The search address takes neither target nor header, so searches match the same text
        // whatever is chosen in the simulator.
        EXPECT_EQ(CommandSyntaxBuilder::searchAddress(user), "/mivo/userName/mute");
        EXPECT_EQ(CommandSyntaxBuilder::searchAddress(outUser), "/mivoosc/user/videoOn");
        EXPECT_EQ(CommandSyntaxBuilder::prefixLabel(user, t, 3), valueLabel(t));
    }
    EXPECT_EQ(CommandSyntaxBuilder::searchAddress(reply), "/mivoosc/pong");
    // An outgoing user message starts with four participant fields, at positions 0 to 3. Position
    // 4 is past them and gets the general label.
    EXPECT_EQ(CommandSyntaxBuilder::prefixLabel(outUser, SimulatorTarget::me, 0), "pID");
    EXPECT_EQ(CommandSyntaxBuilder::prefixLabel(outUser, SimulatorTarget::me, 3), "Mivo ID");
    EXPECT_EQ(CommandSyntaxBuilder::prefixLabel(outUser, SimulatorTarget::me, 4), "user prefix");
    EXPECT_EQ(CommandSyntaxBuilder::prefixLabel(full, SimulatorTarget::me, 0), "argument");
}

TEST(CommandSyntaxBuilderTest, CompleteMessages)
{
    // Arguments without an entry in the value map are filled with samples, including the optional
    // one. The target value "Jo" has no effect, because this is not a user command.
    const auto join = command("joinMeeting", CommandDirection::incoming,
                              "{str meetingID, str passcode, optional str displayName}");
    EXPECT_EQ(CommandSyntaxBuilder::completeMessage(join, SimulatorTarget::userName, "Jo", {}, {}, {}),
              "/mivo/joinMeeting \"97459259264\" \"rehearsalpw\" \"Display Name\"");
    // An optional argument typed as blanks leaves; a required string typed empty is a pair of quotes.
    ArgumentValues values{{"0-2", "  "}, {"0-1", ""}, {"0-0", "say \"hi\" \\o/"}};
    // Quotes inside a string are escaped with a backslash, but a backslash already in the text is
    // passed on as it is, so "\o/" stays unchanged.
    EXPECT_EQ(CommandSyntaxBuilder::completeMessage(join, SimulatorTarget::userName, "Jo", values, {}, {}),
              "/mivo/joinMeeting \"say \\\"hi\\\" \\o/\" \"\"");
    // A required non-string typed empty leaves two blanks in a row.
    const auto two = command("setOutputMode", CommandDirection::incoming, "{int output, int mode}");
    // An entry holding empty text differs from no entry at all: "0-0" is sent empty, while "0-1"
    // is missing from the map and gets its sample, 1.
    EXPECT_EQ(CommandSyntaxBuilder::completeMessage(two, SimulatorTarget::me, {}, {{"0-0", ""}}, {}, {}),
              "/mivo/setOutputMode  1");
    // Chosen kinds decide the quoting.
    const auto alt = command("deleteBreakout", CommandDirection::incoming, "{int index OR str name}");
    // With integer chosen, the 3 goes out bare; a string argument would be put in quotes.
    EXPECT_EQ(CommandSyntaxBuilder::completeMessage(alt, SimulatorTarget::me, {}, {{"0-0", "3"}}, {{"0-0", K::integer}}, {}),
              "/mivo/deleteBreakout 3");
    // Target values: the target's for incoming user commands, the four participant fields for outgoing ones.
    const auto rename = command("rename", CommandDirection::incomingUser, "{str newName}");
    // The target's values come before the command's own arguments. "2,,6" gives two of them, as
    // the empty piece between the commas is dropped.
    EXPECT_EQ(CommandSyntaxBuilder::completeMessage(rename, SimulatorTarget::usersByGalleryIndex, "2,,6", {}, {}, {}),
              "/mivo/users/galIndex/rename 2 6 \"New Name\"");
    // The target "me" takes no value, so the text handed in for it does not appear in the message.
    EXPECT_EQ(CommandSyntaxBuilder::completeMessage(rename, SimulatorTarget::me, "ignored", {}, {}, {}),
              "/mivo/me/rename \"New Name\"");
    // The four participant fields come first, in the order pID, name, gallery index and Mivo ID,
    // and the command's own sample, 1, follows. The header "show" gets its leading slash here.
    const auto status = command("audioStatus", CommandDirection::outgoingUser, "{int audioStatus}");
    EXPECT_EQ(CommandSyntaxBuilder::completeMessage(status, SimulatorTarget::me, {}, {}, {}, "show"),
              "/show/me/audioStatus \"6dc099e0-44ca-43be-b745-86e2990ffaa7\" \"Jordan Ellis\" 2 48394821 1");
}

TEST(CommandSyntaxBuilderTest, SampleValuesFromCaptions)
{
    struct Case {
        QString syntax;
        K kind;
        QString simulator;
        QString sample;
    };
    // The caption is checked before the kind, so a boolean named "gallery_index" gives 2 and not
    // 1; underscores make no difference. A name takes the simulator's text up to the first comma
    // without trimming, hence the blank in "Ann ", and has a fixed sample when that text is empty.
    // The last case looks at the label of the chosen kind, "userName", although the argument's
    // main label is "galleryIndex". A caption with no sample of its own, such as "windowTitle", is
    // turned into words.
    const std::vector<Case> cases = {
        {"{int galleryIndex}", K::integer, "", "2"},
        {"{bool gallery_index}", K::boolean, "", "2"},
        {"{int mivoID}", K::integer, "", "48394821"},
        {"{int subscribedCount}", K::integer, "", "2"},
        {"{bool on}", K::boolean, "", "1"},
        {"{float volume}", K::floatingPoint, "", "1.0"},
        {"{any value}", K::any, "", "test"},
        {"{str userName}", K::string, "Ann , Bob", "Ann "},
        {"{str user_name}", K::string, "", "Jordan Ellis"},
        {"{str name}", K::string, "Cy", "Cy"},
        {"{str persistentID}", K::string, "", "6dc099e0-44ca-43be-b745-86e2990ffaa7"},
        {"{str meetingID}", K::string, "", "97459259264"},
        {"{str passcode}", K::string, "", "rehearsalpw"},
        {"{str questionID}", K::string, "", "questionID"},
        {"{str pollID}", K::string, "", "pollID"},
        {"{str messageText}", K::string, "", "Hello from MivoISO"},
        {"{str answer}", K::string, "", "answer"},
        {"{str breakoutName}", K::string, "", "Breakout Room 1"},
        {"{str breakoutIndex}", K::string, "", "Breakout Index"},
        {"{str deviceID}", K::string, "", "device_01"},
        {"{str language}", K::string, "", "English"},
        {"{str makToken}", K::string, "", "MEETING_ACCESS_KEY"},
        {"{str appVersion}", K::string, "", "MISO_3.0.0_MAC"},
        {"{str windowTitle}", K::string, "", "Window Title"},
        {"{int galleryIndex OR str userName}", K::string, "Dee", "Dee"},
    };
    for (const auto& c : cases) {
        const auto args = CommandSyntaxParser::arguments(c.syntax);
        // Exactly one argument is required, because only the first is checked below.
        ASSERT_EQ(args.size(), 1u) << c.syntax.toStdString();
        EXPECT_EQ(args[0].defaultValue(c.kind, c.simulator), c.sample) << c.syntax.toStdString();
    }
}

TEST(SimulatorTargetTest, TargetsAndPayloads)
{
    // Adding a target means changing this count; the loop then checks that its raw text leads back
    // to the same target.
    EXPECT_EQ(kAllSimulatorTargets.size(), 15u);
    for (SimulatorTarget t : kAllSimulatorTargets)
        EXPECT_EQ(simulatorTargetFromText(rawValue(t)), t);
    // Target texts are matched with their exact case.
    EXPECT_FALSE(simulatorTargetFromText("UserName"));
    EXPECT_EQ(path(SimulatorTarget::allExceptUserName), "allExcept/userName");
    EXPECT_EQ(defaultValue(SimulatorTarget::usersByName), "Jordan Ellis, Priya Raman");

    struct Case {
        SimulatorTarget target;
        QString value;
        QStringList payload;
    };
    // A blank gallery index falls back to its default, 2, but an empty user name is sent as an
    // empty quoted string. A gallery position keeps its comma and stays one string, while the
    // "users" targets split at commas. Empty pieces are dropped before trimming: "2,,6" gives two
    // values, but in "2, ,6" the blank piece survives the split and is trimmed to an empty value.
    const std::vector<Case> cases = {
        {SimulatorTarget::galleryIndex, "  ", {"2"}},
        {SimulatorTarget::mivoID, " 77 ", {"77"}},
        {SimulatorTarget::userName, "", {"\"\""}},
        {SimulatorTarget::galleryPosition, "0, 2", {"\"0, 2\""}},
        {SimulatorTarget::usersByName, " Ann  ,  B\"o ", {"\"Ann\"", "\"B\\\"o\""}},
        {SimulatorTarget::usersByGalleryIndex, "2,,6", {"2", "6"}},
        {SimulatorTarget::usersByGalleryIndex, "2, ,6", {"2", "", "6"}},
        {SimulatorTarget::me, "x", {}},
        {SimulatorTarget::all, "x", {}},
        {SimulatorTarget::panelists, "x", {}},
        {SimulatorTarget::attendees, "x", {}},
        {SimulatorTarget::pID, " abc ", {"\"abc\""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(payloadValues(c.target, c.value), c.payload) << rawValue(c.target).toStdString();
}

TEST(OSCCommandTest, FallbacksDirectionsAndGroups)
{
    // A new word starts at an underscore or where a capital follows a small letter or a digit. A
    // run of capitals is not divided, so "getURLList" becomes "Get URLList".
    EXPECT_EQ(humanizedIdentifier("muteUser"), "Mute User");
    EXPECT_EQ(humanizedIdentifier("set_gallery2Pin"), "Set Gallery2 Pin");
    EXPECT_EQ(humanizedIdentifier("getURLList"), "Get URLList");
    // An identifier made only of separators gives an empty text; "Untitled Command" is kept for an
    // empty identifier.
    EXPECT_EQ(humanizedIdentifier("__ _"), "");
    EXPECT_EQ(humanizedIdentifier(""), "Untitled Command");

    auto c = command("muteUser", CommandDirection::incomingUser);
    // A title of blanks counts as missing, so the display title is built from the command word.
    c.title = "   ";
    EXPECT_EQ(c.displayTitle(), "Mute User");
    c.title = "  Mute  ";
    EXPECT_EQ(c.displayTitle(), "Mute");
    EXPECT_EQ(c.displayDescription(), "No description provided in the command CSV.");
    EXPECT_EQ(c.displayCategory(), "Uncategorized");

    // The match is exact: neither a different case nor a trailing blank is accepted, so callers
    // have to trim the cell first.
    EXPECT_FALSE(commandDirectionFromText("incoming command"));
    EXPECT_FALSE(commandDirectionFromText("Incoming Command "));
    EXPECT_EQ(commandDirectionFromText("Response to incoming message"), CommandDirection::response);
    EXPECT_EQ(command("a", CommandDirection::incomingUser).macroCategory(), MacroCategory::userCommands);
    EXPECT_EQ(command("a", CommandDirection::incoming).macroCategory(), MacroCategory::globalCommands);
    // Responses are grouped with the outgoing commands, since they too are messages that the
    // program sends.
    for (auto d : {CommandDirection::outgoingUser, CommandDirection::outgoing, CommandDirection::response})
        EXPECT_EQ(command("a", d).macroCategory(), MacroCategory::outputs);
    EXPECT_EQ(macroCategoryFromText("Outputs"), MacroCategory::outputs);
    EXPECT_FALSE(macroCategoryFromText("outputs"));
    // The copy differs in its id alone, which shows that the id counts in both equality and hash.
    // Two catalogue rows with the same texts therefore stay distinct.
    auto other = c;
    other.id = 8;
    EXPECT_NE(other, c);
    EXPECT_NE(qHash(other), qHash(c));
}
