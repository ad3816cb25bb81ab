// The per-output pickers offscreen: the popup picker's deferral and its
// keyed choice, the mode pickers, the selection pickers per mode and
// registry state with their auto-assignment passes, the destination
// pickers (titles, availability, each NDI kind on its own entry, the empty
// choice of a new output, the recording lock, a refused make, an outside
// replacement). The format and embedded-audio pickers are in
// OutputFormatPickersTest.cpp.

#include "OutputPickersFixture.h"

#include "ui/controls/CustomPicker.h"
#include "ui/outputs/ModePicker.h"
#include "ui/outputs/OutputDevicePicker.h"
#include "ui/outputs/OutputSelectionPicker.h"
#include "ui/shell/Theme.h"

#include "core/UserDefaults.h"
#include "misolib/NDIOutput.h"
#include "misolib/SDIOutputs.h"
#include "participants/ParticipantManager.h"
#include "streams/autoassign/AutoAssignSettings.h"
#include "streams/following/StreamBehaviours.h"

#include "support/WidgetArtifacts.h"

#include <QAbstractItemView>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::ui;

// ---- the popup picker ----

TEST_F(OutputPickersTest, AnOpenMenuKeepsItsEntriesAndIsRebuiltOnceFromTheLastUpdateAfterItCloses)
{
    auto* picker = new CustomPicker;
    PickerHost host(picker);
    picker->setItems(items({"A", "B"}), 0);
    ASSERT_EQ(picker->menuBuilds(), 1u);

    // Three updates while the menu is open: the open menu keeps A, B.
    picker->showPopup();
    ASSERT_TRUE(picker->isMenuTracking());
    picker->setItems(items({"1"}), 0);
    picker->setItems(items({"1", "2"}), 1);
    picker->setItems(items({"x", "y", "z"}), 2);
    EXPECT_EQ(titles(*picker), (QStringList{"A", "B"}));
    EXPECT_EQ(picker->menuBuilds(), 1u);
    picker->hidePopup();
    EXPECT_FALSE(picker->isMenuTracking());
    EXPECT_EQ(picker->menuBuilds(), 1u) << "the rebuild waits for the next turn";
    drainMainThread();
    EXPECT_EQ(picker->menuBuilds(), 2u);
    EXPECT_EQ(titles(*picker), (QStringList{"x", "y", "z"}));
    EXPECT_EQ(picker->currentIndex(), 2);

    // Opened and closed with no update: nothing is rebuilt.
    picker->showPopup();
    picker->hidePopup();
    drainMainThread();
    EXPECT_EQ(picker->menuBuilds(), 2u);

    // A redraw after the close rebuilds at once and voids the deferred rebuild.
    picker->showPopup();
    picker->setItems(items({"late"}), 0);
    picker->hidePopup();
    picker->setItems(items({"now", "here"}), 1);
    EXPECT_EQ(picker->menuBuilds(), 3u);
    EXPECT_FALSE(picker->hasPendingItems());
    drainMainThread();
    EXPECT_EQ(picker->menuBuilds(), 3u);
    EXPECT_EQ(titles(*picker), (QStringList{"now", "here"}));
}

