/*
 * Checks the model that holds the list of outputs: how it names, inserts, duplicates and removes
 * them, and how it restores them and the global video-loss settings from JSON. The fixture
 * replaces the model's follow-up hooks with recorders, so a test sees which requests an operation
 * made without anything acting on them. Loading is tried with sound, damaged and absent values,
 * then as a full round trip through the shared settings registry. Library properties live in a
 * shared object outside the model, so tests that depend on their defaults reset that object before
 * creating a model.
 */
#include "streams/StreamManagerModel.h"

#include "StreamsTestSupport.h"

#include "core/settings/SettingsStores.h"

#include <QJsonArray>

namespace mivo::test {
namespace {

// Gives each test a fresh model whose hooks only record, so a request for a new output count
// leaves the list as it is.
class StreamStoreTest : public StreamsFixture {
protected:
    void SetUp() override
    {
        StreamsFixture::SetUp();
        model = StreamManagerModel::create();
        model->updateStreamCountTo = [this](int n) { countRequests.push_back(n); };
        model->selectNewOutputForRecording = [this](const MISOStreamPtr& s) { selected.push_back(s->name.get()); };
        model->autoAssignEvaluator = [this] { ++autoAssignRuns; };
        // Counts publications of the list, not streams: replacing or clearing the whole list in
        // one step adds one.
        sub = model->streams.observe([this](auto&, auto&) { ++listChanges; });
    }
    // Undoes SetUp in reverse: the observer goes before the model whose list it watches, and both
    // go before the base fixture.
    void TearDown() override
    {
        sub.reset();
        model.reset();
        StreamsFixture::TearDown();
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto& s : model->streams.get())
            out << s->name.get();
        return out;
    }
    // Carries no id and no archived output, so tests add just the key they want to damage or
    // repeat.
    static QJsonObject entry(const QString& name) { return QJsonObject{{"name", name}, {"enabled", true}}; }

