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

// Runs the command browser's window offscreen on a recording engine and checks what its widgets
// then say. SetUp registers the bundled commands with the engine and builds the view model on it;
// show() opens a window on that view model, and card() picks one command's card from it. The tests
// act through the widgets or by writing to vm, and the window follows both. Two calls move things
// on: settle() runs the work waiting on the main thread, such as the list's rebuild after a
// search, and advance() moves the clock behind the pin, the delayed jump and the fades. Read the
// list after settle(), since a search may have changed which cards exist.
class BrowserViewTest : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        // Every catalogue command linked, as in the program.
        const auto load = CommandCSVLoader::loadBundledCommands();
        for (const auto& c : load.commands) {
            // Maps a catalogue row's direction to the type its engine record is added under. It is
            // static, so the table is built once for the loop, and at() throws for a direction
            // that has no entry, which fails the test instead of registering the command under a
            // wrong type.
            static const std::map<CommandDirection, Type> types = {
                {CommandDirection::incomingUser, Type::incomingUserCommand}, {CommandDirection::incoming, Type::incomingCommand},
                {CommandDirection::outgoingUser, Type::outgoingUserCommand}, {CommandDirection::outgoing, Type::outgoingCommand},
                {CommandDirection::response, Type::messageResponse}};
            engine->add(types.at(c.direction), {c.message});
        }
        // The model is built last, over an engine that already holds the commands and with the
        // same load result they came from, so its rows and the engine's records match.
        vm = std::make_shared<CommandBrowserViewModel>(engine, load);
    }
    // The window works on the fixture's vm itself, not on a copy, so two windows shown in one test
    // share their search and target. The caller owns the result, and as a local of the test body
    // it is gone before vm is.
    std::unique_ptr<CommandBrowserView> show(int width, int height = 760)
    {
        auto view = std::make_unique<CommandBrowserView>(*vm);
        view->resize(width, height);
        view->show();
        settle();
        return view;
    }
    // Looks only through cards the list has built, which is why the tests narrow the list by a
    // search first. The word is the bare message, without the address prefix, and must match
    // exactly: "ping", not "/mivo/ping". If several rows share a message the first one wins; with
    // no match the result is null, so callers assert on it before use.
    static CommandCard* card(CommandBrowserView& view, const QString& word)
    {
        for (CommandCard* c : view.list()->builtCards())
            if (c->inputs().command.message == word)
                return c;
        return nullptr;
    }
    static void settle()
    {
        // Work that runs in one round may post more work, which a later round then picks up. Four
        // rounds bound how deep such a chain may go in these tests.
        for (int k = 0; k < 4; ++k)
            test::drainMainThread();
    }
    // Created with the fixture object, and GoogleTest makes a new one for each test, so switches
    // thrown and saves counted in one test never reach the next. It stands before vm, so vm is
    // destroyed first.
    std::shared_ptr<test::RecordingEngine> engine = std::make_shared<test::RecordingEngine>();
    std::shared_ptr<CommandBrowserViewModel> vm;
};

} // namespace

TEST_F(BrowserViewTest, ScreenshotsAt1200And900)
{
    auto wide = show(1200);
    EXPECT_EQ(wide->content(), CommandBrowserView::Content::workspace);
    EXPECT_TRUE(test::saveScreenshot(*wide, "oscbrowser-1200"));
    // The first window stays open meanwhile, so two widths are laid out from one view model at the
    // same time.
    auto narrow = show(900);
    EXPECT_TRUE(test::saveScreenshot(*narrow, "oscbrowser-900"));
}

// The search field's placeholder reads whole at the widths the settings
// window gives its pages: 969 beside the sidebar of a 1200-wide window, 1116
// on a 1350-wide display, 1275 on a full-HD one.
TEST_F(BrowserViewTest, TheSearchPlaceholderReadsWholeAtTheSettingsWindowsWidths)
{
    for (int width : {969, 1116, 1275}) {
        auto view = show(width);
        auto* search = view->findChild<SearchField*>();
        ASSERT_NE(search, nullptr);
        QLineEdit* field = search->field();
        // The room left for text: the field's contents less its own text margins, with 4 more
        // pixels held back. The placeholder's width is measured in the field's own font, so a
        // longer wording or a larger font shows up here as a failure at the narrowest width first.
        const int room = field->contentsRect().width() - field->textMargins().left() - field->textMargins().right() - 4;
        EXPECT_LE(field->fontMetrics().horizontalAdvance(field->placeholderText()), room) << "at " << width;
    }
}

