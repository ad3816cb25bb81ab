/*
 * Checks which outputs the stream manager model offers as destinations and which of them it marks
 * as free to use. Simulated cards, displays and network outputs go into the shared library, the
 * model gathers them into its list and its availability dictionary, and listed() and available()
 * read those two. refreshStreamOutputList() updates them at once, while updateStreamOutputList(),
 * hardware changes and a rebuilt NDI configuration queue the work, so drainMainThread() has to run
 * before their result is checked.
 */
#include "streams/NDIRemake.h"
#include "streams/StreamManagerModel.h"

#include "StreamsTestSupport.h"

#include "misolib/SDIOutputs.h"
#include "support/TestDisplay.h"
#include "misolib/StandardKinds.h"

#include <QJsonArray>

namespace mivo::test {
namespace {

// The destination list and its availability against the library's real
// destination kinds (simulated SDI cards, network outputs).
class StreamDestinationsTest : public StreamKindsFixture {
protected:
    void SetUp() override
    {
        StreamKindsFixture::SetUp();
        // The third value is the persistent ID that card() searches for, so the tests reach these
        // two as card(500) and card(900).
        kinds.sdi->plug({SDIMaker::BMD, QStringLiteral("Card B"), 500, {}, 1, true});
        kinds.sdi->plug({SDIMaker::BMD, QStringLiteral("Card C"), 900, {}, 1, true});
        model = StreamManagerModel::create(); // made with the cards present
    }
    MISOLibStreamOutputPtr card(std::uint64_t id) const
    {
        for (const auto& d : MISOLib::sharedManager().availableDevices())
            if (d->destination().persistentID() == id)
                return d;
        return nullptr;
    }
    MISOLibStreamOutputPtr ndiTemplate() const
    {
        for (const auto& d : MISOLib::sharedManager().availableDevices())
            if (d->destination().amAbstractNamedType())
                return d;
        return nullptr;
    }
    bool listed(const MISOLibStreamOutputPtr& o) const
    {
        const auto& l = model->streamOutputList.get();
        return std::find(l.begin(), l.end(), o) != l.end();
    }
    // Has three answers: true for free, false for in use, and nullopt when the dictionary has no
    // entry. EXPECT_EQ(available(b), false) therefore needs an entry that says false, while
    // EXPECT_FALSE(available(b)) holds only without an entry, because an optional tests as true
    // whenever it holds a value.
    std::optional<bool> available(const MISOLibStreamOutputPtr& o) const
    {
        const auto& m = model->availableStreamOutputsDict.get();
        if (auto it = m.find(o); it != m.end())
            return it->second;
        return std::nullopt;
    }
};

TEST_F(StreamDestinationsTest, InUseDevicesAreNotAvailableAndOrphansStayOnlyWhileUsed)
{
    const auto b = card(500), c = card(900), ndi = ndiTemplate();
    ASSERT_TRUE(b && c && ndi);
    EXPECT_EQ(available(b), true) << "every destination counts as available before the first refresh";

    auto usesCard = MISOStream::create("Card out", MISOLib::sharedManager().makeOutputWith(b, {}, QString()));
    auto usesNdi = MISOStream::create("Net out", MISOLib::sharedManager().makeOutputWith(ndi, {}, "Net out"));
    model->append(usesCard);
    model->append(usesNdi);
    // One tooltip has the wording used for a claimed card, the other is foreign text. Nothing
    // claims b as an input here, so the refresh has to remove the first and leave the second.
    b->setPickerTooltip(QStringLiteral("In use as SDI Input"));
    c->setPickerTooltip(QStringLiteral("Library note"));
    model->updateStreamOutputList();
    model->updateStreamOutputList();
    EXPECT_EQ(available(b), true) << "the refresh runs later, on the main thread";
    drainMainThread();
    EXPECT_EQ(available(b), false);
    EXPECT_EQ(available(c), true);
    EXPECT_EQ(available(ndi), true) << "a network output serves any number of outputs";
    EXPECT_EQ(b->pickerTooltip(), QString()) << "the model's own tooltips are cleared";
    EXPECT_EQ(c->pickerTooltip(), "Library note");

    kinds.sdi->unplug(SDIMaker::BMD, 500);
    model->refreshStreamOutputList();
    EXPECT_TRUE(listed(b)) << "an orphan still used stays listed";
    EXPECT_EQ(available(b), false);

    // A plain output takes the card's place in the stream, so b now has neither hardware nor a
    // user and loses both its list entry and its dictionary entry.
    usesCard->setOutputStream(MISOLibStreamOutput::create());
    model->refreshStreamOutputList();
    EXPECT_FALSE(listed(b)) << "an orphan no output uses is dropped";
    EXPECT_FALSE(available(b));
}

// Plugging and unplugging a card, and a change of the NDI settings, refresh
// the list and its availability without anyone asking.
TEST_F(StreamDestinationsTest, HardwareChangesRefreshTheDestinationsByThemselves)
{
    const auto b = card(500);
    auto usesCard = MISOStream::create("Card out", MISOLib::sharedManager().makeOutputWith(b, {}, QString()));
    model->append(usesCard);
    drainMainThread();

    kinds.sdi->plug({SDIMaker::BMD, QStringLiteral("Card D"), 700, {}, 1, true});
    drainMainThread();
    const auto d = card(700);
    ASSERT_TRUE(d);
    EXPECT_TRUE(listed(d)) << "a card plugged in is offered";
    EXPECT_EQ(available(d), true);
    EXPECT_EQ(available(b), false) << "the card in use is not available";

    kinds.sdi->unplug(SDIMaker::BMD, 700);
    drainMainThread();
    EXPECT_FALSE(listed(d)) << "a card pulled out that no output uses leaves the list";

    // The NDI settings change: the refresh runs again (the in-use card turns unavailable anew).
    auto map = model->availableStreamOutputsDict.get();
    // b is already marked false, so a check for false would pass without a refresh. Writing true
    // by hand first means that a refresh has to run to bring false back.
    map[b] = true;
    model->availableStreamOutputsDict.set(map);
    MISOLib::sharedManager().rebuildNDIConfigJSON();
    drainMainThread();
    EXPECT_EQ(available(b), false);
}

// A rebuilt NDI configuration, whoever rebuilt it, reaches the NDI outputs:
// each is made anew with its name and resolution; other outputs are untouched.
TEST_F(StreamDestinationsTest, ANewNDIConfigurationRemakesTheNDIOutputsAndRefreshesTheList)
{
    const auto b = card(500);
    MISOLibStreamOutputPtr ndi;
    for (const auto& d : MISOLib::sharedManager().availableDevices())
        if (d->kindId() == QLatin1String("ndi"))
            ndi = d;
    ASSERT_TRUE(b && ndi);
    // Set by hand to 1280 by 720 at 30, so that the remade output can be shown to carry over the
    // old one's resolution.
    MISOLibStreamResolution r720;
    r720.width = 1280;
    r720.height = 720;
    r720.targetFramerate = 30;
    auto net = MISOStream::create("Net out", MISOLib::sharedManager().makeOutputWith(ndi, r720, "Net out"));
    auto usesCard = MISOStream::create("Card out", MISOLib::sharedManager().makeOutputWith(b, {}, QString()));
    model->append(net);
    model->append(usesCard);
    drainMainThread();
    // Holding the old outputs keeps their objects alive, so a new output cannot get the same
    // address and the pointer comparisons below are reliable.
    const auto oldNet = net->outputStream(), oldCard = usesCard->outputStream();
    ASSERT_TRUE(oldNet && oldCard);
    auto map = model->availableStreamOutputsDict.get();
    map[b] = true;
    model->availableStreamOutputsDict.set(map);

    MISOLib::sharedManager().rebuildNDIConfigJSON();
    drainMainThread();
    ASSERT_TRUE(net->outputStream());
    EXPECT_NE(net->outputStream(), oldNet) << "the NDI output was made anew";
    EXPECT_EQ(net->outputStream()->kindId(), QStringLiteral("ndi"));
    EXPECT_EQ(net->outputStream()->name(), QStringLiteral("Net out"));
    EXPECT_EQ(net->outputStream()->model().resolution.get().height, 720);
    EXPECT_EQ(usesCard->outputStream(), oldCard);
    EXPECT_EQ(available(b), false) << "the list was refreshed";

    // A remake that ran before the queued one (the NDI page's own) leaves nothing for it.
    const auto made = net->outputStream();
    // The main thread is not drained here: the remake this rebuild queued must still be waiting
    // when remakeNDIOutputs() runs directly.
    MISOLib::sharedManager().rebuildNDIConfigJSON();
    int makes = 0;
    // The model has one NDI stream and one card stream, so one call is expected. A remake from the
    // queue would not pass through this counter, which is why the output pointer is compared as
    // well after the drain.
    remakeNDIOutputs(*model, [&](const MISOLibStreamOutputPtr& entry, const MISOLibStreamResolution& r, const QString& n) {
        ++makes;
        return MISOLib::sharedManager().makeOutputWith(entry, r, n);
    }, NDIRemakeKind::own);
    const auto remade = net->outputStream();
    drainMainThread();
    EXPECT_EQ(makes, 1);
    EXPECT_NE(remade, made);
    EXPECT_EQ(net->outputStream(), remade) << "each NDI output is made anew once per change";
}

TEST_F(StreamDestinationsTest, OneCardChannelIsRestoredForOneOutputPerLoad)
{
    const auto b = card(500);
    auto s = MISOStream::create("First", MISOLib::sharedManager().makeOutputWith(b, {}, QString()));
    // Both stored entries come from this one encoding, so both name the same card. The second
    // loses its id so that they do not share it.
    QJsonObject first = s->encode();
    QJsonObject second = first;
    second["name"] = "Second";
    second.remove("id");
    s.reset(); // releases the card (its output is destroyed with the stream)

    // The first entry claims card 500. The second finds it taken, so its stored output counts as
    // unreadable and the stream is kept without the card.
    model->loadSettings(QJsonObject{{"streams", QJsonArray{first, second}}});
    const auto& list = model->streams.get();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->outputStream(), b);
    EXPECT_NE(list[1]->outputStream(), b) << "the card's claim is kept for the whole list";
    const auto lines = takeLog();
    EXPECT_EQ(count(lines, 2, "[Stream] Stored output 'Second': unreadable \"outputStream\""), 1);
    EXPECT_EQ(count(lines, 1, "[STREAM-MGR-DIAG] DUPLICATE output ptr="), 0);

