/*
 * Checks how the video-loss settings travel to and from JSON and how they report assignments.
 * Decoding is lenient inside an object, where an absent or unusable key falls back to its default,
 * and strict about the outer value, which has to be an object. The encode test feeds the written
 * object back through decode and compares both ends, so the two directions must agree on keys and
 * formats. The last tests follow the two reporting channels, onChange and observe, through
 * repeated values, a setter that fills in a second field, and copies.
 */
#include "streams/VideoLossSettings.h"

#include "StreamsTestSupport.h"

#include <QJsonArray>

namespace mivo::test {
namespace {

// Adds nothing of its own; the tests need only the fresh services and the json() helper of
// StreamsFixture.
class VideoLossSettingsTest : public StreamsFixture {};

TEST_F(VideoLossSettingsTest, ModeNamesInRawOrder)
{
    // The position in this list is the raw number that JSON carries: 0 decodes to Black and 6 to
    // Profile Picture. Inserting a name in the middle would change the meaning of stored numbers.
    EXPECT_EQ(videoLossModeStrings(), (QStringList{"Black", "Transparent", "Image", "Testcard", "Freeze", "Color Bars",
                                                   "Profile Picture"}));
    QString error;
    // Raw values end at 6, so 9 is refused, and the error names the offending number.
    EXPECT_FALSE(videoLossModeFromJson(QJsonValue(9), &error));
    EXPECT_EQ(error, "Invalid MISOVideoLossMode rawValue 9");
    // A string is refused even when its text is a valid number.
    EXPECT_FALSE(videoLossModeFromJson(QJsonValue("2"), &error));
    // JSON has one number type, so 6.0 counts as the whole number 6. A fraction such as 2.5 is not
    // rounded; the damaged-key table below shows it falling back to the default.
    EXPECT_EQ(videoLossModeFromJson(QJsonValue(6.0)), MISOVideoLossMode::ProfilePicture);
}

TEST_F(VideoLossSettingsTest, EmptyObjectDecodesToDefaults)
{
    auto s = VideoLossSettings::decode(QJsonObject{});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->videoLossMode(), MISOVideoLossMode::Testcard);
    EXPECT_FALSE(s->videoOffImageURL());
    EXPECT_FALSE(s->displayOutputNameOnImage());
    EXPECT_DOUBLE_EQ(s->profilePictureSize(), 0.3);
    EXPECT_FALSE(s->profilePictureForceInitials());
    EXPECT_EQ(s->profilePictureBackgroundColor(), (VideoLossColor{36 / 255.0, 36 / 255.0, 36 / 255.0, 1}));
    EXPECT_FALSE(s->profilePictureOverrideInitialsBgColor());
    EXPECT_FALSE(s->profilePictureInitialsBgColor());
    EXPECT_FALSE(s->profilePictureInitialsColor());
    EXPECT_TRUE(s->profilePictureShowName());
    EXPECT_FALSE(s->onChange);
}

// A damaged value costs only its own key: the object still decodes and the other keys keep what
// they say.
TEST_F(VideoLossSettingsTest, DamagedKeysTakeTheirDefaultsAlone)
{
    struct Case {
        const char* json;
        std::function<void(const VideoLossSettings&)> check;
    };
    // The lambdas capture this by value, since they run later, from the loop.
    const VideoLossColor grey = defaultVideoLossBackgroundColor();
    const std::vector<Case> cases{
        {R"({"videoLossMode":7})", [](auto& s) { EXPECT_EQ(s.videoLossMode(), MISOVideoLossMode::Testcard); }},
        {R"({"videoLossMode":-1})", [](auto& s) { EXPECT_EQ(s.videoLossMode(), MISOVideoLossMode::Testcard); }},
        {R"({"videoLossMode":"2"})", [](auto& s) { EXPECT_EQ(s.videoLossMode(), MISOVideoLossMode::Testcard); }},
        {R"({"videoLossMode":2.5})", [](auto& s) { EXPECT_EQ(s.videoLossMode(), MISOVideoLossMode::Testcard); }},
        {R"({"videoLossMode":0})", [](auto& s) { EXPECT_EQ(s.videoLossMode(), MISOVideoLossMode::Black); }},
        {R"({"videoOffImageURL":null})", [](auto& s) { EXPECT_FALSE(s.videoOffImageURL()); }},
        {R"({"videoOffImageURL":""})", [](auto& s) { EXPECT_FALSE(s.videoOffImageURL()); }},
        {R"({"videoOffImageURL":12})", [](auto& s) { EXPECT_FALSE(s.videoOffImageURL()); }},
        {R"({"videoOffImageURL":"file:///home/op/loss%20card.png"})",
         [](auto& s) {
             // The assertion returns from this lambda only, which is enough to keep the next line
             // from reading an empty optional. The URL's %20 must come back as a plain space in
             // the local path.
             ASSERT_TRUE(s.videoOffImageURL());
             EXPECT_EQ(s.videoOffImageURL()->toLocalFile(), "/home/op/loss card.png");
         }},
        {R"({"profilePictureBackgroundColor":[1,0,0]})",
         [grey](auto& s) { EXPECT_EQ(s.profilePictureBackgroundColor(), grey); }},
        {R"({"profilePictureBackgroundColor":[1,0,0,1,1]})",
         [grey](auto& s) { EXPECT_EQ(s.profilePictureBackgroundColor(), grey); }},
        {R"({"profilePictureBackgroundColor":[1,0,"0",1]})",
         [grey](auto& s) { EXPECT_EQ(s.profilePictureBackgroundColor(), grey); }},
        {R"({"profilePictureBackgroundColor":[1,0,0.5,1]})",
         [](auto& s) { EXPECT_EQ(s.profilePictureBackgroundColor(), (VideoLossColor{1, 0, 0.5, 1})); }},
        {R"({"profilePictureInitialsColor":[1,1,1]})", [](auto& s) { EXPECT_FALSE(s.profilePictureInitialsColor()); }},
        {R"({"profilePictureSize":5})", [](auto& s) { EXPECT_DOUBLE_EQ(s.profilePictureSize(), 5.0); }},
        {R"({"profilePictureSize":"big"})", [](auto& s) { EXPECT_DOUBLE_EQ(s.profilePictureSize(), 0.3); }},
        {R"({"profilePictureShowName":0})", [](auto& s) { EXPECT_TRUE(s.profilePictureShowName()); }},
        {R"({"displayOutputNameOnImage":true,"videoLossMode":"x"})",
         [](auto& s) {
             // The good flag survives beside the unusable mode in the same object.
             EXPECT_TRUE(s.displayOutputNameOnImage());
             EXPECT_EQ(s.videoLossMode(), MISOVideoLossMode::Testcard);
         }},
        {R"({"profilePictureOverrideInitialsBgColor":true})",
         [](auto& s) {
             // Decoding takes the flag as it stands. The setter for the same flag would also fill
             // in a default disc colour, so the two paths differ on purpose in this test.
             EXPECT_TRUE(s.profilePictureOverrideInitialsBgColor());
             EXPECT_FALSE(s.profilePictureInitialsBgColor());
         }},
    };
    for (const auto& c : cases) {
        // Puts the JSON text into a failure message, as the checks inside the lambdas cannot tell
        // which row they belong to.
        SCOPED_TRACE(c.json);
        auto s = VideoLossSettings::decode(json(c.json));
        ASSERT_TRUE(s);
        c.check(*s);
    }
}

TEST_F(VideoLossSettingsTest, OnlyAnObjectDecodes)
{
    for (const QJsonValue& v : {QJsonValue(), QJsonValue(QJsonValue::Null), QJsonValue(3), QJsonValue("x"),
                                QJsonValue(QJsonArray{1, 2})}) {
        // Fresh for each value, so that text left by the previous refusal cannot satisfy the
        // check.
        QString error;
        EXPECT_FALSE(VideoLossSettings::decode(v, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST_F(VideoLossSettingsTest, EncodeWritesNoNullsAndRoundTrips)
{
    auto s = VideoLossSettings::make();
    QJsonObject o = s->encode();
    EXPECT_FALSE(o.contains("videoOffImageURL"));
    EXPECT_FALSE(o.contains("profilePictureInitialsBgColor"));
    EXPECT_FALSE(o.contains("profilePictureInitialsColor"));
    // Ten settings less the three unset optionals above leaves seven keys. A new setting that is
    // always written changes this number.
    EXPECT_EQ(o.size(), 7);
    for (auto it = o.begin(); it != o.end(); ++it)
        EXPECT_FALSE(it->isNull()) << it.key().toStdString();

    // Each of the ten fields now gets a value other than its default. A key lost on the way out or
    // back would otherwise decode to the default and go unnoticed.
    s->setVideoLossMode(MISOVideoLossMode::ProfilePicture);
    s->setVideoOffImageURL(QUrl::fromLocalFile("/tmp/a b.png"));
    s->setDisplayOutputNameOnImage(true);
    s->setProfilePictureSize(0.65);
    s->setProfilePictureForceInitials(true);
    s->setProfilePictureBackgroundColor({0.1, 0.2, 0.3, 0.4});
    s->setProfilePictureOverrideInitialsBgColor(true);
    s->setProfilePictureInitialsBgColor(VideoLossColor{0.9, 0.8, 0.7, 1});
    s->setProfilePictureInitialsColor(VideoLossColor{0, 0, 0, 1});
    s->setProfilePictureShowName(false);
    o = s->encode();
    // The space in the path is written percent-encoded, the form that decode turns back into a
    // space.
    EXPECT_EQ(o.value("videoOffImageURL").toString(), "file:///tmp/a%20b.png");
    EXPECT_EQ(o.value("profilePictureBackgroundColor").toArray(), (QJsonArray{0.1, 0.2, 0.3, 0.4}));
    auto back = VideoLossSettings::decode(o);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->sameValues(*s));
}

TEST_F(VideoLossSettingsTest, OnChangeRunsOnEveryAssignmentObserversOnlyOnChanges)
{
    auto s = VideoLossSettings::make();
    int changes = 0;
    std::vector<VideoLossSettings::Field> told;
    s->onChange = [&] { ++changes; };
    auto sub = s->observe([&](VideoLossSettings::Field f) { told.push_back(f); });

    // onChange counts assignments, so it runs even here; observers hear about real changes and
    // stay silent.
    s->setVideoLossMode(MISOVideoLossMode::Testcard); // the value it has
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(told.empty());

    s->setProfilePictureOverrideInitialsBgColor(true); // fills the default disc colour
    // One call came from the assignment above, one from the flag and one from the colour that the
    // flag filled in.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(s->profilePictureInitialsBgColor(), defaultInitialsBgColor());
    // Observers hear of the flag first and of the filled colour second.
    EXPECT_EQ(told, (std::vector{VideoLossSettings::Field::profilePictureOverrideInitialsBgColor,
                                 VideoLossSettings::Field::profilePictureInitialsBgColor}));

    s->setProfilePictureOverrideInitialsBgColor(false); // keeps the colour
    s->setProfilePictureInitialsBgColor(VideoLossColor{1, 0, 0, 1});
    changes = 0;
    s->setProfilePictureOverrideInitialsBgColor(true); // a colour is set: no fill
    // One call for the flag alone shows that the colour was not assigned again.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(s->profilePictureInitialsBgColor(), (VideoLossColor{1, 0, 0, 1}));
}

TEST_F(VideoLossSettingsTest, CopyIsIndependentAndHasNoCallback)
{
    auto s = VideoLossSettings::make();
    int sourceChanges = 0;
    s->onChange = [&] { ++sourceChanges; };
    s->setProfilePictureInitialsBgColor(std::nullopt);
    s->setProfilePictureOverrideInitialsBgColor(false);
    s->setVideoLossMode(MISOVideoLossMode::Image);
    // The assignments above ran the callback too; from zero, the count shows only what the copy
    // causes.
    sourceChanges = 0;

    auto c = s->copy();
    EXPECT_FALSE(c->onChange);
    EXPECT_TRUE(c->sameValues(*s));
    c->setVideoLossMode(MISOVideoLossMode::Black);
    // Had the copy taken the callback along, the assignment above would have been counted here.
    EXPECT_EQ(sourceChanges, 0);
    s->setProfilePictureSize(0.7);
    EXPECT_DOUBLE_EQ(c->profilePictureSize(), 0.3);

    // A source with the override on and no disc colour copies as such.
    auto t = VideoLossSettings::decode(json(R"({"profilePictureOverrideInitialsBgColor":true})"));
    // A copy that went through the override setter would gain the default disc colour and no
    // longer match its source.
    auto tc = t->copy();
    EXPECT_TRUE(tc->profilePictureOverrideInitialsBgColor());
    EXPECT_FALSE(tc->profilePictureInitialsBgColor());
}

} // namespace
} // namespace mivo::test
