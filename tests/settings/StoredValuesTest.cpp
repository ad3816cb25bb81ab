// Reading a store's values: what is refused is said in one line (store, key,
// value shown short, what is used instead), what is absent is not, and the
// lines are limited as repeated lines are.

#include "core/settings/StoredValues.h"

#include "support/LogTap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <cmath>
#include <limits>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

class StoredValuesTest : public CoreFixture {
protected:
    // The lines written since the last look, as "level text".
    QStringList lines()
    {
        // Taking the lines empties the tap, so a check sees only what came after the previous one.
        // A line at level 2 reads "2 someStore: ...".
        QStringList out;
        for (const auto& [level, text] : tap_.take())
            out << QString::number(level) + QLatin1Char(' ') + text;
        return out;
    }
    LogTap tap_;
};

TEST_F(StoredValuesTest, EachReaderTakesWhatFitsAndNamesWhatItRefuses)
{
    // JSON text has no form for these two, so the store is built in memory rather than parsed.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Far above what a log line shows: 80 of the 60000 characters are kept, followed by an
    // ellipsis and the full length.
    const QString huge(60000, QLatin1Char('h'));
    const QJsonObject store{{"flag", true},
                            {"flagText", "yes"},
                            {"number", 2.5},
                            {"numberNaN", nan},
                            {"numberInf", -inf},
                            {"numberHigh", 11},
                            {"whole", 3},
                            {"wholeFraction", 3.5},
                            {"wholeHuge", 1e300},
                            {"wholeLow", -1},
                            {"text", "ok"},
                            {"textNumber", 5},
                            {"textList", QJsonArray{1, 2}},
                            {"textObject", QJsonObject{{"a", 1}}},
                            {"textNull", QJsonValue::Null},
                            {"hugeNumber", huge}};
    const StoredValues r(QStringLiteral("someStore"), store);
    // Drops whatever was logged so far, so the first row compares its own line alone.
    lines();

    // Each row reads one key through one reader and gives both the value returned and the exact
    // line logged. For "numberHigh", 11 lies outside 0 to 10, so the default 1.0 comes back and
    // the line names 11 and 1. Rows with no line are values that fit and the absent key, which
    // yields its default silently.
    const struct Case {
        const char* what;
        // Wrapped in QVariant so that flags, numbers, whole numbers and texts fit one table; the
        // lambdas hold r by reference and run later, in the loop below.
        std::function<QVariant()> read;
        QVariant expected;
        QString line; // empty: none
    } cases[] = {
        {"a flag", [&] { return QVariant(r.flag("flag", false)); }, true, {}},
        {"a flag that is text", [&] { return QVariant(r.flag("flagText", false)); }, false,
         "2 someStore: stored \"flagText\" cannot be read (\"yes\"); off is used"},
        {"an absent flag", [&] { return QVariant(r.flag("missing", true)); }, true, {}},
        {"a number", [&] { return QVariant(r.number("number", 1.0, 0, 10)); }, 2.5, {}},
        {"a number that is no number", [&] { return QVariant(r.number("numberNaN", 1.0)); }, 1.0,
         "2 someStore: stored \"numberNaN\" cannot be read (a number too large); 1 is used"},
        {"an infinite number", [&] { return QVariant(r.number("numberInf", 0.5)); }, 0.5,
         "2 someStore: stored \"numberInf\" cannot be read (a number too large); 0.5 is used"},
        {"a number out of range", [&] { return QVariant(r.number("numberHigh", 1.0, 0, 10)); }, 1.0,
         "2 someStore: stored \"numberHigh\" cannot be read (11); 1 is used"},
        {"a whole number", [&] { return QVariant(qint64(r.whole("whole", 0, 0, 5))); }, qint64(3), {}},
        {"a fraction", [&] { return QVariant(qint64(r.whole("wholeFraction", 1, 0, 5))); }, qint64(1),
         "2 someStore: stored \"wholeFraction\" cannot be read (3.5); 1 is used"},
        {"a number beyond any whole", [&] { return QVariant(qint64(r.whole("wholeHuge", 0, 0, 5))); }, qint64(0),
         "2 someStore: stored \"wholeHuge\" cannot be read (1.0000000000000001e+300); 0 is used"},
        {"a whole number below its range", [&] {
             // This overload takes no default and returns an empty optional on refusal: -1 is
             // below 0, and the caller's own words stand where the other rows say what is used.
             return QVariant(r.whole("wholeLow", 0, 5, QStringLiteral("the mode stays")).has_value());
         },
         false, "2 someStore: stored \"wholeLow\" cannot be read (-1); the mode stays"},
        {"a text", [&] { return QVariant(r.text("text", QStringLiteral("x"))); }, QStringLiteral("ok"), {}},
        {"a text that is a number", [&] { return QVariant(r.text("textNumber", QStringLiteral("x"))); }, QStringLiteral("x"),
         "2 someStore: stored \"textNumber\" cannot be read (5); \"x\" is used"},
        {"a text that is a list", [&] { return QVariant(r.text("textList", QString())); }, QString(),
         "2 someStore: stored \"textList\" cannot be read (a list); \"\" is used"},
        {"a text that is an object", [&] { return QVariant(r.text("textObject", QString())); }, QString(),
         "2 someStore: stored \"textObject\" cannot be read (an object); \"\" is used"},
        {"a text that is null", [&] { return QVariant(r.text("textNull", QString())); }, QString(),
         "2 someStore: stored \"textNull\" cannot be read (null); \"\" is used"},
        // A huge text is shown cut, its length named.
        {"a huge text for a number", [&] { return QVariant(r.number("hugeNumber", 4.0)); }, 4.0,
         "2 someStore: stored \"hugeNumber\" cannot be read (\"" + QString(80, QLatin1Char('h')) +
             "\u2026 (60000 characters)\"); 4 is used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The read comes first because it is what writes the line checked next.
        EXPECT_EQ(c.read(), c.expected);
        EXPECT_EQ(lines(), c.line.isEmpty() ? QStringList{} : QStringList{c.line});
    }
}

TEST_F(StoredValuesTest, AnEntryIsNamedByItsPathAndASecretIsNeverShown)
{
    const StoredValues r(QStringLiteral("srtStore"), QJsonObject{});
    // The prefix carries its own dot, so the key "enabled" is reported as devices[2].enabled,
    // still under the store name of r.
    const StoredValues device = r.entry(QStringLiteral("devices[2]."), QJsonObject{{"enabled", "on"}});
    lines();
    // The text "on" is not taken as a flag; true comes from the default passed here.
    EXPECT_TRUE(device.flag("enabled", true));
    // The last argument marks the value as secret: the line gives only its kind, "a text", where
    // the flag above has its value quoted.
    r.refuse(QStringLiteral("outputs[0]"), QStringLiteral("passphrase=hunter2"), QStringLiteral("it is left out"), true);
    EXPECT_EQ(lines(), (QStringList{"2 srtStore: stored \"devices[2].enabled\" cannot be read (\"on\"); on is used",
                                    "2 srtStore: stored \"outputs[0]\" cannot be read (a text); it is left out"}));
}

// A document with the same bad value many times (a thousand entries alike)
// writes its line once, then once a second with the count.
TEST_F(StoredValuesTest, TheSameRefusalRepeatedIsCountedNotRepeated)
{
    // 7 is a number, not a flag, so every read below is refused the same way.
    const StoredValues r(QStringLiteral("audioStore"), QJsonObject{{"enabled", 7}});
    lines();
    // 1000 refusals: the first is written at once, the other 999 are only counted.
    for (int k = 0; k < 1000; ++k)
        r.flag("enabled", true);
    EXPECT_EQ(lines(), QStringList{"2 audioStore: stored \"enabled\" cannot be read (7); on is used"});
    // Moves the test clock rather than waiting; the count comes out without another read.
    advance(1s);
    EXPECT_EQ(lines(),
              QStringList{"2 audioStore: stored \"enabled\" cannot be read (7); on is used (repeated 999 more times)"});
}

} // namespace
