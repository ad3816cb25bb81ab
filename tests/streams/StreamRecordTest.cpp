/*
 * Checks how a stream is read from its JSON record, written back and duplicated. The loading cases
 * pass missing, older, damaged and out-of-range values to decode, then look at the loaded fields
 * and, where damage matters, at the log. The expected outcome is a usable stream in which a bad
 * value costs only itself. Later cases send a full record through encode and decode, check the
 * lookup tables for modes and resolutions, and copy a stream held by a model. Taking the log also
 * empties it, so each count covers what was logged since it was last taken.
 */
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include "StreamsTestSupport.h"

#include "misolib/OutputArchive.h"

#include <QJsonArray>

namespace mivo::test {
namespace {

// Adds nothing to the fixture; the subclass gives these tests a suite name of their own.
class StreamRecordTest : public StreamsFixture {};

TEST_F(StreamRecordTest, AnEntryWithEveryKeyMissingLoadsTheDefaults)
{
    auto s = MISOStream::decode(QJsonObject{});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->mode.get(), MISOStreamInputMode::Participant);
    EXPECT_EQ(s->audioMode.get(), MISOAudioMode::Off);
    EXPECT_FALSE(s->enabled.get());
    EXPECT_EQ(s->name.get(), "no name");
    EXPECT_EQ(s->selectionIndex.get(), 0);
    EXPECT_FALSE(s->isAutoAssign.get());
    EXPECT_TRUE(s->useDefaultAudioMode.get());
    EXPECT_FALSE(s->lastManuallySelectedAudioMode.get());
    ASSERT_TRUE(s->outputStream());
    // Even without a stored output the stream gets one, of the generic kind, so code using
    // outputStream() has an object to work with.
    EXPECT_EQ(s->outputStream()->kindId(), MISOLibStreamOutput::kGenericKind);
    EXPECT_FALSE(s->id.isNull());
    // No settings object means the stream has no video-loss settings of its own, which differs
    // from having some with default values.
    EXPECT_FALSE(s->videoLoss);
    EXPECT_FALSE(s->autoCropEnabled.get());
    EXPECT_DOUBLE_EQ(s->autoCropTargetSize.get(), 0.55);
    EXPECT_DOUBLE_EQ(s->autoCropTargetVertical.get(), 0.15);
    EXPECT_EQ(s->autoCropResponsiveness.get(), PAAutoCropResponsiveness::medium);
    EXPECT_TRUE(s->autoCropScaleOutOnLostFace.get());
    // Loading with auto-crop off counts one clear. The round trip below loads with it on and
    // expects none.
    EXPECT_EQ(s->autoCropClears(), 1);
    EXPECT_TRUE(takeProblems().empty()) << "missing keys are not damage";
}

// Without the marker, a Spotlight index (mode 3) is raised by one and then held within 0 to 9: 2
// gives 3, 12 gives 13 and so 9, and -1 gives 0. A marked index of 2 stays 2, and so does an index
// stored under mode 2.
TEST_F(StreamRecordTest, SpotlightIndexFromOlderDocumentsBecomesOneBased)
{
    struct Case {
        int mode;
        int stored;
        bool marked;
        int loaded;
    };
    for (const Case c : {Case{3, 2, false, 3}, Case{3, 0, false, 1}, Case{3, 8, false, 9}, Case{3, 12, false, 9},
                         Case{3, -1, false, 0}, Case{3, 2, true, 2}, Case{2, 2, false, 2}}) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.stored << "/" << c.marked);
        QJsonObject o{{"mode", c.mode}, {"selectionIndex", c.stored}};
        // The key is left out entirely when not marked, as in an older document, instead of being
        // stored as false.
        if (c.marked)
            o.insert("spotlightMenuIndex", true);
        EXPECT_EQ(MISOStream::decode(o)->selectionIndex.get(), c.loaded);
    }
}