TEST_F(BrowserViewTest, CardsTurnCompactBelow1050)
{
    // 1050 is the last regular width and 1049 the first compact one. One window is resized across
    // that limit, so the test also covers a list that is already built and has to change its
    // layout.
    auto view = show(1050);
    ASSERT_NE(view->list(), nullptr);
    EXPECT_FALSE(view->usesCompactCommandCards());
    // Without cards the loop below would pass without checking anything, and front() on an empty
    // list is undefined.
    ASSERT_FALSE(view->list()->builtCards().empty());
    for (CommandCard* card : view->list()->builtCards())
        EXPECT_FALSE(card->inputs().usesCompactLayout);
    const int regularHeight = view->list()->builtCards().front()->height();
    view->resize(1049, 760);
    settle();
    EXPECT_TRUE(view->usesCompactCommandCards());
    for (CommandCard* card : view->list()->builtCards())
        EXPECT_TRUE(card->inputs().usesCompactLayout);
    // Stacked, the first card is no longer as it was.
    EXPECT_NE(view->list()->builtCards().front()->height(), regularHeight);
}

TEST_F(BrowserViewTest, PlaceholdersForALoadFailureAndAnEmptySearch)
{
    // The header row has only Messages and Type, so loading fails, and the text expected below
    // names the four absent columns in a fixed order.
    CommandBrowserViewModel failed(engine, CommandCSVLoader::loadBytes("Messages,Type\n", "x.csv"));
    failed.displayGroups = vm->allGroups(); // groups present: the failure still wins
    CommandBrowserView broken(failed);
    broken.resize(1000, 600);
    broken.show();
    settle();
    EXPECT_EQ(broken.content(), CommandBrowserView::Content::loadingFailed);
    EXPECT_EQ(broken.placeholder()->title(), QString::fromUtf8("Couldn\xe2\x80\x99t Load Commands"));
    EXPECT_EQ(broken.placeholder()->descriptionText(),
              "The command CSV is missing required columns: Title(e), Category(e), Syntax(e), Description(e).");
    EXPECT_TRUE(broken.header()->isVisible());
    // A search that would otherwise lead to the no-results state must not replace the load
    // failure. The content is read straight after typing, with no settle() between.
    broken.header()->searchField()->field()->setText("ping");
    EXPECT_EQ(broken.content(), CommandBrowserView::Content::loadingFailed);
    test::saveScreenshot(broken, "oscbrowser-load-failed");

    auto view = show(1000);
    // Folds one group, so that the count of open groups at the end tells a new outline from the
    // old one: a kept outline would still have Outputs folded.
    view->outline()->toggle(MacroCategory::outputs);
    view->header()->searchField()->field()->setText("no such command");
    settle();
    EXPECT_EQ(view->content(), CommandBrowserView::Content::noResults);
    // The outline is gone while nothing matches. Code that holds on to it across a search has to
    // ask the view for it again, as the lines below do.
    EXPECT_EQ(view->outline(), nullptr);
    // The typed text appears in curly quotes, given here as UTF-8 bytes. A hex escape takes in all
    // hex digits that follow it: the n of "no" ends it, but a search word starting with a digit or
    // with a to f would need the literal split in two.
    EXPECT_TRUE(view->placeholder()->title().contains(QString::fromUtf8("\xe2\x80\x9cno such command\xe2\x80\x9d")));
    test::saveScreenshot(*view, "oscbrowser-no-results");
    view->header()->searchField()->clearButton()->click();
    settle();
    EXPECT_EQ(view->content(), CommandBrowserView::Content::workspace);
    EXPECT_EQ(view->outline()->expandedMacros().size(), 3u); // a new outline, all groups open
    EXPECT_TRUE(view->header()->searchField()->clearButton()->isHidden());
}

