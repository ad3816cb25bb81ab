// The Video tab's rules, without widgets: the multiview layout, the count
// changes with their confirmation, the driver check, the naming rule, the
// status states and the tally colours.

#include "ui/outputs/MultiviewLayout.h"
#include "ui/outputs/OutputCount.h"
#include "ui/outputs/OutputTally.h"
#include "ui/outputs/StreamNaming.h"
#include "ui/outputs/StreamStatus.h"

#include "streams/StreamManagerModel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::ui;

// Checks the outputs' decision rules as plain functions and one small model, with no widgets
// built. Most tests walk a table of inputs and expected results, so a new boundary goes in as a
// row. The count model keeps state and reaches the outside through three callbacks, so its test is
// one running story in which the order of the calls matters. The naming test needs a real stream
// model, because a name is judged against the other outputs in it.
TEST(MultiviewLayoutTest, FitsEachCountIntoTheLargestTiles)
{
    struct Case {
        double w, h;
        int nFrom, nTo;
        int rows, columns;
        double tileW, tileH;
    };
    // Tiles are 16:9 and the gap between them is 4. Two outputs in 1600 x 900 sit side by side at
    // (1600 - 4) / 2 = 798 wide and 798 x 9 / 16 = 448.875 high. In 1200 x 800 they stack instead:
    // (800 - 4) / 2 = 398 high gives 707.56 wide, more than the 598 that would fit side by side.
    const Case cases[] = {
        {1600, 900, 1, 1, 1, 1, 1600, 900},     {1600, 900, 2, 2, 1, 2, 798, 448.875},
        {1600, 900, 3, 4, 2, 2, 796.44, 448},   {1600, 900, 5, 6, 2, 3, 530.67, 298.5},
        {1600, 900, 7, 9, 3, 3, 528.59, 297.33}, {1600, 900, 10, 12, 3, 4, 397, 223.31},
        {1600, 900, 13, 16, 4, 4, 394.67, 222}, {1200, 800, 1, 1, 1, 1, 1200, 675},
        {1200, 800, 2, 2, 2, 1, 707.56, 398},   {1000, 300, 1, 1, 1, 1, 533.33, 300},
        {1000, 300, 3, 3, 1, 3, 330.67, 186},   {1000, 300, 16, 16, 3, 6, 163.33, 91.88},
    };
    for (const Case& c : cases)
        for (int n = c.nFrom; n <= c.nTo; ++n) {
            const MultiviewLayout l = multiviewLayout(n, c.w, c.h, 4);
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " n=" << n);
            EXPECT_EQ(l.rows, c.rows);
            EXPECT_EQ(l.columns, c.columns);
            EXPECT_NEAR(l.tileWidth, c.tileW, 0.01);
            EXPECT_NEAR(l.tileHeight, c.tileH, 0.01);
        }
    EXPECT_TRUE(multiviewLayout(0, 1600, 900, 4).empty());
    EXPECT_TRUE(multiviewLayout(3, 0, 900, 4).empty());
    EXPECT_TRUE(multiviewLayout(3, 1600, -1, 4).empty());
}

TEST(MultiviewLayoutTest, AShortLastRowIsCentredAndATooSmallAreaKeepsItsShape)
{
    const MultiviewLayout l = multiviewLayout(3, 1600, 900, 4);
    const auto rects = multiviewTileRects(l, 3, 1600, 900, 4);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_NEAR(rects[0].left() + rects[1].right(), 1600, 0.01) << "a full first row is centred";
    EXPECT_NEAR(rects[2].center().x(), 800, 0.01) << "the single tile of the last row sits in the middle";
    // Two rows of 448 and the gap of 4 fill the 900 exactly, so the first row starts at 0 and the
    // second at 452.
    EXPECT_NEAR(rects[0].top(), (900 - (2 * 448 + 4)) / 2.0, 0.01);
    EXPECT_NEAR(rects[2].top(), rects[0].top() + 448 + 4, 0.01);

    // Spacing larger than the area: no step fits, the first tile stays and
    // only the outputs within rows x columns are shown.
    const MultiviewLayout tight = multiviewLayout(4, 10, 10, 20);
    EXPECT_EQ(tight.rows * tight.columns, 1);
    EXPECT_EQ(multiviewTileRects(tight, 4, 10, 10, 20).size(), 1u);
}

