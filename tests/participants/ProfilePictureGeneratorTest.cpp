// Profile pictures of participants without video: initials, name colours,
// full frames with tile, avatar and name line, and the frame cache.

#include "participants/ProfilePictureGenerator.h"

#include "support/TestSupport.h"

#include <QColorSpace>
#include <QFile>
#include <QTemporaryDir>

using namespace mivo;

namespace {

using Gen = MOSCProfilePictureGenerator;

// The frame cache is static and shared by the whole process, so it is emptied on both sides of a
// test. Several tests compare the complete list of keys, and a frame left by an earlier test would
// break them.
class ProfilePictureGeneratorTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        Gen::clearCache();
    }
    void TearDown() override
    {
        Gen::clearCache();
        CoreFixture::TearDown();
    }

    // A frame as the output streams ask for it, with the defaults of the video-loss settings.
    static QImage frame(const std::optional<QString>& name, qint64 id = 17, const std::optional<QString>& avatar = {},
                        bool forceInitials = false, bool showName = true, int w = 1920, int h = 1080)
    {
        // The three nullopt colours leave frame background, tile background and initials colour at
        // their defaults, which the cache key spells as "default". The 0.3 is the tile's side as a
        // share of the frame height.
        auto img = Gen::profilePictureCGImage(name, id, avatar, w, h, 0.3, forceInitials, std::nullopt, std::nullopt,
                                              std::nullopt, showName);
        // A refused frame becomes a null QImage, so callers assert on isNull() before they read
        // pixels.
        return img ? *img : QImage();
    }
    // One step of tolerance per channel absorbs rounding: 0.26 × 255 is 66.3, and premultiplied
    // storage rounds again.
    static bool near(const QColor& a, const QColor& b)
    {
        return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 && std::abs(a.blue() - b.blue()) <= 1 &&
               std::abs(a.alpha() - b.alpha()) <= 1;
    }
    // Whether any pixel of rows [top, bottom) differs from `background`.
    static bool inkInRows(const QImage& img, int top, int bottom, const QColor& background, int* left = nullptr,
                          int* right = nullptr)
    {
        // The bounds are written before `any` is set, so the first ink pixel initialises them
        // whatever they held. With no ink they stay untouched, which is why a caller must check
        // the result before using them.
        bool any = false;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < img.width(); ++x)
                if (!near(img.pixelColor(x, y), background)) {
                    if (left && (!any || x < *left))
                        *left = x;
                    if (right && (!any || x > *right))
                        *right = x;
                    any = true;
                }
        return any;
    }
    // Gives the path back on success and an empty string when the file could not be written.
    static QString writePng(const QString& path, const QSize& size, const QColor& color)
    {
        QImage img(size, QImage::Format_ARGB32);
        img.fill(color);
        return img.save(path, "PNG") ? path : QString();
    }
};

