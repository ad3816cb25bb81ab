// Talkback's warning banners on the Video tab of the running program: the
// composition root gives the tab the banners of the program's own talkback
// engine, so an output latched without any routed input warns there too,
// between the header and the outputs, covering no control.

#include "app/TalkbackViewsStartup.h"

#include "TalkbackHarness.h"

#include "talkback/gate/GatedTalkbackAudioSide.h"
#include "ui/outputs/VideoOutputsTab.h"
#include "ui/shell/SharedViews.h"
#include "ui/talkback/TalkbackWarningBanners.h"

#include "core/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>

using namespace mivo;
using namespace mivo::test;
using namespace std::chrono_literals;

namespace {

class TalkbackBannersOnVideoTab : public TalkbackFixture {
protected:
    // The program's own audio side: its banners are the ones the views show.
    std::shared_ptr<TalkbackAudioSide> audioSideForModel() override
    {
        return std::make_shared<talkback::GatedTalkbackAudioSide>(talkback::GatedTalkbackAudioSide::Options{core_.get(), {}, {}});
    }
    // Serves the layout requests the banners' changes posted.
    void settleLayout()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            drainMainThread();
        }
    }
};

// The messages of the strips the Video tab shows now.
QStringList shownMessages(const ui::VideoOutputsTab& tab)
{
    QStringList out;
    if (!tab.banners())
        return out;
    for (auto* strip : tab.banners()->findChildren<ui::TalkbackWarningBanner*>())
        if (strip->isVisible())
            out << strip->findChild<QLabel*>(QStringLiteral("bannerMessage"))->text();
    return out;
}

} // namespace

TEST_F(TalkbackBannersOnVideoTab, AnOutputLatchedWithoutInputWarnsOnTheVideoTabCoveringNoControl)
{
    enterMeeting();
    setOutputs(2);
    show(0, join(QStringLiteral("Ann")));
    show(1, join(QStringLiteral("Bob")));
    installTalkbackViews();
    enableTalkback();

    UserDefaults::shared().setInteger(QString::fromLatin1(ui::VideoOutputsTab::kArrangementKey), 1);
    ui::VideoOutputsTab tab(*streams_);
    tab.resize(1350, 640); // the tab's share of a 1350 x 700 window
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    settleLayout();
    ASSERT_NE(tab.banners(), nullptr) << "the program gives the Video tab no banners";
    EXPECT_TRUE(shownMessages(tab).isEmpty()) << "nothing to warn about before the latch";
    const auto place = [&](const QWidget* w) { return QRect(w->mapTo(&tab, QPoint(0, 0)), w->size()); };
    // With nothing to warn about the banners take no room: the outputs sit
    // where they sit on a tab that has none.
    EXPECT_FALSE(tab.banners()->isVisible()) << "an empty banner stack still pushes the outputs down";
    const int outputsTopWithoutWarning = place(tab.arrangementView()).top();

    model_->latch(*output(0));
    run(100ms);
    ASSERT_TRUE(isLatched(0));
    settleLayout();
    EXPECT_EQ(shownMessages(tab), QStringList{QStringLiteral("No audio input is routed to an active talkback output")});

    const QRect banners = place(tab.banners());
    ASSERT_GT(banners.height(), 0);
    std::vector<std::pair<const char*, const QWidget*>> controls = {
        {"count picker", tab.countPicker()}, {"stepper", tab.stepper()}, {"arrangement selector", tab.arrangementSelector()}};
    for (const auto& [name, w] : controls)
        EXPECT_FALSE(place(w).intersects(banners)) << name << " lies under the banners";
    EXPECT_GE(place(tab.arrangementView()).top(), banners.bottom()) << "the outputs start under the banners";

    model_->isTalkbackEnabled = false;
    settleLayout();
    EXPECT_TRUE(shownMessages(tab).isEmpty()) << "talkback off takes the warning away";
    EXPECT_EQ(place(tab.arrangementView()).top(), outputsTopWithoutWarning) << "the outputs move back up";
}
