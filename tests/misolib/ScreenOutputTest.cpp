/*
 * Drives an output on a test panel display and checks what its window paints, when it stops and
 * who is told that it may start again. The fixture steps the output's lane with a manual clock, so
 * time passes through lane.step() and the advance in shown(). A picture goes from sendTo() through
 * a lane step to the window, and shown() grabs it back from the screen. Removing the display or
 * giving it to the control window stops the output; the reconnected notification then tells the
 * tests when to call restartStream().
 */
#include "OutputTestSupport.h"

#include "misolib/MISOLibNotifications.h"
#include "misolib/ScreenOutput.h"

#include "core/NotificationCenter.h"

#include "support/LogTap.h"
#include "support/TestDisplay.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

using namespace mivo;
using namespace mivo::test;

namespace {

// Holds one running output named Stage on the panel display. With a loss time of 0.15 s at 30
// frames a second, loss is reached at the fifth lane step after a frame is handed over.
class ScreenOutputTest : public OutputFixture {
protected:
    void SetUp() override
    {
        OutputFixture::SetUp();
        MISOLib::sharedManager().propertiesModel().videoLossTime.set(0.15);
        MISOLib::sharedManager().propertiesModel().defaultResolution.set(
            namedResolution(QStringLiteral("test"), 320, 180, 30));
        screens = std::make_shared<MISOLibScreens>();
        screens->addDisplay(testPanelDisplay());
        out = screens->makeOutput(testPanelDisplay().uuid, QStringLiteral("Stage"));
        // The manual clock has to be in place before restartStream(), so that the lane started
        // there runs on stepped time and not on real time.
        out->routes().setMediaClock(&clock);
        out->restartStream();
        ASSERT_TRUE(lane.started());
    }
    void TearDown() override
    {
        // The output is taken down first, while the screens object it was made from and the base
        // fixture still exist.
        out->destroy();
        out.reset();
        screens.reset();
        OutputFixture::TearDown();
    }

    // What the window shows at a point (fractions of its size), once the
    // display timer has painted the newest picture.
    QColor shown(double fx, double fy)
    {
        advance(MISOLibScreenOutput::kDisplayInterval);
        drainMainThread(); // expose and paint events
        QWindow* w = window();
        if (!w)
            return {};
        const QPixmap grab = w->screen()->grabWindow(w->winId());
        const QImage img = grab.toImage();
        if (img.isNull())
            return {};
        // Scaling by size minus one keeps 0 to 1 inside the image: 1.0 gives the last pixel, and
        // 0.5 of 320 columns gives int(159.5), column 159.
        return img.pixelColor(int(fx * (img.width() - 1)), int(fy * (img.height() - 1)));
    }

    // The output's window while it runs.
    QWindow* window() const { return out->destinationAs<MISOLibScreenOutput>()->window(); }

    // The outputs announced as reconnected (for their restart) go to `into`.
    static auto followReconnections(std::vector<MISOLibStreamOutput*>& into)
    {
        // The callback keeps a reference to the caller's vector, so the tests declare that vector
        // before the subscription; locals are destroyed in reverse order.
        return NotificationCenter::shared().addObserver(
            QString::fromLatin1(MISOLibScreenOutputReconnectedNotification), [&into](const Notification& n) {
                into.push_back(std::any_cast<std::shared_ptr<MISOLibStreamOutput>>(n.object).get());
            });
    }

    // Declared ahead of the lane stepper, which is built from a reference to it; members are built
    // in this order and destroyed in reverse.
    rt::ManualMediaClock clock;
    LaneStepper lane{clock};
    std::shared_ptr<MISOLibScreens> screens;
    MISOLibStreamOutputPtr out;
};

// Compares channel by channel, since a colour that went through YUV and the screen need not come
// back exact: with the default tolerance an expected 140 accepts 116 to 164.
bool looks(const QColor& c, int r, int g, int b, int tolerance = 24)
{
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
           std::abs(c.blue() - b) <= tolerance;
}

} // namespace