    std::shared_ptr<StreamManagerModel> model;
    Subscription sub;
    std::vector<int> countRequests;
    QStringList selected;
    int autoAssignRuns = 0;
    int listChanges = 0;
};

// A taken name gets the first free number from 2 up. With "Cam" and "Cam (2)" in the list, "Cam"
// becomes "Cam (3)". The comparison is case-sensitive, so "CAM" is free, and an existing suffix is
// treated as part of the name, so "Wide (3)" becomes "Wide (3) (2)".
TEST_F(StreamStoreTest, UniqueNames)
{
    for (const char* n : {"Cam", "Cam (2)", "Wide (3)", "cam b"})
        model->append(MISOStream::create(n));
    // Excluding a stream lets it keep its own name: only this one is called "Cam", so the name
    // counts as free for it.
    const auto first = model->streams.get()[0].get();
    struct Case {
        const char* name;
        const MISOStream* excluding;
        const char* result;
    };
    for (const Case c : {Case{"Cam", nullptr, "Cam (3)"}, Case{"Cam", first, "Cam"}, Case{"CAM", nullptr, "CAM"},
                         Case{"Wide (3)", nullptr, "Wide (3) (2)"}, Case{"New", nullptr, "New"},
                         Case{"cam b", nullptr, "cam b (2)"}})
        EXPECT_EQ(model->uniqueName(c.name, c.excluding), c.result) << c.name;
}

// The counters run on through the whole test, so each expected number includes the steps before
// it: four insertions, one removal, two duplicates and one clearing make eight list changes.
TEST_F(StreamStoreTest, ListOperationsNotifyOnceAndRunTheirFollowUps)
{
    auto a = MISOStream::create("A"), b = MISOStream::create("B"), c = MISOStream::create("C");
    model->append(a);
    model->append(b);
    model->insertStream(c, 1); // inside the list: no recording selection
    EXPECT_EQ(names(), (QStringList{"A", "C", "B"}));
    EXPECT_EQ(selected, (QStringList{"A", "B"}));
    model->insertStream(MISOStream::create("D"), 99); // past the end: appended, selected
    EXPECT_EQ(selected, (QStringList{"A", "B", "D"}));
    EXPECT_EQ(listChanges, 4);

    model->remove(c);
    EXPECT_EQ(names(), (QStringList{"A", "B", "D"}));
    EXPECT_EQ(autoAssignRuns, 1) << "auto-assign runs before remove returns";
    EXPECT_FALSE(c->outputStream()->isDestroyed()) << "remove does not destroy";
    EXPECT_EQ(listChanges, 5);

    // The copy lands right after the given index, and its name comes from the size of the list
    // rather than from "A": three outputs are present, so it is number 4.
    auto dup = model->duplicate(a, 0);
    EXPECT_EQ(names(), (QStringList{"A", dup->name.get(), "B", "D"}));
    EXPECT_EQ(dup->name.get(), "MivoISO 4");
    // Index 3 is the last of four, so this copy ends up at the end of the list, where an appended
    // stream would have been selected for recording.
    auto last = model->duplicate(model->streams.get().back(), 3);
    EXPECT_EQ(model->streams.get().back(), last);
    EXPECT_EQ(selected.size(), 3) << "duplicates are not selected for recording";

    model->removaAll();
    EXPECT_TRUE(model->streams.get().empty());
    // Still the one run from remove: clearing the list does not start auto-assign.
    EXPECT_EQ(autoAssignRuns, 1);
    EXPECT_EQ(listChanges, 8);
    model->removaAll();
    EXPECT_EQ(listChanges, 8) << "an equal list does not notify";
}

// A missing or mistyped "streams" key keeps the current outputs, while a real array replaces them,
// even when it is empty.
TEST_F(StreamStoreTest, LoadingTheStreamsList)
{
    model->append(MISOStream::create("Existing"));
    // Appending "Existing" was recorded too; without this the later comparison with names() would
    // fail.
    selected.clear();

    model->loadSettings(QJsonObject{}); // no "streams": the list stays
    EXPECT_EQ(names(), QStringList{"Existing"});
    model->loadSettings(QJsonObject{{"streams", "nope"}});
    EXPECT_EQ(names(), QStringList{"Existing"});
    EXPECT_EQ(count(takeLog(), 2, "[Stream] The stored outputs are not a list"), 1);

    // Holds the old output beyond its removal from the list, so its destroyed and disabled state
    // can still be read.
    auto old = model->streams.get()[0];
    // Names are made unique in stored order against those already restored, so the third "N"
    // becomes "N (3)" because "N (2)" is taken by then.
    model->loadSettings(QJsonObject{{"streams", QJsonArray{entry("N"), entry("N"), entry("M"), entry("N")}}});
    EXPECT_EQ(names(), (QStringList{"N", "N (2)", "M", "N (3)"}));
    EXPECT_EQ(selected, names()) << "restored outputs go through append";
    EXPECT_TRUE(old->outputStream()->isDestroyed());
    EXPECT_FALSE(old->enabled.get());
    EXPECT_TRUE(countRequests.empty());

    model->loadSettings(QJsonObject{{"streams", QJsonArray{}}});
    EXPECT_TRUE(model->streams.get().empty());
    // An empty list leads to a request for one output. The hook only records it, which is why the
    // list above is still empty.
    EXPECT_EQ(countRequests, std::vector<int>{1});
}

// An entry that is not an object is dropped, but an object with one unreadable field is kept and
// only that field is reported.
TEST_F(StreamStoreTest, DamagedEntriesAreSkippedAndTheOthersLoad)
{
    QJsonObject badArchive = entry("Broken output");
    badArchive["outputStream"] = "AAAA";
    const QJsonArray stored{QJsonValue(QJsonValue::Null), entry("One"), QJsonValue(5), badArchive, "text",
                            entry("Two")};
    model->loadSettings(QJsonObject{{"streams", stored}});
    EXPECT_EQ(names(), (QStringList{"One", "Broken output", "Two"}));
    const auto lines = takeLog();
    // Positions in the log count from 1 over the stored array, skipped entries included: null is
    // 1, the number is 3 and the text is 5.
    EXPECT_EQ(count(lines, 1, "[Stream] Skipped stored output 1: it is not an object"), 1);
    EXPECT_EQ(count(lines, 1, "[Stream] Skipped stored output 3: it is not an object"), 1);
    EXPECT_EQ(count(lines, 1, "[Stream] Skipped stored output 5: it is not an object"), 1);
    EXPECT_EQ(count(lines, 2, "[Stream] Stored output 'Broken output': unreadable \"outputStream\""), 1);

    // Nothing readable at all: the outputs stay as they were.
    model->loadSettings(QJsonObject{{"streams", QJsonArray{QJsonValue(QJsonValue::Null), 3}}});
    EXPECT_EQ(names(), (QStringList{"One", "Broken output", "Two"}));
    EXPECT_TRUE(countRequests.empty());

    // ... and with no outputs before, one default output is asked for.
    model->removaAll();
    model->loadSettings(QJsonObject{{"streams", QJsonArray{QJsonValue(QJsonValue::Null)}}});
    EXPECT_EQ(countRequests, std::vector<int>{1});
}

// The first holder keeps the stored id, so whatever refers to it still finds one output. The two
// later ones get ids that also differ from each other, with one log line each.
TEST_F(StreamStoreTest, RepeatedIdsGetNewOnesAfterTheFirst)
{
    const QString id = "6f1c2a52-3b8e-4c59-9d2a-0e5b7c1d4f00";
    QJsonObject a = entry("A"), b = entry("B"), c = entry("C");
    a["id"] = id;
    b["id"] = id;
    c["id"] = id;
    model->loadSettings(QJsonObject{{"streams", QJsonArray{a, b, c}}});
    const auto& s = model->streams.get();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0]->id, QUuid::fromString(id));
    EXPECT_NE(s[1]->id, s[0]->id);
    EXPECT_NE(s[2]->id, s[0]->id);
    EXPECT_NE(s[2]->id, s[1]->id);
    EXPECT_EQ(count(takeLog(), 2, "repeats the id " + id), 2);
}

