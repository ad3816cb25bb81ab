// The meeting preview's views offscreen on the test's clock: the preview
// swaps its view as the camera source and the operator's switch change,
// each input view holds its bridge's preview only while on screen, and a
// tick without a new picture repaints nothing.

#include "ui/preview/CameraView.h"
#include "ui/preview/InputPreviewView.h"
#include "ui/preview/MeetingVideoPreview.h"

#include "videoin/AJAInputBridge.h"
#include "videoin/BMDInputBridge.h"
#include "videoin/NDIInputBridge.h"
#include "videoin/devices/DeviceModel.h"
#include "videoin/preview/DuplicatePreviewSpaceGate.h"
#include "videoin/preview/InputPreviewFeed.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::videoin;

namespace {

// Checks that a meeting preview always shows the view its inputs call for, and that an input is
// held only by previews on screen. Two previews in one window are driven through changes of the
// input mode and the duplicate preview gate, and the shared bridges' consumer counts show who
// holds what. A second test puts a scripted feed under a single input view to count its paints.
// Time moves only when a test advances the clock, and events must then be processed before a paint
// can be seen.
class MeetingVideoPreviewTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        // A new shared bridge for each test, so that NDI consumer counts start at zero.
        MISONDIInputBridge::setShared(std::make_shared<MISONDIInputBridge>(core, media));
    }
    void TearDown() override
    {
        // The views go first, while the fixture they run on still stands. A test may have closed
        // the window already; resetting an empty pointer does nothing.
        window.reset();
        CoreFixture::TearDown();
    }
    rt::ManualMediaClock media{rt::MediaTimePoint{} + std::chrono::hours(1)};
    std::shared_ptr<media::MediaCore> core = std::make_shared<media::MediaCore>();
    // Held by pointer so that a test can close the window partway and look at the counts
    // afterwards.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
};

TEST_F(MeetingVideoPreviewTest, TheViewFollowsTheFactsAndEachInputIsHeldOnlyWhileShown)
{
    auto* tab = makeMeetingVideoPreview(window.get());
    auto* feed = makeMeetingVideoPreview(window.get(), QSize(145, 82));
    tab->setGeometry(0, 0, 400, 225);
    window->show();
    auto& devices = DeviceModel::shared();
    // The order here, NDI, Blackmagic, AJA, is the order of the numbers in each step's held list.
    const auto consumers = [] {
        return std::vector<std::int64_t>{MISONDIInputBridge::shared().previewConsumerCount(),
                                         MISOBMDInputBridge::shared().previewConsumerCount(),
                                         MISOAJAInputBridge::shared().previewConsumerCount()};
    };
    using Mode = DeviceModel::VirtualInputMode;
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* caption; // of the input view, or the card's text; "" for the camera
        std::vector<std::int64_t> held;
    };
    auto& gate = MISODuplicatePreviewSpaceGate::shared();
    // The steps build on each other: each starts from the mode, gate and visibility the one before
    // left, so reordering them changes what is expected. A count of 2 means one hold by each
    // preview; hiding the tab leaves 1. The gate acts on the camera alone, which is why Blackmagic
    // keeps its 2 with previews off and the card appears only once the mode is none.
    const Step steps[] = {
        {"the camera at first", [] {}, "", {0, 0, 0}},
        {"NDI: both previews hold it", [&] { devices.virtualInputMode.set(Mode::ndi); }, "NDI Input", {2, 0, 0}},
        {"the return feed alone shows it", [&] { tab->hide(); }, "NDI Input", {1, 0, 0}},
        {"both again", [&] { tab->show(); }, "NDI Input", {2, 0, 0}},
        {"Blackmagic replaces it", [&] { devices.virtualInputMode.set(Mode::sdi); }, "Blackmagic Input", {0, 2, 0}},
        {"previews off: inputs still show", [&] { gate.setDisableDuplicateCameraPreview(true); }, "Blackmagic Input", {0, 2, 0}},
        {"AJA", [&] { devices.virtualInputMode.set(Mode::aja); }, "AJA Input", {0, 0, 2}},
        {"the camera, switched off", [&] { devices.virtualInputMode.set(Mode::none); }, "Preview off", {0, 0, 0}},
        {"on again, another desktop", [&] {
             gate.setDisableDuplicateCameraPreview(false);
             gate.isControlWindowOnActiveSpace.set(false);
         }, "Preview paused — open MivoISO desktop", {0, 0, 0}},
        {"back on the desktop", [&] { gate.isControlWindowOnActiveSpace.set(true); }, "", {0, 0, 0}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        // Both previews are checked at each step, the hidden tab too: hiding gives up the hold on
        // the input but keeps the view and its caption.
        for (QWidget* preview : {tab, feed}) {
            QWidget* view = static_cast<MeetingVideoPreview*>(preview)->contentView();
            ASSERT_TRUE(view);
            EXPECT_EQ(view->geometry(), preview->rect());
            // Three kinds of content: an input view is known by its caption, a card by its
            // tooltip, and the camera view by neither, so its step must have an empty caption.
            if (auto* input = dynamic_cast<InputPreviewView*>(view))
                EXPECT_EQ(input->caption(), QString::fromUtf8(s.caption));
            else if (!dynamic_cast<CameraView*>(view))
                EXPECT_EQ(view->toolTip(), QString::fromUtf8(s.caption));
            else
                EXPECT_STREQ(s.caption, "");
        }
        EXPECT_EQ(consumers(), s.held);
    }
    // The last step ended on the camera with nothing held. Going back to NDI gives closing the
    // window something to release.
    devices.virtualInputMode.set(Mode::ndi);
    window.reset();
    EXPECT_EQ(consumers(), (std::vector<std::int64_t>{0, 0, 0})) << "closing releases";
}