TEST_F(BrowserViewTest, SearchKeepsOnlyMatchingGroupsAndCards)
{
    auto view = show(1200);
    view->header()->searchField()->field()->setText("ping");
    settle();
    EXPECT_FALSE(view->header()->searchField()->clearButton()->isHidden());
    for (MacroCategory m : kAllMacroCategories) {
        // Checks both directions: a group with matches has its row in the outline, and a group
        // without any has none.
        const bool shown = std::any_of(vm->displayGroups.get().begin(), vm->displayGroups.get().end(),
                                       [m](const DisplayGroup& g) { return g.macro == m; });
        EXPECT_EQ(view->outline()->row(BrowserOutlineAnchor::forMacro(m)) != nullptr, shown);
    }
    // Compared with the text the search works on and not with the message alone, because a card
    // may match through another of its texts.
    for (CommandCard* card : view->list()->builtCards())
        EXPECT_TRUE(vm->searchIndexText(card->inputs().command).contains("ping"));
    // A whole address in mixed case works as a search text too, and here it leaves a single group.
    view->header()->searchField()->field()->setText("/mivoosc/webinarReactionCounts");
    settle();
    ASSERT_EQ(vm->displayGroups.get().size(), 1u);
    EXPECT_EQ(view->outline()->rows().size(), 2u); // the Outputs group and its one category
}

TEST_F(BrowserViewTest, APickHoldsTheOutlineWhileScrollingFollowsIt)
{
    auto view = show(1200, 700);
    CommandOutlinePanel* outline = view->outline();
    // A pick: highlighted at once, the outline does not scroll itself.
    OutlineRow* qa = outline->row(BrowserOutlineAnchor::forCategory(MacroCategory::globalCommands, "Q&A"));
    ASSERT_NE(qa, nullptr);
    // It could still be running when the state is checked after the click, and would then look
    // like a scroll caused by the pick.
    outline->followAnimation()->stop(); // the follow of the first display
    qa->click();
    settle();
    EXPECT_TRUE(qa->isSelected());
    EXPECT_TRUE(view->selection().isPinned.get());
    EXPECT_NE(outline->followAnimation()->state(), QAbstractAnimation::Running);
    // The list went to the category: its marker lies at the top under the header.
    const auto row = view->list()->rowLayout().rowOf(MainScrollTarget::forCategory(MacroCategory::globalCommands, "Q&A"));
    ASSERT_TRUE(row);
    // The header floats over the top of the list, so a row at the top has its y at the header's
    // height, not at 0. One pixel is allowed for rounding.
    EXPECT_NEAR(view->list()->rowY(*row), view->list()->geometry().headerHeight, 1);
    EXPECT_EQ(view->list()->floatingHeader()->title(), "Global Commands");

    // After the pin, scrolling moves the highlight and the outline follows, centring the row.
    advance(2s);
    EXPECT_FALSE(view->selection().isPinned.get());
    outline->toggle(MacroCategory::outputs);
    // Moves the fold on by hand instead of waiting for it. Outputs has to be folded before the
    // list scrolls there, or the unfolding checked below would prove nothing.
    outline->foldAnimation(MacroCategory::outputs)->setCurrentTime(160);
    EXPECT_FALSE(outline->expandedMacros().contains(MacroCategory::outputs));
    QScrollBar* bar = view->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    const auto anchor = view->selection().anchor.get();
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->macro, MacroCategory::outputs);
    // Tells a highlight moved by scrolling from one picked by a click. Only the first kind makes
    // the outline scroll itself, which the running follow animation below shows.
    EXPECT_FALSE(view->selection().lastChangeWasUserPick.get());
    EXPECT_TRUE(outline->expandedMacros().contains(MacroCategory::outputs)); // unfolded at once
    EXPECT_EQ(outline->followAnimation()->duration(), 200);
    EXPECT_EQ(outline->followAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_GT(outline->followAnimation()->endValue().toInt(), 0);
    EXPECT_EQ(view->list()->floatingHeader()->title(), "Outputs");
}

