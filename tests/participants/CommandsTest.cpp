/*
 * Feeds OSC commands to the engine and checks what they leave behind: a value in the model, the
 * exact log lines, or the reply on the wire. The two argument tests walk a table against one
 * model, so a refused value must leave the mode the row before it set. Time moves only as the
 * tests advance it, and the log is taken after each row so that lines never mix. The last test
 * compares the registered commands with the catalogue file in the source tree.
 */
#include "SimHarness.h"

#include <limits>

using namespace mivo;
using namespace mivo::test;

namespace {

class CommandsTest : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        useEngine();
    }
};

TEST_F(CommandsTest, SubscribeTakesNumbersThatNameAMode)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QString refused = QStringLiteral("1 Got OSC Error incorrect value sent for subscribe mode");
    const QString notNumber = QStringLiteral("1 Got OSC Error first argument must be int or float");
    const struct Row {
        OscValue value;
        int modeAfter;
        QString log;
    } table[] = {
        {OscValue::int32(3), 3, {}},
        {OscValue::float32(2.9f), 2, {}},
        {OscValue::float64(-0.5), 0, {}},
        {OscValue::int32(4), 4, {}},
        {OscValue::int32(1), 4, refused},
        {OscValue::int32(5), 4, refused},
        {OscValue::float64(nan), 4, refused},
        {OscValue::float64(inf), 4, refused},
        {OscValue::float64(-inf), 4, refused},
        {OscValue::float64(1e20), 4, refused},
        {OscValue::float64(9223372036854775808.0), 4, refused},
        {OscValue::int64(2), 4, notNumber},
        {OscValue::string(QStringLiteral("2")), 4, notNumber},
        {OscValue::boolean(true), 4, notNumber},
        {OscValue::float64(2.0), 2, {}},
    };
    for (const auto& row : table) {
        receive(QStringLiteral("/mivo/subscribe"), {row.value});
        advance(RepeatedLines::kInterval); // a row a second: repeated error lines are summed up within one
        EXPECT_EQ(model().subscribeMode.get(), row.modeAfter) << renderOscValue(row.value).toStdString();
        EXPECT_EQ(takeOscLog(), row.log.isEmpty() ? QStringList{} : QStringList{row.log})
            << renderOscValue(row.value).toStdString();
    }
    // Without an argument the count is checked first, so the line differs from the one for a wrong
    // type.
    receive(QStringLiteral("/mivo/subscribe"));
    EXPECT_EQ(takeOscLog(), QStringList{QStringLiteral(
                                "1 not enough arguments for subscribe - message requires minimum 1 arguments, received 0")});
}

TEST_F(CommandsTest, GalTrackModeTakesInt32ZeroOrOne)
{
    const QString notInt = QStringLiteral("1 Got OSC Error first argument must be int");
    const QString badValue = QStringLiteral("1 Got OSC Error galTrackMode must be 0 (participant ID) or 1 (mivo ID)");
    const struct Row {
        OscValue value;
        int after;
        QString log;
    } table[] = {
        {OscValue::int32(0), 0, {}},          {OscValue::int32(1), 1, {}},
        {OscValue::float32(1.0f), 1, notInt}, {OscValue::int32(0), 0, {}},
        {OscValue::int32(2), 0, badValue},    {OscValue::int32(-1), 0, badValue},
        {OscValue::int64(1), 0, notInt},      {OscValue::string(QStringLiteral("1")), 0, notInt},
    };
    for (const auto& row : table) {
        receive(QStringLiteral("/mivo/galTrackMode"), {row.value});
        advance(RepeatedLines::kInterval); // a row a second: repeated error lines are summed up within one
        EXPECT_EQ(model().galTrackMode.get(), row.after) << renderOscValue(row.value).toStdString();
        EXPECT_EQ(takeOscLog(), row.log.isEmpty() ? QStringList{} : QStringList{row.log});
    }
}

TEST_F(CommandsTest, GalleryCountReplies)
{
    startMeeting();
    wire.clear();
    receive(QStringLiteral("/mivo/galleryCount"));
    advance(std::chrono::milliseconds(10));
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(wire.back().address, QStringLiteral("/mivoosc/galleryCount"));
    EXPECT_EQ(wire.back().values, (OscValues{OscValue::int32(std::int32_t(model().galleryOrder.get().size()))}));

    // Changing the order can put messages of its own on the wire, so the reply is looked up by its
    // address below and not taken as the last message.
    model().galleryOrder = UserIDList{};
    wire.clear();
    // Upper case and the extra "me" part must still reach the same command.
    receive(QStringLiteral("/MIVO/me/GALLERYCOUNT"));
    advance(std::chrono::milliseconds(10));
    ASSERT_EQ(wireAddresses().count(QStringLiteral("/mivoosc/galleryCount")), 1);
    for (const auto& m : wire) {
        if (m.address == QStringLiteral("/mivoosc/galleryCount")) {
            EXPECT_EQ(m.values, (OscValues{OscValue::int32(0)}));
        }
    }
}

} // namespace

namespace {

TEST_F(CommandsTest, EveryRegisteredWordHasACatalogueRow)
{
    // The catalogue has to be imported first, since the comparison looks up the registered words
    // in it.
    const auto error = engine_->importOSCCommands(QStringLiteral(MIVO_SOURCE_DIR "/resources/allOscCommands.csv"));
    ASSERT_FALSE(error) << error->toStdString();
    EXPECT_EQ(engine_->catalogue().commandsWithoutCatalogueRow(), QStringList{});
}

} // namespace
