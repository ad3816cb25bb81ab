// Participant pictures: avatar files read with size limits, the avatar
// store's worker and cache, and the initials tiles (also as the table
// paints them).

#include "ParticipantsTestSupport.h"

#include "ui/participants/AvatarStore.h"
#include "ui/participants/ParticipantCellDelegate.h"
#include "ui/participants/ParticipantManagementTable.h"
#include "ui/participants/ParticipantTableModel.h"

#include "participants/AvatarFile.h"
#include "participants/ProfilePictureGenerator.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTableView>
#include <QTemporaryDir>

#include <cmath>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::ui;

namespace {

// Compares red, green and blue separately and leaves alpha out, so transparency needs its own
// check. The tolerance holds for each channel: with the default 6, a red of 249 passes for 255 and
// 248 does not.
bool near(QRgb a, const QColor& b, int tolerance = 6)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// A picture red on its left half and blue on its right.
QString writePicture(const QString& path, QSize size, const char* format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The whole image is blue already, so only the left half is painted. The painter is a
    // temporary that ends with this statement, which leaves the image free of an active painter
    // when it is saved.
    QPainter(&image).fillRect(QRect(0, 0, size.width() / 2, size.height()), Qt::red);
    // A failed save gives a null path, which a reader reports as unreadable, so a case that
    // expects a picture fails instead of passing by accident.
    return image.save(path, format) ? path : QString();
}

class AvatarTest : public ParticipantsViewFixture {
protected:
    QString file(const QString& name) const { return dir.filePath(name); }
};

} // namespace