TEST_F(BrowserViewTest, ARelatedLinkClearsTheSearchAndBringsItsCardToTheTop)
{
    auto view = show(1200, 700);
    view->header()->searchField()->field()->setText("ping");
    settle();
    CommandCard* ping = card(*view, "ping");
    ASSERT_NE(ping, nullptr);
    ASSERT_NE(ping->relatedLink(), nullptr);
    EXPECT_EQ(ping->relatedLink()->heading(), "OUTPUT RESPONSE:");
    EXPECT_EQ(ping->relatedLink()->toolTip(), "Jump to Pong");
    // A copy, because the click clears the search and the list changes, after which the ping card
    // and what it points to may no longer be there.
    const OSCCommand pong = *ping->inputs().relatedCommand;
    ping->relatedLink()->click();
    EXPECT_EQ(vm->searchText.get(), "");
    settle();
    // The jump has two stages. First the list goes to the category that holds the card, and the
    // outline marks it; 340 ms later the card itself is brought under the header. The pin is still
    // in force then, so the second scroll does not move the highlight.
    const BrowserOutlineAnchor category = BrowserOutlineAnchor::forCategory(MacroCategory::outputs, "OSC");
    EXPECT_EQ(view->selection().anchor.get(), category);
    EXPECT_TRUE(view->outline()->row(category)->isSelected());
    const auto categoryRow = view->list()->rowLayout().rowOf(MainScrollTarget::forAnchor(category));
    EXPECT_NEAR(view->list()->rowY(*categoryRow), view->list()->geometry().headerHeight, 1);
    advance(340ms);
    settle();
    const auto cardRow = view->list()->rowLayout().rowOf(MainScrollTarget::forCommand(pong.id));
    ASSERT_TRUE(cardRow);
    EXPECT_NEAR(view->list()->rowY(*cardRow), view->list()->geometry().headerHeight, 1);
    EXPECT_TRUE(view->selection().isPinned.get());
    test::saveScreenshot(*view, "oscbrowser-related-jump");
}

TEST_F(BrowserViewTest, CardControlsSwitchCopyAndEdit)
{
    auto view = show(1200);
    view->header()->searchField()->field()->setText("joinMeeting");
    settle();
    CommandCard* join = card(*view, "joinMeeting");
    ASSERT_NE(join, nullptr);
    EXPECT_FALSE(join->copyButton()->isShown());
    EXPECT_FALSE(join->hostTag()->isVisible()); // "None" shows no tag
    // Hovering is set directly, as no real pointer moves over an offscreen window. The buttons
    // count as shown from this call on, before their fade has run.
    join->setHovering(true);
    EXPECT_TRUE(join->copyButton()->isShown());
    EXPECT_TRUE(join->editButton()->isShown());
    EXPECT_EQ(join->copyButton()->opacityAnimation().duration(), std::chrono::milliseconds(120));
    EXPECT_EQ(join->editButton()->toolTip(), "Edit command arguments");
    EXPECT_EQ(join->editButton()->accessibleName(), "Edit Join meeting");
    EXPECT_EQ(join->enableSwitch()->accessibleName(), "Enable Join meeting");

    // Copy: the complete message on the clipboard, the copied look for 1.2 s after the first of two copies.
    join->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(),
              "/mivo/joinMeeting \"97459259264\" \"rehearsalpw\" \"Display Name\"");
    EXPECT_TRUE(join->copyButton()->didCopy());
    // The second copy comes at 1.0 s and the look is checked at 1.2 s, only 200 ms after it. If
    // the second copy restarted the time, the check mark would still be there.
    advance(1s);
    join->copyButton()->click();
    advance(200ms);
    EXPECT_FALSE(join->copyButton()->didCopy());
    // The address alone from the read-only address.
    join->readOnlyMessage()->address()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "/mivo/joinMeeting");

    // Edit mode: one editor per argument; typed values show in later copies.
    join->editButton()->click();
    ASSERT_NE(join->interactiveMessage(), nullptr);
    EXPECT_EQ(join->interactiveMessage()->accessibleName(), "Editable OSC message");
    ASSERT_EQ(join->argumentEditors().size(), 3u);
    EXPECT_EQ(join->editButton()->symbol(), "checkmark");
    EXPECT_EQ(join->editButton()->accessibleName(), "Finish editing Join meeting");
    ArgumentEditor* number = join->argumentEditors()[0];
    EXPECT_TRUE(number->box()->isQuoted());
    // The field is as wide as its text needs, rounded to whole pixels, and follows an edit at
    // once. Emptied, it falls back to the minimum of 58.
    EXPECT_EQ(number->box()->field()->width(), int(std::round(editorFieldWidth("97459259264"))));
    number->box()->field()->clear();
    EXPECT_EQ(number->box()->field()->width(), 58);
    number->box()->field()->insert("123 456 789");
    EXPECT_EQ(number->box()->toolTip(), "Edit meetingID as string");
    join->copyInteractiveMessage();
    EXPECT_EQ(QApplication::clipboard()->text(), "/mivo/joinMeeting \"123 456 789\" \"rehearsalpw\" \"Display Name\"");
    join->editButton()->click();
    EXPECT_EQ(join->interactiveMessage(), nullptr);
    // The typed value outlives the editors: the read-only message shows it, with the quotes that
    // mark a string argument.
    EXPECT_EQ(join->readOnlyMessage()->components()[0]->value(), "\"123 456 789\"");
    test::saveScreenshot(*join, "oscbrowser-card-read-only");
}

