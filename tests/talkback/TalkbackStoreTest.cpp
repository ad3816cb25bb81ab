// The stored talkback settings ("talkbackStore"): a round trip through the
// settings document's registry, the edge cases of loading as a table, an
// import into a running model, and stores that are out of every range.

#include "TalkbackHarness.h"

#include "support/LogTap.h"

#include "talkback/TalkbackStartup.h"

#include "core/settings/SettingsStores.h"
#include "streams/MISOStream.h"

#include <gmock/gmock.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace mivo;
using namespace mivo::test;

namespace {

// Text that does not parse gives an empty object rather than an error, so a typing mistake in a
// test would look like an empty store. The table test below guards against that.
QJsonObject json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// QUuid writes lower-case digits, while the store and the log lines compared here use upper case
// without braces. The tests compare texts, so the form has to match exactly.
QString idText(const MISOStreamPtr& s) { return s->id.toString(QUuid::WithoutBraces).toUpper(); }

class TalkbackStore : public TalkbackFixture {
protected:
    // Three outputs at positions 0 to 2 and no meeting. Latches set in this state stay pending,
    // which is the form in which they are stored; a test that needs live channels enters a meeting
    // itself.
    void SetUp() override
    {
        TalkbackFixture::SetUp();
        setOutputs(3);
        run();
    }
};

TEST_F(TalkbackStore, WhatIsSavedComesBackThroughTheDocumentsRegistry)
{
    // The lookup by name further down finds the store's functions only after this registration.
    registerTalkbackStore();
    model_->isTalkbackEnabled = true;
    model_->suppressMeetingMic = true;
    model_->settings().noiseSuppressionEnabled = true;
    model_->settings().noiseSuppressionLevel = 72.5f;
    model_->settings().echoCancellationEnabled = false;
    model_->settings().isDuckingEnabled = false;
    model_->duckingTrigger = DuckingTrigger::channelOpen;
    // Position 1 has an output, so its level is kept under the output's id. Positions 9 and -1
    // have none and are kept as slot levels, which is why just these two appear as keys of
    // slotDuckingVolumes.
    model_->duckingLevels().setDuckingVolume(0.1f, 1);
    model_->duckingLevels().setDuckingVolume(0.65f, 9);
    model_->duckingLevels().setDuckingVolume(0.3f, -1);
    // Latched in the order 2, 0 on purpose: the saved list is sorted by id text and does not
    // depend on the order of latching.
    model_->latch(*output(2));
    model_->latch(*output(0));

    const auto* store = SettingsStoreRegistry::shared().functions(QStringLiteral("talkbackStore"));
    ASSERT_NE(store, nullptr);
    QString error;
    const auto saved = store->encode(&error);
    ASSERT_TRUE(saved.has_value()) << error.toStdString();
    // Positions are still understood when loading, but saving writes the ids only.
    EXPECT_FALSE(saved->contains("pendingLatchedStreamIndices"));
    EXPECT_EQ(saved->value("slotDuckingVolumes").toObject().keys(), (QStringList{"-1", "9"}));
    // As a double, 0.65f is about 0.64999998. The exact comparison holds only because the shortest
    // decimal of the float is written, not its widened value.
    EXPECT_EQ(saved->value("slotDuckingVolumes").toObject().value("9").toDouble(), 0.65) << "the float's own decimal";
    QStringList pending{idText(output(0)), idText(output(2))};
    std::sort(pending.begin(), pending.end());
    EXPECT_EQ(saved->value("pendingLatchedStreamIDs").toArray(), QJsonArray::fromStringList(pending));

    // A fresh model for the same outputs reads the same settings back.
    model_ = TalkbackModel::install({audio_, core_.get()});
    ASSERT_TRUE(store->load(*saved, &error)) << error.toStdString();
    EXPECT_TRUE(model_->isTalkbackEnabled.get());
    EXPECT_TRUE(model_->suppressMeetingMic.get());
    EXPECT_FLOAT_EQ(model_->settings().noiseSuppressionLevel.get(), 72.5f);
    EXPECT_FALSE(model_->settings().echoCancellationEnabled.get());
    EXPECT_FALSE(model_->settings().isDuckingEnabled.get());
    EXPECT_EQ(model_->duckingTrigger.get(), DuckingTrigger::channelOpen);
    // Percentages are asked for by a number counted from one: number 2 is position 1 with 0.1, and
    // number 10 is position 9 with 0.65. The volume functions count from zero.
    EXPECT_EQ(model_->duckingLevels().duckingLevelPercent(2), 10);
    EXPECT_EQ(model_->duckingLevels().duckingLevelPercent(10), 65);
    EXPECT_FLOAT_EQ(model_->duckingLevels().duckingVolume(-1), 0.3f);
    EXPECT_EQ(model_->latching().latchStatusBits(), (std::vector<int>{1, 0, 1}));
    // Saving again gives the same object, so neither loading nor saving drops or rounds a value.
    EXPECT_EQ(store->encode(&error), saved);
}

// One stored text and what the model holds after loading it. `check` gets the model and the
// outputs by position, so it can look up levels by output id.
struct LoadRow {
    const char* name;
    // The store; OUT0..OUT2 stand for the outputs' ids, GONE for an id no output has.
    const char* text;
    std::function<void(TalkbackModel&, const std::vector<MISOStreamPtr>&)> check;
    // The complete list: a line that is missing here fails the row just as one that was expected
    // and not written.
    QStringList lines; // talkback lines the load writes
};
void PrintTo(const LoadRow& row, std::ostream* os) { *os << row.name; }

class TalkbackStoreLoads : public TalkbackStore, public ::testing::WithParamInterface<LoadRow> {};

// Where a check says "unchanged", it means the values the test sets before loading: trigger
// channelOpen, 0.7 for output 2, 0.55 for slots 4 and 5, and a pending latch on output 1.
const LoadRow kLoadRows[] = {
    {"only the enable switch: the other switches take their defaults", R"({"isTalkbackEnabled": true})",
     [](TalkbackModel& m, const auto&) {
         // A missing switch is set to its default, while a missing trigger, level map or latch
         // list leaves the running model's value alone.
         EXPECT_TRUE(m.isTalkbackEnabled.get());
         EXPECT_FALSE(m.suppressMeetingMic.get() || m.settings().noiseSuppressionEnabled.get());
         EXPECT_FLOAT_EQ(m.settings().noiseSuppressionLevel.get(), 50.0f);
         EXPECT_TRUE(m.settings().echoCancellationEnabled.get()) << "on when missing, unlike a fresh model";
         EXPECT_TRUE(m.settings().isDuckingEnabled.get());
         EXPECT_EQ(m.settings().duckingTrigger.get(), DuckingTrigger::channelOpen) << "unchanged";
         EXPECT_FLOAT_EQ(m.duckingLevels().duckingVolume(5), 0.55f) << "unchanged";
         EXPECT_EQ(m.latching().latchStatusBits(), (std::vector<int>{0, 1, 0})) << "unchanged";
     },
     {"3 Talkback: enabled but no active meeting — deferring activation"}},
    {"the older form keyed by positions", R"({"channelDuckingVolumes": {"0": 0.2, "7": 0.3}})",
     [](TalkbackModel& m, const auto& out) {
         // Key 0 is the position of an existing output and becomes that output's id. Key 7 lies
         // beyond the three outputs, so its level goes to slot 7 instead.
         EXPECT_FLOAT_EQ(m.duckingLevels().channelDuckingVolumes.get().at(out[0]->id), 0.2f);
         EXPECT_EQ(m.duckingLevels().channelDuckingVolumes.get().size(), 1u) << "replaced";
         EXPECT_FLOAT_EQ(m.duckingLevels().slotDuckingVolumes.get().at(7), 0.3f);
     },
     {}},
    {"levels held to 0...1, the noise level not",
     R"({"channelDuckingVolumes": {"OUT0": 1.5, "OUT1": -0.3}, "noiseSuppressionLevel": 150})",
     [](TalkbackModel& m, const auto& out) {
         // 1.5 becomes 1 and -0.3 becomes 0, but the noise level of 150 is taken as it stands.
         EXPECT_FLOAT_EQ(m.duckingLevels().channelDuckingVolumes.get().at(out[0]->id), 1.0f);
         EXPECT_FLOAT_EQ(m.duckingLevels().channelDuckingVolumes.get().at(out[1]->id), 0.0f);
         EXPECT_FLOAT_EQ(m.settings().noiseSuppressionLevel.get(), 150.0f);
     },
     {}},
    {"a text among the levels: the key counts as missing, with a line", R"({"channelDuckingVolumes": {"OUT0": 0.9, "OUT1": "x"}})",
     [](TalkbackModel& m, const auto& out) {
         // One unreadable entry rejects the whole map: the valid 0.9 for output 0 is not taken
         // either, and output 2 keeps its 0.7.
         EXPECT_FLOAT_EQ(m.duckingLevels().channelDuckingVolumes.get().at(out[2]->id), 0.7f);
         EXPECT_FLOAT_EQ(m.duckingLevels().slotDuckingVolumes.get().at(4), 0.55f);
     },
     {"2 talkbackStore: stored \"channelDuckingVolumes\" cannot be read (an object); the ducking levels stay as they are"}},
    {"ids of outputs that are gone are pruned", R"({"channelDuckingVolumes": {"GONE": 0.5}, "pendingLatchedStreamIDs": ["GONE", "OUT2", "no id"]})",
     [](TalkbackModel& m, const auto&) {
         // The stored map replaces the old one even when pruning leaves nothing in it, so the 0.7
         // of output 2 goes too. Of the latch list only OUT2 names an existing output, and it
         // replaces the latch on output 1.
         EXPECT_TRUE(m.duckingLevels().channelDuckingVolumes.get().empty());
         EXPECT_EQ(m.latching().latchStatusBits(), (std::vector<int>{0, 0, 1}));
     },
     {}},
    {"ids win over indices, even an empty list", R"({"pendingLatchedStreamIDs": [], "pendingLatchedStreamIndices": [0, 2]})",
     [](TalkbackModel& m, const auto&) { EXPECT_EQ(m.latching().latchStatusBits(), (std::vector<int>{0, 0, 0})); }, {}},
    {"indices when there are no ids", R"({"pendingLatchedStreamIndices": [0, 2, 7, -1]})",
     [](TalkbackModel& m, const auto&) { EXPECT_EQ(m.latching().latchStatusBits(), (std::vector<int>{1, 0, 1})); }, {}},
    {"a trigger of another name", R"({"duckingTrigger": "always"})",
     [](TalkbackModel& m, const auto&) { EXPECT_EQ(m.settings().duckingTrigger.get(), DuckingTrigger::channelOpen); },
     {"2 talkbackStore: stored \"duckingTrigger\" cannot be read (\"always\"); \"channelOpen\" stays"}},
    {"values of another type count as missing, each with a line",
     R"({"isDuckingEnabled": "no", "echoCancellationEnabled": 0, "slotDuckingVolumes": [0.2], "duckingTrigger": 1})",
     [](TalkbackModel& m, const auto&) {
         // There is no conversion between kinds: the number 0 does not count as false, so echo
         // cancellation ends up on, its default for a missing value.
         EXPECT_TRUE(m.settings().isDuckingEnabled.get());
         EXPECT_TRUE(m.settings().echoCancellationEnabled.get());
         EXPECT_FLOAT_EQ(m.duckingLevels().slotDuckingVolumes.get().at(4), 0.55f);
         EXPECT_EQ(m.settings().duckingTrigger.get(), DuckingTrigger::channelOpen);
     },
     {"2 talkbackStore: stored \"isDuckingEnabled\" cannot be read (\"no\"); on is used",
      "2 talkbackStore: stored \"echoCancellationEnabled\" cannot be read (0); on is used",
      "2 talkbackStore: stored \"slotDuckingVolumes\" cannot be read (a list); the ducking levels stay as they are",
      "2 talkbackStore: stored \"duckingTrigger\" cannot be read (1); \"channelOpen\" stays"}},
    {"a slot of -1 loads as -1", R"({"slotDuckingVolumes": {"-1": 0.25, "+3": 0.5, " 4": 0.1, "2.5": 0.1}})",
     [](TalkbackModel& m, const auto&) {
         // Slot levels are merged key by key. "+3" reads as 3, while " 4" and "2.5" are no
         // positions and are passed over without a line, so slot 4 keeps its 0.55.
         EXPECT_FLOAT_EQ(m.duckingLevels().slotDuckingVolumes.get().at(-1), 0.25f);
         EXPECT_FLOAT_EQ(m.duckingLevels().slotDuckingVolumes.get().at(3), 0.5f);
         EXPECT_FLOAT_EQ(m.duckingLevels().slotDuckingVolumes.get().at(4), 0.55f) << "' 4' is no position";
         EXPECT_EQ(m.settings().encode().value("slotDuckingVolumes").toObject().value("-1").toDouble(), 0.25);
     },
     {}},
    {"numbers too large for a level or a position are skipped with a line",
     R"({"noiseSuppressionLevel": 1e300, "channelDuckingVolumes": {"OUT1": 1e300, "99999999999999999999": 0.3},
         "slotDuckingVolumes": {"-99999999999999999999": 0.3}, "pendingLatchedStreamIndices": [1e20, 1]})",
     [](TalkbackModel& m, const auto& out) {
         // 1e300 is a valid JSON number but far beyond a float, whose largest value is about
         // 3.4e38. Such a level falls back to its default, 50 for noise and 0.4 for ducking, while
         // a position that is too large is dropped altogether.
         EXPECT_FLOAT_EQ(m.settings().noiseSuppressionLevel.get(), 50.0f);
         EXPECT_FLOAT_EQ(m.duckingLevels().channelDuckingVolumes.get().at(out[1]->id), 0.4f);
         EXPECT_EQ(m.latching().latchStatusBits(), (std::vector<int>{0, 1, 0}));
     },
     {"2 Talkback: stored noise-suppression level is not a number; 50 used",
      "2 Talkback: stored ducking level of 'OUT1' is not a number; 40 % used",
      "2 Talkback: stored ducking level key '99999999999999999999' is beyond any position; skipped",
      "2 Talkback: stored ducking slot '-99999999999999999999' is beyond any position; skipped",
      "2 Talkback: stored pending latch index '1e+20' is beyond any position; skipped"}},
};

