// A multiview tile's picture view painting its output's live picture,
// offscreen: the output's lane runs on a manual media clock and is handed
// frames of one colour after another; the view shows each new one, and a
// lane cycle that only repeats its last frame gives the view nothing to
// repaint.

#include "OutputsViewsTestSupport.h"

#include "ui/outputs/MISOStreamVideoView.h"

#include "core/rt/MediaClock.h"
#include "misolib/NDIOutput.h"
#include "misolib/PreviewSource.h"

#include <QWidget>

#include <vector>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::ui;

namespace {

class OutputsLivePictureTest : public OutputsViewFixture {
protected:
    // Outlives the output's lane, which the fixture's tear-down ends.
    rt::ManualMediaClock clock;
};

// A packed I420 frame of one colour, as the SDK hands it over.
struct FlatFrame {
    int width, height;
    std::vector<std::uint8_t> bytes;
    FlatFrame(int w, int h, std::uint8_t y, std::uint8_t u, std::uint8_t v) : width(w), height(h)
    {
        const std::size_t luma = std::size_t(w) * std::size_t(h), chroma = luma / 4;
        bytes.assign(luma, y);
        bytes.insert(bytes.end(), chroma, u);
        bytes.insert(bytes.end(), chroma, v);
    }
    void sendTo(MISOLibStreamOutput& out) const
    {
        const std::uint8_t* y = bytes.data();
        const std::uint8_t* u = y + std::size_t(width) * std::size_t(height);
        const std::uint8_t* v = u + std::size_t(width) * std::size_t(height) / 4;
        out.onYUV420RawDataReceived(bytes.size(), height, width, y, u, v, 0, 0);
    }
};

} // namespace

TEST_F(OutputsLivePictureTest, ATileShowsEachNewPictureOfItsOutputAndRepaintsForNoRepeat)
{
    const auto out = MISOLibNDIOutput::make(QStringLiteral("Live"));
    out->model().resolution.set(namedResolution(QStringLiteral("720p"), 1280, 720, 30));
    model->append(MISOStream::create(QStringLiteral("Live"), out));
    out->routes().setMediaClock(&clock);
    out->restartStream();
    ASSERT_TRUE(clock.waitForSleepers(1)) << "the lane runs on the manual clock";
    const auto period = std::chrono::nanoseconds(std::int64_t(1e9 / out->model().resolution.get().targetFramerate)) +
                        std::chrono::nanoseconds(1);
    const auto cycle = [&] {
        clock.advance(period);
        return clock.waitForSleepers(1);
    };

    QWidget window;
    window.resize(420, 260);
    auto* view = new MISOStreamVideoView(out, &window);
    view->setOpaqueOnWindowBackground(true);
    view->setGeometry(10, 20, 390, 220);
    window.show();
    ASSERT_TRUE(view->livePicture().source());
    auto& ticker = StreamPreviewTicker::shared();
    ticker.tick(); // sizes the source for the view

    const int w = out->model().resolution.get().width, h = out->model().resolution.get().height;
    // Limited-range red, green and blue.
    const struct {
        const char* name;
        FlatFrame frame;
        QColor expected;
    } colours[] = {
        {"red", FlatFrame(w, h, 63, 102, 240), QColor(255, 0, 0)},
        {"green", FlatFrame(w, h, 173, 42, 26), QColor(0, 255, 0)},
        {"blue", FlatFrame(w, h, 32, 240, 118), QColor(0, 0, 255)},
    };
    for (const auto& c : colours) {
        SCOPED_TRACE(c.name);
        c.frame.sendTo(*out);
        ASSERT_TRUE(cycle());
        ticker.tick();
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        const QColor centre(shot.pixel(10 + 195, 20 + 110));
        EXPECT_NEAR(centre.red(), c.expected.red(), 40);
        EXPECT_NEAR(centre.green(), c.expected.green(), 40);
        EXPECT_NEAR(centre.blue(), c.expected.blue(), 40);
        EXPECT_EQ(view->shownPicture(), out->preview().previewViewPictures()) << "the newest picture is shown";
    }

    // Cycles that only show the last frame again: no new picture, nothing to repaint.
    const std::uint64_t made = out->preview().previewViewPictures();
    QCoreApplication::processEvents();
    const std::uint64_t painted = view->picturesPainted();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(cycle());
        ticker.tick();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(out->preview().previewViewPictures(), made);
    EXPECT_EQ(view->picturesPainted(), painted);

    delete view;
}