// The copied look fades in and out in 0.15 s and edit mode switches in
// 0.14 s, both ease-out and timed by the program's clock.
TEST_F(BrowserViewTest, TheCopiedLookAndTheEditSwitchAnimateOnTheClock)
{
    auto view = show(1200);
    view->header()->searchField()->field()->setText("joinMeeting");
    settle();
    CommandCard* join = card(*view, "joinMeeting");
    ASSERT_NE(join, nullptr);
    join->setHovering(true);
    CopyButton* copy = join->copyButton();

    // Copy: the check mark fades in over 0.15 s; 1.2 s later the copy symbol fades back in 0.15 s.
    join->copyInteractiveMessage();
    EXPECT_EQ(copy->symbol(), "checkmark");
    // The mix is the share of the newest symbol and starts again from 0 at each change, for the
    // check mark as for the copy symbol that returns later.
    EXPECT_EQ(copy->symbolMix(), 0.0);
    EXPECT_EQ(copy->symbolAnimation().duration(), std::chrono::milliseconds(150));
    advance(80ms); // past half the time, more than half the way: ease-out
    EXPECT_GT(copy->symbolMix(), 0.6);
    EXPECT_LT(copy->symbolMix(), 1.0);
    advance(80ms);
    EXPECT_EQ(copy->symbolMix(), 1.0);
    EXPECT_FALSE(copy->symbolAnimation().isRunning());
    // The two steps of 80 ms are already spent, so this brings the clock to exactly 1200 ms after
    // the copy. The symbol has changed back by then, and its fade has only just begun.
    advance(1200ms - 160ms);
    EXPECT_EQ(copy->symbol(), "doc.on.doc");
    EXPECT_LT(copy->symbolMix(), 0.5);
    advance(160ms);
    EXPECT_EQ(copy->symbolMix(), 1.0);

    // Edit: the read-only message fades out over the editors in 0.14 s; the button's symbol cross-fades with it.
    join->editButton()->click();
    ASSERT_NE(join->interactiveMessage(), nullptr);
    // A picture of the message being left, lying over the editors while it fades. It exists only
    // during the switch: 70 + 80 = 150 ms is past the 140 ms, and the card then returns null for
    // it.
    FadingSnapshot* leaving = join->editTransition();
    ASSERT_NE(leaving, nullptr);
    EXPECT_EQ(leaving->opacity(), 1.0);
    EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the editors take clicks at once";
    EXPECT_EQ(join->editButton()->symbol(), "checkmark");
    EXPECT_EQ(join->editButton()->symbolAnimation().duration(), std::chrono::milliseconds(140));
    advance(70ms);
    EXPECT_GT(leaving->opacity(), 0.0);
    EXPECT_LT(leaving->opacity(), 0.4);
    EXPECT_GT(join->editButton()->symbolMix(), 0.55);
    advance(80ms);
    EXPECT_EQ(join->editTransition(), nullptr);
    EXPECT_EQ(join->editButton()->symbolMix(), 1.0);
    settle();

    // Leaving edit mode the same way; two quick clicks keep only the newest picture.
    join->editButton()->click();
    // The first click leaves edit mode and the second enters it again before any time has passed,
    // so the editors are back and the second picture has replaced the first.
    join->editButton()->click();
    ASSERT_NE(join->editTransition(), nullptr);
    ASSERT_NE(join->interactiveMessage(), nullptr);
    advance(150ms);
    EXPECT_EQ(join->editTransition(), nullptr);
    // An object released with deleteLater stays a child of the card until this event is delivered.
    // Without this line, pictures already given up could still be counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(join->findChildren<FadingSnapshot*>().size(), 0u);
}