TEST_F(AvatarTest, FilesAreReadWithinTheirLimits)
{
    const QString wide = writePicture(file("wide.png"), QSize(200, 100));
    const QString jpeg = writePicture(file("photo.jpg"), QSize(120, 240), "JPG");
    // One pixel over the side limit, next to a file of exactly kMaxSide, pins the limit as
    // inclusive. The other side stays at a few pixels, so only the long side can cause the
    // refusal.
    const QString tooWide = writePicture(file("tooWide.png"), QSize(AvatarFileLimits::kMaxSide + 1, 8));
    const QString largest = writePicture(file("largest.png"), QSize(AvatarFileLimits::kMaxSide, 4));
    // The suffix says PNG but the content is text, so the outcome must come from decoding and not
    // from the name.
    QFile text(file("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    // Over 16 MB: refused before a byte is decoded (the file is sparse).
    QFile huge(file("huge.png"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // One byte over the limit is the smallest size to be refused. The file holds no picture data,
    // so getting tooLarge and not undecodable shows that the size is checked first.
    ASSERT_TRUE(huge.resize(AvatarFileLimits::kMaxFileBytes + 1));
    huge.close();

    struct Case {
        QString path;
        AvatarReadResult result;
    };
    // A directory and a null path count as unreadable, just like a path with no file behind it.
    const Case cases[] = {
        {wide, AvatarReadResult::ok},
        {jpeg, AvatarReadResult::ok},
        {largest, AvatarReadResult::ok},
        {tooWide, AvatarReadResult::tooLarge},
        {file("huge.png"), AvatarReadResult::tooLarge},
        {file("notes.png"), AvatarReadResult::undecodable},
        {file("missing.png"), AvatarReadResult::unreadable},
        {dir.path(), AvatarReadResult::unreadable},
        {QString(), AvatarReadResult::unreadable},
    };
    for (const auto& c : cases) {
        const AvatarRead read = readAvatarFile(c.path, QSize(60, 60));
        EXPECT_EQ(read.result, c.result) << c.path.toStdString();
        // The image is null exactly when the result is not ok, so a caller may test either one.
        EXPECT_EQ(read.image.isNull(), c.result != AvatarReadResult::ok) << c.path.toStdString();
        if (c.result == AvatarReadResult::ok) {
            EXPECT_EQ(read.image.size(), QSize(60, 60));
        }
    }
    // Aspect fill: the middle square of the wide picture, red then blue.
    const QImage filled = readAvatarFile(wide, QSize(60, 60)).image;
    // The 200x100 picture scales to 120x60 and the middle 60 columns stay, columns 30 to 89. The
    // colour border at 60 lands on column 30 of the result, so columns 8 and 52 lie well clear of
    // it.
    EXPECT_TRUE(near(filled.pixel(8, 30), Qt::red));
    EXPECT_TRUE(near(filled.pixel(52, 30), Qt::blue));
    // Unscaled, the generator's frames take the picture as it is.
    EXPECT_EQ(readAvatarFile(wide).image.size(), QSize(200, 100));
    // The generator refuses what is too large the same way: initials instead.
    const auto frame = MOSCProfilePictureGenerator::profilePictureCGImage(
        QStringLiteral("Big File"), 7, file("huge.png"), 320, 180, 0.5, false, {}, {}, {}, false);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(near(frame->pixel(160, 60), MOSCProfilePictureGenerator::deterministicColor("Big File")));
}

// A first avatar() call asks the callback for a path, starts a read and returns nothing; a call
// after the read returns the picture. The steps share one store and its running read count, so a
// call added early shifts the numbers expected later.
TEST_F(AvatarTest, TheStoreReadsOnItsWorkerAndKeepsWhatItRead)
{
    const QString good = writePicture(file("good.png"), QSize(100, 100));
    // Same picture under another path, so a second read can only be due to the path.
    QFile::copy(good, file("second.png"));
    const QString bad = file("bad.png");
    QFile(bad).open(QIODevice::WriteOnly);
    // The cases differ by path: 8 names an empty file, 9 a path with no file, and the largest
    // 32-bit id shares the file of 7.
    std::map<std::uint32_t, QString> paths = {{7, good}, {8, bad}, {9, file("missing.png")}, {4294967295u, good}};
    std::vector<std::uint32_t> asked;
    // A cache of eight avatars, so that pushing one out takes few reads.
    constexpr int kCached = 8;
    // The callback captures paths and asked by reference. Both are declared before the store so
    // that they outlive it, and later edits to the map show up in its next question.
    AvatarStore store(
        [&](std::uint32_t id) -> std::optional<QString> {
            asked.push_back(id);
            const auto it = paths.find(id);
            return it == paths.end() ? std::nullopt : std::optional<QString>(it->second);
        },
        nullptr, kCached);
    std::vector<qint64> ready;
    QObject::connect(&store, &AvatarStore::avatarReady, [&](qint64 id) { ready.push_back(id); });

    EXPECT_FALSE(store.avatar(7)) << "nothing until the worker has read it";
    EXPECT_FALSE(store.avatar(8));
    EXPECT_FALSE(store.avatar(9)) << "no file: no read";
    // Cut to 32 bits, -1 would become 4294967295, which has a picture here, and 4294967296 would
    // become 0. The range check must therefore come before the conversion.
    EXPECT_FALSE(store.avatar(-1));
    EXPECT_FALSE(store.avatar(4294967296LL));
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{7, 8, 9})) << "ids outside 0..4294967295 are never asked for";
    EXPECT_EQ(store.readsStarted(), 2);
    // The failed read of 8 is announced as well, which makes two signals; waiting for successes
    // alone would never end.
    ASSERT_TRUE(waitUntil([&] { return ready.size() == 2; }));
    const auto image = store.avatar(7);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(AvatarStore::kPixels, AvatarStore::kPixels));
    EXPECT_FALSE(store.avatar(8)) << "an undecodable file gives no avatar";
    // The largest id is asked for; the same file is not read twice.
    EXPECT_TRUE(store.avatar(4294967295LL));
    EXPECT_EQ(asked.back(), 4294967295u);

    // The row comes on screen again: asked again, answered from the cache.
    store.recheckAll();
    // Emptied so that the list holds only what the next call asks.
    asked.clear();
    EXPECT_TRUE(store.avatar(7));
    EXPECT_EQ(asked, std::vector<std::uint32_t>{7});
    const int reads = store.readsStarted();
    EXPECT_EQ(reads, 2);

    // A new avatar file (another path) is read afresh.
    paths[7] = file("second.png");
    // Editing the map tells the store nothing; recheck makes it ask for the path again.
    store.recheck(7);
    // The old picture is still cached under the old path, but it must not stand in for the new
    // file.
    EXPECT_FALSE(store.avatar(7));
    ASSERT_TRUE(waitUntil([&] { return store.pendingReads() == 0; }));
    EXPECT_TRUE(store.avatar(7));
    EXPECT_EQ(store.readsStarted(), reads + 1);

    // More avatars than the cache holds: the oldest is pushed out, and read
    // again when its row asks for it.
    for (std::uint32_t id = 100; id < 100 + kCached; ++id) {
        paths[id] = file(QStringLiteral("p%1.png").arg(id));
        ASSERT_TRUE(QFile::copy(good, paths[id]));
        store.avatar(id);
    }
    ASSERT_TRUE(waitUntil([&] { return store.pendingReads() == 0; }));
    const int filled = store.readsStarted();
    // This call also starts the new read, so the total rises by one and the call after the wait
    // adds none.
    EXPECT_FALSE(store.avatar(7)) << "pushed out of the cache";
    ASSERT_TRUE(waitUntil([&] { return store.pendingReads() == 0; }));
    EXPECT_TRUE(store.avatar(7));
    EXPECT_EQ(store.readsStarted(), filled + 1);
}

TEST_F(AvatarTest, InitialsTilesTakeTheirNamesColour)
{
    // Tiles need only a name: the callback never gives a path, and the tile is there on the first
    // call, without a wait.
    AvatarStore store([](std::uint32_t) { return std::nullopt; });
    struct Case {
        QString name;
        QString initials;
    };
    // A single word gives one letter in upper case, a hyphen does not start a new word, and a null
    // or blank name gives a question mark.
    const Case cases[] = {{"Anna Lee", "AL"}, {"abc", "A"}, {"Jean-Luc Picard", "JP"}, {QString(), "?"}, {"  ", "?"}};
    for (const auto& c : cases) {
        EXPECT_EQ(MOSCProfilePictureGenerator::initials(c.name), c.initials);
        const auto tile = store.initialsTile(c.name);
        ASSERT_TRUE(tile) << c.name.toStdString();
        EXPECT_EQ(tile->size(), QSize(60, 60));
        const QColor colour = MOSCProfilePictureGenerator::deterministicColor(c.name);
        // Column 30 is the middle of the 60-pixel tile and row 3 is near its top edge, above the
        // letters.
        EXPECT_TRUE(near(tile->pixel(30, 3), colour)) << c.name.toStdString() << ": the tile's colour beside its initials";
        EXPECT_EQ(qAlpha(tile->pixel(0, 0)), 0) << "rounded corners";
        // Counts near-white pixels in the middle 40 by 30 area. A count does not depend on the
        // shape of the letters, and the wider tolerance of 20 takes in some of their softened
        // edges.
        int white = 0;
        for (int y = 15; y < 45; ++y)
            for (int x = 10; x < 50; ++x)
                white += near(tile->pixel(x, y), Qt::white, 20);
        EXPECT_GT(white, 20) << c.name.toStdString() << ": white initials";
    }
    EXPECT_EQ(MOSCProfilePictureGenerator::deterministicColor(QString()),
              MOSCProfilePictureGenerator::initialsColors()[5]);
}

TEST_F(AvatarTest, TheTablePaintsTheAvatarOrTheTile)
{
    auto withAvatar = join("Ann Avatar");
    auto nameless = join(QString());
    auto anonymous = registryModel().getAnonymousParticipant();
    ParticipantManagementTable table(*model);
    table.resize(900, 300);
    table.show();
    // The list order fixes the rows used below: 0 has a name, 1 has none, 2 is the anonymous
    // participant.
    table.setParticipants({withAvatar, nameless, anonymous});
    // No meeting: the meeting client knows no avatar; the rows show tiles.
    const auto pictureAt = [&](int row) {
        const QImage shot = table.table()->viewport()->grab().toImage();
        const QRect cell = table.table()->visualRect(table.model()->index(row, ParticipantTableModel::nameColumn));
        // The sample is 21 pixels in from the cell's left edge and 10 above its middle, where the
        // tile must show its background and not its letters.
        return shot.pixel(cell.left() + 6 + 15, cell.center().y() - 10);
    };
    EXPECT_EQ(table.model()->index(1, 0).data().toString(), "-NO NAME");
    EXPECT_TRUE(near(pictureAt(1), MOSCProfilePictureGenerator::initialsColors()[5])) << "\"?\" on palette colour 5";
    EXPECT_TRUE(near(pictureAt(0), MOSCProfilePictureGenerator::deterministicColor("Ann Avatar")));
    // Without a path from the meeting client, painting the rows must not start a single read.
    EXPECT_EQ(table.avatars()->readsStarted(), 0);
}