TEST_F(ScreenOutputTest, ABorderlessFullScreenWindowPaintsTheFrameItWasGiven)
{
    QWindow* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(w->windowState(), Qt::WindowFullScreen);
    EXPECT_EQ(w->screen(), QGuiApplication::primaryScreen());
    EXPECT_TRUE(out->amRunning());

    const YuvPixel orange = rgbToYuv(240, 140, 20, ColorMatrix::Rec601);
    PackedFrame::flat(640, 360, orange).sendTo(*out);
    ASSERT_TRUE(lane.step());
    const QColor c = shown(0.5, 0.5);
    EXPECT_TRUE(looks(c, 240, 140, 20)) << c.name().toStdString();
}

TEST_F(ScreenOutputTest, VideoLossAfterTheSetTimeShowsBlackTheImageOrTheFrozenFrame)
{
    QTemporaryDir dir;
    QImage card(32, 18, QImage::Format_ARGB32);
    card.fill(QColor(20, 200, 60));
    const QString path = dir.filePath(QStringLiteral("card.png"));
    ASSERT_TRUE(card.save(path));
    out->model().videoLossUrl.set(QUrl::fromLocalFile(path).toString());

    struct Case {
        const char* what;
        int mode;
        int r, g, b;
    };
    const Case cases[] = {
        {"black", MISOLibVideoLossModeBlack, 0, 0, 0},
        {"image", MISOLibVideoLossModeImage, 20, 200, 60},
        {"freeze", MISOLibVideoLossModeFreeze, 200, 40, 200},
    };
    const YuvPixel purple = rgbToYuv(200, 40, 200, ColorMatrix::Rec601);
    // The cases share one running output: the purple frame at the start of each round ends the
    // loss left by the round before, so the first check also proves recovery.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        out->model().videoLossMode.set(c.mode);
        drainMainThread();
        PackedFrame::flat(320, 180, purple).sendTo(*out);
        ASSERT_TRUE(lane.step());
        EXPECT_TRUE(looks(shown(0.5, 0.5), 200, 40, 200));
        // Still the frame 133 ms later; the loss picture from 0.15 s on.
        ASSERT_TRUE(lane.step(3));
        EXPECT_TRUE(looks(shown(0.5, 0.5), 200, 40, 200));
        ASSERT_TRUE(lane.step());
        const QColor lost = shown(0.5, 0.5);
        EXPECT_TRUE(looks(lost, c.r, c.g, c.b)) << lost.name().toStdString();
    }
}

TEST_F(ScreenOutputTest, ADisplayThatLeavesStopsTheOutputAndItsReturnIsAnnouncedForARestart)
{
    std::vector<MISOLibStreamOutput*> announced;
    auto sub = followReconnections(announced);
    screens->removeDisplay(testPanelDisplay().uuid);
    EXPECT_FALSE(out->amRunning());
    EXPECT_TRUE(out->destination().amOrphaned());
    EXPECT_EQ(window(), nullptr);
    // A frame for a stopped output is counted as dropped, which shows that the hand-over can still
    // be called without a window.
    PackedFrame::flat(320, 180, kGreen).sendTo(*out);
    EXPECT_EQ(out->stats().droppedNotRunning, 1u);
    out->restartStream(); // nothing to show on: stays stopped
    EXPECT_FALSE(out->amRunning());

    screens->addDisplay(testPanelDisplay());
    // Comparing the whole list demands exactly one announcement, for this output. The restart is
    // left to whoever listens, here the test itself.
    ASSERT_EQ(announced, std::vector<MISOLibStreamOutput*>{out.get()});
    EXPECT_FALSE(out->destination().amOrphaned());
    out->restartStream();
    ASSERT_TRUE(lane.started());
    EXPECT_TRUE(out->amRunning());
    ASSERT_NE(window(), nullptr);
}