TEST_F(OutputPickersTest, MenuRulesForHeadersSelectionsAndSizes)
{
    auto* picker = new CustomPicker(CustomPickerFillType::fill);
    auto* compact = new CustomPicker(CustomPickerFillType::compact);
    QWidget host;
    host.setPalette(Theme::darkPalette()); // the program's look
    auto* l = new QVBoxLayout(&host);
    l->addWidget(picker);
    l->addWidget(compact);
    host.resize(600, 100);
    host.show();

    // A header is disabled even when asked to be enabled, and drawn small and semibold.
    std::vector<CustomPickerItem> list{{QStringLiteral("Cards"), true, true, std::nullopt, {}},
                                       {QStringLiteral("Deck"), true, false, QStringLiteral("In use"), 1},
                                       {QStringLiteral("Busy"), false, false, std::nullopt, 2}};
    picker->setItems(list, 1);
    EXPECT_FALSE(entryEnabled(*picker, 0));
    EXPECT_TRUE(entryEnabled(*picker, 1));
    EXPECT_FALSE(entryEnabled(*picker, 2));
    EXPECT_EQ(picker->itemData(0, Qt::FontRole).value<QFont>().weight(), QFont::DemiBold);
    EXPECT_LT(picker->itemData(0, Qt::FontRole).value<QFont>().pointSizeF(), picker->font().pointSizeF());
    EXPECT_EQ(entryTooltip(*picker, 1), QStringLiteral("In use"));
    EXPECT_EQ(picker->currentIndex(), 1);

    // Positions outside the list choose no entry: the closed popup says what
    // is in force instead (or "—"), never the first entry as if chosen, also
    // after a list with a choice.
    struct Outside {
        int position;
        QString unlisted;
        QString shows;
    };
    for (const Outside& o : {Outside{-1, {}, QStringLiteral("—")}, Outside{3, {}, QStringLiteral("—")},
                             Outside{9, {}, QStringLiteral("—")}, Outside{-1, QStringLiteral("Desk Cam — not found"), QStringLiteral("Desk Cam — not found")}}) {
        SCOPED_TRACE(o.position);
        picker->setItems(items({"A", "B", "C"}), 1);
        ASSERT_EQ(picker->currentIndex(), 1);
        picker->setItems(items({"A", "B", "C"}), o.position, o.unlisted);
        EXPECT_EQ(picker->currentIndex(), -1);
        EXPECT_EQ(picker->placeholderText(), o.shows);
        EXPECT_TRUE(paintsPlaceholder(*picker));
        EXPECT_GE(placeholderContrast(*picker), 3.0) << "readable on the button";
    }
    picker->setItems({}, 0);
    EXPECT_EQ(picker->count(), 0);
    EXPECT_EQ(picker->currentIndex(), -1);
    EXPECT_EQ(picker->placeholderText(), QStringLiteral("—"));

    // Fill takes the width offered; compact keeps its natural width.
    compact->setItems(items({"Off", "ISO"}), 0);
    picker->setItems(items({"Off", "ISO"}), 0);
    QCoreApplication::processEvents();
    EXPECT_GT(picker->width(), 500);
    EXPECT_LT(compact->width(), 200);

    // A new control size brings its font size.
    const double regular = picker->font().pointSizeF();
    picker->setControlSize(PickerControlSize::small);
    EXPECT_LT(picker->font().pointSizeF(), regular);
    EXPECT_DOUBLE_EQ(picker->font().pointSizeF(), CustomPicker::fontPointSize(PickerControlSize::small));
}

TEST_F(OutputPickersTest, AChoiceInAMenuThatChangedWhileOpenPicksTheEntryClicked)
{
    addOutputs(1);
    auto ann = person(11, QStringLiteral("Ann Lee"));
    auto bob = person(12, QStringLiteral("Bob Ray"));
    auto cat = person(13, QStringLiteral("Cat Day"));
    setRegistry({ann, cat});
    auto* picker = new FillingOutputSelectionPicker(stream(0), *model);
    PickerHost host(picker);
    ASSERT_EQ(titles(*picker), (QStringList{"Select Participant", "Auto", "Ann Lee", "Cat Day"}));

    picker->showPopup();
    // Bob joins while the menu is open and takes the place above Cat: the
    // newest list has Ann at position 3, where the open menu shows Cat.
    setRegistry({bob, ann, cat});
    ASSERT_EQ(picker->layout().entries[3].title, QStringLiteral("Ann Lee"));
    chooseInOpenMenu(*picker, 3);
    EXPECT_EQ(stream(0)->participant.get(), cat) << "the entry clicked, not what now has its position";
    EXPECT_FALSE(stream(0)->isAutoAssign.get());
    drainMainThread();
    EXPECT_EQ(titles(*picker), (QStringList{"Select Participant", "Auto", "Bob Ray", "Ann Lee", "Cat Day"}));
    EXPECT_EQ(picker->currentIndex(), 4);

    // An entry whose participant has gone from the list changes nothing.
    picker->showPopup();
    setRegistry({bob, cat});
    const auto before = passes;
    auto* view = picker->view();
    view->setCurrentIndex(view->model()->index(3, 0)); // Ann, gone meanwhile
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(stream(0)->participant.get(), cat);
    EXPECT_EQ(passes, before);
}

// ---- mode ----