    // A second load claims the card again for its first user.
    model->loadSettings(QJsonObject{{"streams", QJsonArray{first}}});
    // The claims of the first load must not carry over, or this entry would be refused the card
    // that its own predecessor held.
    ASSERT_EQ(model->streams.get().size(), 1u);
    EXPECT_EQ(model->streams.get()[0]->outputStream(), b);
    EXPECT_FALSE(b->isDestroyed()) << "the old stream's end must not destroy the card its successor holds";
}

TEST_F(StreamDestinationsTest, ACardChannelCapturedAsAnInputIsInUseAsAJAInputUntilItIsReleased)
{
    // This card is told apart by the text ID A1, so its two channels are found below by
    // persistentIDObject and channelIndex and not with card().
    kinds.sdi->plug({SDIMaker::AJA, QStringLiteral("Card A"), 0, QStringLiteral("A1"), 2, true});
    bool captured = true;
    std::vector<std::pair<QString, int>> asked;
    // The model asks this whether a card channel is captured. The flag is read by reference, so
    // changing it takes effect at the next refresh.
    model->cardInputClaim = [&](const QVariant& id, int channel) {
        asked.emplace_back(id.toString(), channel);
        return captured && id.toString() == QLatin1String("A1") && channel == 2;
    };
    model->refreshStreamOutputList();
    std::map<int, MISOLibStreamOutputPtr> channels;
    for (const auto& d : MISOLib::sharedManager().availableDevices())
        if (d->destination().valueForKey(QStringLiteral("persistentIDObject")).toString() == QLatin1String("A1"))
            channels[d->destination().valueForKey(QStringLiteral("channelIndex")).toInt()] = d;
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(available(channels[1]), true);
    EXPECT_EQ(available(channels[2]), false);
    EXPECT_EQ(channels[2]->pickerTooltip(), "In use as AJA Input");
    // Compared before the second refresh, which asks again. Channels 1 and 2 were each asked about
    // once, in that order; the Blackmagic cards were not.
    EXPECT_EQ(asked, (std::vector<std::pair<QString, int>>{{"A1", 1}, {"A1", 2}})) << "only card channels are asked";

    captured = false;
    model->refreshStreamOutputList();
    EXPECT_EQ(available(channels[2]), true);
    EXPECT_EQ(channels[2]->pickerTooltip(), QString());
}

TEST_F(StreamDestinationsTest, TheCardUsedAsTheMeetingCameraIsInUseUntilAnotherSourceIsChosen)
{
    // One card with base ID 501 and two channels gives two devices, 501 and 502, which the loop
    // below collects.
    kinds.sdi->plug({SDIMaker::BMD, QStringLiteral("DeckLink Duo"), 501, QString(), 2, false});
    std::uint64_t camera = 0; // the Blackmagic channel chosen as the camera, 0 for none
    // Returns the reason a device is taken, which becomes its tooltip, or an empty string when it
    // is free. The check for 0 keeps a device whose ID is 0 from matching while no camera is
    // chosen.
    model->cameraSourceClaim = [&](const MISOLibStreamOutput& d) {
        return camera != 0 && d.destination().persistentID() == camera ? QStringLiteral("In use as SDI Input") : QString();
    };
    std::vector<MISOLibStreamOutputPtr> bmd;
    for (const auto& d : MISOLib::sharedManager().availableDevices())
        if (d->destination().persistentID() == 501 || d->destination().persistentID() == 502)
            bmd.push_back(d);
    ASSERT_EQ(bmd.size(), 2u);
    camera = bmd[1]->destination().persistentID();
    model->refreshStreamOutputList();
    EXPECT_EQ(available(bmd[0]), true);
    EXPECT_EQ(available(bmd[1]), false);
    EXPECT_EQ(bmd[1]->pickerTooltip(), "In use as SDI Input");

    camera = 0;
    model->refreshStreamOutputList();
    EXPECT_EQ(available(bmd[1]), true);
    EXPECT_EQ(bmd[1]->pickerTooltip(), QString());
}

// A new user has no outputs, so nothing else would refresh the list: the
// display kept for the control window must not be offered from the start,
// and it follows the window when it moves.
TEST_F(StreamDestinationsTest, TheControlWindowsDisplayIsNotOfferedEvenBeforeAnyOutputExists)
{
    ASSERT_TRUE(kinds.screens);
    const MISOLibDisplay panel = testPanelDisplay();
    kinds.screens->addDisplay(panel);
    kinds.screens->setControlDisplay(panel.uuid);
    // What the display changes queued runs now, before the new model exists, so the result below
    // must come from the new model's own start.
    drainMainThread();

    model = StreamManagerModel::create(); // the program's order: the window's display is known first
    MISOLibStreamOutputPtr screen;
    for (const auto& d : kinds.screens->destinations())
        if (d->destination().valueForKey(QStringLiteral("displayUUID")).toString() == panel.uuid)
            screen = d;
    ASSERT_TRUE(screen);
    drainMainThread();
    // Unavailable is not the same as unlisted: the display stays in the list and its dictionary
    // entry turns false.
    EXPECT_TRUE(listed(screen));
    EXPECT_EQ(available(screen), false) << "the window's display, with no output anywhere";

    kinds.screens->setControlDisplay(QStringLiteral("elsewhere/0002"));
    drainMainThread();
    EXPECT_EQ(available(screen), true) << "the window moved away";
    kinds.screens->setControlDisplay(panel.uuid);
    drainMainThread();
    EXPECT_EQ(available(screen), false) << "and came back";
}

} // namespace
} // namespace mivo::test
