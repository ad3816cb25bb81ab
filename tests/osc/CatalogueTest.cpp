// The command catalogue: the CSV reader, the product filter, the import into
// the registry, the export and its round trip, and the shipped catalogue's
// coverage of every command the engine registers.

#include "OscTestSupport.h"

#include "osc/MOSCCatalogue.h"

#include <gmock/gmock.h>

#include <QFile>
#include <QJsonArray>

using namespace mivo;
using namespace mivo::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each case pairs a text with the rows it must give; the name is printed on failure, since the
// rows alone would not tell which case broke.
TEST(CatalogueFormatTest, ParserTable)
{
    struct Case {
        const char* name;
        QString text;
        std::vector<QStringList> rows;
    };
    // Empty text is still one row with one empty field, and a final line break opens one more such
    // row, so "a\n" gives two. Quotes may open in mid field: ab"c,d"e is the single field abc,de.
    // The literal with the other line breaks is split into pieces because a hex escape runs on
    // through following hex digits: "\x0bb" would be one character, not a vertical tab and a b.
    const std::vector<Case> cases = {
        {"empty text", QString(), {{""}}},
        {"plain", QStringLiteral("a,b\nc,d"), {{"a", "b"}, {"c", "d"}}},
        {"CRLF like LF", QStringLiteral("a,b\r\nc,d"), {{"a", "b"}, {"c", "d"}}},
        {"trailing line break", QStringLiteral("a\n"), {{"a"}, {""}}},
        {"blank line", QStringLiteral("a\n\nb"), {{"a"}, {""}, {"b"}}},
        {"doubled quote", QStringLiteral("\"say \"\"hi\"\"\",x"), {{"say \"hi\"", "x"}}},
        {"comma and line break inside quotes", QStringLiteral("\"a,b\nc\",d"), {{"a,b\nc", "d"}}},
        {"quotes mid field", QStringLiteral("ab\"c,d\"e,f"), {{"abc,de", "f"}}},
        {"other line breaks", QString::fromUtf8("a\x0b" "b\x0c" "c\r" "d\xc2\x85" "e\xe2\x80\xa8" "f"), {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}}},
        {"unterminated quote keeps the rest", QStringLiteral("\"a,b\nc"), {{"a,b\nc"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseCSV(c.text), c.rows) << c.name;
    // Nothing but white space counts as no value at all, which differs from an empty string.
    EXPECT_FALSE(cleanCSVValue(QStringLiteral("  \n")).has_value());
    EXPECT_EQ(cleanCSVValue(QStringLiteral(" a b \r\n")), QStringLiteral("a b"));
}

// A blank product cell means every product. Otherwise one of its words, separated by white space,
// must equal ISO in any case: a comma does not separate, so "ISO,OSC" is refused, and "ISOX" shows
// that a part of a word is not enough.
TEST(CatalogueFormatTest, ProductFilter)
{
    for (const char* in : {"", "  ", "ISO", "iso", "OSC ISO", "OSC\nIso"})
        EXPECT_TRUE(OSCCommandApp::includesCurrentProduct(QString::fromUtf8(in))) << in;
    for (const char* out : {"OSC", "ISO,OSC", "ISOX"})
        EXPECT_FALSE(OSCCommandApp::includesCurrentProduct(QString::fromUtf8(out))) << out;
}

namespace {

class CatalogueTest : public OscFixture {
protected:
    // Gives each call a path of its own, so one test can import several files. The bytes are
    // written without text translation, which keeps CRLF, the byte order mark and invalid UTF-8 as
    // given. The file is closed when f goes out of scope, so its content is complete before the
    // caller imports it.
    QString write(const QByteArray& text)
    {
        const QString path = testRoot() + QStringLiteral("/catalogue-%1.csv").arg(++files_);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }
    // Matches on the type as well as the word, because a word can stand for messages of different
    // types. The first match in registration order is returned, or null if there is none.
    MOSCCommandInfoPtr info(const QString& word, MOSCCOmmandType type)
    {
        for (const auto& i : engine().registry().allMessages())
            if (i->type == type && i->messages.contains(word))
                return i;
        return nullptr;
    }
    int files_ = 0;
};

} // namespace

TEST_F(CatalogueTest, ImportFillsTheMatchingCommandsOfTheRowsType)
{
    engine().registerMessages();
    auto handler = [](const MOSCMessage&, std::uint32_t, const QVariantList&, std::optional<MOSCError>&) {};
    // The word is registered twice on purpose: the registry keeps two infos, and the one "mute"
    // row has to fill both.
    engine().addOSCMessageUserActionForPart(QStringLiteral("mute"), MOSCRequireHostMode::none, 0, handler);
    engine().addOSCMessageUserActionForPart(QStringLiteral("mute"), MOSCRequireHostMode::none, 0, handler);
    oscLog();
    // The file mixes tolerated and skipped input: a byte order mark, padded headers, a second
    // Title(e) column whose value must not win over the first, a blank line and a row with one
    // cell. Neither "pong" row may touch the response: the first names another type, the second
    // another product.
    const QString path = write(
        "\xEF\xBB\xBF Messages , Type,App,Title(e),Category(e),Syntax(e),Description(e),Title(e)\r\n"
        "\"ping , other\",Incoming Command,ISO,  Ping it  , Engine ,[v],\"Says \"\"hi\"\"\",ignored\r\n"
        "\r\n"
        "mute,Incoming User Command,OSC ISO,   ,Audio,,Mutes\r\n"
        "pong,Incoming Command ,,Never,,,\r\n"
        "pong,Response to incoming message,OSC,Other product,,,\r\n"
        "short\r\n"
        "nobody,Incoming Command,,Ghost,,,\r\n"
        "nobody,Incoming Command,,Ghost,,,\r\n");
    EXPECT_FALSE(engine().importOSCCommands(path).has_value());
    auto ping = info(QStringLiteral("ping"), MOSCCOmmandType::incomingCommand);
    EXPECT_EQ(ping->titles[0], QStringLiteral("Ping it"));
    EXPECT_EQ(ping->category, QStringLiteral(" Engine ")); // taken as it stands
    EXPECT_EQ(ping->args, QStringLiteral("[v]"));
    EXPECT_EQ(ping->descriptions[0], QStringLiteral("Says \"hi\""));
    int mutes = 0;
    for (const auto& i : engine().registry().allMessages())
        if (i->messages.front() == QStringLiteral("mute")) {
            ++mutes;
            EXPECT_EQ(i->titles[0], QString()); // spaces only
            EXPECT_EQ(i->descriptions[0], QStringLiteral("Mutes"));
        }
    EXPECT_EQ(mutes, 2);
    auto pong = info(QStringLiteral("pong"), MOSCCOmmandType::messageResponse);
    EXPECT_EQ(pong->titles[0], QString());
    // The default category, which shows that the row for the other product filled nothing in.
    EXPECT_EQ(pong->category, QStringLiteral("-none-"));
    // Both unknown rows are told in full, not summed up as a repeat. The blank line, the short row
    // and the skipped "pong" rows leave no line.
    EXPECT_THAT(oscLog(), ElementsAre("1 No internal definition for nobody", "1 No internal definition for nobody"));
    // A row for another product does not count as a catalogue row for the command.
    EXPECT_TRUE(engine().catalogue().commandsWithoutCatalogueRow().contains(QStringLiteral("Response to incoming message|pong")));
}

TEST_F(CatalogueTest, ImportFailuresChangeNothingAndStoredEnablesFollow)
{
    engine().registerMessages();
    EXPECT_TRUE(engine().importOSCCommands(testRoot() + QStringLiteral("/missing.csv")).has_value());
    // The header is good, but the bytes ff fe are not valid UTF-8, so the import has to report an
    // error.
    EXPECT_TRUE(engine().importOSCCommands(write("Messages,Type\n\xff\xfe,x\n")).has_value());
    EXPECT_EQ(engine().registry().allMessages()[0]->category, QStringLiteral("-none-"));
    // A stored key is the type and the word joined by a bar. The settings are loaded before the
    // import, which must leave the command disabled.
    engine().loadSettings(QJsonObject{{"enabled", true}, {"rxPort", 0}, {"disabledCommands", QJsonArray{"Incoming Command|ping"}}});
    EXPECT_FALSE(engine().importOSCCommands(write("Messages,Type\nping,Incoming Command\n")).has_value());
    EXPECT_FALSE(engine().registry().allMessages()[0]->enables[0]);
}

TEST_F(CatalogueTest, ExportOverOscAndImportGiveTheSameTable)
{
    engine().registerMessages();
    struct Texts {
        QStringList titles, descriptions;
        QString category, args;
        bool operator==(const Texts&) const = default;
    };
    // Copies the texts out of the infos, so clearing the infos later does not alter a snapshot
    // already taken.
    auto snapshot = [&]() {
        std::vector<Texts> out;
        for (const auto& i : engine().registry().allMessages())
            out.push_back({i->titles, i->descriptions, i->category, i->args});
        return out;
    };
    int k = 0;
    for (const auto& i : engine().registry().allMessages()) {
        // Quotes, a comma and a line break force the export to quote its fields, and the running
        // number makes a row that lands on the wrong command visible.
        i->titles[0] = QStringLiteral("Title \"%1\", with comma").arg(++k);
        i->descriptions[0] = QStringLiteral("Line one\nline two");
        i->category = QStringLiteral("Cat %1").arg(k);
        i->args = QStringLiteral("a, b");
    }
    const auto before = snapshot();
    receive(QStringLiteral("/mivo/exportAllMessages"));
    const QString exported = testRoot() + QStringLiteral("/desktop/export.csv");
    ASSERT_TRUE(QFile::exists(exported));
    // Without this clearing the comparison below would hold even if the import did nothing.
    for (const auto& i : engine().registry().allMessages()) {
        i->titles[0].clear();
        i->descriptions[0].clear();
        i->category.clear();
        i->args.clear();
    }
    EXPECT_FALSE(engine().importOSCCommands(exported).has_value());
    EXPECT_TRUE(snapshot() == before);
    EXPECT_THAT(engine().catalogue().commandsWithoutCatalogueRow(), IsEmpty());
}

TEST_F(CatalogueTest, TheShippedCatalogueHasARowForEveryEngineCommand)
{
    engine().registerMessages();
    oscLog();
    QFile resource(QStringLiteral(":/allOscCommands.csv"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    // The header is read straight from the resource; trimmed() takes off the line end that
    // readLine() keeps.
    EXPECT_EQ(QString::fromUtf8(resource.readLine()).trimmed(), QString::fromLatin1(kCatalogueHeader));
    EXPECT_FALSE(engine().importOSCCommands().has_value());
    EXPECT_THAT(engine().catalogue().commandsWithoutCatalogueRow(), IsEmpty());
    for (const auto& i : engine().registry().allMessages())
        EXPECT_FALSE(i->titles[0].isEmpty()) << i->messages[0].toStdString();
    // Rows of the other subsystems find their commands in the whole program (end-to-end test).
}