TEST_F(StreamRecordTest, DamagedKeysTakeTheirDefaultsWithAReason)
{
    // One damaged record, a piece of the line it must log, and a check that runs on the stream
    // loaded from it.
    struct Case {
        const char* json;
        const char* logged; // part of the level-2 line
        std::function<void(const MISOStream&)> check;
    };
    // Several records pair a damaged key with a sound one, such as audioMode 5 with mode 4, to
    // show that the neighbour still loads. A wrong type is not converted: the text "3" gives
    // Participant and not mode 3. The number 1e12 is too large for a 32-bit int, so the index
    // falls back to 0 instead of being cut down.
    const std::vector<Case> cases{
        {R"({"mode":9})", "Invalid MISOStreamInputMode rawValue 9",
         [](auto& s) { EXPECT_EQ(s.mode.get(), MISOStreamInputMode::Participant); }},
        {R"({"audioMode":5,"mode":4})", "Invalid MISOAudioMode rawValue 5",
         [](auto& s) {
             EXPECT_EQ(s.audioMode.get(), MISOAudioMode::Off);
             EXPECT_EQ(s.mode.get(), MISOStreamInputMode::UniqueSpeaker);
         }},
        {R"({"mode":"3"})", "\"mode\"", [](auto& s) { EXPECT_EQ(s.mode.get(), MISOStreamInputMode::Participant); }},
        {R"({"enabled":"yes","name":"Cam"})", "\"enabled\"",
         [](auto& s) {
             EXPECT_FALSE(s.enabled.get());
             EXPECT_EQ(s.name.get(), "Cam");
         }},
        {R"({"name":42})", "\"name\"", [](auto& s) { EXPECT_EQ(s.name.get(), "no name"); }},
        {R"({"selectionIndex":1e12})", "\"selectionIndex\"", [](auto& s) { EXPECT_EQ(s.selectionIndex.get(), 0); }},
        {R"({"id":"not-a-uuid"})", "\"id\"", [](auto& s) { EXPECT_FALSE(s.id.isNull()); }},
        {R"({"overlayNameMode":"loud"})", "\"overlayNameMode\"",
         [](auto& s) { EXPECT_EQ(s.overlayNameMode.get(), PANameTagNameMode::automatic); }},
        {R"({"autoCropResponsiveness":"fast"})", "\"autoCropResponsiveness\"",
         [](auto& s) { EXPECT_EQ(s.autoCropResponsiveness.get(), PAAutoCropResponsiveness::medium); }},
        {R"({"videoLoss":[1]})", "\"videoLoss\"", [](auto& s) { EXPECT_FALSE(s.videoLoss); }},
        {R"({"outputStream":"%%% not base64","name":"Wide"})", "unreadable \"outputStream\"",
         [](auto& s) {
             EXPECT_EQ(s.name.get(), "Wide");
             // An output that cannot be read is replaced by a generic one, while the name stored
             // beside it is kept.
             EXPECT_EQ(s.outputStream()->kindId(), MISOLibStreamOutput::kGenericKind);
         }},
        {R"({"outputStream":"eyJ0eXBlIjoiTm9wZSJ9","enabled":true})", "unreadable \"outputStream\"",
         [](auto& s) { EXPECT_TRUE(s.enabled.get()); }},
        {R"({"outputStream":7})", "\"outputStream\"", [](auto& s) { EXPECT_TRUE(s.outputStream()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto s = MISOStream::decode(json(c.json));
        ASSERT_TRUE(s);
        c.check(*s);
        // Taken once per record, so one record's lines cannot satisfy the count of the next.
        const auto lines = takeProblems();
        EXPECT_EQ(count(lines, 2, QString::fromUtf8(c.logged)), 1);
        // Every problem line must be a level-2 line with the stream prefix; a line at another
        // level or from elsewhere makes the two numbers differ.
        EXPECT_EQ(count(lines, 2, "[Stream] "), int(lines.size()));
    }
}

// Values outside the range move to the nearest limit and do not fall back to the default: a target
// size of 0.9 becomes 0.6 and not 0.55. The 0.3 already lies in range and shows that good values
// pass unchanged.
TEST_F(StreamRecordTest, AutoCropValuesAreClamped)
{
    struct Case {
        const char* key;
        double stored;
        double loaded;
    };
    for (const Case c : {Case{"autoCropTargetSize", 0.9, 0.6}, Case{"autoCropTargetSize", 0.1, 0.25},
                         Case{"autoCropTargetVertical", 1.5, 1.0}, Case{"autoCropOverscanVertical", 0.7, 0.5},
                         Case{"autoCropOverscanVertical", -1, 0}, Case{"autoCropOverscanHorizontal", 0.3, 0.3}}) {
        SCOPED_TRACE(c.key);
        auto s = MISOStream::decode(QJsonObject{{c.key, c.stored}});
        // Reading the result back through encode lets the table name each setting by its key, with
        // no accessor needed per row.
        const QJsonObject back = s->encode();
        EXPECT_DOUBLE_EQ(back.value(c.key).toDouble(), c.loaded);
    }
}

TEST_F(StreamRecordTest, ADamagedOverlayDropsOnlyItself)
{
    const QJsonObject good{{"imageURL", "file:///tmp/logo.png"}, {"visible", true}, {"positionX", 0.1},
                           {"positionY", 0.2},  {"scale", 0.5},   {"rotation", 10},  {"opacity", 0.8}, {"zIndex", 2}};
    // The two variants differ in what they lack: an overlay without zIndex is refused, while one
    // without opacity loads as fully opaque.
    QJsonObject noZ = good;
    noZ.remove("zIndex");
    QJsonObject noOpacity = good;
    noOpacity.remove("opacity");
    // A different address shows which entries survived, since the overlays are otherwise nearly
    // alike.
    noOpacity["imageURL"] = "file:///tmp/second.png";

    // Entries 0 and 2 can be read, 1 lacks its zIndex and 3 is null. The two good ones close up to
    // positions 0 and 1, while the log names the bad ones by their place in the stored array.
    auto s = MISOStream::decode(QJsonObject{{"customImageOverlays", QJsonArray{good, noZ, noOpacity, QJsonValue()}}});
    const auto overlays = s->outputStream()->picture().customImageOverlays;
    ASSERT_EQ(overlays.size(), 2u);
    EXPECT_FLOAT_EQ(overlays[0].opacity(), 0.8f);
    EXPECT_EQ(overlays[0].zIndex(), 2);
    EXPECT_EQ(overlays[1].imageURL(), "file:///tmp/second.png");
    EXPECT_FLOAT_EQ(overlays[1].opacity(), 1.0f);
    const auto lines = takeLog();
    EXPECT_EQ(count(lines, 1, "Failed to decode custom image overlays: overlay 1 has no readable \"zIndex\""), 1);
    EXPECT_EQ(count(lines, 1, "Failed to decode custom image overlays: overlay 3 is not an object"), 1);

    // An object where the array belongs is a single failure for the whole key, so one line is
    // expected. Only the log matters here, and the returned stream is dropped.
    MISOStream::decode(json(R"({"customImageOverlays":{"imageURL":"x"}})"));
    EXPECT_EQ(count(takeLog(), 1, "Failed to decode custom image overlays: "), 1);
}

// Sets many fields to values that differ from the load defaults, so a key lost on the way would
// show up as a default in the loaded stream.
TEST_F(StreamRecordTest, RoundTripKeepsTheRecordAndItsOutput)
{
    auto s = MISOStream::create("Stage Left");
    s->mode.set(MISOStreamInputMode::Spotlight);
    s->audioMode.set(MISOAudioMode::Mix);
    s->enabled.set(true);
    s->selectionIndex.set(4);
    s->isAutoAssign.set(true);
    s->useDefaultAudioMode.set(false);
    s->overlayNameMode.set(PANameTagNameMode::manual);
    s->autoCropEnabled.set(true);
    s->autoCropTargetSize.set(0.4);
    s->autoCropResponsiveness.set(PAAutoCropResponsiveness::high);
    s->autoCropOverscanHorizontal.set(0.25);
    s->autoCropShowFaceGuides.set(false);
    s->videoLoss = VideoLossSettings::make();
    s->videoLoss->setVideoLossMode(MISOVideoLossMode::ColorBars);
    // The picture belongs to the output and not to the stream, so finding these edits after
    // loading shows that the record carries the output's picture too.
    s->outputStream()->editPicture(MISOLibPictureTarget::committed, [](MISOLibPictureSettings& p) {
        p.nameTagZIndex = 5;
        p.customImageOverlays = {
            *MISOCustomImageOverlay::initWithURL("file:///tmp/l.png", true, 0.1f, 0.2f, 0.3f, 0.0f, 0.5f, 1)};
    });

    const QJsonObject o = s->encode();
    EXPECT_TRUE(o.value("spotlightMenuIndex").toBool());
    // The key is checked letter for letter as spelled here, and encode must not write it.
    EXPECT_FALSE(o.contains("resoltuion"));
    // A UUID as text without braces: 32 hexadecimal digits and 4 hyphens. With braces it would be
    // 38 characters long.
    EXPECT_EQ(o.value("id").toString().size(), 36);

    auto back = MISOStream::decode(o);
    EXPECT_EQ(back->id, s->id);
    EXPECT_EQ(back->name.get(), "Stage Left");
    EXPECT_EQ(back->mode.get(), MISOStreamInputMode::Spotlight);
    EXPECT_EQ(back->selectionIndex.get(), 4) << "marked as 1-based: not migrated again";
    EXPECT_EQ(back->audioMode.get(), MISOAudioMode::Mix);
    EXPECT_TRUE(back->enabled.get());
    EXPECT_TRUE(back->isAutoAssign.get());
    EXPECT_FALSE(back->useDefaultAudioMode.get());
    EXPECT_EQ(back->overlayNameMode.get(), PANameTagNameMode::manual);
    EXPECT_TRUE(back->autoCropEnabled.get());
    // Auto-crop is loaded as on, so there is nothing to clear, unlike in the defaults test.
    EXPECT_EQ(back->autoCropClears(), 0);
    EXPECT_FALSE(back->autoCropShowFaceGuides.get());
    EXPECT_EQ(back->autoCropResponsiveness.get(), PAAutoCropResponsiveness::high);
    ASSERT_TRUE(back->videoLoss);
    EXPECT_EQ(back->videoLoss->videoLossMode(), MISOVideoLossMode::ColorBars);
    EXPECT_EQ(back->outputStream()->name(), s->outputStream()->name());
    EXPECT_EQ(back->outputStream()->picture().nameTagZIndex, 5);
    ASSERT_EQ(back->outputStream()->picture().customImageOverlays.size(), 1u);
    // Encoding the loaded stream must give the same object again, which also covers the keys that
    // have no check of their own above.
    EXPECT_EQ(back->encode(), o);
    EXPECT_TRUE(takeProblems().empty());

    // The marker goes only with Spotlight, so the same stream stops writing it once its mode
    // changes.
    s->mode.set(MISOStreamInputMode::ActiveSpeaker);
    EXPECT_FALSE(s->encode().contains("spotlightMenuIndex"));
}

// The settings object is built while decoding, so decode must connect it to the new stream;
// otherwise later edits would change the settings and tell nobody.
TEST_F(StreamRecordTest, OwnVideoLossIsRewiredToTheStream)
{
    auto s = MISOStream::decode(json(R"({"videoLoss":{"videoLossMode":0}})"));
    ASSERT_TRUE(s->videoLoss);
    int applied = 0;
    s->onOwnVideoLossChange = [&] { ++applied; };
    s->videoLoss->setVideoLossMode(MISOVideoLossMode::Black);
    EXPECT_EQ(applied, 1);
    // Holds the settings alive past the stream. The change that follows must neither reach the
    // destroyed stream nor run its callback, so applied stays at 1.
    auto keep = s->videoLoss;
    s.reset();
    keep->setVideoLossMode(MISOVideoLossMode::Image); // the stream is gone: nothing runs
    EXPECT_EQ(applied, 1);
}

TEST_F(StreamRecordTest, ClassOperations)
{
    EXPECT_EQ(MISOStream::getInputModeStrings(),
              (QStringList{"Participant", "Screen Share", "Active Speaker", "Spotlight", "Unique Speaker",
                           "Gallery Index", "Active Screenshare"}));
    EXPECT_EQ(MISOStream::getISOAudioModeStrings(), (QStringList{"Off", "ISO", "Mix"}));
    // Picker positions match the raw values up to 4. Position 5 gives 6, passing over the "Gallery
    // Index" entry of the list above, and positions outside 0 to 5 give -1.
    for (const auto& [index, value] : std::vector<std::pair<int, int>>{{0, 0}, {4, 4}, {5, 6}, {6, -1}, {-1, -1}})
        EXPECT_EQ(MISOStream::pickerInputModeRawValue(index), value) << index;
    // Each height limit belongs to the lower code: 90 gives 0 and 91 gives 1, 720 gives 3 and 721
    // gives 4. A height of 0 is a case of its own with code 100.
    for (const auto& [height, code] :
         std::vector<std::pair<int, int>>{{0, 100}, {90, 0}, {91, 1}, {180, 1}, {360, 2}, {720, 3}, {721, 4}, {2160, 4}}) {
        MISOLibStreamResolution r;
        r.height = height;
        EXPECT_EQ(MISOStream::mivoResolutionFrom(r), code) << height;
    }
}

TEST_F(StreamRecordTest, DuplicateTakesANewNameAndTheSourceSettings)
{
    auto model = StreamManagerModel::create();
    // The numbers leave a gap at 3, which the copy does not fill. "MivoISO 4" is already taken, so
    // the expected name adds " (2)" to it, even though the source is "MivoISO 1".
    for (const char* n : {"MivoISO 1", "MivoISO 2", "MivoISO 4"})
        model->append(MISOStream::create(n));
    auto src = model->streams.get()[0];
    src->mode.set(MISOStreamInputMode::UniqueSpeaker);
    src->audioMode.set(MISOAudioMode::ISO);
    // Participant, index and auto-assign are given values so that their absence from the copy
    // means something: it must come back with no participant, index 0 and auto-assign off.
    src->participant.set(MOSCParticipant::make(7));
    src->selectionIndex.set(3);
    src->isAutoAssign.set(true);
    // The source is switched off, so the copy being enabled cannot have come from it.
    src->enabled.set(false);
    src->autoCropTargetVertical.set(0.4);
    src->autoCropExtendVertical.set(true);
    src->videoLoss = VideoLossSettings::make();
    src->videoLoss->setVideoLossMode(MISOVideoLossMode::Freeze);

    auto c = src->copy(*model);
    EXPECT_EQ(c->name.get(), "MivoISO 4 (2)");
    EXPECT_NE(c->id, src->id);
    // The copy needs an output object of its own; with a shared one, replacing or editing the
    // output of one stream would affect the other.
    EXPECT_NE(c->outputStream(), src->outputStream());
    EXPECT_EQ(c->mode.get(), MISOStreamInputMode::UniqueSpeaker);
    EXPECT_EQ(c->audioMode.get(), MISOAudioMode::ISO);
    EXPECT_FALSE(c->participant.get());
    EXPECT_EQ(c->selectionIndex.get(), 0);
    EXPECT_FALSE(c->isAutoAssign.get());
    EXPECT_TRUE(c->enabled.get());
    EXPECT_DOUBLE_EQ(c->autoCropTargetVertical.get(), 0.4);
    EXPECT_TRUE(c->autoCropExtendVertical.get());
    ASSERT_TRUE(c->videoLoss);
    // The settings are copied into a separate object. Changing the copy to Black must call the
    // copy's callback once and leave the source at Freeze.
    EXPECT_NE(c->videoLoss, src->videoLoss);
    int applied = 0;
    c->onOwnVideoLossChange = [&] { ++applied; };
    c->videoLoss->setVideoLossMode(MISOVideoLossMode::Black);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(src->videoLoss->videoLossMode(), MISOVideoLossMode::Freeze);
}

} // namespace
} // namespace mivo::test
