// The table of input channels to talkback channels: its sizes, the
// operator's one-route-per-output rule, refused changes that leave
// everything as it was, outputs that go away, and the store.

#include "talkback/gate/AudioInputRoutingManager.h"

#include "support/LogTap.h"
#include "support/TestSupport.h"

#include <QJsonArray>

#include <functional>
#include <optional>

using namespace mivo;
using namespace mivo::talkback;
using DeviceID = audioin::AudioDeviceIdentifier;

namespace {

class AudioInputRoutingManagerTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        routing.setNeighbours({.streamIDs = [this] { return streams; }, .usable = {}, .name = {}});
        routing.syncWithStreams();
    }
    std::set<QUuid> set(const DeviceID& d, int c) const { return (*routing.table(d))[std::size_t(c)]; }

    const QUuid X = QUuid::createUuid(), Y = QUuid::createUuid(), Z = QUuid::createUuid();
    std::vector<QUuid> streams{X, Y, Z};
    const DeviceID A = DeviceID::coreAudio(1, QStringLiteral("desk")), B = DeviceID::coreAudio(2, QStringLiteral("stage"));
    AudioInputRoutingManager routing;
};

} // namespace

TEST_F(AudioInputRoutingManagerTest, TablesGrowAndNeverShrink)
{
    struct Step {
        int channels;
        std::size_t size;
    };
    for (const Step s : {Step{2, 2}, Step{1, 2}, Step{4, 4}}) {
        routing.configureDevice(A, s.channels);
        EXPECT_EQ(routing.table(A)->size(), s.size) << s.channels;
    }
    routing.configureDevice(B, -3);
    EXPECT_TRUE(routing.table(B)->empty());
}

TEST_F(AudioInputRoutingManagerTest, ReplacingMovesTheOutputAndARefusedChangeKeepsItsRoute)
{
    routing.configureDevice(A, 2);
    routing.configureDevice(B, 2);
    ASSERT_TRUE(routing.replaceRouting(A, 0, X));
    ASSERT_TRUE(routing.replaceRouting(A, 0, Y));
    ASSERT_TRUE(routing.replaceRouting(B, 1, X));
    EXPECT_EQ(set(A, 0), std::set<QUuid>{Y});
    EXPECT_EQ(set(B, 1), std::set<QUuid>{X});

    // A channel that is not there, or an input without a table: X stays fed by B's channel 1.
    const auto revision = routing.routingRevision.get();
    EXPECT_FALSE(routing.replaceRouting(A, 5, X));
    EXPECT_FALSE(routing.replaceRouting(A, -1, X));
    EXPECT_FALSE(routing.replaceRouting(DeviceID::ndi(QStringLiteral("cam")), 0, X));
    EXPECT_EQ(set(B, 1), std::set<QUuid>{X});
    EXPECT_EQ(routing.routingRevision.get(), revision + 3) << "each refusal redraws the box the operator ticked";

    EXPECT_EQ(routing.getNumberOfRoutedChannels(A), 1);
    EXPECT_EQ(routing.routedInput(X), (std::pair{B, 1}));
}

TEST_F(AudioInputRoutingManagerTest, DeletedOutputsLeaveEveryRouteAndTheEnabledSet)
{
    routing.configureDevice(A, 2);
    routing.setRouting(true, A, 0, X);
    routing.setRouting(true, A, 1, X); // setRouting adds without clearing
    routing.setRouting(true, A, 1, Y);
    routing.enableTalkbackChannel(X);
    streams = {Y, Z};
    routing.syncWithStreams();
    EXPECT_TRUE(set(A, 0).empty());
    EXPECT_EQ(set(A, 1), std::set<QUuid>{Y});
    EXPECT_FALSE(routing.isTalkbackChannelEnabled(X));
    EXPECT_FALSE(routing.enabledTalkbackChannels.get().contains(X));
}

TEST_F(AudioInputRoutingManagerTest, StoreRoundTripAndRoutesToOutputsThatNoLongerExistArePrunedAfterLoading)
{
    routing.configureDevice(A, 2);
    routing.setRouting(true, A, 0, Y);
    routing.setRouting(true, A, 0, X);
    const QJsonObject stored = routing.encode();
    const QJsonArray channel0 = stored[QStringLiteral("deviceChannelRoutes")].toArray()[0].toObject()[QStringLiteral("routes")].toArray()[0].toArray();
    ASSERT_EQ(channel0.size(), 2);
    EXPECT_LT(channel0[0].toString(), channel0[1].toString());
    EXPECT_EQ(channel0[0].toString(), channel0[0].toString().toUpper());

    // Loaded into a program whose outputs are Y and Z only: X, deleted while
    // the program was not running, would otherwise be counted and saved forever.
    AudioInputRoutingManager other;
    std::vector<QUuid> later{Y, Z};
    other.setNeighbours({.streamIDs = [&] { return later; }, .usable = {}, .name = {}});
    test::LogTap log;
    log.take();
    other.loadSettings(stored);
    EXPECT_EQ((*other.table(A))[0], std::set<QUuid>{Y});
    EXPECT_EQ(other.getNumberOfRoutedChannels(A), 1);
    // The save is smaller than what was read: the log says why.
    EXPECT_EQ(test::LogTap::count(log.take(), 2,
                                  QStringLiteral("Talkback routing: stored routes to outputs that no longer exist dropped: 1; "
                                                 "they are left out of the next save")),
              1);

    // A store that cannot be read keeps what is in memory.
    other.loadSettings(QJsonObject{{QStringLiteral("deviceChannelRoutes"), 3}});
    EXPECT_EQ((*other.table(A))[0], std::set<QUuid>{Y});
}

