// The catalogue loader: the header rules, the mapping of rows to entries,
// the rows it skips (silently for another product, logged with their line
// and reason when broken), the recovery after a broken row, its three
// errors, and the shipped catalogue.

#include "ui/oscbrowser/model/CommandCSVLoader.h"

#include "support/LogTap.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>

#include <QFile>

using namespace mivo;
using namespace mivo::oscbrowser;
using ::testing::ElementsAre;

namespace {

const QByteArray kHeader = "Messages,Type,Title(e),Category(e),Syntax(e),Description(e),MinArgs,App\n";

// The name "test.csv" is what the loader puts in its log lines, so the expected log text below
// depends on it.
CommandCatalogueLoad load(const QByteArray& text) { return CommandCSVLoader::loadBytes(text, "test.csv"); }

// Collects the command words in load order, so one comparison shows both which rows survived and
// that their order held.
QStringList words(const CommandCatalogueLoad& l)
{
    QStringList out;
    for (const auto& c : l.commands)
        out << c.message;
    return out;
}

class CatalogueLoaderTest : public test::CoreFixture {};

} // namespace

TEST_F(CatalogueLoaderTest, RowsBecomeEntriesWithTrimmedTextsAndRecordIds)
{
    // The header opens with a UTF-8 byte order mark and has blanks around Messages; the column is
    // found only if both are ignored. Each record has twelve fields, and the row of commas with a
    // single blank among them counts as blank, not as a row without a command word.
    const auto l = load("\xEF\xBB\xBF Messages ,Type,Title(e),Category(e),Syntax(e),Description(e),MinArgs,Title(e),Parent,"
                        "Children,Getter,RequireHost\n"
                        "  ping ,Incoming Command, Ping ,OSC,{optional any value},\"Says \"\"hi\"\" twice \"\"x\"\"\",0,Right,,"
                        "pong,,None\n"
                        ",,, ,,,,,,,,\n"
                        "pong,Response to incoming message,Pong,OSC,\"{int a,\nstr b}\",d,,,ping,,,\n"
                        "mute,Incoming User Command,,Audio,,,2.9,,,,,Host to act on other users\n");
    ASSERT_FALSE(l.error);
    EXPECT_TRUE(l.skipped.empty());
    ASSERT_EQ(l.commands.size(), 3u);
    const OSCCommand& ping = l.commands[0];
    EXPECT_EQ(ping.id, 2);
    EXPECT_EQ(ping.message, "ping");
    EXPECT_EQ(ping.direction, CommandDirection::incoming);
    EXPECT_EQ(ping.title, "Ping"); // the left one of two Title(e) columns
    EXPECT_EQ(ping.syntax, "{optional any value}");
    EXPECT_EQ(ping.commandDescription, "Says \"hi\" twice \"x\"");
    EXPECT_EQ(ping.children, "pong");
    EXPECT_EQ(ping.hostRequirement, "None");
    // The blank line is no record and takes no id; the quoted line break keeps the record going.
    EXPECT_EQ(l.commands[1].id, 3);
    EXPECT_EQ(l.commands[1].syntax, "{int a,\nstr b}");
    EXPECT_EQ(l.commands[1].parent, "ping");
    EXPECT_EQ(l.commands[2].id, 4);
    // The cell holds 2.9; the fraction is cut off, not rounded.
    EXPECT_EQ(l.commands[2].minimumArguments, 2);
    EXPECT_EQ(l.commands[2].hostRequirement, "Host to act on other users");
}

TEST_F(CatalogueLoaderTest, CarriageReturnLineFeedsReadLikeLineFeeds)
{
    const QByteArray lf = kHeader + "a,Incoming Command,A,C,,d,1,\n\"b\",Outgoing Command,\"B\nB\",C,,d,,\n";
    QByteArray crlf = lf;
    // This also changes the break inside the quoted title "B\nB", so that title loads as "B\r\nB"
    // and has to be changed back before the two results can be equal.
    crlf.replace("\n", "\r\n");
    EXPECT_EQ(load(crlf).commands.size(), 2u);
    auto withCrLf = load(crlf).commands;
    withCrLf[1].title.replace("\r\n", "\n"); // inside quotes every character is kept
    EXPECT_EQ(withCrLf, load(lf).commands);
}