// The count moves in two ways: a user's request goes on to the manager, while a change the manager
// reports is just followed. Mixing them up would send a reported count back as a new request.
TEST(OutputCountTest, RaisesAtOnceAndAsksBeforeItLowers)
{
    std::vector<int> asked;
    bool warn = true;
    int alerts = 0;
    // The callbacks are, in order, the request to the manager, the question whether to warn, and
    // the showing of the alert. They capture locals by reference, so flipping warn later changes
    // the answer the model gets.
    OutputCountModel count({[&](int n) { asked.push_back(n); }, [&] { return warn; }, [&] { ++alerts; }});
    // The list growing from elsewhere (OSC asks for 4 and the outputs arrive
    // one by one) is followed without asking the manager for the passing
    // counts, which it would apply after the 4 and delete outputs with.
    for (int n = 1; n <= 3; ++n)
        count.streamsCountChanged(n);
    EXPECT_EQ(count.numberOfOutputs(), 3);
    EXPECT_TRUE(asked.empty());

    count.choose(16); // popup: grows at once, no question
    EXPECT_EQ(asked, std::vector<int>{16});
    count.increment(); // at 16: nothing
    EXPECT_EQ(asked.size(), 1u);
    // The drop from 16 to 5 is reported, not requested, so it raises no alert although the warning
    // is on; the single alert counted below belongs to the choice of 2.
    count.streamsCountChanged(5);
    asked.clear();

    // 5 -> 2 with the warning on: the alert names 3 outputs; nothing changes until "Delete".
    count.choose(2);
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(count.numberOfOutputsToBeDeleted(), 3);
    EXPECT_EQ(count.numberOfOutputs(), 5);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(outputDeletionMessage(count.numberOfOutputsToBeDeleted()),
              QStringLiteral("Are you sure you want to delete 3 outputs?"));
    count.confirmDeletion();
    EXPECT_EQ(count.numberOfOutputs(), 2);
    EXPECT_EQ(asked, std::vector<int>{2});

    // Minus by one: "1 output"; at 1 minus does nothing.
    count.decrement();
    EXPECT_EQ(outputDeletionMessage(count.numberOfOutputsToBeDeleted()),
              QStringLiteral("Are you sure you want to delete 1 output?"));
    count.streamsCountChanged(1);
    const int alertsAtOne = alerts;
    count.decrement();
    EXPECT_EQ(alerts, alertsAtOne);

    // Without the warning a reduction applies at once.
    warn = false;
    count.streamsCountChanged(4);
    asked.clear();
    count.decrement();
    EXPECT_EQ(count.numberOfOutputs(), 3);
    EXPECT_EQ(asked, std::vector<int>{3});
    // A fall from elsewhere (OSC, the options menu) asks nothing of the manager.
    asked.clear();
    count.streamsCountChanged(2);
    EXPECT_TRUE(asked.empty());
    // Choosing the shown count or a request to the same count does nothing.
    count.userDidRequestDecrease(2);
    count.choose(2);
    EXPECT_TRUE(asked.empty());
}

TEST(OutputCountTest, TheDriverCheckWarnsBelowFourteenThree)
{
    // The parts are compared as numbers: 14.10 is newer than 14.3 although it sorts before it as
    // text, and a bare 14 counts as older. Text without a number warns, while no version at all
    // stays quiet.
    const std::pair<std::optional<QString>, bool> cases[] = {
        {QStringLiteral("12.9"), true},  {QStringLiteral("14.2.1"), true}, {QStringLiteral("14.3"), false},
        {QStringLiteral("14.10"), false}, {QStringLiteral("15.0"), false}, {QStringLiteral("14"), true},
        {QStringLiteral("abc"), true},   {QStringLiteral(""), true},       {QStringLiteral("..."), true},
        {std::nullopt, false},
    };
    for (const auto& [version, warns] : cases)
        EXPECT_EQ(blackmagicDriverNeedsWarning(version), warns) << (version ? version->toStdString() : "none");
}