// Each case loads one small JSON object into a fresh library and model, then checks what the
// setting became. Values of the wrong type, out of range or incomplete end at the default: mode 9
// and the text "1" both give Testcard, while the number 1 gives Transparent.
TEST_F(StreamStoreTest, GlobalKeysTakeTheirDefaults)
{
    struct Case {
        const char* json;
        std::function<void(StreamManagerModel&)> check;
    };
    // Looks the properties up on every call, because resetShared replaces the state between cases
    // and a reference kept from before would not follow it.
    const auto props = []() -> MISOLibPropertiesModel& { return MISOLib::sharedManager().propertiesModel(); };
    const std::vector<Case> cases{
        {R"({"videoLossMode":9})",
         [](auto& m) { EXPECT_EQ(m.globalVideoLoss->videoLossMode(), MISOVideoLossMode::Testcard); }},
        {R"({"videoLossMode":"1"})",
         [](auto& m) { EXPECT_EQ(m.globalVideoLoss->videoLossMode(), MISOVideoLossMode::Testcard); }},
        {R"({"videoLossMode":1})",
         [](auto& m) { EXPECT_EQ(m.globalVideoLoss->videoLossMode(), MISOVideoLossMode::Transparent); }},
        {R"({})",
         [&](auto& m) {
             EXPECT_TRUE(m.globalVideoLoss->profilePictureShowName());
             EXPECT_DOUBLE_EQ(m.globalVideoLoss->profilePictureSize(), 0.3);
             EXPECT_DOUBLE_EQ(props().videoLossTime.get(), 0.5);
             EXPECT_EQ(props().rendererType.get(), 1);
             EXPECT_TRUE(props().displayShareCursor.get());
             EXPECT_EQ(props().outputColorSpace.get(), 0);
             EXPECT_FALSE(m.perOutputVideoLossEnabled());
         }},
        {R"({"enableMetal":false,"outputColorSpace":2,"videoLossTime":1.5,"displayShareCursor":false})",
         [&](auto&) {
             // The stored flag maps to a renderer number: false gives 2, and an absent key gives
             // 1, as the case before shows.
             EXPECT_EQ(props().rendererType.get(), 2);
             EXPECT_EQ(props().outputColorSpace.get(), 2);
             EXPECT_DOUBLE_EQ(props().videoLossTime.get(), 1.5);
             EXPECT_FALSE(props().displayShareCursor.get());
         }},
        {R"({"videoOffImageURL":{"relative":"file:///tmp/card.png"}})",
         [](auto& m) {
             EXPECT_EQ(m.globalVideoLoss->videoOffImageURL(), QUrl("file:///tmp/card.png"));
         }},
        {R"({"videoOffImageURL":"file:///tmp/card.png"})",
         [](auto& m) {
             EXPECT_EQ(m.globalVideoLoss->videoOffImageURL(), QUrl("file:///tmp/card.png"));
         }},
        {R"({"videoOffImageURL":null})", [](auto& m) { EXPECT_FALSE(m.globalVideoLoss->videoOffImageURL()); }},
        {R"({"videoOffImageURL":""})", [](auto& m) { EXPECT_FALSE(m.globalVideoLoss->videoOffImageURL()); }},
        {R"({"profilePictureBackgroundColor":[1,1,1]})",
         [](auto& m) {
             // Three components are not enough for a colour; the alpha must be stored as well.
             EXPECT_EQ(m.globalVideoLoss->profilePictureBackgroundColor(), defaultVideoLossBackgroundColor());
         }},
        {R"({"profilePictureBackgroundColor":[1,1,1,0.5],"profilePictureOverrideInitialsBgColor":true})",
         [](auto& m) {
             EXPECT_EQ(m.globalVideoLoss->profilePictureBackgroundColor(), (VideoLossColor{1, 1, 1, 0.5}));
             // Turning the override on without storing a colour yields the default one.
             EXPECT_EQ(m.globalVideoLoss->profilePictureInitialsBgColor(), defaultInitialsBgColor());
         }},
        {R"({"defaultResolution":"%%%"})",
         [&](auto&) { EXPECT_EQ(props().defaultResolution.get(), standardDefaultResolution()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Must come before the model is created, or a value set by an earlier case, such as
        // renderer 2, would pass for a default in the next.
        MISOLib::resetShared();
        auto m = StreamManagerModel::create();
        m->loadSettings(json(c.json));
        c.check(*m);
    }
}

TEST_F(StreamStoreTest, PerOutputFlagAndGlobalLossReachTheirHandlers)
{
    int writes = 0, applied = 0;
    model->onPerOutputVideoLossEnabledWrite = [&](bool) { ++writes; };
    model->onGlobalVideoLossChange = [&] { ++applied; };
    model->loadSettings(QJsonObject{});
    EXPECT_EQ(writes, 1) << "runs also for an unchanged value";
    EXPECT_EQ(applied, 7) << "each key read goes through its setter; absent colours are left alone";
    // The validator has the last word on an image URL: when it returns false, the setting stays
    // empty although the stored text is well formed.
    model->validateVideoOffImageURL = [](const QUrl&) { return false; };
    model->loadSettings(json(R"({"videoOffImageURL":"file:///tmp/refused.png"})"));
    EXPECT_FALSE(model->globalVideoLoss->videoOffImageURL());
}

TEST_F(StreamStoreTest, StoreRoundTripThroughTheSettingsRegistry)
{
    // The lambda reads the fixture's pointer at each call, so the same registration serves the
    // second model after the restart below.
    registerStreamStore([this] { return model.get(); });
    auto a = MISOStream::create("Wide");
    a->mode.set(MISOStreamInputMode::ScreenShare);
    a->videoLoss = VideoLossSettings::make();
    a->videoLoss->setProfilePictureSize(0.5);
    model->append(a);
    model->append(MISOStream::create("Wide (2)"));
    model->globalVideoLoss->setVideoLossMode(MISOVideoLossMode::ProfilePicture);
    model->globalVideoLoss->setProfilePictureInitialsColor(VideoLossColor{0.5, 0.25, 0, 1});
    model->setPerOutputVideoLossEnabled(true);
    model->doCropWithBlack.set(true);
    auto& props = MISOLib::sharedManager().propertiesModel();
    MISOLibStreamResolution res{"1280 x 720", 1280, 720, 25.0};
    props.defaultResolution.set(res);

    const auto* f = SettingsStoreRegistry::shared().functions("streamStore");
    ASSERT_TRUE(f);
    QString error;
    const auto stored = f->encode(&error);
    ASSERT_TRUE(stored) << error.toStdString();
    // An unset image URL is written as an explicit null, whereas an unset initials colour leaves
    // its key out.
    EXPECT_EQ(stored->value("videoOffImageURL"), QJsonValue(QJsonValue::Null));
    EXPECT_FALSE(stored->contains("profilePictureInitialsBgColor"));

    // A restart: fresh library and model.
    model.reset();
    MISOLib::resetShared();
    // This model has none of the fixture's hooks or its list observer; only what was stored can
    // make it match the first.
    model = StreamManagerModel::create();
    ASSERT_TRUE(f->load(*stored, &error)) << error.toStdString();
    EXPECT_EQ(names(), (QStringList{"Wide", "Wide (2)"}));
    EXPECT_EQ(model->streams.get()[0]->id, a->id);
    EXPECT_EQ(model->streams.get()[0]->mode.get(), MISOStreamInputMode::ScreenShare);
    ASSERT_TRUE(model->streams.get()[0]->videoLoss);
    EXPECT_DOUBLE_EQ(model->streams.get()[0]->videoLoss->profilePictureSize(), 0.5);
    EXPECT_TRUE(model->perOutputVideoLossEnabled());
    EXPECT_TRUE(model->doCropWithBlack.get());
    EXPECT_EQ(MISOLib::sharedManager().propertiesModel().defaultResolution.get(), res);
    // Encoding the restored state must give the same object, which also covers keys not compared
    // one by one above.
    EXPECT_EQ(f->encode(&error), stored);
    // The registry is shared and the registered lambda captures this fixture, so the entry must
    // not outlive the test.
    SettingsStoreRegistry::shared().unregisterStore("streamStore");
}

// Four writes, two notifications: the repeated "Running" and the false that was already in force
// are both silent.
TEST_F(StreamStoreTest, ModelSettersNotifyOnlyOnChange)
{
    int told = 0;
    auto s1 = model->stateString.observe([&](auto&, auto&) { ++told; });
    auto s2 = model->isDebouncing.observe([&](auto&, auto&) { ++told; });
    model->stateString.set("Running");
    model->stateString.set("Running");
    model->isDebouncing.set(false);
    model->isDebouncing.set(true);
    EXPECT_EQ(told, 2);
    EXPECT_EQ(StreamManagerModel::maximumOutputCount, 16);
}

} // namespace
} // namespace mivo::test