TEST_F(OutputPickersTest, ModePickersOfferSixModesAndAChoiceAlwaysRunsTheModeHandling)
{
    installBehaviours();
    addOutputs(1);
    auto st = stream(0);
    auto* table = new ModePicker(st, *model);
    auto* card = new FillingModePicker(st, *model);
    QWidget host;
    auto* l = new QVBoxLayout(&host);
    l->addWidget(table);
    l->addWidget(card);
    host.show();
    const QStringList six{"Participant", "Screen Share", "Active Speaker", "Spotlight", "Unique Speaker", "Active Screenshare"};
    EXPECT_EQ(titles(*table), six);
    EXPECT_EQ(titles(*card), six);

    // Gallery Index is not offered: the table shows no entry, the card names
    // the mode with no entry chosen (not "Participant"); the stream keeps its mode.
    st->mode.set(MISOStreamInputMode::GalleryIndex);
    EXPECT_EQ(table->currentIndex(), -1);
    EXPECT_EQ(card->currentIndex(), -1);
    EXPECT_EQ(card->placeholderText(), QStringLiteral("Gallery Index"));
    EXPECT_EQ(st->mode.get(), MISOStreamInputMode::GalleryIndex);

    // Choosing the mode the output has clears its participant and automatic flag all the same.
    pick(*card, 0);
    ASSERT_EQ(st->mode.get(), MISOStreamInputMode::Participant);
    st->participant.set(person(21, QStringLiteral("Dee")));
    st->isAutoAssign.set(true);
    pick(*table, 0);
    EXPECT_EQ(st->participant.get(), nullptr);
    EXPECT_FALSE(st->isAutoAssign.get());
    st->participant.set(person(22, QStringLiteral("Eve")));
    pick(*card, 0);
    EXPECT_EQ(st->participant.get(), nullptr);
    pick(*table, 5);
    EXPECT_EQ(st->mode.get(), MISOStreamInputMode::ActiveScreenshare);
    EXPECT_EQ(card->currentIndex(), 5);
}

// ---- selection ----

