// The Participants tab offscreen: the list it shows and when it recomputes
// it, the refresh on opening, the header's toggles and their hover labels.

#include "ParticipantsTestSupport.h"

#include "ui/participants/ParticipantFilterToggle.h"
#include "ui/participants/ParticipantListState.h"
#include "ui/participants/ParticipantManagementTab.h"
#include "ui/participants/ParticipantManagementTable.h"
#include "ui/participants/ParticipantTableModel.h"

#include "core/NotificationCenter.h"
#include "core/Notifications.h"

#include "support/WidgetArtifacts.h"

#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::ui;

namespace {

// Builds the tab over the shared registry, output list and navigation, then changes one of them
// and checks the names its table shows. Changes made while the tab is visible reach the table
// through a deferred pass, so tests drain the main thread before they read it. This helper
// collects the name column in row order, so a comparison checks order as well as membership. The
// counters of passes and structural changes tell how much work an update cost.
QStringList shownNames(ParticipantManagementTab& tab)
{
    QStringList out;
    auto* m = tab.table()->model();
    for (int row = 0; row < m->rowCount(); ++row)
        out << m->index(row, ParticipantTableModel::nameColumn).data().toString();
    return out;
}

class ParticipantsTabTest : public ParticipantsViewFixture {
protected:
    // Returns the tab unshown, so a test can add participants and install hooks first and choose
    // the moment of the first appearance, which itself fills the list and can count as an opening.
    std::unique_ptr<ParticipantManagementTab> makeTab()
    {
        auto tab = std::make_unique<ParticipantManagementTab>(registryModel(), *model, navigation());
        tab->resize(1100, 600);
        return tab;
    }
    void post(const char* name) { NotificationCenter::shared().post(QString::fromLatin1(name)); }
};

} // namespace

TEST_F(ParticipantsTabTest, SearchAndFiltersNarrowTheTable)
{
    // Role 1 makes Anna the one match for the Host/Cohost filter below; the other two get the
    // default role 3.
    join("Anna", 1);
    join("DAN");
    // A null name makes join leave userName unset, and the table then shows its own "-NO NAME"
    // text.
    join(QString());
    auto tab = makeTab();
    tab->show();
    EXPECT_EQ(shownNames(*tab), (QStringList{"Anna", "DAN", "-NO NAME"}));

    // Case is ignored and the text may stand anywhere in the name: "AN" finds the start of "Anna"
    // and the end of "DAN".
    tab->searchField()->setText("AN");
    drainMainThread();
    EXPECT_EQ(shownNames(*tab), (QStringList{"Anna", "DAN"})) << "the nameless participant is out while searching";
    tab->searchField()->setText(" an");
    drainMainThread();
    EXPECT_EQ(shownNames(*tab), QStringList{}) << "the leading space is kept";

    // Emptied first, so that the next result comes from the filter alone.
    tab->searchField()->clear();
    tab->filterToggles()[0]->click(); // Host/Cohost
    drainMainThread();
    EXPECT_TRUE(tab->state().filter(ParticipantManagementFilters::hostOrCohost));
    EXPECT_EQ(shownNames(*tab), QStringList{"Anna"});
    saveScreenshot(*tab, QStringLiteral("participants-tab-host-filter"));
}

TEST_F(ParticipantsTabTest, AHandRaisedUnderTheHandFilterAppearsAtOnce)
{
    auto ann = join("Ann");
    auto bob = join("Bob");
    auto tab = makeTab();
    tab->show();
    // Nobody has a hand up yet, so the list starts empty and Bob's later row can only come from
    // his raised hand.
    tab->state().setFilter(ParticipantManagementFilters::handRaised, true);
    drainMainThread();
    EXPECT_EQ(shownNames(*tab), QStringList{});

    // The meeting manager's hand callback: the flag, then the notification.
    bob->handIsRaised = true;
    post(MOSCParticipantFilterPropertyChangedNotification);
    drainMainThread();
    EXPECT_EQ(shownNames(*tab), QStringList{"Bob"});

    // A host change is seen through its own notification.
    tab->state().setFilter(ParticipantManagementFilters::handRaised, false);
    // The hand filter is switched off first, because Ann never raises her hand and is to be judged
    // by her role alone.
    tab->state().setFilter(ParticipantManagementFilters::hostOrCohost, true);
    drainMainThread();
    // Role 2 passes the Host/Cohost filter just as role 1 does for Anna in the first test, while
    // Bob's default 3 stays out.
    ann->role = 2;
    post(MOSCHostsChangedNotification);
    drainMainThread();
    EXPECT_EQ(shownNames(*tab), QStringList{"Ann"});
}