TEST_F(ScreenOutputTest, EachDisplayIsOneDestinationAndItsOutputsAreNewObjectsOnIt)
{
    auto entries = screens->destinations();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(screens->destinations()[0], entries[0]); // same object while the display exists
    auto entry = entries[0];
    const auto* screen = entry->destinationAs<MISOLibScreenOutput>();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->displayUUID(), testPanelDisplay().uuid);
    EXPECT_EQ(screen->lastDisplayID(), 77u);
    EXPECT_FALSE(entry->amRunning()); // an entry is not an output
    EXPECT_FALSE(entry->destination().acceptsAudio());

    // The kind is registered before makeOutputWith(), which is handed a destination entry and has
    // to yield a separate, running output on the same display.
    MISOLib::sharedManager().registerOutputKind(makeScreenOutputKind(screens));
    auto made = MISOLib::sharedManager().makeOutputWith(entries[0], namedResolution(QStringLiteral("s"), 320, 180, 30),
                                                        QStringLiteral("Second"));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, entries[0]);
    EXPECT_EQ(made->destination().className(), QStringLiteral("MISOLibScreenOutput"));
    EXPECT_EQ(made->destination().valueForKey(QStringLiteral("displayUUID")).toString(), testPanelDisplay().uuid);
    EXPECT_TRUE(made->amRunning());
    // TearDown() destroys just the fixture's output, so this one is ended here.
    made->destroy();
}

// The display showing the control window is kept for it: a borderless
// full-screen output there would cover the window with no way back. Its
// destination cannot be chosen, an output on it is taken off with a log line
// and stays off while the window is there, and comes back once it is not.
TEST_F(ScreenOutputTest, TheDisplayShowingTheControlWindowIsKeptForIt)
{
    MISOLib::sharedManager().setLogger(std::make_shared<TestLogLogger>());
    LogTap log;
    const auto entry = screens->destinations().at(0);
    ASSERT_TRUE(entry->destination().canAssign());
    EXPECT_TRUE(entry->pickerTooltip().isEmpty());
    std::vector<MISOLibStreamOutput*> announced;
    auto sub = followReconnections(announced);

    screens->setControlDisplay(testPanelDisplay().uuid);
    EXPECT_FALSE(entry->destination().canAssign());
    EXPECT_EQ(entry->pickerTooltip(), MISOLibScreens::kControlDisplayTooltip);
    EXPECT_FALSE(out->amRunning()) << "taken off the window's display";
    EXPECT_EQ(window(), nullptr);
    out->restartStream();
    EXPECT_FALSE(out->amRunning()) << "not shown there again while the window is there";
    // Taken before the second output exists, so the counts cover the events of 'Stage' alone: one
    // line for the window's arrival, one for the removal and one for the refused restart.
    const auto lines = log.take();
    EXPECT_EQ(LogTap::count(lines, 3, QStringLiteral("[Screens] Display 'Panel' shows the MivoISO window")), 1);
    EXPECT_EQ(LogTap::count(lines, 2, QStringLiteral("Output 'Stage' (MISOLibScreenOutput) is taken off display 'Panel'")), 1);
    EXPECT_EQ(LogTap::count(lines, 1, QStringLiteral("Output 'Stage' (MISOLibScreenOutput) cannot start: its display "
                                                     "'Panel' shows the MivoISO window; it is shown once that window "
                                                     "is on another display")),
              1);
    // A new output on that display holds back the same way.
    MISOLib::sharedManager().registerOutputKind(makeScreenOutputKind(screens));
    auto made = MISOLib::sharedManager().makeOutputWith(entry, namedResolution(QStringLiteral("s"), 320, 180, 30),
                                                        QStringLiteral("Second"));
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->amRunning());
    // Neither the refused restart nor the new output may announce anything while the display is
    // still kept.
    EXPECT_TRUE(announced.empty());

    // The window moves to another display: the outputs are announced for their restart.
    screens->setControlDisplay(QStringLiteral("elsewhere/0002"));
    EXPECT_TRUE(entry->destination().canAssign());
    EXPECT_TRUE(entry->pickerTooltip().isEmpty());
    // Both waiting outputs are announced, in the order they were made; `made` counts as waiting
    // although it has not run yet.
    EXPECT_EQ(announced, (std::vector<MISOLibStreamOutput*>{out.get(), made.get()}));
    out->restartStream();
    ASSERT_TRUE(lane.started());
    EXPECT_TRUE(out->amRunning());
    EXPECT_NE(window(), nullptr);
    made->destroy();
}