TEST_F(ProfilePictureGeneratorTest, InitialsOfNames)
{
    // The first two words each give one letter, and a hyphen does not split a word. Upper-casing
    // can lengthen a letter, so "ßen" becomes "SS" while "straße weg" stays at two. A combining
    // accent stays with its base letter, and U+2003 separates words like a plain space. A name of
    // nothing but white space counts as empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Mary Ann Smith", "MA"}, {"  anna  ", "A"},  {"Jean-Luc Picard", "JP"}, {"", "?"},
        {" \t\n ", "?"},          {"straße weg", "SW"}, {"ßen", "SS"},           {"李 小龍", "李小"},
        {"e\u0301mile zola", "E\u0301Z"}, {"ada\u2003lovelace", "AL"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(Gen::initials(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;
}

TEST_F(ProfilePictureGeneratorTest, NameColoursComeFromThePaletteByHash)
{
    // The hash starts at 5381, so an empty name lands on 5381 % 7 = 5. For "abc" the remainders
    // after each byte run 3, 1, 6, which gives entry 6.
    const auto& palette = Gen::initialsColors();
    EXPECT_TRUE(near(palette[0], QColor::fromRgbF(0.8f, 0.26f, 0.26f)));
    EXPECT_TRUE(near(palette[6], QColor::fromRgbF(0.6f, 0.35f, 0.75f)));
    EXPECT_EQ(Gen::deterministicColor(QString()), palette[5]);
    EXPECT_EQ(Gen::deterministicColor(QStringLiteral("abc")), palette[6]);
    // djb2 over the UTF-8 bytes: "a" is 5381 × 33 + 97 = 177670, entry 1.
    EXPECT_EQ(Gen::deterministicColor(QStringLiteral("a")), palette[177670 % 7]);
    EXPECT_EQ(Gen::deterministicColor(QStringLiteral("Ada Lovelace")), Gen::deterministicColor(QStringLiteral("Ada Lovelace")));
    EXPECT_TRUE(near(Gen::backgroundColor(), QColor(36, 36, 36)));
}

TEST_F(ProfilePictureGeneratorTest, InitialsTileWithNameLineUnderIt)
{
    // "abc" is used throughout because its colour is known to be palette entry 6.
    const QImage img = frame(QStringLiteral("abc"));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(1920, 1080));
    EXPECT_EQ(img.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(img.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // Name and avatar are preceded by their length (3 and 0 here), so a name that itself contains
    // "_avatar" cannot be mistaken for the next field.
    EXPECT_EQ(Gen::cacheKeys(), QStringList{QStringLiteral("17_false_1920x1080_s0.3_bgdefault_ibgdefault_icdefault_ntrue_name3:abc_avatar0:")});

    // The side is 0.3 × 1080 = 324, and centring gives (1920 − 324) / 2 = 798 and (1080 − 324) / 2
    // = 378. The radius is 0.12 of the side.
    const QColor bg = Gen::backgroundColor();
    // The tile: 324 px square at (798, 378), corners cut with radius 38.88.
    EXPECT_TRUE(near(img.pixelColor(5, 5), bg));
    // 42 px in from both edges is just past the corner radius and still far from the initials, so
    // this pixel shows plain tile colour.
    EXPECT_TRUE(near(img.pixelColor(840, 420), Gen::initialsColors()[6]));
    EXPECT_TRUE(near(img.pixelColor(799, 379), bg)) << "corner cut";
    EXPECT_TRUE(near(img.pixelColor(960, 379), Gen::initialsColors()[6]));
    EXPECT_TRUE(near(img.pixelColor(797, 540), bg));
    // White initials in the middle of the tile.
    EXPECT_TRUE(inkInRows(img.copy(860, 480, 200, 120), 0, 120, Gen::initialsColors()[6]));
    // The name: nothing in the 25.92 px gap under the tile, then white ink.
    EXPECT_FALSE(inkInRows(img, 703, 727, bg));
    // The tile ends at 378 + 324 = 702 and the gap reaches 727.92. Rows 703 to 726 must therefore
    // be blank, and row 727, where the gap ends, is left untested.
    EXPECT_TRUE(inkInRows(img, 728, 800, bg));

    // Without a name: "?" on palette entry 5, and no name line though it is asked for.
    const QImage anonymous = frame(std::nullopt, 18);
    EXPECT_TRUE(near(anonymous.pixelColor(840, 420), Gen::initialsColors()[5]));
    EXPECT_FALSE(inkInRows(anonymous, 703, 1080, bg));
}

TEST_F(ProfilePictureGeneratorTest, ALongNameIsCutToFourFifthsOfTheWidth)
{
    const QImage img = frame(QStringLiteral("Bartholomew Maximilian Fitzgerald-Worthington the Third of Somewhere"), 5, {},
                             false, true, 640, 360);
    const QColor bg = Gen::backgroundColor();
    const int tileBottom = 180 + 54; // (360 + 108) / 2
    int left = 0, right = 0;
    // The scan starts below the tile, since the tile's own pixels would otherwise count as ink and
    // spoil the measured width.
    ASSERT_TRUE(inkInRows(img, tileBottom + 1, 360, bg, &left, &right));
    // 0.8 × 640 is 512; the 2 px allow for smoothed glyph edges.
    EXPECT_LE(right - left + 1, 0.8 * 640 + 2);
    EXPECT_NEAR((left + right) / 2.0, 320, 3) << "centred across the frame";
}

TEST_F(ProfilePictureGeneratorTest, AvatarFillsTheTileUnlessInitialsAreForced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A 4:1 picture fitted with its shape kept would be 324 × 81 and leave the top of the tile
    // uncovered, so the probe at (960, 385) would not be red.
    const QString wide = writePng(dir.filePath(QStringLiteral("wide.png")), QSize(40, 10), Qt::red);
    ASSERT_FALSE(wide.isEmpty());
    const QString notAPicture = dir.filePath(QStringLiteral("avatar.png"));
    {
        // The inner block closes the file, which flushes the text to disk before the generator
        // reads it.
        QFile f(notAPicture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no picture here");
    }

    // Stretched to the whole square whatever its shape.
    const QImage withAvatar = frame(QStringLiteral("abc"), 1, wide, false, false);
    EXPECT_TRUE(near(withAvatar.pixelColor(805, 540), Qt::red));
    EXPECT_TRUE(near(withAvatar.pixelColor(960, 385), Qt::red));
    EXPECT_TRUE(near(withAvatar.pixelColor(799, 379), Gen::backgroundColor())) << "clipped to the tile";

    const QImage forced = frame(QStringLiteral("abc"), 2, wide, true, false);
    EXPECT_TRUE(near(forced.pixelColor(840, 420), Gen::initialsColors()[6]));

    // The file exists and can be read but does not decode, so the initials are drawn instead of
    // the picture.
    const QImage undecodable = frame(QStringLiteral("abc"), 3, notAPicture, false, false);
    EXPECT_TRUE(near(undecodable.pixelColor(840, 420), Gen::initialsColors()[6]));

    const QImage missing = frame(QStringLiteral("abc"), 4, dir.filePath(QStringLiteral("gone.png")), false, false);
    EXPECT_TRUE(near(missing.pixelColor(840, 420), Gen::initialsColors()[6]));

    // The key names the avatar path only when the file was found readable.
    const auto key = [](const char* drawing, const QString& avatar) {
        return QString::fromLatin1(drawing) + QStringLiteral("_name3:abc_avatar") + QString::number(avatar.size()) +
               QLatin1Char(':') + avatar;
    };
    // The list comes in order of use, so it is sorted before the comparison.
    QStringList keys = Gen::cacheKeys();
    keys.sort();
    // The second field says whether an avatar was tried, not whether one was drawn. Id 3 fell back
    // to initials yet has "true" and its path, while id 2 has a readable file but forced initials
    // keep the path out.
    EXPECT_EQ(keys, (QStringList{key("1_true_1920x1080_s0.3_bgdefault_ibgdefault_icdefault_nfalse", wide),
                                 key("2_false_1920x1080_s0.3_bgdefault_ibgdefault_icdefault_nfalse", QString()),
                                 key("3_true_1920x1080_s0.3_bgdefault_ibgdefault_icdefault_nfalse", notAPicture),
                                 key("4_false_1920x1080_s0.3_bgdefault_ibgdefault_icdefault_nfalse", QString())}));
}

TEST_F(ProfilePictureGeneratorTest, FramesAreCachedByTheirDrawingInputs)
{
    const QImage first = frame(QStringLiteral("Ada Lovelace"), 1, {}, false, true, 320, 180);
    EXPECT_EQ(frame(QStringLiteral("Ada Lovelace"), 1, {}, false, true, 320, 180), first);
    EXPECT_EQ(Gen::cacheKeys().size(), 1);
    // A rename is a new input: the new initials and name are drawn.
    const QImage renamed = frame(QStringLiteral("Grace Hopper"), 1, {}, false, true, 320, 180);
    EXPECT_NE(renamed, first);
    // The frame under the old name stays in the cache beside the new one.
    EXPECT_EQ(Gen::cacheKeys().size(), 2);
    Gen::clearCache();

    const auto red = QColor::fromRgbF(1, 0, 0);
    ASSERT_TRUE(Gen::profilePictureCGImage(QStringLiteral("Ada"), 1, {}, 320, 180, 1.0, false, red, std::nullopt,
                                           std::nullopt, true));
    // Id 12 starts with the digit of id 1, which makes it the test for clearing by id below.
    ASSERT_TRUE(Gen::profilePictureCGImage(QStringLiteral("Ada"), 12, {}, 320, 180, 0.3, false, std::nullopt, red,
                                           QColor::fromHsvF(0.5f, 1, 1), false));
    ASSERT_TRUE(Gen::backgroundOnlyCGImage(64, 32, std::nullopt));
    ASSERT_TRUE(Gen::backgroundOnlyCGImage(64, 32, red));
    QStringList keys = Gen::cacheKeys();
    keys.sort();
    // "12_" sorts before "1_" because '2' is a lower code than '_'. The initials colour appears as
    // its HSV components 0.5, 1, 1, not as the equal RGB 0, 1, 1.
    EXPECT_EQ(keys, (QStringList{
                        QStringLiteral("12_false_320x180_s0.3_bgdefault_ibg1.0000,0.0000,0.0000,1.0000_ic0.5000,1.0000,1.0000,1.0000_nfalse_name3:Ada_avatar0:"),
                        QStringLiteral("1_false_320x180_s1.0_bg1.0000,0.0000,0.0000,1.0000_ibgdefault_icdefault_ntrue_name3:Ada_avatar0:"),
                        QStringLiteral("bgonly_64x32_1.0000,0.0000,0.0000,1.0000"),
                        QStringLiteral("bgonly_64x32_default"),
                    }));
    EXPECT_TRUE(near(Gen::backgroundOnlyCGImage(64, 32, red)->pixelColor(10, 10), Qt::red));
    EXPECT_TRUE(near(Gen::backgroundOnlyCGImage(64, 32, std::nullopt)->pixelColor(10, 10), Gen::backgroundColor()));

    // Id 1 keeps the pictures of id 12 and every background frame.
    Gen::clearCacheForMivoID(1);
    // Clearing has to match the id up to the underscore; a match on "1" alone would take id 12 as
    // well and leave two keys.
    keys = Gen::cacheKeys();
    keys.sort();
    EXPECT_EQ(keys.size(), 3);
    EXPECT_TRUE(keys.first().startsWith(QStringLiteral("12_")));
    Gen::clearCache();
    EXPECT_TRUE(Gen::cacheKeys().isEmpty());
    EXPECT_EQ(Gen::cacheBytes(), 0);
}

TEST_F(ProfilePictureGeneratorTest, CacheIsBoundedByBytesAndDropsTheLeastRecentlyUsedFrame)
{
    // Four bytes per pixel make 230400 per frame, so the limit of three frames is 691200 bytes.
    const qint64 frameBytes = 320 * 180 * 4;
    Gen::setCacheByteLimit(3 * frameBytes);
    const QImage a = frame(QStringLiteral("A"), 1, {}, false, true, 320, 180);
    frame(QStringLiteral("B"), 2, {}, false, true, 320, 180);
    frame(QStringLiteral("C"), 3, {}, false, true, 320, 180);
    EXPECT_EQ(Gen::cacheBytes(), 3 * frameBytes);
    // Using A again makes B the oldest, so D pushes B out.
    EXPECT_EQ(frame(QStringLiteral("A"), 1, {}, false, true, 320, 180), a);
    frame(QStringLiteral("D"), 4, {}, false, true, 320, 180);
    EXPECT_EQ(Gen::cacheBytes(), 3 * frameBytes);
    QStringList ids;
    for (const QString& k : Gen::cacheKeys())
        ids << k.section(QLatin1Char('_'), 0, 0);
    // Keys are listed from the most to the least recently used: D, then A, then C.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("3")}));

    // A frame larger than the whole budget is drawn and handed out, not kept.
    const auto big = Gen::backgroundOnlyCGImage(640, 360, std::nullopt);
    // 640 × 360 × 4 is 921600 bytes, above the limit of 691200.
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), QSize(640, 360));
    EXPECT_FALSE(Gen::cacheKeys().contains(QStringLiteral("bgonly_640x360_default")));
    // Lowering the limit trims at once.
    Gen::setCacheByteLimit(frameBytes);
    EXPECT_EQ(Gen::cacheKeys().size(), 1);
    // The limit is static too, and the fixture's own set-up only clears frames, so the default is
    // put back for later tests.
    Gen::setCacheByteLimit(Gen::kDefaultCacheByteLimit);
}

TEST_F(ProfilePictureGeneratorTest, FramesThatCannotBeMadeAreNoneAndNotCached)
{
    // Zero and negative sides are refused, and so is a frame that would need 100000 × 100000 × 4
    // bytes, about 40 GB. The result is an empty optional, not a null image inside one.
    for (const QSize size : {QSize(0, 1080), QSize(1920, 0), QSize(-4, 10), QSize(100000, 100000)}) {
        EXPECT_FALSE(Gen::profilePictureCGImage(QStringLiteral("A"), 1, {}, size.width(), size.height(), 0.3, false,
                                                std::nullopt, std::nullopt, std::nullopt, true))
            << size.width() << "x" << size.height();
        EXPECT_FALSE(Gen::backgroundOnlyCGImage(size.width(), size.height(), std::nullopt));
    }
    EXPECT_TRUE(Gen::cacheKeys().isEmpty());
}

} // namespace