TEST_F(CatalogueLoaderTest, MinArgsAppAndTypeTable)
{
    struct Case {
        QByteArray row;
        std::optional<std::int64_t> minArgs; // none: no entry
    };
    // The number is cut towards zero, so -1.5 gives -1 and not -2, and exponents are understood. A
    // word or an empty cell counts as 0 without a skip. App keeps a row when it is empty, "ISO" or
    // "osc iso" with blanks around it; the cell is judged as a whole, so "ISO,OSC" belongs to
    // another product although it contains ISO.
    const std::vector<Case> cases = {
        {"w,Incoming Command,,,,,2,", 2},
        {"w,Incoming Command,,,,,2.9,", 2},
        {"w,Incoming Command,,,,,-1.5,", -1},
        {"w,Incoming Command,,,,,many,", 0},
        {"w,Incoming Command,,,,,,", 0},
        {"w,Incoming Command,,,,,1e3,", 1000},
        {"w,Incoming Command,,,,,0,ISO", 0},
        {"w,Incoming Command,,,,,0,  osc iso ", 0},
        {"w,Incoming Command,,,,,0,OSC", std::nullopt},
        {"w,Incoming Command,,,,,0,\"ISO,OSC\"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto l = load(kHeader + c.row + "\n");
        ASSERT_FALSE(l.error) << c.row.constData();
        EXPECT_TRUE(l.skipped.empty()) << c.row.constData(); // another product's row is left out silently
        // A size mismatch ends the test here, so the index below is never used on an empty list.
        ASSERT_EQ(l.commands.size(), c.minArgs ? 1u : 0u) << c.row.constData();
        if (c.minArgs) {
            EXPECT_EQ(l.commands[0].minimumArguments, *c.minArgs) << c.row.constData();
        }
    }
}

TEST_F(CatalogueLoaderTest, TheEnginesListMessagesReadAsOutgoing)
{
    // "Outgoing Array Command" is a Type text of its own that maps to the plain outgoing
    // direction, and through it to the outputs group.
    const auto l = load(kHeader + "oscErrors,Outgoing Array Command,OSC errors,OSC,,,0,\n");
    ASSERT_EQ(l.commands.size(), 1u);
    EXPECT_EQ(l.commands[0].direction, CommandDirection::outgoing);
    EXPECT_EQ(l.commands[0].macroCategory(), MacroCategory::outputs);
}

TEST_F(CatalogueLoaderTest, BrokenRowsAreLoggedWithTheirLineAndTheRestLoads)
{
    // The tap has to exist before the load, since the skipped rows are logged while the rows are
    // read.
    test::LogTap log;
    const auto l = load(kHeader +                                                     // line 1
                        "ok1,Incoming Command,,,,,0,\n"                               // 2
                        "short,Incoming Command,,,,\n"                                // 3
                        "\"un,Incoming Command,,,,,0,\n"                              // 4: quote never closed here
                        "ok2,Incoming Command,,,,,0,\n"                               // 5
                        "ab\"c,Incoming Command,,,,,0,\n"                             // 6
                        "\"x\"y,Incoming Command,,,,,0,\n"                            // 7
                        "w,incoming command,,,,,0,\n"                                 // 8
                        ",Incoming Command,T,,,,0,\n"                                 // 9
                        "w,Incoming Command,,,,,inf,\n"                               // 10
                        "w,Incoming Command,,,,,1e999,\n"                             // 11
                        "\"multi\nline\",Incoming Command,,,,,0,too,many\n"           // 12-13
                        "ok3,Outgoing Command,,,,,0,\n"                               // 14
                        "\"tail");                                                    // 15: never closed at the end
    ASSERT_FALSE(l.error);
    EXPECT_EQ(words(l), (QStringList{"ok1", "ok2", "ok3"}));
    EXPECT_THAT(l.skipped, ElementsAre(SkippedCatalogueRow{3, "6 fields where the header has 8"},
                                       SkippedCatalogueRow{4, "text after a closing quote"},
                                       SkippedCatalogueRow{6, "a quote inside an unquoted field"},
                                       SkippedCatalogueRow{7, "text after a closing quote"},
                                       SkippedCatalogueRow{8, "unknown Type \"incoming command\""},
                                       SkippedCatalogueRow{9, "no command word"},
                                       SkippedCatalogueRow{10, "MinArgs \"inf\" is not a finite number"},
                                       SkippedCatalogueRow{11, "MinArgs \"1e999\" is not a finite number"},
                                       SkippedCatalogueRow{12, "9 fields where the header has 8"},
                                       SkippedCatalogueRow{13, "a quote inside an unquoted field"},
                                       SkippedCatalogueRow{15, "a quote is never closed"}));
    const auto lines = log.take();
    EXPECT_EQ(test::LogTap::count(lines, 2, "[CommandBrowser] test.csv line 4 skipped: text after a closing quote"), 1);
    // One log line for each of the eleven skipped rows listed above.
    EXPECT_EQ(test::LogTap::count(lines, 2, "skipped:"), 11);
    // Broken rows still count as records: the rows after them keep their numbers.
    EXPECT_EQ(l.commands[1].id, 5);
    EXPECT_EQ(l.commands[2].id, 14);
}

TEST_F(CatalogueLoaderTest, AQuoteThatRunsOnCostsOneRow)
{
    // The quote opened on line 2 would close on line 3 and swallow it.
    const auto l = load(kHeader + "\"a,Incoming Command,,,,,0,\n"
                                  "b,Incoming Command,,,,,0,\"\n"
                                  "c,Incoming Command,,,,,0,\n");
    EXPECT_EQ(words(l), (QStringList{"c"}));
    EXPECT_THAT(l.skipped, ElementsAre(SkippedCatalogueRow{2, "1 field where the header has 8"},
                                       SkippedCatalogueRow{3, "a quote is never closed"}));
}

TEST_F(CatalogueLoaderTest, ErrorsGiveNoEntriesAndTheirTexts)
{
    EXPECT_TRUE(load(kHeader).commands.empty());
    EXPECT_FALSE(load(kHeader).error);
    // Text without even a header is an empty catalogue, not a case of missing columns.
    EXPECT_FALSE(load("").error);

    // All missing required columns are named in one message. MinArgs and App are absent too but
    // not named, so they are optional.
    const auto missing = load("Messages,Title(e),Category(e),Description(e)\nping,P,C,D\n");
    ASSERT_TRUE(missing.error);
    EXPECT_TRUE(missing.commands.empty());
    EXPECT_EQ(missing.error->description(), "The command CSV is missing required columns: Type, Syntax(e).");

    // The byte 0xFF never occurs in UTF-8. One such byte in a row fails the whole load, unlike a
    // malformed row, which is just skipped.
    const auto encoding = load(kHeader + "p\xff,Incoming Command,,,,,0,\n");
    ASSERT_TRUE(encoding.error);
    EXPECT_EQ(encoding.error->description(), "The command CSV is not valid UTF-8 text.");

    const auto unreadable = CommandCSVLoader::load(test::testRoot() + "/no-such.csv");
    ASSERT_TRUE(unreadable.error);
    EXPECT_EQ(unreadable.error->kind, CommandCSVError::Kind::fileUnreadable);
    EXPECT_FALSE(unreadable.error->description().isEmpty());
    // Built by hand, because this checks the text of the error kind without having to provoke it.
    EXPECT_EQ((CommandCSVError{CommandCSVError::Kind::missingResource, {}, {}}.description()),
              "allOscCommands.csv could not be found in the app bundle.");
}

TEST_F(CatalogueLoaderTest, TheShippedCatalogueLoadsWhole)
{
    const auto l = CommandCSVLoader::loadBundledCommands();
    // The streamed message is evaluated only when the assertion fails, so the error is read only
    // when there is one.
    ASSERT_FALSE(l.error) << l.error->description().toStdString();
    EXPECT_TRUE(l.skipped.empty());
    // An exact count: adding or removing a catalogue row means changing this number too.
    EXPECT_EQ(l.commands.size(), 285u);
    // Every row's Syntax(e) is empty or in brace groups the browser can edit.
    for (const auto& c : l.commands)
        if (!c.syntax.isEmpty()) {
            EXPECT_TRUE(c.syntax.startsWith('{') && c.syntax.endsWith('}') && !c.syntax.contains('|'))
                << c.message.toStdString() << ": " << c.syntax.toStdString();
        }
}
