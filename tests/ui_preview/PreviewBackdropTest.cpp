// What a window held before (the splash screen at launch) never shows
// through the meeting preview's views, nor through any widget that paints
// every pixel itself: not while the main tab fades in over it, not in the
// corners outside the previews' rounding once it has. Read from the
// window's backing store, where the pixels the screen shows are.

#include "ui/controls/LevelGauge.h"
#include "ui/preview/CameraView.h"
#include "ui/preview/InputPreviewView.h"
#include "ui/shell/FadeIn.h"

#include "videoin/preview/InputPreviewFeed.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QVariantAnimation>

#include <functional>

using namespace mivo;
using namespace mivo::ui;

namespace {

const QColor kWindowBackground(34, 34, 34);
const QColor kSplash(40, 90, 220);

// An input that has no picture yet.
class NoPicture final : public videoin::InputPreviewFeed {
public:
    void addConsumer() override {}
    void removeConsumer() override {}
    std::uint64_t serial() override { return 0; }
    QImage picture() override { return {}; }
};

QImage onScreen(QWidget& window)
{
    QApplication::processEvents();
    return window.screen()->grabWindow(window.winId()).toImage();
}

// Pixels of `area` with the splash's blue in them (the views paint black,
// grey and white only).
int splashPixels(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.blue() > c.red() + 30 && c.blue() > c.green() + 30;
        }
    return n;
}

} // namespace

TEST(PreviewBackdropTest, WhatTheWindowHeldBeforeNeverShowsThroughAPreviewOrAMeter)
{
    NoPicture feed;
    struct Case {
        const char* view;
        std::function<QWidget*(QWidget*)> make;
        bool rounded; // a preview: black inside, the window in its corners
    };
    const Case cases[] = {
        {"the local camera without a camera", [](QWidget* parent) { return new CameraView(parent); }, true},
        {"an input without a picture",
         [&feed](QWidget* parent) { return new InputPreviewView(feed, QStringLiteral("NDI Input"), parent); }, true},
        // Any widget that paints every pixel itself, as a level meter does.
        {"a level meter", [](QWidget* parent) { return new LevelGauge(GaugeOrientation::horizontal, 20.0, parent); }, false},
    };
    for (const Case& c : cases)
        for (const bool fading : {true, false}) {
            SCOPED_TRACE(c.view);
            SCOPED_TRACE(fading ? "the tab fades in (a sign-in)" : "the tab shows at once (a tab switch)");
            QWidget window;
            QPalette palette = window.palette();
            palette.setColor(QPalette::Window, kWindowBackground);
            window.setPalette(palette);
            window.setAutoFillBackground(true);
            window.resize(500, 320);
            // The splash screen (or another tab) fills the window first.
            auto* splash = new QWidget(&window);
            QPalette blue = splash->palette();
            blue.setColor(QPalette::Window, kSplash);
            splash->setPalette(blue);
            splash->setAutoFillBackground(true);
            splash->setGeometry(window.rect());
            window.show();
            const QRect place(50, 40, 400, 225);
            ASSERT_GT(splashPixels(onScreen(window), place), 400 * 225 / 2) << "the splash is on screen first";

            // The splash goes; the tab with its preview comes.
            delete splash;
            auto* tab = new QWidget(&window);
            tab->setGeometry(window.rect());
            QWidget* preview = c.make(tab);
            preview->setGeometry(place);
            tab->show();
            if (fading) {
                QVariantAnimation* fade = fadeIn(tab);
                fade->pause();
                for (int ms : {1, 150, 700}) {
                    fade->setCurrentTime(ms);
                    EXPECT_EQ(splashPixels(onScreen(window), place), 0) << "at " << ms << " ms of the fade";
                }
                fade->setCurrentTime(fade->duration()); // ends: the fade deletes itself
            }
            const QImage shown = onScreen(window);
            EXPECT_EQ(splashPixels(shown, place), 0) << "once shown, in the corners outside the rounding";
            if (c.rounded) {
                EXPECT_EQ(shown.pixelColor(place.topLeft()), kWindowBackground) << "the corner shows the window under it";
                EXPECT_EQ(shown.pixelColor(place.center()), QColor(Qt::black));
            }
        }
}