// Hovering a card fades its copy and edit buttons in over 0.12 s (ease-out)
// on the program's clock; leaving fades them out, and from that moment they
// take no clicks.
TEST_F(BrowserViewTest, TheHoverRevealFadesOnTheClock)
{
    auto view = show(1200);
    view->header()->searchField()->field()->setText("joinMeeting");
    settle();
    CommandCard* join = card(*view, "joinMeeting");
    ASSERT_NE(join, nullptr);
    SymbolButton* copy = join->copyButton();
    SymbolButton* edit = join->editButton();
    EXPECT_EQ(copy->opacity(), 0.0);
    EXPECT_TRUE(copy->testAttribute(Qt::WA_TransparentForMouseEvents));

    join->setHovering(true);
    EXPECT_EQ(copy->opacityAnimation().duration(), std::chrono::milliseconds(120));
    EXPECT_FALSE(copy->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clickable from the start of the fade";
    EXPECT_EQ(copy->opacity(), 0.0);
    advance(64ms); // past half the time, more than half the way: ease-out
    EXPECT_GT(copy->opacity(), 0.6);
    EXPECT_LT(copy->opacity(), 1.0);
    // Both buttons start their fades in the same call and on the same clock, so their opacities
    // can be compared exactly.
    EXPECT_EQ(edit->opacity(), copy->opacity());
    advance(64ms);
    EXPECT_EQ(copy->opacity(), 1.0);
    EXPECT_EQ(edit->opacity(), 1.0);
    EXPECT_FALSE(copy->opacityAnimation().isRunning());

    // Leaving: no clicks at once; coming back halfway fades in from where it is, without a jump.
    join->setHovering(false);
    EXPECT_TRUE(copy->testAttribute(Qt::WA_TransparentForMouseEvents));
    advance(32ms);
    const double from = copy->opacity();
    EXPECT_GT(from, 0.0);
    EXPECT_LT(from, 1.0);
    join->setHovering(true);
    EXPECT_EQ(copy->opacity(), from);
    advance(16ms);
    EXPECT_GT(copy->opacity(), from);
    // Together with the 16 ms before, this makes 144 ms, enough for a whole 120 ms fade even
    // though this one began partway.
    advance(128ms);
    EXPECT_EQ(copy->opacity(), 1.0);
    join->setHovering(false);
    advance(128ms);
    EXPECT_EQ(copy->opacity(), 0.0);
    EXPECT_FALSE(copy->isShown());
    EXPECT_TRUE(edit->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(BrowserViewTest, EditorsFilterIntegersAndTheirKindMenuResetsTheValue)
{
    auto view = show(1200);
    view->header()->searchField()->field()->setText("setOutputMode");
    settle();
    // The local variable hides the helper of the same name from its own initializer on, so the
    // call has to name the class.
    CommandCard* card = BrowserViewTest::card(*view, "setOutputMode");
    ASSERT_NE(card, nullptr);
    card->editButton()->click();
    ASSERT_EQ(card->argumentEditors().size(), 2u);
    ArgumentEditor* output = card->argumentEditors()[0];
    ArgumentTypeControl* kind = output->typeControl();
    EXPECT_TRUE(kind->isMenu());
    EXPECT_EQ(kind->toolTip(), "Choose argument type");
    EXPECT_EQ(kind->accessibleName(), "Argument type, String. Choose type");
    // Choosing a kind sets more than the kind: the value becomes that kind's sample, the quotes
    // go, and the caption changes to the name the syntax gives this alternative.
    kind->choose(OSCArgumentKind::integer);
    EXPECT_EQ(output->box()->field()->text(), "1");
    EXPECT_FALSE(output->box()->isQuoted());
    EXPECT_EQ(output->caption(), "output");
    output->box()->field()->selectAll();
    // Goes in as one piece, as a paste would, and replaces the selection. The filter drops the
    // minus sign and the letter and keeps the digits around them: "-12a3" becomes "123".
    output->box()->field()->insert("-12a3");
    EXPECT_EQ(output->box()->field()->text(), "123");
    kind->choose(OSCArgumentKind::integer); // the kind in force replaces the typed value too
    EXPECT_EQ(output->box()->field()->text(), "1");
    kind->choose(OSCArgumentKind::string);
    EXPECT_EQ(output->caption(), "outputName");
    EXPECT_EQ(output->box()->field()->placeholderText(), "outputName");

    // A user command's own target: digits only for a gallery index, amber, a fixed "#" badge.
    vm->simulatorTarget = SimulatorTarget::galleryIndex;
    view->header()->searchField()->field()->setText("rename");
    settle();
    CommandCard* rename = BrowserViewTest::card(*view, "rename");
    ASSERT_NE(rename, nullptr);
    rename->editButton()->click();
    ASSERT_NE(rename->targetEditor(), nullptr);
    EXPECT_EQ(rename->targetEditor()->typeControl()->accessibleName(), "Argument type, Integer");
    EXPECT_FALSE(rename->targetEditor()->typeControl()->isMenu());
    rename->targetEditor()->box()->field()->selectAll();
    rename->targetEditor()->box()->field()->insert("3a");
    EXPECT_EQ(rename->targetEditor()->box()->field()->text(), "3");
    // The card's own target goes into its address unquoted, while the string argument keeps its
    // quotes and still shows its sample.
    EXPECT_EQ(rename->completeMessage(), "/mivo/galIndex/rename 3 \"New Name\"");
    EXPECT_EQ(vm->simulatorTargetValue.get(), "2"); // the panel keeps its own value
    test::saveScreenshot(*rename, "oscbrowser-card-editing");
    vm->simulatorTarget = SimulatorTarget::usersByMivoID; // a new kind drops the card's own value
    // The same card is used afterwards: a new target kind updates it in place. Its 3 is dropped
    // and the samples of the new kind take over, here two IDs separated by a space.
    settle();
    EXPECT_EQ(rename->completeMessage(), "/mivo/users/mivoID/rename 48394821 48271291 \"New Name\"");
}

TEST_F(BrowserViewTest, TheSwitchActsOnTheEngineAndDimsEveryRowOfTheRecord)
{
    // Two rows of one record, and a row without an engine command.
    auto engine2 = std::make_shared<test::RecordingEngine>();
    // The record exists before the model is built. Both ping rows below find this one record,
    // while ghost finds none.
    auto record = engine2->add(Type::incomingCommand, {"ping"});
    CommandBrowserViewModel model(engine2, test::catalogue("ping,Incoming Command,,,,,None,0,Ping,OSC,,\n"
                                                           "ping,Incoming Command,,,,,Full Host,0,Ping again,OSC,,\n"
                                                           "ghost,Incoming Command,,,,,abc,0,Ghost,OSC,,\n"));
    CommandBrowserView view(model);
    view.resize(1200, 700);
    view.show();
    settle();
    std::map<QString, CommandCard*> cards;
    // Keyed by title, since two of the rows share the message ping and a search by message would
    // find only the first.
    for (CommandCard* c : view.list()->builtCards())
        cards[c->inputs().command.displayTitle()] = c;
    // Guards the lookups below: operator[] adds a null pointer for a title that is not in the map.
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards["Ping again"]->hostTag()->text(), "HOST / CO-HOST");
    EXPECT_EQ(cards["Ghost"]->hostTag()->text(), "ABC");
    EXPECT_TRUE(cards["Ghost"]->inactiveTag()->isVisible());
    EXPECT_FALSE(cards["Ghost"]->enableSwitch()->isEnabled());
    EXPECT_EQ(cards["Ghost"]->enableSwitch()->toolTip(), "No active handler in this build; this switch has no effect");
    EXPECT_FALSE(cards["Ping"]->inactiveTag()->isVisible());

    cards["Ping"]->enableSwitch()->click();
    // The switch writes to the record, not to the card, and one click makes one save. Both ping
    // cards read that record, so both dim to 0.52 and both switches go off.
    EXPECT_FALSE(record->enables[0]);
    EXPECT_EQ(engine2->saves, 1);
    EXPECT_DOUBLE_EQ(cards["Ping"]->cardOpacity(), 0.52);
    EXPECT_DOUBLE_EQ(cards["Ping again"]->cardOpacity(), 0.52);
    EXPECT_FALSE(cards["Ping again"]->enableSwitch()->isChecked());
    // Dimming shows a command that is switched off. A row without a record is marked by its tag
    // and its disabled switch instead and keeps full opacity.
    EXPECT_DOUBLE_EQ(cards["Ghost"]->cardOpacity(), 1.0);
    test::saveScreenshot(view, "oscbrowser-switched-off");
    // Switching on again through the other row shows that neither card is the owner: either one
    // changes the record for both.
    cards["Ping again"]->enableSwitch()->click();
    EXPECT_TRUE(record->enables[0]);
    EXPECT_DOUBLE_EQ(cards["Ping"]->cardOpacity(), 1.0);
}

TEST_F(BrowserViewTest, TheSimulatorOffersFourteenKindsAndPreviewsThePath)
{
    auto view = show(1200);
    TargetSimulatorView* sim = view->header()->simulator();
    EXPECT_EQ(sim->targetMenu()->count(), 14);
    // findData gives -1 when no entry carries the value, so this kind is not on offer.
    EXPECT_EQ(sim->targetMenu()->findData("galleryPosition"), -1);
    EXPECT_EQ(sim->previewText(), QString::fromUtf8("/mivo/userName/\xe2\x80\xa6"));
    EXPECT_EQ(sim->valueCaption()->text(), "PARTICIPANT NAME");
    sim->valueField()->setText("Ann");
    // QLineEdit sends textEdited for a user's typing but not for setText, so the test sends it
    // itself. Without it the view model would not learn of the new value.
    emit sim->valueField()->textEdited("Ann");
    EXPECT_EQ(vm->simulatorTargetValue.get(), "Ann");
    EXPECT_EQ(sim->previewText(), QString::fromUtf8("/mivo/userName/\xe2\x80\xa6")); // the value never shows here
    sim->targetMenu()->setCurrentIndex(sim->targetMenu()->findData("me"));
    // The same holds for the menu: setCurrentIndex does not send activated, which QComboBox keeps
    // for a choice made by the user.
    emit sim->targetMenu()->activated(sim->targetMenu()->currentIndex());
    EXPECT_EQ(sim->previewText(), QString::fromUtf8("/mivo/me/\xe2\x80\xa6"));
    EXPECT_EQ(sim->valueCaption()->text(), "TARGET VALUE");
    EXPECT_FALSE(sim->valueNote()->isHidden());
    EXPECT_EQ(sim->valueNote()->text(), "No target value required");
    sim->targetMenu()->setCurrentIndex(sim->targetMenu()->findData("userName"));
    emit sim->targetMenu()->activated(sim->targetMenu()->currentIndex());
    // Changing the kind resets the value, so "Ann" does not come back after the detour through a
    // kind that needs no value.
    EXPECT_EQ(sim->valueField()->text(), "Jordan Ellis"); // the sample again, not the typed value
}