TEST_F(OutputPickersTest, SelectionPickersPerModeAndRegistryState)
{
    addOutputs(1);
    auto st = stream(0);
    auto ann = person(11, QStringLiteral("Ann Lee"));
    auto bob = person(12, QStringLiteral("Bob Ray"));
    auto nameless = person(13, std::nullopt);
    auto waiting = person(14, QStringLiteral("Wes Wait"));
    waiting->isInWaitingRoom = true;
    auto* table = new OutputSelectionPicker(st, *model);
    auto* card = new FillingOutputSelectionPicker(st, *model);
    QWidget host;
    auto* l = new QVBoxLayout(&host);
    l->addWidget(table);
    l->addWidget(card);
    host.show();

    struct Case {
        const char* what;
        std::function<void()> arrange;
        QStringList titles;
        int card;
        int table;
        QString noChoice = QStringLiteral("—"); // what the card shows with no entry chosen
    };
    auto set = [&](MISOStreamInputMode mode, bool autoAssign, MOSCParticipantPtr p, int index = 0) {
        st->mode.set(mode);
        st->isAutoAssign.set(autoAssign);
        st->participant.set(std::move(p));
        st->selectionIndex.set(index);
    };
    auto offline = [](bool on) {
        AutoAssignSettings::shared().setOfflineParticipantMatching(on ? OfflineParticipantMatchingMode::matchByID
                                                                      : OfflineParticipantMatchingMode::off);
    };
    QStringList spot{"Select Spotlight"};
    for (int k = 1; k <= 9; ++k)
        spot << QStringLiteral("Spotlight %1").arg(k);
    QStringList gallery{"Select Gallery Position"};
    for (int k = 1; k <= 49; ++k)
        gallery << QStringLiteral("Gallery Position %1").arg(k);
    const std::vector<Case> cases{
        {"auto, not filled yet", [&] { setRegistry({ann, bob, waiting}); set(MISOStreamInputMode::Participant, true, nullptr); },
         {"Select Participant", "Auto", "Ann Lee", "Bob Ray"}, 1, 1},
        {"auto, filled with Ann", [&] { set(MISOStreamInputMode::Participant, true, ann); },
         {"Select Participant", "Auto (Ann Lee)", "Ann Lee", "Bob Ray"}, 1, 1},
        {"Bob chosen", [&] { set(MISOStreamInputMode::Participant, false, bob); },
         {"Select Participant", "Auto", "Ann Lee", "Bob Ray"}, 3, 3},
        {"Bob left, offline matching off (named, not \"Select Participant\")", [&] { setRegistry({ann}); offline(false); },
         {"Select Participant", "Auto", "Ann Lee"}, -1, -1, QStringLiteral("Bob Ray — not found")},
        {"Bob left, offline matching on", [&] { offline(true); },
         {"Select Participant", "Auto", "Ann Lee", "Bob Ray (offline)"}, 3, 3},
        {"a waiting participant that is the output's own, matching on", [&] { set(MISOStreamInputMode::ScreenShare, false, waiting); },
         {"Select Participant", "Auto", "Ann Lee", "Wes Wait (offline)"}, 3, 3},
        {"a nameless participant filled by auto", [&] { setRegistry({nameless}); set(MISOStreamInputMode::Participant, true, nameless); },
         {"Select Participant", "Auto ()", "--NO USER--"}, 1, 1},
        {"spotlight, no position", [&] { set(MISOStreamInputMode::Spotlight, false, nullptr, 0); }, spot, 0, 0},
        {"spotlight 1", [&] { st->selectionIndex.set(1); }, spot, 1, 1},
        {"spotlight index left over from the gallery", [&] { st->selectionIndex.set(12); }, spot, 12, -1},
        {"gallery, no position", [&] { set(MISOStreamInputMode::GalleryIndex, false, nullptr, -1); }, gallery, 0, 0},
        {"gallery 0", [&] { st->selectionIndex.set(0); }, gallery, 1, 1},
        {"gallery entered with spotlight 3", [&] { st->selectionIndex.set(3); }, gallery, 4, 4},
    };
    for (const auto& c : cases) {
        c.arrange();
        EXPECT_TRUE(card->isVisibleTo(&host)) << c.what;
        EXPECT_EQ(titles(*card), c.titles) << c.what;
        EXPECT_EQ(titles(*table), c.titles) << c.what;
        const int shown = c.card < card->count() ? c.card : -1;
        EXPECT_EQ(card->layout().cardSelected, c.card) << c.what;
        EXPECT_EQ(card->currentIndex(), shown) << c.what;
        EXPECT_EQ(table->currentIndex(), c.table) << c.what;
        if (shown < 0)
            EXPECT_EQ(card->placeholderText(), c.noChoice) << c.what;
        if (c.table < 0 && c.card < 0)
            EXPECT_EQ(table->placeholderText(), c.noChoice) << c.what;
    }
    offline(false);
    // The modes that follow the meeting show no picker at all.
    for (auto mode : {MISOStreamInputMode::ActiveSpeaker, MISOStreamInputMode::UniqueSpeaker, MISOStreamInputMode::ActiveScreenshare}) {
        st->mode.set(mode);
        EXPECT_FALSE(card->isVisibleTo(&host));
        EXPECT_FALSE(table->isVisibleTo(&host));
    }
}

TEST_F(OutputPickersTest, SelectionChoicesAndTheAutoAssignPassesTheyRun)
{
    addOutputs(1);
    auto st = stream(0);
    auto ann = person(11, QStringLiteral("Ann Lee"));
    setRegistry({ann});
    auto* card = new FillingOutputSelectionPicker(st, *model);
    auto* table = new OutputSelectionPicker(st, *model);
    QWidget host;
    auto* l = new QVBoxLayout(&host);
    l->addWidget(card);
    l->addWidget(table);
    host.show();

    // "Auto": no pass from the picker (the output asks for its own).
    pick(*card, 1);
    EXPECT_TRUE(st->isAutoAssign.get());
    EXPECT_EQ(st->participant.get(), nullptr);
    EXPECT_EQ(passes, 0);
    // A participant, in either form: the flag goes off, the participant is set, one pass.
    std::vector<std::pair<bool, MOSCParticipantPtr>> order;
    auto watchFlag = st->isAutoAssign.observe([&](bool v, bool) { order.push_back({v, st->participant.get()}); });
    pick(*table, 2);
    EXPECT_EQ(st->participant.get(), ann);
    EXPECT_FALSE(st->isAutoAssign.get());
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0].second, nullptr) << "the flag goes off before the participant is set";
    EXPECT_EQ(passes, 1);
    // The placeholder clears it, with a pass.
    pick(*card, 0);
    EXPECT_EQ(st->participant.get(), nullptr);
    EXPECT_EQ(passes, 2);

    // Positions write the index and run no pass.
    st->mode.set(MISOStreamInputMode::Spotlight);
    pick(*card, 1);
    EXPECT_EQ(st->selectionIndex.get(), 1);
    pick(*table, 0);
    EXPECT_EQ(st->selectionIndex.get(), 0);
    st->mode.set(MISOStreamInputMode::GalleryIndex);
    pick(*card, 1);
    EXPECT_EQ(st->selectionIndex.get(), 0);
    pick(*table, 0);
    EXPECT_EQ(st->selectionIndex.get(), -1);
    EXPECT_EQ(passes, 2);
}

