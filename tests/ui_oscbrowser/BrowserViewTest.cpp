// The browser's views offscreen: the window and its states, compact cards,
// the outline against the list, navigation, the card's controls and the
// clipboard, the editors; screenshots at 1200 and 900 px in the artifacts.

#include "BrowserTestSupport.h"

#include "ui/oscbrowser/ArgumentEditors.h"
#include "ui/oscbrowser/BrowserControls.h"
#include "ui/oscbrowser/CommandBrowserView.h"
#include "ui/oscbrowser/CommandCard.h"
#include "ui/oscbrowser/CommandListView.h"
#include "ui/oscbrowser/MacroHeader.h"
#include "ui/oscbrowser/OutlinePanel.h"
#include "ui/oscbrowser/ReadOnlyMessage.h"
#include "ui/oscbrowser/WorkspaceHeader.h"

#include "support/TestSupport.h"
#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPropertyAnimation>
#include <QScrollBar>

using namespace mivo;
using namespace mivo::oscbrowser;
using Type = EngineCommandType;

namespace {

class BrowserViewTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        // Every catalogue command linked, as in the program.
        const auto load = CommandCSVLoader::loadBundledCommands();
        for (const auto& c : load.commands) {
            static const std::map<CommandDirection, Type> types = {
                {CommandDirection::incomingUser, Type::incomingUserCommand}, {CommandDirection::incoming, Type::incomingCommand},
                {CommandDirection::outgoingUser, Type::outgoingUserCommand}, {CommandDirection::outgoing, Type::outgoingCommand},
                {CommandDirection::response, Type::messageResponse}};
            engine->add(types.at(c.direction), {c.message});
        }
        vm = std::make_shared<CommandBrowserViewModel>(engine, load);
    }
    std::unique_ptr<CommandBrowserView> show(int width, int height = 760)
    {
        auto view = std::make_unique<CommandBrowserView>(*vm);
        view->resize(width, height);
        view->show();
        settle();
        return view;
    }
    static void settle()
    {
        for (int k = 0; k < 4; ++k)
            test::drainMainThread();
    }
    std::shared_ptr<test::RecordingEngine> engine = std::make_shared<test::RecordingEngine>();
    std::shared_ptr<CommandBrowserViewModel> vm;
};

} // namespace

TEST_F(BrowserViewTest, ScreenshotsAt1200And900)
{
    auto wide = show(1200);
    EXPECT_EQ(wide->content(), CommandBrowserView::Content::workspace);
    EXPECT_TRUE(test::saveScreenshot(*wide, "oscbrowser-1200"));
    auto narrow = show(900);
    EXPECT_TRUE(test::saveScreenshot(*narrow, "oscbrowser-900"));
}