TEST_P(TalkbackStoreLoads, StoreLoadsAsTabled)
{
    const LoadRow& row = GetParam();
    // What a running model holds before the load.
    model_->duckingTrigger = DuckingTrigger::channelOpen;
    // Values that differ from the defaults, so that a check can tell a kept value from one that
    // was reset.
    model_->duckingLevels().channelDuckingVolumes = std::map<QUuid, float>{{output(2)->id, 0.7f}};
    model_->duckingLevels().slotDuckingVolumes = std::map<std::int64_t, float>{{4, 0.55f}, {5, 0.55f}};
    model_->pendingLatchedStreamIDs = QSet<QUuid>{output(1)->id};
    QString text = QString::fromUtf8(row.text);
    for (int i = 0; i < 3; ++i)
        text.replace(QStringLiteral("OUT%1").arg(i), idText(output(i)));
    // A freshly made id, so it is well formed but belongs to none of the outputs.
    text.replace(QStringLiteral("GONE"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QJsonObject store = json(text);
    // An empty object here means that the row's text is not valid JSON, which would otherwise pass
    // for a store without keys.
    ASSERT_FALSE(store.isEmpty()) << text.toStdString();
    // Drops the lines of the setup, since the comparison below covers everything written from here
    // on.
    takeLog();
    model_->settings().loadSettings(store);
    QStringList lines = takeTalkbackLog();
    // The ids are new in each run, so they are turned back into OUT0 to OUT2 before the lines can
    // be compared with the table.
    for (QString& line : lines)
        for (int i = 0; i < 3; ++i)
            line.replace(idText(output(i)), QStringLiteral("OUT%1").arg(i));
    // The store's keys are visited in no order the test can rely on.
    QStringList expected = row.lines;
    lines.sort();
    expected.sort();
    EXPECT_EQ(lines, expected);
    row.check(*model_, streams_->streams.get());
}

INSTANTIATE_TEST_SUITE_P(Table, TalkbackStoreLoads, ::testing::ValuesIn(kLoadRows));

// Stored values of the wrong kind, each loaded once: the log names the key and
// what is used instead, and the readable values beside it are still taken.
TEST_F(TalkbackStore, ValuesOfTheWrongKindAreNamedWithWhatIsUsedInstead)
{
    registerTalkbackStore();
    const auto* store = SettingsStoreRegistry::shared().functions(QStringLiteral("talkbackStore"));
    ASSERT_NE(store, nullptr);
    // `key` is the setting stored with the wrong kind of value, and `used` is the end of the log
    // line, which names what takes its place.
    struct Case {
        const char* key;
        QJsonValue value;
        const char* used;
    };
    // The models here are fresh, so the trigger that stays is audioDetected, not the channelOpen
    // that the table above sets beforehand.
    const Case cases[] = {
        {"isTalkbackEnabled", "yes", "off is used"},
        {"suppressMeetingMic", 1, "off is used"},
        {"echoCancellationEnabled", QJsonArray{true}, "on is used"},
        {"isDuckingEnabled", QJsonValue(QJsonValue::Null), "on is used"},
        {"noiseSuppressionLevel", "72", "50 is used"},
        {"channelDuckingVolumes", QJsonArray{0.1}, "the ducking levels stay as they are"},
        {"slotDuckingVolumes", QJsonObject{{"1", "low"}}, "the ducking levels stay as they are"},
        {"duckingTrigger", "sometimes", "\"audioDetected\" stays"},
        {"pendingLatchedStreamIDs", QJsonArray{1, 2}, "the stored positions, if any, are used instead"},
        {"pendingLatchedStreamIndices", "0", "the pending latches stay as they are"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A new model for each case, so that nothing loaded by the case before can hide a wrong
        // fallback.
        model_ = TalkbackModel::install({audio_, core_.get()});
        // Two readable values accompany the wrong one. When the case is about isTalkbackEnabled
        // itself, the next line overwrites it, so the check at the end relies on
        // noiseSuppressionEnabled, which no case touches.
        QJsonObject stored{{"isTalkbackEnabled", true}, {"noiseSuppressionEnabled", true}};
        stored[QLatin1String(c.key)] = c.value;
        test::LogTap log;
        // Throws away what installing the model may have logged, so that the counts cover the load
        // alone.
        log.take();
        QString error;
        ASSERT_TRUE(store->load(stored, &error)) << error.toStdString();
        const auto lines = log.take();
        // The start of the line and its end are counted separately, which leaves the wording of
        // the value in brackets open. Each must occur exactly once.
        EXPECT_EQ(test::LogTap::count(lines, 2,
                                      QStringLiteral("talkbackStore: stored \"%1\" cannot be read (").arg(QLatin1String(c.key))),
                  1);
        EXPECT_EQ(test::LogTap::count(lines, 2, QStringLiteral("); ") + QLatin1String(c.used)), 1);
        EXPECT_TRUE(model_->settings().noiseSuppressionEnabled.get()) << "the readable value beside it is taken";
    }
}

TEST_F(TalkbackStore, AnImportMergesSlotLevelsAndReplacesOutputLevels)
{
    // Positions 0 and 1 have outputs and set output levels; 6 and 7 lie beyond the three outputs
    // and set slot levels.
    model_->duckingLevels().setDuckingVolume(0.2f, 0);
    model_->duckingLevels().setDuckingVolume(0.3f, 1);
    model_->duckingLevels().setDuckingVolume(0.6f, 6);
    model_->duckingLevels().setDuckingVolume(0.7f, 7);
    model_->settings().loadSettings(json(QStringLiteral(R"({"channelDuckingVolumes": {"%1": 0.9}, "slotDuckingVolumes": {"7": 0.1, "8": 0.8}})")
                                  .arg(idText(output(1)))));
    // Output 0 falls from 20 back to the default 40 because the output levels are replaced as a
    // whole, and output 1 gets 90. Among the slots, 6 keeps its 60, 7 changes from 70 to 10 and 8
    // is added with 80.
    EXPECT_EQ(model_->duckingLevels().duckingLevelPercents(),
              (std::vector<int>{40, 90, 40, 40, 40, 40, 60, 10, 80, 40, 40, 40, 40, 40, 40, 40}));
}

TEST_F(TalkbackStore, TwoOutputsSharingAnIdStopNothing)
{
    // A hand-edited stream store may repeat an output's id.
    setOutputs(4);
    // From here on an id no longer names a single output, so lookups by id meet two candidates.
    output(3)->id = output(0)->id;
    // Loaded before the meeting begins, so the latch waits as pending and is resolved when the
    // channels are made. The first output must then be both active and latched in spite of its
    // double.
    model_->settings().loadSettings(json(QStringLiteral(R"({"pendingLatchedStreamIDs": ["%1"]})").arg(idText(output(0)))));
    enterMeeting();
    show(0, join(QStringLiteral("Ann")));
    enableTalkback();
    run();
    EXPECT_TRUE(isActive(0) && isLatched(0));
    // The repeated id is met in more than one step of this test, yet the log may mention it only
    // once.
    const QStringList lines = takeTalkbackLog().filter(QStringLiteral("share the id"));
    EXPECT_EQ(lines.size(), 1) << "told once";
}

} // namespace