TEST_F(OutputPickersTest, TheSelectionListIsTheOneOscCounts)
{
    auto ann = person(11, QStringLiteral("Ann Lee"));
    auto bob = person(12, QStringLiteral("Bob Ray"));
    auto wes = person(14, QStringLiteral("Wes Wait"));
    wes->isInWaitingRoom = true;
    auto attendee = person(15, QStringLiteral("Tia Att"));
    attendee->role = 3;
    ParticipantOfferRules rules;
    namespace support = OutputParticipantPickerSupport;
    EXPECT_EQ(support::participantsToShow({ann, wes, bob, attendee}, nullptr, rules),
              (std::vector<MOSCParticipantPtr>{ann, bob, attendee}));
    rules.webinar = true;
    EXPECT_EQ(support::participantsToShow({ann, wes, bob, attendee}, nullptr, rules),
              (std::vector<MOSCParticipantPtr>{ann, bob}));
    // A replaced record with the same meeting id counts as listed.
    auto bobAgain = person(12, QStringLiteral("Bob Ray"));
    rules.offlineMatchingOn = true;
    EXPECT_EQ(support::participantsToShow({ann, bob}, bobAgain, rules).size(), 2u);
    EXPECT_EQ(support::participantsToShow({ann}, bobAgain, rules).back(), bobAgain);
    // Live: online, not waiting, no attendee, listed.
    EXPECT_TRUE(support::isLiveAssignable(ann, {ann, bob}));
    EXPECT_FALSE(support::isLiveAssignable(ann, {bob}));
    EXPECT_FALSE(support::isLiveAssignable(wes, {wes}));
    ann->isOnline = false;
    EXPECT_FALSE(support::isLiveAssignable(ann, {ann}));
}

// ---- destination ----

namespace {
// A hardware entry with a persistent identity, for the title rule.
class HardwareEntry : public MISOLibOutputDestination {
public:
    HardwareEntry(std::uint64_t id, int index) : id_(id), index_(index) {}
    QString className() const override { return QStringLiteral("MISOLibStreamOutput"); }
    std::uint64_t persistentID() const override { return id_; }
    int outputIndex() const override { return index_; }

private:
    std::uint64_t id_;
    int index_;
};
MISOLibStreamOutputPtr hw(const QString& name, std::uint64_t id, int index)
{
    return MISOLibStreamOutput::make(QStringLiteral("testhw"), name, std::make_unique<HardwareEntry>(id, index));
}
} // namespace

TEST_F(OutputPickersTest, DestinationTitlesTellSharedHardwareNamesApart)
{
    const auto one = hw(QStringLiteral("Deck"), 700, 1), two = hw(QStringLiteral("Deck"), 701, 2);
    const auto alone = hw(QStringLiteral("Card"), 900, 1);
    const auto noIdA = hw(QStringLiteral("NDI"), 0, 0), noIdB = hw(QStringLiteral("NDI"), 0, 0);
    const std::vector<MISOLibStreamOutputPtr> list{one, two, alone, noIdA, noIdB};
    struct Case {
        MISOLibStreamOutputPtr entry;
        const char* title;
    };
    for (const Case& c : {Case{one, "Deck #1"}, Case{two, "Deck #2"}, Case{alone, "Card"}, Case{noIdA, "NDI"}, Case{noIdB, "NDI"}})
        EXPECT_EQ(OutputDeviceSelection::displayName(c.entry, list), QString::fromLatin1(c.title));
}