// Stored routes spoiled one entry at a time: that entry is dropped and named
// in the log, every other input keeps its routes, and the next save has them.
TEST_F(AudioInputRoutingManagerTest, ASpoiledStoredEntryDropsThatEntryOnly)
{
    routing.configureDevice(A, 2);
    routing.setRouting(true, A, 1, X);
    routing.configureDevice(B, 1);
    routing.setRouting(true, B, 0, Y);
    const QJsonArray good = routing.encode()[QStringLiteral("deviceChannelRoutes")].toArray();
    const QJsonValue C = DeviceID::coreAudio(3, QStringLiteral("aux")).encode();
    QJsonArray tooMany;
    for (int c = 0; c <= 64; ++c)
        tooMany.append(QJsonArray{});
    const QString z = Z.toString(QUuid::WithoutBraces);
    struct Case {
        const char* what;
        QJsonValue entry;
    };
    const Case cases[] = {
        {"not an object", 3},
        {"an id that cannot be read", QJsonObject{{"id", QJsonObject{}}, {"routes", QJsonArray{QJsonValue(QJsonArray{z})}}}},
        {"routes that are not a list", QJsonObject{{"id", C}, {"routes", z}}},
        {"a channel that is not a list", QJsonObject{{"id", C}, {"routes", QJsonArray{z}}}},
        {"a route that names no output", QJsonObject{{"id", C}, {"routes", QJsonArray{QJsonValue(QJsonArray{"Z"})}}}},
        {"more channels than any input has", QJsonObject{{"id", C}, {"routes", tooMany}}},
        {"an input named twice", QJsonObject{{"id", A.encode()}, {"routes", QJsonArray{QJsonArray{z}, QJsonArray{}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonArray list = good;
        list.append(c.entry);
        test::LogTap log;
        log.take();
        AudioInputRoutingManager other;
        other.setNeighbours({.streamIDs = [this] { return streams; }, .usable = {}, .name = {}});
        other.loadSettings(QJsonObject{{QStringLiteral("deviceChannelRoutes"), list}});
        EXPECT_EQ(test::LogTap::count(log.take(), 2, QStringLiteral("stored entry 2 dropped")), 1);
        ASSERT_TRUE(other.table(A) && other.table(B));
        EXPECT_EQ((*other.table(A))[1], std::set<QUuid>{X});
        EXPECT_TRUE((*other.table(A))[0].empty());
        EXPECT_EQ((*other.table(B))[0], std::set<QUuid>{Y});
        EXPECT_EQ(other.encode()[QStringLiteral("deviceChannelRoutes")].toArray().size(), 2) << "saved with the readable entries";
    }
}

// A table keeps rows beyond a count that shrank (a stored route outlives a
// short count); the section header counts only the channels the input has.
TEST_F(AudioInputRoutingManagerTest, RoutedChannelCountLeavesOutRowsBeyondTheInputsChannels)
{
    routing.configureDevice(A, 4);
    routing.setRouting(true, A, 0, Y);
    routing.setRouting(true, A, 3, X);
    EXPECT_EQ(routing.getNumberOfRoutedChannels(A, 2), 1);
    EXPECT_EQ(routing.getNumberOfRoutedChannels(A, 4), 2);
    EXPECT_EQ(routing.getNumberOfRoutedChannels(A), 2);
}

// Where an output is fed from follows every change of the tables at once,
// also when the enabled set's listeners ask while a deleted output's routes
// are dropped.
TEST_F(AudioInputRoutingManagerTest, TheRoutedInputFollowsEveryChangeOfTheTables)
{
    using Fed = std::optional<std::pair<DeviceID, int>>;
    const DeviceID C = DeviceID::coreAudio(3, QStringLiteral("booth"));
    routing.configureDevice(A, 2);
    routing.configureDevice(B, 2);
    struct Step {
        const char* name;
        std::function<void()> change;
        Fed x, y;
    };
    const std::vector<Step> steps{
        {"X routed", [&] { routing.setRouting(true, A, 1, X); }, std::pair{A, 1}, std::nullopt},
        {"Y routed too", [&] { routing.setRouting(true, B, 0, Y); }, std::pair{A, 1}, std::pair{B, 0}},
        {"X moved to another input", [&] { routing.replaceRouting(B, 1, X); }, std::pair{B, 1}, std::pair{B, 0}},
        {"that input known by another id", [&] { routing.migrateDeviceID(B, C); }, std::pair{C, 1}, std::pair{C, 0}},
        {"Y unrouted", [&] { routing.setRouting(false, C, 0, Y); }, std::pair{C, 1}, std::nullopt},
        {"the input removed", [&] { routing.removeDevice(C); }, std::nullopt, std::nullopt},
        {"X routed again", [&] { routing.replaceRouting(A, 0, X); }, std::pair{A, 0}, std::nullopt},
    };
    for (const Step& s : steps) {
        s.change();
        EXPECT_EQ(routing.routedInput(X), s.x) << s.name;
        EXPECT_EQ(routing.routedInput(Y), s.y) << s.name;
    }

    routing.enableTalkbackChannel(X);
    Fed heard = std::pair{A, 0};
    const Subscription watch = routing.enabledTalkbackChannels.observe([&](const auto&, const auto&) { heard = routing.routedInput(X); });
    streams = {Y, Z};
    routing.syncWithStreams();
    EXPECT_EQ(heard, std::nullopt) << "X's route is gone when the enabled set's listeners hear of it";
    EXPECT_EQ(routing.routedInput(X), std::nullopt);
}
