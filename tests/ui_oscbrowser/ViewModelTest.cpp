// The browser's view model: groups and their order, the search, related
// commands, the links to the engine's records and the enable switches
// (with the program's engine and settings document too), the simulator
// target, and a failed load.

#include "BrowserTestSupport.h"

#include "ui/oscbrowser/model/EngineAdapter.h"

#include "core/settings/PersistenceManager.h"
#include "core/settings/SettingsStores.h"
#include "osc/MOSCManager.h"
#include "support/LogTap.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>

#include <QFile>

using namespace mivo;
using namespace mivo::oscbrowser;
using Type = EngineCommandType;

namespace {

// Drives the browser's view model, mostly over small in-memory catalogues, and checks what it
// shows, links and saves. make() joins a catalogue to the fixture's recording engine, shown()
// flattens the visible groups to text, and byWord() fetches a row to act on. Rows are linked to
// engine records while the view model is built, so a test must add its records before it calls
// make(). The last test uses the real OSC manager and a settings document on disk instead, to
// follow a switch through to the saved file.
class ViewModelTest : public test::CoreFixture {
protected:
    std::unique_ptr<CommandBrowserViewModel> make(const QByteArray& rows)
    {
        return std::make_unique<CommandBrowserViewModel>(engine, test::catalogue(rows));
    }
    // Reads displayGroups, not allGroups(), so hidden commands and those the search drops are left
    // out. Categories hold integer keys, hence the lookup through command().
    static QStringList shown(const CommandBrowserViewModel& vm)
    {
        QStringList out;
        for (const auto& g : vm.displayGroups.get())
            for (const auto& c : g.categories)
                for (int k : c.commands)
                    out << rawValue(g.macro) + "/" + c.name + "/" + vm.command(k).message;
        return out;
    }
    // Returns the first row with this word and direction, so a later duplicate can't be reached
    // this way. A miss fails the test without stopping it and falls back to the first command, so
    // the list must not be empty. The result refers into the view model's list: keep vm alive
    // while using it.
    const OSCCommand& byWord(const CommandBrowserViewModel& vm, const QString& word, CommandDirection d)
    {
        for (const auto& c : vm.commands())
            if (c.message == word && c.direction == d)
                return c;
        ADD_FAILURE() << word.toStdString();
        return vm.commands().front();
    }
    // Shared with the view models from make(), so a test can still read the save count after a
    // switch. Each test gets a new fixture and so starts without records.
    std::shared_ptr<test::RecordingEngine> engine = std::make_shared<test::RecordingEngine>();
};

// Eight rows, seven of them shown: secret's category reads "hidden" once trimmed. Zebra rows come
// before Mango ones, so sorted order differs from file order. mute appears twice, and pong is both
// an outgoing command and a response.
const QByteArray kCatalogueRows = "pong,Outgoing Command,,,,ISO,None,0,Pong out,Zebra,,\n"
                                  "ping,Incoming Command,,pong,,ISO,None,0,Ping,Zebra,,Checks the program\n"
                                  "pong,Response to incoming message,ping,,,ISO,None,0,Pong,Zebra,,The answer\n"
                                  "mute,Incoming User Command,,,,ISO,Host,0,Mute,apple,{int level},\n"
                                  "secret,Incoming Command,,,,ISO,,0,,  hidden ,,\n"
                                  "clearPin,Incoming Command,,,,ISO,,0,,Mango,,\n"
                                  "list,Outgoing Array Command,,,,ISO,,0,,Mango,,\n"
                                  "mute,Incoming User Command,,,,ISO,,0,Mute again,apple,,\n";

} // namespace

TEST_F(ViewModelTest, GroupsFollowMacroOrderAndSortedCategories)
{
    auto vm = make(kCatalogueRows);
    EXPECT_FALSE(vm->loadingError.get());
    EXPECT_THAT(shown(*vm), ::testing::ElementsAre("User Commands/apple/mute", "User Commands/apple/mute",
                                                   "Global Commands/Mango/clearPin", "Global Commands/Zebra/ping",
                                                   "Outputs/Mango/list", "Outputs/Zebra/pong", "Outputs/Zebra/pong"));
    const auto& groups = vm->allGroups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[2].id, 2);
    EXPECT_EQ(groups[1].categories[0].id, 1); // numbering runs on across groups
    // Counted from 0: apple is 0, the Global Commands' Mango and Zebra are 1 and 2, the Outputs'
    // Mango and Zebra 3 and 4. Names recur between groups; these ids don't.
    EXPECT_EQ(groups[2].categories[1].id, 4);

    // Without user commands the other groups keep their ids; all hidden gives no groups.
    auto noUsers = make("a,Outgoing Command,,,,,,0,,X,,\n");
    ASSERT_EQ(noUsers->displayGroups.get().size(), 1u);
    EXPECT_EQ(noUsers->displayGroups.get()[0].id, 2);
    // The category is compared trimmed and without regard to case. A catalogue with nothing to
    // show is not a load error.
    auto hidden = make("a,Outgoing Command,,,,,,0,,HIDDEN,,\nb,Incoming Command,,,,,,0,, Hidden ,,\n");
    EXPECT_TRUE(hidden->displayGroups.get().empty());
    EXPECT_FALSE(hidden->loadingError.get());
}

