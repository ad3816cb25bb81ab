/*
 * Checks how a target named in an OSC message, given as a kind and an argument, is turned into a
 * user ID, and how user names are matched against wildcard patterns. The main test fills a
 * simulated meeting with known users, then runs a table of arguments through getUserFromPart() and
 * compares both the returned ID and the exact log lines. Further tests cover the time outside a
 * meeting, a user who has left, and long patterns that must not fill the folded-name cache. The
 * last test calls the matching functions directly and needs no meeting.
 */
#include "SimHarness.h"

#include "core/Logging.h"
#include "core/TextLimits.h"
#include "participants/NameMatching.h"

#include <cmath>
#include <limits>

using namespace mivo;
using namespace mivo::test;

namespace {

// One log entry reduced to what the table compares. Equality covers level, group and text, so a
// right message in the wrong group still fails.
struct LogLine {
    int level;
    MOSCLogGroup group;
    QString text;
    bool operator==(const LogLine& o) const { return level == o.level && group == o.group && text == o.text; }
};
// GoogleTest finds this by argument type and uses it to print readable lines when a comparison
// fails.
void PrintTo(const LogLine& l, std::ostream* os)
{
    *os << "[" << l.level << (l.group == MOSCLogGroup::OSC ? " OSC] " : " General] ") << l.text.toStdString();
}

class TargetResolutionTest : public SimFixture {
protected:
    // Returns the entries logged from index `start` on. The index comes from logSize(), so it
    // stays right only while no earlier entries are removed from the model between the two calls.
    std::vector<LogLine> linesSince(std::size_t start)
    {
        auto& m = MOSCLogging::sharedManager().model();
        // Entries still pending are not yet in messages(), so they are moved in first; otherwise
        // the lines of the call under test could be missed.
        m.drainPending();
        std::vector<LogLine> out;
        for (std::size_t i = start; i < m.messages().size(); ++i)
            out.push_back({m.messages()[i]->level, m.messages()[i]->group, m.messages()[i]->message});
        return out;
    }
    std::size_t logSize()
    {
        auto& m = MOSCLogging::sharedManager().model();
        // Drained here as well, so that older pending entries fall before the mark and are not
        // blamed on the next call.
        m.drainPending();
        return m.messages().size();
    }
};

constexpr auto G = MOSCLogGroup::General;
constexpr auto O = MOSCLogGroup::OSC;

TEST_F(TargetResolutionTest, EveryKindWithGoodAndBadValues)
{
    startMeeting();
    const auto me = std::int32_t(sim().myUserID());
    // The order of joining matters: "jo*" fits both José and JOHN, and the table expects José, who
    // was added first.
    const auto jose = std::int32_t(addUser(QStringLiteral("José"), UserRole_Attendee, QStringLiteral("pid-jose"), true));
    const auto john = std::int32_t(addUser(QStringLiteral("JOHN"), UserRole_Attendee, QStringLiteral("pid-john"), true));
    const auto zoe = std::int32_t(addUser(QStringLiteral("Zoë 🎉"), UserRole_Attendee, QStringLiteral("pid-zoe"), true));
    // This user stays in the waiting room and is given no persistent ID. The table expects the
    // name lookup to find her all the same.
    mivosdk::sim::SimUserSpec waiting;
    waiting.name = QStringLiteral("Wanda");
    waiting.inWaitingRoom = true;
    const auto wanda = std::int32_t(sim().addUser(waiting));
    settle();
    model().updateGallery();
    // A copy, so the IDs expected in the table stay fixed while the rows run.
    const UserIDList gallery = model().galleryOrder.get();
    // The table reads gallery[0] and gallery[1] while it is being built, so a shorter list must
    // stop the test here.
    ASSERT_GE(gallery.size(), 2u);
    // As an index, the count is the first value past the end: with 4 entries the valid positions
    // are 0 to 3. It is a double because OSC numbers may arrive that way.
    const auto galleryCount = double(gallery.size());

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const LogLine gotMivoID{4, G, QStringLiteral("Got userID from mivoID")};
    const LogLine badMivoID{1, G, QStringLiteral("no valid arguments sent with mivoID message")};
    const LogLine badPID{1, G, QStringLiteral("no valid arguments sent with persistent ID message")};
    const LogLine noPID{1, G, QStringLiteral("no user for sent persistent ID")};
    const LogLine badGal{1, G, QStringLiteral("no valid arguments sent with galIndex message")};
    const LogLine galBounds{1, G, QStringLiteral("index out of bounds with galIndex request")};
    const LogLine badName{1, G, QStringLiteral("no valid arguments sent with username message")};
    const LogLine emptyName{2, G, QStringLiteral("empty username sent so returning -2")};

    // Fractions are cut toward zero, so gallery index 1.7 means 1 and -0.5 means 0, while -1 is
    // out of bounds. NaN is refused as an invalid argument for mivoID but as out of bounds for
    // galIndex. The float row converts its expected ID through float too, since a float holds
    // whole numbers exactly only up to 2^24. An unmatched name gives -1, but an empty one gives
    // -2.
    const struct Row {
        const char* kind;
        QVariant argument;
        std::int32_t expected;
        std::vector<LogLine> log;
    } table[] = {
        // mivoID: numbers of every OSC type, fraction dropped; anything else refused
        {"mivoID", QVariant(12.9), 12, {gotMivoID}},
        {"MIVOID", QVariant(int(john)), john, {gotMivoID}},
        {"mivoid", QVariant(qlonglong(john)), john, {gotMivoID}},
        {"MivoID", QVariant(float(john)), std::int32_t(float(john)), {gotMivoID}},
        {"mivoID", QVariant(0), 0, {gotMivoID}},
        {"mivoID", QVariant(int(me)), me, {gotMivoID}},
        {"mivoID", QVariant(QStringLiteral("12")), -1, {badMivoID}},
        {"mivoID", QVariant(true), -1, {badMivoID}},
        {"mivoID", QVariant(), -1, {badMivoID}},
        {"mivoID", QVariant(1e20), -1, {badMivoID}},
        {"mivoID", QVariant(-1e20), -1, {badMivoID}},
        {"mivoID", QVariant(qlonglong(1) << 40), -1, {badMivoID}},
        {"mivoID", QVariant(nan), -1, {badMivoID}},
        {"mivoID", QVariant(inf), -1, {badMivoID}},
        // unknown kinds: silent
        {"mivo", QVariant(5), -1, {}},
        {"", QVariant(5), -1, {}},
        {"galIndexes", QVariant(0), -1, {}},
        // pID: exact, case-sensitive, SDK participants only
        {"pID", QVariant(QStringLiteral("pid-john")), john, {}},
        {"PID", QVariant(QStringLiteral("pid-jose")), jose, {}},
        {"pID", QVariant(QStringLiteral("PID-JOHN")), -1, {noPID}},
        {"pID", QVariant(QString()), -1, {noPID}},
        {"pID", QVariant(5), -1, {badPID}},
        // galIndex: 0-based position in the gallery order
        {"galIndex", QVariant(0), gallery[0], {}},
        {"GALINDEX", QVariant(1.7), gallery[1], {}},
        {"galIndex", QVariant(-0.5), gallery[0], {}},
        {"galIndex", QVariant(galleryCount), -1, {galBounds}},
        {"galIndex", QVariant(-1), -1, {galBounds}},
        {"galIndex", QVariant(nan), -1, {galBounds}},
        {"galIndex", QVariant(1e20), -1, {galBounds}},
        {"galIndex", QVariant(-inf), -1, {galBounds}},
        {"galIndex", QVariant(QStringLiteral("0")), -1, {badGal}},
        // userName: folded, case-insensitive whole-name patterns
        {"userName", QVariant(QString()), -2, {emptyName}},
        {"userName", QVariant(QStringLiteral("jo*")), jose, {}},
        {"username", QVariant(QStringLiteral("Jos?")), jose, {}},
        {"userName", QVariant(QStringLiteral("jose")), jose, {}},
        {"userName", QVariant(QStringLiteral("JOHN")), john, {}},
        {"userName", QVariant(QStringLiteral("jo")), -1, {{2, O, QStringLiteral("no user with sent userName {E}jo{/E}")}}},
        {"userName", QVariant(QStringLiteral("zoe ?")), zoe, {}},
        {"userName", QVariant(QStringLiteral("Zoë*")), zoe, {}},
        {"userName", QVariant(QStringLiteral("wanda")), wanda, {}},
        {"userName", QVariant(QStringLiteral("*")), me, {}},
        {"USERNAME", QVariant(QStringLiteral("operator")), me, {}},
        {"userName", QVariant(QStringLiteral("**?**")), me, {}},
        {"userName", QVariant(5), -1, {badName}},
        {"userName", QVariant(QStringLiteral("nobody")), -1,
         {{2, O, QStringLiteral("no user with sent userName {E}nobody{/E}")}}},
        // A sender's long text is cut in the line, as the OSC lines cut their arguments.
        {"userName", QVariant(QString(60000, QLatin1Char('n'))), -1,
         {{2, O,
           QStringLiteral("no user with sent userName {E}") + QString(256, QLatin1Char('n')) +
               QStringLiteral("\u2026 (60000 characters){/E}")}}},
    };
    for (const auto& row : table) {
        // Marked before each call, so a row is compared only with its own lines. An empty list in
        // the table therefore demands silence.
        const auto start = logSize();
        const auto got = registry().getUserFromPart(QString::fromUtf8(row.kind), row.argument);
        EXPECT_EQ(got, row.expected) << row.kind << " " << row.argument.toString().toStdString();
        EXPECT_EQ(linesSince(start), row.log) << row.kind << " " << row.argument.toString().toStdString();
    }
}

TEST_F(TargetResolutionTest, OutsideAMeetingNothingIsFound)
{
    // During a meeting "*" would find the local user, so -1 here comes from there being no meeting
    // and not from the pattern.
    EXPECT_EQ(registry().getUserFromPart(QStringLiteral("userName"), QStringLiteral("*")), -1);
    EXPECT_EQ(registry().getUserFromPart(QStringLiteral("pID"), QStringLiteral("x")), -1);
    EXPECT_EQ(registry().getUserFromPart(QStringLiteral("galIndex"), 0), -1);
    // A mivoID is not looked up among the participants: the number is handed back as it came, even
    // with no meeting.
    EXPECT_EQ(registry().getUserFromPart(QStringLiteral("mivoID"), 77), 77);
}

TEST_F(TargetResolutionTest, AnOfflineRecordIsNotFoundByPersistentId)
{
    startMeeting();
    const auto id = addUser(QStringLiteral("Gone"), UserRole_Attendee, QStringLiteral("pid-gone"));
    settle();
    // With the feeder attached, the leave callback would also remove the user from the registry.
    // Detaching it lets the test report only the status change below.
    sim().getMeetingService()->getMeetingActionController()->setDelegate(nullptr);
    sim().removeUser(id);
    settle();
    registry().userStatusChanged(id);
    // Makes sure the record is still held. Without it the -1 below would also pass if the user
    // were simply gone.
    ASSERT_TRUE(registry().participantWithPersistentID(QStringLiteral("pid-gone")));
    EXPECT_EQ(registry().getUserFromPart(QStringLiteral("pID"), QStringLiteral("pid-gone")), -1);
}

// Names longer than any real one (a controller's long patterns, however
// many) are folded and matched but never kept: what the folded-name cache
// holds stays within its bound. A long name in the meeting is still found.
TEST_F(TargetResolutionTest, LongNamePatternsAreMatchedButNotKept)
{
    startMeeting();
    // One letter, then the limit plus 44, then two more: 47 characters over kLongestMeetingName.
    const QString longName = QStringLiteral("L") + QString(kLongestMeetingName + 44, QLatin1Char('o')) + QStringLiteral("ng");
    const auto found = std::int32_t(addUser(longName, UserRole_Attendee, QStringLiteral("pid-long"), true));
    settle();
    EXPECT_EQ(registry().getUserFromPart(QStringLiteral("userName"), longName.toUpper()), found);
    // The pattern is short but the name it is compared with is not, so this covers a long name on
    // the participant's side.
    EXPECT_EQ(registry().getUserFromPart(QStringLiteral("userName"), QStringLiteral("L*NG")), found);

    QString pattern(60000, QLatin1Char('x'));
    for (int k = 0; k < 500; ++k) {
        const QString number = QString::number(k) + QLatin1Char(':');
        // Overwrites the start in place, so the length stays 60000 while each pattern begins
        // differently, as in "7:" and "12:". No pattern repeats an earlier one, so each would need
        // a cache entry of its own.
        pattern.replace(0, number.size(), number);
        ASSERT_EQ(registry().getUserFromPart(QStringLiteral("userName"), pattern), -1);
    }
    // At most every kept name and its folded form as long as a name can be.
    const std::size_t bound = std::size_t(kFoldedNamesKept) * 2 * std::size_t(kLongestMeetingName) * sizeof(QChar);
    EXPECT_LE(foldedNameCacheBytes(), bound);
    // Much tighter than the bound above. A single kept pattern would take 60000 * 2 = 120000
    // bytes, already more than the 65536 allowed.
    EXPECT_LT(foldedNameCacheBytes(), std::size_t(64) * 1024) << "only the meeting's own names are kept";
}

// Patterns must cover the whole name, so "an" does not match "Ann". Folding can change the length,
// as "Straße" matches "strasse", and "?" stands for one whole character: the emoji needs one "?"
// although it takes two UTF-16 units.
TEST(NameMatchingTest, PatternsAndFolding)
{
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } table[] = {
        {"Ann", "ann", true},        {"Ann", "an", false},       {"Ann", "*", true},
        {"", "*", true},             {"", "", true},             {"Ann", "", false},
        {"José", "jose", true},      {"José", "JOS?", true},     {"José", "josé", true},
        {"Ann Lee", "a*e", true},    {"Ann Lee", "a*x", false},  {"Ann Lee", "*lee", true},
        {"abc", "a**c", true},       {"abc", "???", true},       {"abc", "????", false},
        {"a*c", "a*c", true},        {"Łukasz", "lukasz", true}, {"Zoë 🎉", "zoe ?", true},
        {"Zoë 🎉", "zoe ??", false}, {"北京", "??", true},       {"Straße", "strasse", true},
    };
    for (const auto& row : table)
        EXPECT_EQ(mosc_matchesOSCUserName(QString::fromUtf8(row.name), QString::fromUtf8(row.pattern)), row.matches)
            << row.name << " / " << row.pattern;
    // A missing name or pattern matches nothing, not even "*", whereas the table shows that an
    // empty name does match "*".
    EXPECT_FALSE(mosc_matchesOSCUserName(QStringLiteral("Ann"), std::nullopt));
    EXPECT_FALSE(mosc_matchesOSCUserName(std::nullopt, QStringLiteral("*")));

    // Many stars against a long name stay fast (no exponential back-tracking).
    const QString longName(5000, QLatin1Char('a'));
    // The name holds no "b", so the match must fail, but a matcher that retried each star in every
    // position would take far too long to find out. No time is asserted; such a matcher would show
    // up as a hanging test.
    EXPECT_FALSE(asciiWildcardMatch(longName, QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*a*b")));
}

} // namespace
