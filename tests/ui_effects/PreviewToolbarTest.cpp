// The preview toolbar offscreen: its buttons edit the window state, the
// aspect button steps through the masks with its tooltip, and the instant
// bubble shows at once on hover without taking clicks.

#include "ui/effects/preview/ProcAmpPreviewToolbar.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPushButton>
#include <QTest>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::test;

namespace {

// The toolbar is built on the state object, so each real mouse click is checked by reading the
// observable back from that state. The steps run on one bar and build on each other.
TEST(PreviewToolbarTest, AspectClicksCycleAndButtonsEditTheWindowState)
{
    ProcAmpWindowUIState state;
    ProcAmpPreviewToolbar bar(state);
    bar.show();
    ASSERT_EQ(bar.buttons().size(), 10u);
    for (auto* b : bar.buttons())
        EXPECT_EQ(b->size(), QSize(28, 28));
    // Each pair is the mask and tooltip expected after one more click, starting from no mask. The
    // fourth click wraps round to none, where the button reads as off and its tooltip returns to
    // the starting words.
    const std::vector<std::pair<AspectRatioOverlay, QString>> steps = {{AspectRatioOverlay::fourThree, "4:3"},
                                                                       {AspectRatioOverlay::oneOne, "1:1"},
                                                                       {AspectRatioOverlay::nineSixteen, "9:16"},
                                                                       {AspectRatioOverlay::none, "Aspect Ratio"}};
    EXPECT_EQ(bar.aspectButton()->toolTip(), QStringLiteral("Aspect Ratio"));
    for (const auto& [mask, tip] : steps) {
        QTest::mouseClick(bar.aspectButton(), Qt::LeftButton);
        EXPECT_EQ(state.aspectRatioOverlay.get(), mask);
        EXPECT_EQ(bar.aspectButton()->toolTip(), tip);
        EXPECT_EQ(bar.aspectButton()->instantTooltip()->text(), tip);
        EXPECT_EQ(bar.aspectButton()->isOn(), mask != AspectRatioOverlay::none);
    }
    for (GuideOverlay g : kAllGuideOverlays)
        QTest::mouseClick(bar.guideButton(g), Qt::LeftButton);
    // The loop has switched every guide on, so this second click switches crosshair off again and
    // leaves the other four. Guides toggle one by one, unlike the aspect masks, where a new one
    // replaces the last.
    QTest::mouseClick(bar.guideButton(GuideOverlay::crosshair), Qt::LeftButton);
    EXPECT_EQ(state.activeGuides.get(), (std::set<GuideOverlay>{GuideOverlay::thirdsGrid, GuideOverlay::centerLines,
                                                                 GuideOverlay::personSilhouette, GuideOverlay::safeAreas}));
    QTest::mouseClick(bar.scopeButton(ProcAmpScopeType::waveform), Qt::LeftButton);
    EXPECT_EQ(state.activeProcAmpScopes.get(), std::set<ProcAmpScopeType>{ProcAmpScopeType::waveform});
    QTest::mouseClick(bar.bypassButton(), Qt::LeftButton);
    EXPECT_TRUE(state.bypass.get());
    EXPECT_EQ(bar.bypassButton()->icon(), QStringLiteral("eye.slash"));
    EXPECT_TRUE(bar.bypassButton()->isOn());
    // The tooltip names what the next click would do: with the corrections bypassed, it offers to
    // show them.
    EXPECT_EQ(bar.bypassButton()->toolTip(), QStringLiteral("Show Corrections"));
}

TEST(PreviewToolbarTest, TheBubbleShowsAtOnceAndLetsClicksThrough)
{
    // Declared before the window so that it outlives the toolbar, which the window deletes as its
    // child.
    ProcAmpWindowUIState state;
    QWidget window;
    window.resize(500, 200);
    // Something under where the bubble will float.
    auto* under = new QPushButton(QStringLiteral("under"), &window);
    // Covers y 60 to 119, the strip directly above the bar at y 120, so a bubble placed 30 pixels
    // above a button's top lands on it.
    under->setGeometry(0, 60, 500, 60);
    auto* bar = new ProcAmpPreviewToolbar(state, &window);
    bar->move(100, 120);
    bar->adjustSize();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int clicks = 0;
    QObject::connect(under, &QPushButton::clicked, [&] { ++clicks; });

    PAToolbarButton* button = bar->guideButton(GuideOverlay::personSilhouette);
    // Position (14, 14) is the middle of a 28 by 28 button, given in button, window and global
    // coordinates. `sendEvent` delivers it synchronously, so the bubble must be visible without
    // any timer or event loop running in between.
    QEnterEvent enter(QPointF(14, 14), button->mapTo(&window, QPointF(14, 14)), button->mapToGlobal(QPointF(14, 14)));
    QApplication::sendEvent(button, &enter);
    QLabel* bubble = button->instantTooltip()->bubble();
    ASSERT_TRUE(bubble);
    EXPECT_TRUE(bubble->isVisible()) << "no delay";
    EXPECT_EQ(bubble->text(), QStringLiteral("Person Framing"));
    // The middle of the button's top edge in window coordinates. The tolerance of 1 below absorbs
    // the half pixel that an odd bubble width gives.
    const QPoint top = button->mapTo(&window, QPoint(button->width() / 2, 0));
    EXPECT_NEAR(bubble->x() + bubble->width() / 2.0, top.x(), 1) << "centred over the button";
    EXPECT_EQ(bubble->y(), top.y() - 30);
    // The bubble sits over its neighbours and takes no click.
    // (the offscreen platform routes a click as `childAt` finds its target)
    const QPoint at = bubble->geometry().center();
    // `childAt` passes over widgets that are transparent for mouse events, so finding the button
    // underneath, not the bubble, shows that the bubble lets clicks through.
    QWidget* target = window.childAt(at);
    EXPECT_EQ(target, under);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, at));
    EXPECT_EQ(clicks, 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(bubble->isVisible());
}

} // namespace