// A feed whose pictures the test hands out, counting what the view paints.
class ScriptedFeed final : public InputPreviewFeed {
public:
    void addConsumer() override { ++consumers; }
    void removeConsumer() override { --consumers; }
    // Tells the view whether the picture is new: it repaints when the number changes, and 0 stands
    // for no picture.
    std::uint64_t serial() override { return current; }
    QImage picture() override
    {
        // The view fetches the picture when it paints, so counting the calls counts the paints
        // that draw it.
        ++paints;
        return image;
    }
    int consumers = 0;
    int paints = 0;
    std::uint64_t current = 0;
    // 480x270 has the same 16:9 shape as the 160x90 view, and one plain colour stays the same when
    // scaled, so the centre pixel can be compared exactly.
    QImage image = [] {
        QImage i(480, 270, QImage::Format_RGB32);
        i.fill(Qt::green);
        return i;
    }();
};

TEST_F(MeetingVideoPreviewTest, ATickWithoutANewPictureRepaintsNothing)
{
    // Declared before the view, which keeps using it, so that it is destroyed after the view.
    ScriptedFeed feed;
    InputPreviewView view(feed, QStringLiteral("NDI Input"));
    view.resize(160, 90);
    view.show();
    EXPECT_EQ(feed.consumers, 1);
    // Advancing the clock lets the view's tick run; processing events then delivers the repaint it
    // asked for.
    const auto settle = [&](Duration d) {
        advance(d);
        QApplication::processEvents();
    };
    settle(100ms);
    EXPECT_EQ(feed.paints, 0) << "no picture yet: the spinner and caption, the feed not asked";
    EXPECT_FALSE(view.showsPicture());

    feed.current = 7;
    settle(33ms);
    EXPECT_TRUE(view.showsPicture());
    // At least one, since a window may be painted more than once when its content first changes.
    EXPECT_GE(feed.paints, 1);
    EXPECT_EQ(view.grab().toImage().pixel(80, 45), QColor(Qt::green).rgb());
    // Read after grab(), which renders the view again and can raise the count itself.
    const int painted = feed.paints;
    settle(330ms);
    EXPECT_EQ(feed.paints, painted) << "ten ticks on the same picture: no repaint";

    feed.current = 8;
    settle(33ms);
    // Exactly one more: a new number brings a single repaint, even though the image is the same.
    EXPECT_EQ(feed.paints, painted + 1);

    feed.current = 0; // the input dropped its picture
    settle(33ms);
    EXPECT_FALSE(view.showsPicture());
    view.hide();
    // Hiding releases the feed even when it has no picture, and showing takes it again, so the
    // count never drifts from 0 or 1.
    EXPECT_EQ(feed.consumers, 0);
    view.show();
    EXPECT_EQ(feed.consumers, 1) << "once per showing";
}

} // namespace
