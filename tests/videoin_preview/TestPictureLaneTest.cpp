// The stand-in camera's lane on the media test clock: pictures made on the
// lane's own thread, 30 a second, at the size the view asked for, a late
// lane skipping rather than catching up, and the main thread only taking
// the newest finished picture.

#include "videoin/preview/TestPictureLane.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace mivo;
using namespace mivo::videoin;

namespace {

class TestPictureLaneTest : public test::CoreFixture {
protected:
    rt::ManualMediaClock media{rt::MediaTimePoint{} + std::chrono::hours(1)};
};

// The bottom strip (name and counter) of a picture.
QImage stripOf(const QImage& picture)
{
    const int h = picture.height();
    return picture.copy(0, h - h * 64 / 270, picture.width(), h * 64 / 270);
}

TEST_F(TestPictureLaneTest, PicturesAreMadeOnTheLaneAtTheWantedSizeAndTheMainThreadTakesTheNewest)
{
    TestPictureLane lane(media);
    lane.setName(QStringLiteral("Desk Cam"));
    EXPECT_TRUE(lane.picture().isNull()) << "nothing before the first picture";
    lane.start();
    ASSERT_TRUE(media.waitForSleepers(1));
    EXPECT_EQ(lane.serial(), 1u) << "picture 1 at once";
    EXPECT_NE(lane.pictureThread(), std::thread::id());
    EXPECT_NE(lane.pictureThread(), std::this_thread::get_id()) << "made off the main thread";

    QImage first = lane.picture().copy();
    ASSERT_EQ(first.size(), TestPictureLane::kFirstSize);
    // Seven bars across, left to right.
    const QRgb bars[] = {qRgb(255, 255, 255), qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(0, 255, 0),
                         qRgb(255, 0, 255), qRgb(255, 0, 0), qRgb(0, 0, 255)};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(first.pixel(480 * (2 * i + 1) / 14, 20), bars[i]) << "bar " << i;
    EXPECT_EQ(first.pixel(470, 265), qRgb(0, 0, 0)) << "the strip";

    struct Step {
        const char* what;
        rt::MediaDuration advance;
        QSize wanted;                // asked for before the step (empty: nothing)
        std::uint64_t serial;        // pictures made after it
        QSize shown;                 // the picture the main thread takes then
        bool counterMoved = false;   // the strip differs from the picture before (same size)
    };
    using std::chrono::milliseconds;
    const Step steps[] = {
        {"not yet time for picture 2", milliseconds(20), {}, 1, {480, 270}},
        {"picture 2", milliseconds(14), {}, 2, {480, 270}, true},
        {"a second late: one picture, the one due now", milliseconds(1000), {}, 3, {480, 270}, true},
        {"the view's size from the next picture on", milliseconds(34), {320, 180}, 4, {320, 180}},
        {"a huge view: the largest size", milliseconds(34), {10000, 10000}, 5, TestPictureLane::kLargest},
        {"a tiny one: the smallest", milliseconds(34), {2, 2}, 6, TestPictureLane::kSmallest},
        {"the same size again: no new buffers", milliseconds(34), {32, 18}, 7, TestPictureLane::kSmallest},
    };
    QImage before = first;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (!s.wanted.isEmpty())
            lane.setWantedSize(s.wanted);
        media.advance(s.advance);
        ASSERT_TRUE(media.waitForSleepers(1));
        EXPECT_EQ(lane.serial(), s.serial);
        const QImage now = lane.picture().copy();
        EXPECT_EQ(now.size(), s.shown);
        if (s.counterMoved) {
            EXPECT_NE(stripOf(now), stripOf(before)) << "the counter moved";
        }
        before = now;
    }

    lane.setWantedSize({640, 360});
    EXPECT_EQ(lane.picture().size(), TestPictureLane::kSmallest) << "the last picture until the lane made one of the new size";
    lane.stop();
    EXPECT_FALSE(lane.running());
    media.advance(milliseconds(1000));
    EXPECT_EQ(lane.serial(), 7u) << "stopped: no picture";
    lane.start();
    ASSERT_TRUE(media.waitForSleepers(1));
    EXPECT_EQ(lane.serial(), 8u);
    EXPECT_EQ(lane.picture().size(), QSize(640, 360));
}

} // namespace