TEST_F(ViewModelTest, SearchFiltersByOneSubstringOfTheIndex)
{
    auto vm = make(kCatalogueRows);
    int notified = 0;
    auto watch = vm->displayGroups.observe([&](const auto&, const auto&) { ++notified; });
    // Outer spaces and case don't matter, but the rest must match in one piece.
    vm->searchText = "  /MIVO/userName/ ";
    EXPECT_THAT(shown(*vm), ::testing::ElementsAre("User Commands/apple/mute", "User Commands/apple/mute"));
    vm->searchText = "  /MIVO/userName/ ";
    EXPECT_EQ(notified, 1); // the same text again changes nothing
    vm->searchText = "CLEARPIN";
    EXPECT_THAT(shown(*vm), ::testing::ElementsAre("Global Commands/Mango/clearPin"));
    // Matches ping's description across the space, so the text isn't split into words.
    vm->searchText = "checks the";
    EXPECT_THAT(shown(*vm), ::testing::ElementsAre("Global Commands/Zebra/ping"));
    vm->searchText = "mivoosc/pong";
    EXPECT_EQ(shown(*vm).size(), 2);
    vm->searchText = "no such thing";
    EXPECT_TRUE(vm->displayGroups.get().empty());
    vm->searchText = "";
    EXPECT_EQ(vm->displayGroups.get(), vm->allGroups());
    // Hidden commands are searchable text, but never shown.
    EXPECT_TRUE(vm->searchIndexText(byWord(*vm, "secret", CommandDirection::incoming)).contains("/mivo/secret"));
}

TEST_F(ViewModelTest, RelatedCommandsPreferTheOtherSide)
{
    auto vm = make(kCatalogueRows);
    const auto& ping = byWord(*vm, "ping", CommandDirection::incoming);
    const auto& reply = byWord(*vm, "pong", CommandDirection::response);
    // ping's child is pong: of the two, the output... both are outputs, so the first listed.
    EXPECT_EQ(vm->relatedCommand(ping)->direction, CommandDirection::outgoing);
    EXPECT_EQ(vm->relatedCommand(reply)->id, ping.id);
    auto noOutgoing = make("ping,Incoming Command,,pong,,,,0,,C,,\n"
                           "pong,Incoming Command,,,,,,0,,C,,\n"
                           "pong,Response to incoming message,ping,,,,,0,,C,,\n"
                           "ping,Outgoing Command,,,,,,0,,C,,\n"
                           "x,Incoming Command,,secret,,,,0,,C,,\n"
                           "secret,Outgoing Command,,,,,,0,,Hidden,,\n");
    // The incoming pong is listed first, yet the response wins because it is on the other side
    // from the incoming ping.
    EXPECT_EQ(noOutgoing->relatedCommand(byWord(*noOutgoing, "ping", CommandDirection::incoming))->direction,
              CommandDirection::response);
    EXPECT_EQ(noOutgoing->relatedCommand(byWord(*noOutgoing, "pong", CommandDirection::response))->direction,
              CommandDirection::incoming);
    // The only match for x's child is in a hidden category, so there is no related command to
    // offer.
    EXPECT_FALSE(noOutgoing->relatedCommand(byWord(*noOutgoing, "x", CommandDirection::incoming)));
}

TEST_F(ViewModelTest, GatesLinkRowsToTheEnginesRecordsAndSwitchesSave)
{
    auto muteRecord = engine->add(Type::incomingUserCommand, {"mute"});
    // Same word as the user command but another type: the mute rows must not link to this record,
    // since type and word both count.
    engine->add(Type::incomingCommand, {"mute"});
    auto listRecord = engine->add(Type::outgoingArrayCommand, {"other", "list"});
    auto pingRecord = engine->add(Type::incomingCommand, {"ping"});
    test::LogTap log;
    auto vm = make(kCatalogueRows);
    const auto lines = log.take();
    // Four rows link to three records: both mutes, list and ping. The two pongs, secret and
    // clearPin have none.
    EXPECT_EQ(test::LogTap::count(lines, 2, "[CommandBrowser] 8 catalogue commands, 4 linked to the OSC engine"), 1);
    EXPECT_EQ(test::LogTap::count(lines, 2, "Outgoing Command|pong, Response to incoming message|pong"), 1);

    int revisions = 0;
    auto watch = vm->engineRevision.observe([&](const auto&, const auto&) { ++revisions; });
    const auto& list = byWord(*vm, "list", CommandDirection::outgoing);
    // The gate's index is the word's place in the record, here {"other", "list"}. Switching list
    // off must therefore leave the flag at 0 alone.
    EXPECT_EQ(vm->gates().value(list.id).index, 1);
    vm->setEnabled(false, list);
    EXPECT_EQ(listRecord->enables, (std::vector<bool>{true, false}));
    EXPECT_FALSE(vm->isEnabled(list));

    // Both mute rows share one record and one flag.
    std::vector<OSCCommand> mutes;
    // Collected by hand because byWord() would return only the first mute.
    for (const auto& c : vm->commands())
        if (c.message == "mute")
            mutes.push_back(c);
    ASSERT_EQ(mutes.size(), 2u);
    vm->setEnabled(false, mutes[1]);
    EXPECT_FALSE(muteRecord->enables[0]);
    EXPECT_FALSE(vm->isEnabled(mutes[0]));
    // One save and one revision for list, and the same for mute.
    EXPECT_EQ(engine->saves, 2);
    EXPECT_EQ(revisions, 2);

    // A command without a gate reads enabled and its switch does nothing.
    const auto& reply = byWord(*vm, "pong", CommandDirection::response);
    EXPECT_FALSE(vm->isActive(reply));
    vm->setEnabled(false, reply);
    EXPECT_TRUE(vm->isEnabled(reply));
    EXPECT_EQ(engine->saves, 2);
}