TEST_F(OutputPickersTest, DestinationAvailabilityLockAndEachNDIKindOnItsOwnEntry)
{
    installBehaviours();
    addOutputs(2);
    kinds.sdi->plug({SDIMaker::BMD, QStringLiteral("Deck"), 700, {}, 1, true});
    refreshDestinations();
    const auto ndi = entryOfKind(MISOLibNDIOutput::kKindId);
    ASSERT_TRUE(ndi);
    const MISOLibStreamOutputPtr deck = kinds.sdi->destinations(SDIMaker::BMD).at(0);

    // Output 1 takes the deck through its card popup.
    auto* card = new FillingOutputDevicePicker(stream(0), *model, true);
    auto* table = new OutputDevicePicker(stream(1), *model, false);
    QWidget host;
    auto* l = new QVBoxLayout(&host);
    l->addWidget(card);
    l->addWidget(table);
    host.show();
    const auto& entries = model->streamOutputList.get();
    const int deckAt = int(std::find(entries.begin(), entries.end(), deck) - entries.begin());
    pick(*card->picker(), deckAt);
    // The channel starts; the output that took it refreshes the destination list.
    for (int i = 0; i < 3; ++i)
        drainMainThread();
    EXPECT_EQ(stream(0)->outputStream(), deck) << "the library hands out the deck's channel";
    EXPECT_EQ(card->selection().selected(), deck);
    EXPECT_EQ(card->selection().objectsMade(), 1);
    // For output 2 the deck is in use: shown, disabled, with its tooltip; on output 1 it stays selectable.
    EXPECT_FALSE(entryEnabled(*table->picker(), deckAt));
    EXPECT_TRUE(entryEnabled(*card->picker(), deckAt));
    EXPECT_EQ(titles(*table->picker()).value(deckAt), QStringLiteral("Deck"));

    // Unplugged while in use: " (Offline)", still the selection of output 1.
    kinds.sdi->unplug(SDIMaker::BMD, 700);
    refreshDestinations();
    EXPECT_EQ(card->picker()->currentText(), QStringLiteral("Deck (Offline)"));

    // An NDI HX3 output stands on its own entry, not on the full-bandwidth one.
    const auto hx3 = entryOfKind(MISOLibNDIOutput::kHX3KindId);
    ASSERT_TRUE(hx3);
    stream(1)->setOutputStream(MISOLibNDIHX3Output::make(stream(1)->name.get()));
    drainMainThread();
    EXPECT_EQ(table->selection().selected(), hx3);
    EXPECT_EQ(table->picker()->currentText(), QStringLiteral("NDI HX3"));
    EXPECT_EQ(table->selection().objectsMade(), 0);

    // Recording locks the destination: the table is disabled with its text, the card's entries all are.
    auto ids = manager->activeStreamIDs.get();
    ids.insert(stream(0)->id);
    ids.insert(stream(1)->id);
    manager->activeStreamIDs.set(ids);
    EXPECT_FALSE(table->picker()->isEnabled());
    EXPECT_EQ(table->picker()->toolTip(), QStringLiteral("Recording must be stopped to change this setting."));
    for (int i = 0; i < card->picker()->count(); ++i)
        EXPECT_FALSE(entryEnabled(*card->picker(), i)) << i;
    EXPECT_TRUE(card->picker()->toolTip().isEmpty());
    saveScreenshot(host, QStringLiteral("outputs-device-pickers-locked"));
    manager->activeStreamIDs.set({});
    EXPECT_TRUE(table->picker()->isEnabled());
}