// The output being renamed is left out of the comparison, so it may keep its own name; a name held
// by another output moves on to the next free number.
TEST(OutputNamingTest, TrimsAndMakesNamesUniqueCaseSensitively)
{
    auto model = StreamManagerModel::create();
    for (const char* n : {"Host", "Guest", "Guest (2)", "Mine"})
        model->append(MISOStream::create(QString::fromUtf8(n)));
    const MISOStream& mine = *model->streams.get()[3];
    // Guest becomes Guest (3) because Guest (2) is in use already, while host differs from Host by
    // case and passes unchanged. Tabs and newlines are trimmed like spaces before the comparison.
    const std::pair<const char*, const char*> cases[] = {
        {"  Stage  ", "Stage"}, {"Host", "Host (2)"}, {"Guest", "Guest (3)"}, {"host", "host"},
        {"Mine", "Mine"},       {"   ", ""},          {"\tHost\n", "Host (2)"},
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(streamNameFor(*model, mine, QString::fromUtf8(typed)), QString::fromUtf8(expected)) << typed;
}

TEST(StreamStatusTest, TheStateFollowsParticipantCameraAndFrameSizes)
{
    struct Case {
        bool participant, video;
        int received, output;
        StreamState state;
    };
    // A missing participant or a camera that is off decides before the sizes do, and a zero on
    // either side means no frames. After that, 1080 is enough even for an output of 2160, but 1079
    // and 1440 into 2160 both count as below it.
    const Case cases[] = {
        {false, true, 1080, 1080, StreamState::noVideo},   {true, false, 1080, 1080, StreamState::noVideo},
        {true, true, 0, 1080, StreamState::noFrames},      {true, true, 720, 0, StreamState::noFrames},
        {true, true, 1080, 1080, StreamState::receiving},  {true, true, 1080, 720, StreamState::receiving},
        {true, true, 1080, 2160, StreamState::receiving},  {true, true, 720, 1080, StreamState::belowOutputSize},
        {true, true, 1079, 2160, StreamState::belowOutputSize},
        {true, true, 1440, 2160, StreamState::belowOutputSize},
    };
    for (const Case& c : cases)
        EXPECT_EQ(streamStateFor({c.participant, c.video, c.received, c.output}), c.state)
            << c.participant << c.video << " " << c.received << "/" << c.output;
    // A destination that cannot send outranks every receive state.
    for (const Case& c : cases)
        EXPECT_EQ(streamStateFor({c.participant, c.video, c.received, c.output, true}), StreamState::cannotSend);
    EXPECT_TRUE(streamStateLook(StreamState::cannotSend).showsStatus);
    EXPECT_EQ(streamStateLook(StreamState::cannotSend).color, QColor(255, 69, 58));
    EXPECT_EQ(streamStateLook(StreamState::noVideo).icon, QStringLiteral("xmark.circle.fill"));
    EXPECT_FALSE(streamStateLook(StreamState::noVideo).showsStatus);
    EXPECT_EQ(streamStateLook(StreamState::receiving).icon, QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(streamStateLook(StreamState::belowOutputSize).icon, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(streamStateLook(StreamState::noFrames).color, QColor(255, 69, 58));
}

// A colour needs three things at once: the border switched on, an output of a kind that gets
// tally, and at least one of the two signals.
TEST(OutputTallyTest, OnlyTallyKindsShowItProgrammeWinsAndBadTextsFallBack)
{
    TallySettings on;
    on.showTallyBorder = true;
    on.programColorHex = QStringLiteral("#0000FF");
    on.previewColorHex = QStringLiteral("#FFFF00");
    TallySettings bad = on;
    bad.programColorHex = QStringLiteral("red");
    bad.previewColorHex = QStringLiteral("12345");
    TallySettings empty = on;
    empty.programColorHex = QString();
    TallySettings off = on;
    off.showTallyBorder = false;
    struct Case {
        const TallySettings* settings;
        bool kind, program, preview;
        std::optional<QColor> color;
    };
    const Case cases[] = {
        {&on, true, true, true, QColor(0, 0, 255)},       {&on, true, false, true, QColor(255, 255, 0)},
        {&on, true, false, false, std::nullopt},          {&on, false, true, true, std::nullopt},
        {&off, true, true, false, std::nullopt},          {&bad, true, true, false, standardTallyRed()},
        {&bad, true, false, true, standardTallyGreen()},  {&empty, true, true, false, standardTallyRed()},
    };
    for (const Case& c : cases) {
        const auto got = tallyColor(*c.settings, c.kind, c.program, c.preview);
        EXPECT_EQ(got.has_value(), c.color.has_value());
        // A difference in presence is reported just above; the guard keeps a failed row from
        // reading an absent colour. rgb() compares the channels and leaves the alpha out.
        if (got && c.color) {
            EXPECT_EQ(got->rgb(), c.color->rgb());
        }
    }
}