TEST_F(ViewModelTest, ChoosingATargetKindAlwaysResetsItsValue)
{
    auto vm = make(kCatalogueRows);
    EXPECT_EQ(vm->simulatorTarget.get(), SimulatorTarget::userName);
    EXPECT_EQ(vm->simulatorTargetValue.get(), "Jordan Ellis");
    vm->simulatorTargetValue = "Typed";
    // Assigning the kind already chosen must still replace the typed value, unlike the search
    // text, where an equal assignment is ignored.
    vm->simulatorTarget = SimulatorTarget::userName;
    EXPECT_EQ(vm->simulatorTargetValue.get(), "Jordan Ellis");
    vm->simulatorTarget = SimulatorTarget::usersByGalleryIndex;
    EXPECT_EQ(vm->simulatorTargetValue.get(), "2, 6, 8");
    vm->simulatorTarget = SimulatorTarget::all;
    EXPECT_EQ(vm->simulatorTargetValue.get(), "");
}

TEST_F(ViewModelTest, AFailedLoadLeavesOnlyItsText)
{
    // The header has only the Messages column, so the error names the other five.
    auto vm = std::make_unique<CommandBrowserViewModel>(engine, CommandCSVLoader::loadBytes("Messages\n", "x.csv"));
    EXPECT_EQ(vm->loadingError.get(),
              "The command CSV is missing required columns: Type, Title(e), Category(e), Syntax(e), Description(e).");
    EXPECT_TRUE(vm->displayGroups.get().empty());
    EXPECT_TRUE(vm->commands().empty());
    vm->searchText = "x";
    EXPECT_TRUE(vm->displayGroups.get().empty());
}

// The program's engine and settings document behind the browser: a switch
// changes what the engine takes, and the document holds the disabled entry.
TEST_F(ViewModelTest, TheProgramsEngineDropsASwitchedOffCommandAndTheDocumentKeepsIt)
{
    qunsetenv("MIVO_OSC_RX_PORT");
    auto osc = std::make_shared<MOSCManager>();
    MOSCManager::setShared(osc);
    osc->registerMessages();
    // The owner is looked up at each call, so it follows whichever manager is currently shared.
    SettingsStoreRegistry::shared().registerOwner(QStringLiteral("oscStore"), [] { return &MOSCManager::shared(); });
    const QString folder = test::testRoot() + "/browser-document";
    auto document = std::make_shared<MOSCPersistenceManager>(SettingsLocations{folder, folder + "/legacy.json"});
    MOSCPersistenceManager::setShared(document);
    document->load();

    // Built after registerMessages(), as ping can only link to a record that already exists.
    CommandBrowserViewModel vm(makeEngineAdapter(), CommandCSVLoader::loadBundledCommands());
    const OSCCommand* ping = nullptr;
    for (const auto& c : vm.commands())
        if (c.message == "ping" && c.direction == CommandDirection::incoming)
            ping = &c;
    ASSERT_NE(ping, nullptr);
    ASSERT_TRUE(vm.isActive(*ping));
    vm.setEnabled(false, *ping);
    // Relies on ping being the first word of the first registered message.
    EXPECT_FALSE(osc->registry().allMessages()[0]->enables[0]);
    // Read straight after the switch with no event loop run between, so the save must be finished
    // when setEnabled() returns.
    QFile saved(document->locations().defaultStoreURL());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("Incoming Command|ping"));

    test::LogTap log;
    // Handed directly to the manager, so no socket or port is needed.
    osc->handle(OscMessage{"/mivo/ping", {}}, "127.0.0.1", 9);
    EXPECT_EQ(test::LogTap::count(log.take(), 4, "message: ping is disabled"), 1);
    vm.setEnabled(true, *ping);
    EXPECT_TRUE(vm.isEnabled(*ping));

    // The outgoing header follows the engine's setting.
    int revisions = 0;
    auto watch = vm.engineRevision.observe([&](const auto&, const auto&) { ++revisions; });
    // Changed on the engine, not through the view model, which must still announce it once. The
    // slashes are stripped: "/show/" reads back as "show".
    osc->settings().setOscPrepend("/show/");
    EXPECT_EQ(vm.oscPrepend(), "show");
    EXPECT_EQ(revisions, 1);
}