TEST_F(OutputPickersTest, OnlyTheOperatorsChoiceMakesAnOutputObject)
{
    installBehaviours();
    addOutputs(1);
    auto st = stream(0);
    // A kind whose make is refused.
    MISOLibOutputKind refusing;
    refusing.id = QStringLiteral("refusing");
    refusing.name = QStringLiteral("Refusing");
    const auto door = MISOLibStreamOutput::initWithName(QStringLiteral("Closed door"));
    refusing.destinations = [door] { return std::vector<MISOLibStreamOutputPtr>{door}; };
    refusing.make = [](const MISOLibStreamOutputPtr&, const MISOLibStreamResolution&, const QString&) { return nullptr; };
    MISOLib::sharedManager().registerOutputKind(refusing);
    refreshDestinations();
    const auto ndi = entryOfKind(MISOLibNDIOutput::kKindId);
    ASSERT_TRUE(ndi);

    const auto hx3Entry = entryOfKind(MISOLibNDIOutput::kHX3KindId);
    ASSERT_TRUE(hx3Entry);

    auto* card = new FillingOutputDevicePicker(st, *model, true);
    auto* table = new OutputDevicePicker(st, *model, false);
    QWidget host;
    auto* l = new QVBoxLayout(&host);
    l->addWidget(card);
    l->addWidget(table);
    host.show();
    // First shown: the first match makes nothing. A new output sends nowhere,
    // and both forms say so rather than name the first destination.
    EXPECT_EQ(card->selection().objectsMade(), 0);
    const auto& entries = model->streamOutputList.get();
    ASSERT_FALSE(entries.empty());
    for (QComboBox* form : {static_cast<QComboBox*>(card->picker()), static_cast<QComboBox*>(table->picker())}) {
        EXPECT_EQ(form->currentIndex(), -1);
        EXPECT_EQ(form->currentText(), QString());
        EXPECT_EQ(form->placeholderText(), QStringLiteral("None"));
        EXPECT_TRUE(paintsPlaceholder(*form)) << form->objectName().toStdString();
    }
    // Its first entry is a choice like any other: it makes an output object.
    pick(*card->picker(), 0);
    EXPECT_EQ(card->selection().objectsMade(), 1);
    EXPECT_EQ(card->selection().selected(), entries.front());
    EXPECT_EQ(card->picker()->currentIndex(), 0);
    EXPECT_EQ(table->picker()->currentIndex(), 0);

    const int ndiAt = int(std::find(entries.begin(), entries.end(), ndi) - entries.begin());
    const int hx3At = int(std::find(entries.begin(), entries.end(), hx3Entry) - entries.begin());
    const int doorAt = int(std::find(entries.begin(), entries.end(), door) - entries.begin());
    pick(*card->picker(), ndiAt);
    const MISOLibStreamOutputPtr madeNDI = st->outputStream();
    EXPECT_EQ(madeNDI->kindId(), MISOLibNDIOutput::kKindId);
    EXPECT_EQ(madeNDI->name(), st->name.get());
    EXPECT_EQ(card->selection().objectsMade(), 2);

    // A refused make: the selection returns to the NDI entry and nothing else is made.
    pick(*card->picker(), doorAt);
    EXPECT_EQ(st->outputStream(), madeNDI) << "the output keeps its object";
    EXPECT_EQ(card->selection().selected(), ndi);
    EXPECT_EQ(card->picker()->currentIndex(), ndiAt);
    EXPECT_EQ(card->selection().objectsMade(), 2);

    // An HX3 object put on the output from outside (a settings page): the
    // picker follows it on the HX3 entry and makes nothing.
    const auto hx3 = MISOLibNDIHX3Output::make(st->name.get());
    st->setOutputStream(hx3);
    drainMainThread();
    EXPECT_EQ(st->outputStream(), hx3);
    EXPECT_EQ(card->selection().selected(), hx3Entry);
    EXPECT_EQ(card->picker()->currentText(), QStringLiteral("NDI HX3"));
    EXPECT_EQ(card->selection().objectsMade(), 2);
    // Choosing the entry already selected makes nothing either.
    pick(*card->picker(), hx3At);
    EXPECT_EQ(st->outputStream(), hx3);

    // Each entry makes its own kind, whatever the NDI mode of the settings
    // page: "NDI" turns the HX3 output into a full-bandwidth one, and back.
    for (const char* mode : {"fullBandwidth", "hx3"}) {
        SCOPED_TRACE(mode);
        UserDefaults::shared().setString(QStringLiteral("ndiMode"), QString::fromLatin1(mode));
        pick(*table->picker(), ndiAt);
        EXPECT_EQ(st->outputStream()->kindId(), MISOLibNDIOutput::kKindId);
        EXPECT_EQ(card->picker()->currentText(), QStringLiteral("NDI"));
        pick(*card->picker(), hx3At);
        EXPECT_EQ(st->outputStream()->kindId(), MISOLibNDIOutput::kHX3KindId);
        EXPECT_EQ(table->picker()->currentText(), QStringLiteral("NDI HX3"));
    }
}