TEST_F(ParticipantsTabTest, ABurstIsOnePassAndAHiddenTabWaitsForItsNextAppearance)
{
    std::vector<MOSCParticipantPtr> people;
    for (int i = 0; i < 20; ++i)
        people.push_back(join(QStringLiteral("P%1").arg(i)));
    auto tab = makeTab();
    tab->show();
    tab->state().setFilter(ParticipantManagementFilters::audioOn, true);
    drainMainThread();
    // Both baselines are taken after the drain, so the passes for showing the tab and setting the
    // filter are not counted below.
    const auto passes = tab->state().passes();
    const auto structural = tab->table()->model()->structuralChanges();

    // Twenty posts arrive without a drain between them. They must merge into one pending pass,
    // which runs only when the main thread is drained.
    for (auto& p : people) {
        p->audioIsOn = true;
        post(MOSCParticipantFilterPropertyChangedNotification);
    }
    EXPECT_EQ(tab->state().passes(), passes) << "nothing is recomputed inside the burst";
    drainMainThread();
    EXPECT_EQ(tab->state().passes(), passes + 1);
    EXPECT_EQ(shownNames(*tab).size(), 20);
    EXPECT_EQ(tab->table()->model()->structuralChanges(), structural + 1) << "twenty rows inserted in one step";

    // The same list again changes no row.
    post(MOSCHostsChangedNotification);
    drainMainThread();
    EXPECT_EQ(tab->table()->model()->structuralChanges(), structural + 1);

    tab->hide();
    people[3]->audioIsOn = false;
    post(MOSCParticipantFilterPropertyChangedNotification);
    join("Late");
    drainMainThread();
    // The second pass belongs to the host notification above, which recomputed the list without
    // touching a row. The two changes made while hidden add none.
    EXPECT_EQ(tab->state().passes(), passes + 2) << "a hidden tab does not recompute";
    tab->show();
    // No drain stands between show() and this check: appearing recomputes at once, without waiting
    // for the event loop.
    EXPECT_EQ(tab->state().passes(), passes + 3) << "its appearance does";
    // Twenty rows less people[3], whose audio went off; "Late" joined without audio, so the filter
    // keeps it out.
    EXPECT_EQ(shownNames(*tab).size(), 19);
}

TEST_F(ParticipantsTabTest, OpeningTheTabRefreshesSpotlightAndPinsInOrderOncePerOpening)
{
    std::vector<QString> calls;
    auto& m = registryModel();
    // The spotlight list is read from the meeting first (none here): the
    // pinned-list refresh that follows finds it already emptied.
    m.capabilityHooks.enqueuePinnedUserListRefresh = [&](bool force) {
        // The list size is recorded at the moment of the call, which proves the order of the steps
        // and not just their outcome. The bool is formatted as a number, so "pins(0)" is a refresh
        // that was not forced.
        calls.push_back(QStringLiteral("pins(%1) spotlit=%2").arg(force).arg(m.spotlitUsers.get().size()));
    };
    m.capabilityHooks.refreshSpotlightAndPinCapabilities = [&] { calls.push_back(QStringLiteral("capabilities")); };
    // A made-up id fills the list beforehand; without it, an emptied list could not be told from
    // one that was never touched.
    auto seedSpotlight = [&] { m.spotlitUsers = UserIDList{999}; };

    seedSpotlight();
    auto tab = makeTab();
    tab->show();
    navigation().selectedTab = AppScreen::video;
    EXPECT_TRUE(calls.empty()) << "other tabs call nothing";

    navigation().selectedTab = AppScreen::participantManagement;
    EXPECT_EQ(calls, (std::vector<QString>{"pins(0) spotlit=0", "capabilities"}));
    navigation().selectedTab = AppScreen::participantManagement; // the same selection again
    tab->hide();
    tab->show(); // shown again without a new selection
    EXPECT_EQ(calls.size(), 2u);

    // Seeded again because the first opening emptied the list. Going to another screen and back is
    // a new opening, so two more calls follow and the third entry is its pins refresh.
    seedSpotlight();
    navigation().selectedTab = AppScreen::audio;
    navigation().selectedTab = AppScreen::participantManagement;
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2], "pins(0) spotlit=0");

    // A tab first displayed while its screen is already selected opens once.
    calls.clear();
    seedSpotlight();
    // The first tab is still visible on the same screen, so exactly two calls also show that it
    // does not open again along with the second.
    auto second = makeTab();
    second->show();
    EXPECT_EQ(calls, (std::vector<QString>{"pins(0) spotlit=0", "capabilities"}));
}

TEST_F(ParticipantsTabTest, EachToggleShowsItsLabelWhileThePointerIsOverIt)
{
    auto tab = makeTab();
    tab->show();
    const QStringList expected = {"Host/Cohost", "Video On", "Audio On", "Hand Raised"};
    ASSERT_EQ(tab->filterToggles().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        auto* toggle = tab->filterToggles()[std::size_t(i)];
        EXPECT_EQ(toggle->hoverPopup(), nullptr);
        // The event is sent by hand, so the test does not depend on where a real pointer is.
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), toggle->mapToGlobal(QPointF(4, 4)));
        QCoreApplication::sendEvent(toggle, &enter);
        ASSERT_NE(toggle->hoverPopup(), nullptr) << i;
        EXPECT_EQ(toggle->hoverPopup()->text(), expected[i]);
        // The label inset by 6 points inside the popup's frame.
        const QLabel* popup = toggle->hoverPopup();
        // Each side loses the frame width plus 6: with a frame of 1, the contents start 7 points
        // in.
        EXPECT_EQ(popup->contentsRect(), popup->rect().marginsRemoved(QMargins(6, 6, 6, 6) + popup->frameWidth()));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(toggle, &leave);
        EXPECT_EQ(toggle->hoverPopup(), nullptr) << i;
    }
    EXPECT_EQ(tab->searchField()->placeholderText(), "Search...");
    EXPECT_EQ(tab->searchField()->width(), 300);
}
