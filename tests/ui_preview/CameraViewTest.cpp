// The local camera's preview over the stand-in capture, offscreen on the
// test's clocks: the lane makes the pictures off the main thread at the
// view's size, and the view paints the newest one as it comes.

#include "ui/preview/CameraView.h"

#include "videoin/preview/Camera.h"
#include "videoin/preview/CameraPreviewModel.h"
#include "videoin/preview/MeetingVideoPreviewModel.h"
#include "videoin/preview/TestPictureCapture.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <thread>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::videoin;

namespace {

class CameraViewTest : public test::CoreFixture {
protected:
    void settle(Duration d)
    {
        advance(d);
        QApplication::processEvents();
    }
    rt::ManualMediaClock media{rt::MediaTimePoint{} + std::chrono::hours(1)};
};

TEST_F(CameraViewTest, TheStandInPictureIsMadeOffTheMainThreadAndShown)
{
    auto capture = std::make_shared<TestPictureCapture>(
        [] { return std::vector<CaptureDevice>{{QStringLiteral("cam-1"), QStringLiteral("Desk Cam")}}; }, &media);
    MeetingVideoPreviewModel::setCaptureBackend(capture);
    auto view = std::make_unique<CameraView>();
    view->resize(320, 180);
    view->show();
    ASSERT_TRUE(media.waitForSleepers(1)) << "the session started its lane";
    for (int i = 0; i < 100 && !view->model().camera()->hasPreview.get(); ++i)
        settle(10ms);
    ASSERT_TRUE(view->model().camera()->hasPreview.get());
    // The first picture was of the first size; the view's own size from the next one on.
    media.advance(std::chrono::milliseconds(34));
    ASSERT_TRUE(media.waitForSleepers(1));
    settle(CameraView::kPollInterval);

    const auto threads = capture->pictureThreads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(threads[0], std::thread::id());
    EXPECT_NE(threads[0], std::this_thread::get_id()) << "made off the main thread";

    const QImage shown = view->grab().toImage();
    EXPECT_EQ(shown.pixel(320 / 14, 40), qRgb(255, 255, 255)) << "the first bar";
    EXPECT_EQ(shown.pixel(320 * 13 / 14, 40), qRgb(0, 0, 255)) << "the last bar, unscaled to the edge";
    const QImage strip = shown.copy(0, 140, 320, 40);

    media.advance(std::chrono::milliseconds(34));
    ASSERT_TRUE(media.waitForSleepers(1));
    settle(CameraView::kPollInterval);
    EXPECT_NE(view->grab().toImage().copy(0, 140, 320, 40), strip) << "the next picture, its counter moved";

    // The camera stops its session on its own queue; the lane keeps time
    // on this test's clock until then.
    view.reset();
    MeetingVideoPreviewModel::setCaptureBackend(nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!capture->pictureThreads().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(capture->pictureThreads().empty()) << "the session and its lane went with the view";
}

} // namespace
