// An input's preview as the views take it: the NDI stand-in's picture is
// converted only while a view holds the feed (two views, the Meeting tab's
// and the return feed's, keep it until both are gone), while the receiver's
// thread delivers and the main thread reads the pictures.

#include "videoin/preview/InputPreviewFeed.h"

#include "videoin/NDIInputBridge.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::videoin;
using namespace std::chrono_literals;

namespace {

class InputPreviewFeedTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        MISONDIInputBridge::setShared(std::make_shared<MISONDIInputBridge>(core, media));
    }
    void TearDown() override
    {
        MISONDIInputBridge::resetShared();
        CoreFixture::TearDown();
    }
    // Lets the receiver deliver what falls due in `d`, reading the picture
    // on this thread meanwhile, as a view's paint does.
    void run(rt::MediaDuration d)
    {
        ASSERT_TRUE(media.waitForSleepers(1));
        for (auto step = 0ms; step < d; step += 10ms) {
            media.advance(10ms);
            ASSERT_TRUE(media.waitForSleepers(1));
            const QImage image = feed->picture();
            if (!image.isNull())
                pixels += image.pixel(image.width() / 2, image.height() / 2) != 0u;
        }
    }
    std::uint64_t conversions() { return MISONDIInputBridge::shared().picture().previewConversions(); }

    rt::ManualMediaClock media{rt::MediaTimePoint{} + std::chrono::hours(1)};
    std::shared_ptr<media::MediaCore> core = std::make_shared<media::MediaCore>();
    InputPreviewFeed* feed = inputPreviewFeed(MeetingPreviewContent::ndiInput);
    int pixels = 0;
};

TEST_F(InputPreviewFeedTest, PicturesAreConvertedOnlyWhileAViewHoldsTheFeed)
{
    ASSERT_TRUE(feed);
    EXPECT_EQ(inputPreviewFeed(MeetingPreviewContent::camera), nullptr);
    auto& bridge = MISONDIInputBridge::shared();
    bridge.setActive(true);
    bridge.connectToSource(std::make_shared<MISOLibNDISourceInfo>(QStringLiteral("STUDIO (Cam 1)"),
                                                                  QStringLiteral("10.0.0.7:5961")),
                           kMISOMediaTypeVideo);
    run(1s);
    EXPECT_EQ(conversions(), 0u) << "the camera delivers, nobody looks: nothing converted";
    EXPECT_EQ(feed->serial(), 0u);
    EXPECT_TRUE(feed->picture().isNull());

    feed->addConsumer(); // the Meeting tab
    feed->addConsumer(); // the return feed
    run(1s);
    const std::uint64_t shown = conversions();
    EXPECT_GE(shown, 28u);
    EXPECT_LE(shown, 31u) << "at most one picture every 33 ms";
    EXPECT_NE(feed->serial(), 0u);
    EXPECT_EQ(feed->picture().width(), 480);
    EXPECT_GT(pixels, 0);

    feed->removeConsumer(); // the Meeting tab left
    const std::uint64_t serial = feed->serial();
    run(200ms);
    EXPECT_GT(conversions(), shown) << "the return feed still shows it";
    EXPECT_NE(feed->serial(), serial);

    feed->removeConsumer();
    const std::uint64_t last = conversions();
    run(1s);
    EXPECT_EQ(conversions(), last) << "nobody looks again";
    EXPECT_EQ(feed->serial(), 0u);
    EXPECT_TRUE(feed->picture().isNull());
}

} // namespace
