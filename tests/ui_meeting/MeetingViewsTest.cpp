// The Meeting tab's views as an operator uses them, offscreen: bad input at
// the join and events sheets is refused with its text where it belongs and
// changes nothing stored; a start that fails is shown by the window at once;
// the join sheet dims under its spinner while joining, keeps Cancel, and
// closes once the meeting is reached; a failed events join reaches the
// alert, and a second click meanwhile asks nothing more; an event's
// sessions show hours and minutes; the passcode's eye shows whether the
// passcode is masked; no text of the tab or its sheets is cut short without
// a tooltip at the window's first size.

#include "MeetingViewsFixture.h"

#include "meeting/auth/MivoEventsViewModel.h"
#include "meeting/auth/UserInformationService.h"
#include "meeting/control/JoinSheetModel.h"
#include "meeting/control/JoinSheetStore.h"
#include "meeting/session/MeetingUIManager.h"
#include "meeting/session/SessionStartup.h"

#include "ui/meeting/BusySpinner.h"
#include "ui/meeting/InMeetingButtons.h"
#include "ui/meeting/JoinMeetingSheet.h"
#include "ui/meeting/MeetingButton.h"
#include "ui/meeting/MeetingButtonGroup.h"
#include "ui/meeting/MeetingPreviewAndControls.h"
#include "ui/meeting/TruncatingLabel.h"
#include "ui/meeting/MeetingTab.h"
#include "ui/meeting/MivoEventsView.h"
#include "ui/shell/FocusRing.h"
#include "ui/shell/FocusWalk.h"
#include "ui/shell/SharedViews.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/WidgetTree.h"

#include "support/WidgetArtifacts.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::test;
using namespace std::chrono_literals;
using webstandin::Answer;
using webstandin::Endpoint;

namespace {

// Builds one MeetingTab in the fixture's window, drives it with key and mouse events, and compares
// what the widgets show with what the simulated meeting, the stores and the local service
// recorded. A test calls openTab() first, because the helpers that open the sheets go through the
// `tab` it sets. Meeting steps are given time with settle(), while answers from the events service
// arrive over a real local connection and are awaited with until(). What the meeting reported
// collects in `statuses`, so an empty or unchanged list is the proof that nothing was asked of it.
// The last test needs no tab and examines single buttons pixel by pixel.
class MeetingViewsTest : public MeetingViewsFixture {
protected:
    // Call it once per test. The layout and the tab are children of `window`, which deletes them
    // when TearDown() resets it, so a test never deletes them itself.
    MeetingTab& openTab()
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        tab = new MeetingTab(window.get());
        layout->addWidget(tab);
        window->show();
        drainMainThread();
        return *tab;
    }
    // The wanted tab goes into the store before the sheet opens, so that the sheet comes up on it.
    // The sheet is toggled, not opened, so an earlier one has to be closed first; the loops below
    // cancel theirs at the end of each round. The reference holds only as long as the sheet does,
    // and a test that looks past its closing keeps a QPointer.
    JoinMeetingSheet& openJoinSheet(JoinMeetingSheetTabs on)
    {
        JoinSheetStore::setSelectedTab(on);
        tab->buttons()->toggleJoinSheet();
        drainMainThread();
        return *tab->buttons()->joinSheet();
    }
    // Replaces the field's content through key events, so the field reacts as it does to an
    // operator, which a plain setText() would not ensure.
    static void type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        // keyClicks() with an empty text sends no key and would leave the old content standing;
        // Backspace deletes the selection instead.
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }
    // Asks whether the widget itself was hidden, not whether it is on screen: a child that was not
    // hidden counts as shown even while its parent is not. Null counts as not shown.
    static bool shown(QWidget* w) { return w && !w->isHidden(); }
    // The events sheet with the sessions of its first hosted event; null when they never came.
    MivoEventsView* openFirstEventsSessions()
    {
        tab->buttons()->toggleEventsSheet();
        MivoEventsView* events = tab->buttons()->eventsSheet();
        if (!until([&] { return events->eventList()->count() == 5; })) // two headers and three events
            return nullptr;
        // Row 0 is a header, so the first event is in row 1. Selecting it is what brings up its
        // sessions.
        events->eventList()->setCurrentRow(1);
        // The session view may not exist yet, so it is tested before its buttons are counted. Two
        // Join buttons mean that both sessions have arrived.
        return until([&] { return events->sessionView() && events->sessionView()->joinButtons().size() == 2; }) ? events
                                                                                                                : nullptr;
    }

    // What the stores hold: meeting number, display name, the three keychain items.
    QStringList stored()
    {
        // The fallback text keeps a value that was never stored apart from one stored as empty, so
        // a refusal that writes an empty string still shows up as a change.
        return {JoinSheetStore::meetingId(QStringLiteral("<none>")), JoinSheetStore::displayName(QStringLiteral("<none>")),
                keychainItem(QStringLiteral("passcode")), keychainItem(QStringLiteral("joinMeetingLink")),
                keychainItem(QStringLiteral("makToken"))};
    }

    // Owned by `window`; null until openTab() has run.
    MeetingTab* tab = nullptr;
};

// Expected texts come from the failure copy itself, so the table below checks which failure is
// shown and where, and a reworded message does not break it.
QString serviceText(MeetingServiceErrors e, JoinFailureSource source)
{
    return MeetingFailureCopy::message(MeetingFailure::service(e), source);
}

} // namespace

// Each row runs the same course: script the service, open a sheet, enter the accepted input, note
// what is stored, enter the refused input, let time pass, then compare. The rows share one tab and
// one set of stores, so each must close its sheet before the next begins.
TEST_F(MeetingViewsTest, BadInputIsRefusedWithItsTextWhereItBelongsAndNothingStoredChanges)
{
    using Tab = JoinMeetingSheetTabs;
    // Only one of the two is set in a row, depending on whether the row names a join tab.
    struct Views {
        JoinMeetingSheet* sheet = nullptr;
        MivoEventsView* events = nullptr;
    };
    struct Case {
        const char* name;
        std::function<void()> script;                        // the stand-in's answers
        std::optional<Tab> sheetTab;                         // the join sheet on this tab, else the events sheet
        std::function<void(Views&)> accepted;               // what the operator typed first
        std::function<void(Views&)> refused;                // the bad input, or the Join that meets it
        std::function<QString(Views&)> shownText;           // where its text must appear
        QString text;
    };
    // A click on a disabled button does nothing, so the row with the empty access key can use it
    // too and must still find nothing joined.
    const auto joinClick = [](Views& v) { QTest::mouseClick(v.sheet->joinButton(), Qt::LeftButton); };
    // Gives an empty text while the error label is hidden, so the right words in a label nobody
    // sees do not pass.
    const auto idError = [](Tab t) {
        return [t](Views& v) { return shown(v.sheet->pane(t).meetingIdError) ? v.sheet->pane(t).meetingIdError->text() : QString(); };
    };
    const Case cases[] = {
        {"a web link pasted into the meeting ID", {}, Tab::meetingInfo,
         [](Views& v) { type(v.sheet->pane(Tab::meetingInfo).meetingId, QStringLiteral("987654321")); },
         [](Views& v) {
             // The link arrives in one paste, not letter by letter. With the cursor at the end and
             // nothing selected, it would be added after 987654321, and that number must still be
             // the stored one afterwards.
             QGuiApplication::clipboard()->setText(QStringLiteral("https://mivo.us/j/123456789?pwd=pw"));
             v.sheet->pane(Tab::meetingInfo).meetingId->end(false);
             QTest::keyClick(v.sheet->pane(Tab::meetingInfo).meetingId, Qt::Key_V, Qt::ControlModifier);
         },
         idError(Tab::meetingInfo), serviceText(MeetingServiceErrors::meetingIdLooksLikeURL, JoinFailureSource::meetingNumber)},
        {"nine letters", {}, Tab::meetingInfo,
         [](Views& v) { type(v.sheet->pane(Tab::meetingInfo).meetingId, QStringLiteral("abcdefghi")); }, joinClick,
         idError(Tab::meetingInfo), serviceText(MeetingServiceErrors::invalidMeetingId, JoinFailureSource::meetingNumber)},
        // Shortened as typed, not refused: the field and the store hold the first eleven digits.
        {"twelve digits with blanks", {}, Tab::meetingInfo,
         [](Views& v) { type(v.sheet->pane(Tab::meetingInfo).meetingId, QStringLiteral("123 456 789 012")); }, [](Views&) {},
         [](Views& v) { return v.sheet->pane(Tab::meetingInfo).meetingId->text() + QLatin1Char('|') + JoinSheetStore::meetingId({}); },
         QStringLiteral("12345678901|12345678901")},
        {"a link of blanks", {}, Tab::url, [](Views& v) { type(v.sheet->pane(Tab::url).inviteLink, QStringLiteral("   ")); },
         joinClick,
         [](Views& v) { return shown(v.sheet->pane(Tab::url).inviteLinkError) ? v.sheet->pane(Tab::url).inviteLinkError->text() : QString(); },
         serviceText(MeetingServiceErrors::invalidMeetingURL, JoinFailureSource::inviteLink)},
        {"an empty access key", {}, Tab::mak,
         [](Views& v) {
             // The meeting number is a full nine digits, so the missing key is the one thing left
             // that can keep Join disabled.
             type(v.sheet->pane(Tab::mak).meetingId, QStringLiteral("123456789"));
             type(v.sheet->pane(Tab::mak).mak, QString());
         },
         joinClick,
         [](Views& v) { return v.sheet->joinButton()->isEnabled() ? QString() : v.sheet->pane(Tab::mak).mak->placeholderText(); },
         QStringLiteral("Required")},
        {"an events answer that is not JSON", [this] { standIn->script(Endpoint::Events, Answer::malformedBody()); },
         std::nullopt, [](Views&) {}, [](Views&) {},
         [](Views& v) {
             // The error has to stand alone: "no events" beside it would contradict it, and the
             // navigation would offer a list that never loaded.
             const bool onlyTheNotice = !shown(v.events->noEventsNotice()) && !shown(v.events->navigation());
             // The expected sentence is 32 characters long, so whatever follows it in the notice
             // is left out of the comparison.
             return shown(v.events->errorNotice()) && onlyTheNotice ? v.events->errorNotice()->text().left(32) : QString();
         },
         QStringLiteral("Your events could not be loaded.")},
        {"an events answer with unreadable dates",
         [this] {
             // One time is no date at all; the other has the form of a timestamp but month 13, day
             // 40 and hour 99. Both must read "Unknown date", and the event must still be listed
             // under its name.
             standIn->setEvents(QStringLiteral("host"), QJsonArray{QJsonObject{
                                                              {QStringLiteral("event_id"), QStringLiteral("ev-9")},
                                                              {QStringLiteral("name"), QStringLiteral("Late Show")},
                                                              {QStringLiteral("description"), QString()},
                                                              {QStringLiteral("start_time"), QStringLiteral("tonight")},
                                                              {QStringLiteral("end_time"), QStringLiteral("2026-13-40T99:00:00Z")},
                                                              {QStringLiteral("status"), QStringLiteral("upcoming")}}});
         },
         std::nullopt, [](Views&) {}, [](Views&) {},
         [](Views& v) {
             QStringList texts;
             // Runs once, or not at all when the row is missing, in which case the joined text
             // stays empty and the comparison fails. Row 1 is the first event below its header.
             for (QListWidgetItem* item = v.events->eventList()->item(1); item; item = nullptr)
                 for (auto* label : v.events->eventList()->itemWidget(item)->findChildren<TruncatingLabel*>())
                     texts << label->fullText();
             return texts.join(QLatin1Char('|'));
         },
         QStringLiteral("Late Show|Unknown date - Unknown date")},
    };

    openTab();
    // With a display name and a passcode already stored, the comparison of stores also notices a
    // refusal that clears them.
    JoinSheetStore::setDisplayName(QStringLiteral("Stage Left"));
    JoinSheetStore::setSecret(JoinSheetSecret::passcode, QStringLiteral("pw"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Statuses of an earlier row must not count against this one.
        statuses.clear();
        // The answer has to be in place before the sheet opens, since opening it starts the fetch.
        if (c.script)
            c.script();
        Views v;
        if (c.sheetTab) {
            v.sheet = &openJoinSheet(*c.sheetTab);
        } else {
            tab->buttons()->toggleEventsSheet();
            v.events = tab->buttons()->eventsSheet();
            ASSERT_TRUE(until([&] { return !v.events->model().fetching.get() && v.events->isVisible(); }));
        }
        c.accepted(v);
        // Taken between the two inputs: what the accepted input stores belongs to the starting
        // point, and only a change made by the refused one counts.
        const QStringList before = stored();
        c.refused(v);
        // Gives a join that was wrongly started the time to report a status; without the wait an
        // empty list would prove little.
        settle(2s);
        EXPECT_EQ(c.shownText(v), c.text);
        EXPECT_TRUE(statuses.empty()) << "the meeting was asked to join";
        EXPECT_EQ(stored(), before) << "the refusal changed what is stored";
        EXPECT_FALSE(MOSCMeetingUIManager::shared().showMeetingError.get()) << "its text belongs on the sheet";
        if (v.sheet) {
            EXPECT_FALSE(v.sheet->model().isJoining.get());
            // Closes the sheet, so that the toggle in the next row opens one again.
            v.sheet->model().cancel();
        } else {
            v.events->reject();
        }
        drainMainThread();
    }
}

// Two clicks follow each other before the first start has settled. The start needs an access
// token, finds none and fails, and the failure must reach the window's alert without any sheet
// being open.
TEST_F(MeetingViewsTest, AStartThatFailsIsShownByTheWindowAtOnce)
{
    openTab();
    mak.reset(); // signed out
    MeetingButtonFace* face = tab->buttons()->newMeetingButton()->face();
    QTest::mouseClick(face, Qt::LeftButton);
    QTest::mouseClick(face, Qt::LeftButton);
    settle();
    QMessageBox* alert = tab->alert();
    ASSERT_TRUE(alert && alert->isVisible()) << "the failure waits for no join sheet";
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Failed to start meeting"));
    EXPECT_EQ(alert->text(), QStringLiteral("Sign in to MivoISO before joining or starting a meeting."));
    EXPECT_EQ(makFetches, 1) << "the second click of a double click started nothing";
    // Dismissing the alert must clear both the manager's error flag and the tab's own alert, which
    // the two checks below look at separately.
    QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
    drainMainThread();
    EXPECT_FALSE(MOSCMeetingUIManager::shared().showMeetingError.get());
    EXPECT_FALSE(tab->alert());
}

TEST_F(MeetingViewsTest, TheSheetDimsWhileJoiningKeepsCancelAndClosesInTheMeeting)
{
    openTab();
    MeetingPreviewAndControls* panel = tab->panel();
    EXPECT_EQ(panel->statusLine()->text(), QStringLiteral("Not in Meeting"));
    EXPECT_FALSE(shown(panel->inMeetingRow()));
    JoinMeetingSheet& sheet = openJoinSheet(JoinMeetingSheetTabs::meetingInfo);
    EXPECT_EQ(sheet.size(), QSize(500, 400));
    const JoinSheetPane& pane = sheet.pane(JoinMeetingSheetTabs::meetingInfo);
    // Ten characters but only eight digits: blanks do not count towards the nine that enable Join.
    type(pane.meetingId, QStringLiteral("123 456 78"));
    EXPECT_FALSE(sheet.joinButton()->isEnabled()) << "eight digits";
    // Sent straight to the field, because type() would select and replace the digits already
    // there.
    QTest::keyClicks(pane.meetingId, QStringLiteral("9"));
    type(pane.passcode, QStringLiteral("pw"));
    EXPECT_EQ(pane.passcode->echoMode(), QLineEdit::Password);
    // The eye changes only how the passcode is displayed; the text beneath must stay as typed.
    pane.passcodeEye->trigger();
    EXPECT_EQ(pane.passcode->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(pane.passcode->text(), QStringLiteral("pw"));
    EXPECT_EQ(pane.displayName->placeholderText(), QStringLiteral("MivoISO")) << "no profile yet";

    // Long enough to look at the sheet halfway: after settle(1s) the join is still under way, and
    // the later settle(5s) brings the total to 6 s, past the 5 s delay.
    sim->setConnectDelay(5s);
    QTest::mouseClick(sheet.joinButton(), Qt::LeftButton);
    settle(1s);
    EXPECT_TRUE(shown(sheet.spinner()));
    // Disabling a widget in Qt disables its children with it, so Cancel can stay enabled only by
    // lying outside content().
    EXPECT_FALSE(sheet.content()->isEnabled());
    EXPECT_FALSE(sheet.joinButton()->isEnabled());
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    EXPECT_EQ(panel->statusLine()->text(), QStringLiteral("Connected to: -")) << "connecting";
    EXPECT_TRUE(tab->buttons()->isEnabled() == false);

    // Closing may delete the sheet, so from here on it is looked at through this pointer and
    // `sheet` is not used again. A deleted sheet and a hidden one both count as closed.
    QPointer<JoinMeetingSheet> gone(&sheet);
    settle(5s);
    drainMainThread();
    EXPECT_TRUE(!gone || !gone->isVisible()) << "the sheet closed in the meeting";
    // The nine digits typed appear in groups of three, whatever blanks were typed.
    EXPECT_EQ(panel->statusLine()->text(), QStringLiteral("Connected to: 123 456 789"));
    EXPECT_EQ(panel->statusLine()->palette().color(QPalette::WindowText), Theme::color(colors::fillGlobalSuccess));
    ASSERT_TRUE(shown(panel->inMeetingRow()));
    EXPECT_EQ(panel->exitButton()->text(), QStringLiteral("Leave"));
    EXPECT_EQ(panel->audioButton()->imageName(), QStringLiteral("mic.slash.outline"));
    saveScreenshot(*window, QStringLiteral("meeting-tab-in-meeting"));

    // For someone who joined, one click leaves at once; the host's button offers choices first, as
    // a later test shows.
    QTest::mouseClick(panel->exitButton(), Qt::LeftButton);
    settle(1s);
    EXPECT_FALSE(shown(panel->inMeetingRow()));
    EXPECT_EQ(panel->statusLine()->text(), QStringLiteral("Not in Meeting"));
    EXPECT_TRUE(tab->buttons()->isEnabled());
}

// The passcode's eye as the operator sees it: struck through while the
// passcode is masked (as every sheet opens), open once it is shown, and
// never the square of a symbol no glyph table holds. The field is kept as a
// picture in both states.
TEST_F(MeetingViewsTest, ThePasscodeEyeIsStruckThroughWhileMaskedAndOpenWhenShown)
{
    openTab();
    JoinMeetingSheet& sheet = openJoinSheet(JoinMeetingSheetTabs::meetingInfo);
    const JoinSheetPane& pane = sheet.pane(JoinMeetingSheetTabs::meetingInfo);
    type(pane.passcode, QStringLiteral("pw"));
    QWidget* eye = nullptr;
    // The action belongs both to the field and to the small button the field made for it. The
    // button is the one that is not the field, and it is what gets photographed.
    for (QObject* o : pane.passcodeEye->associatedObjects())
        if (auto* w = qobject_cast<QWidget*>(o); w && w != pane.passcode)
            eye = w;
    ASSERT_NE(eye, nullptr);
    ASSERT_TRUE(eye->isVisible());
    const auto picture = [&] { return eye->grab().toImage(); };

    ASSERT_EQ(pane.passcode->echoMode(), QLineEdit::Password);
    const QImage masked = picture();
    saveScreenshot(*pane.passcode, QStringLiteral("join-sheet-passcode-masked"));
    const QIcon maskedIcon = pane.passcodeEye->icon();
    // An unknown name yields the fallback square, drawn here in the very same button so that the
    // pictures can be compared directly. The real icon is kept beforehand and put back before the
    // eye is triggered.
    pane.passcodeEye->setIcon(symbolIcon(QStringLiteral("no such symbol"), Theme::systemGray(), 16));
    const QImage square = picture();
    pane.passcodeEye->setIcon(maskedIcon);

    pane.passcodeEye->trigger();
    ASSERT_EQ(pane.passcode->echoMode(), QLineEdit::Normal);
    const QImage open = picture();
    saveScreenshot(*pane.passcode, QStringLiteral("join-sheet-passcode-shown"));
    EXPECT_NE(masked, square) << "the masked eye is the unknown square";
    EXPECT_NE(open, square) << "the open eye is the unknown square";
    EXPECT_NE(masked, open) << "masked and shown look alike";
    // A blank picture would also differ from the square, so a minimum of drawn pixels is asked for
    // as well.
    EXPECT_GT(inkPixels(masked), 20);
    EXPECT_GT(inkPixels(open), 20);
    // The tooltip names what the next click does, not the present state.
    EXPECT_EQ(pane.passcodeEye->toolTip(), QStringLiteral("Hide passcode"));
}

// Starting a meeting makes the operator its host, whose exit button only opens a set of choices.
// The last status must stay at 3 while they are open and become 7 once ending for all is chosen.
TEST_F(MeetingViewsTest, TheHostsExitButtonOffersEndingForAllThenLeaving)
{
    openTab();
    QTest::mouseClick(tab->buttons()->newMeetingButton()->face(), Qt::LeftButton);
    settle(1s);
    InMeetingExitMeetingButton* exit = tab->panel()->exitButton();
    ASSERT_TRUE(shown(tab->panel()->inMeetingRow()));
    EXPECT_EQ(exit->text(), QStringLiteral("End"));
    EXPECT_EQ(exit->imageName(), QStringLiteral("xmark.octagon"));
    QTest::mouseClick(exit, Qt::LeftButton);
    ASSERT_TRUE(exit->choices() && exit->choices()->isPresented());
    QStringList titles;
    // The buttons are found in the order they were added, so the comparison covers the order of
    // the choices as well as their captions.
    for (QPushButton* b : exit->choices()->findChildren<QPushButton*>())
        titles << b->text();
    EXPECT_EQ(titles, QStringList({QStringLiteral("End meeting for all"), QStringLiteral("Leave meeting")}));
    EXPECT_EQ(statuses.back(), 3) << "nothing asked of the meeting yet";
    // By keyboard: Return presses the choice with the focus.
    QPushButton* endForAll = exit->choices()->findChild<QPushButton*>(QStringLiteral("End meeting for all"));
    // The choice is looked up by its object name, which has to equal its caption.
    ASSERT_TRUE(endForAll);
    endForAll->setFocus();
    QTest::keyClick(endForAll, Qt::Key_Return);
    settle(1s);
    EXPECT_EQ(statuses.back(), 7);
    EXPECT_FALSE(shown(tab->panel()->inMeetingRow()));
    EXPECT_TRUE(!exit->choices() || !exit->choices()->isPresented()) << "the choices went with the row";
}

TEST_F(MeetingViewsTest, AnEventsJoinThatFailsReachesTheAlertAndIsAskedForOnce)
{
    // Routes join failures from the events view model to the window's alert. It has to be set
    // before the join is clicked.
    MivoEventsViewModel::setJoinFailureReporter(reportEventsSessionJoinFailure);
    openTab();
    MivoEventsView* events = openFirstEventsSessions();
    ASSERT_TRUE(events);
    // The delay keeps the first request open while the second click arrives; an immediate answer
    // would leave nothing for that click to collide with.
    standIn->script(Endpoint::JoinToken, Answer::delayed(300, 400));
    QPushButton* join = events->sessionView()->joinButtons().front();
    QTest::mouseClick(join, Qt::LeftButton);
    QTest::mouseClick(join, Qt::LeftButton);
    // The answer travels over a real connection, so this waits with until() instead of settle().
    ASSERT_TRUE(until([&] { return tab->alert() != nullptr; }));
    EXPECT_EQ(standIn->requestCount(Endpoint::JoinToken), 1) << "the second click asked again";
    EXPECT_EQ(tab->alert()->windowTitle(), QStringLiteral("Failed to join meeting"));
    EXPECT_TRUE(tab->alert()->text().startsWith(QStringLiteral("The session could not be joined: ")));
    EXPECT_FALSE(tab->buttons()->eventsSheet()) << "the sheet closed once the request returned";
    // The failure came before the meeting was involved, so no status may have been reported.
    EXPECT_TRUE(statuses.empty());
}

// The sessions of an event show their times as hours and minutes, also on
// a machine without a language setting (the "C" locale, whose short time
// form carries seconds).
TEST_F(MeetingViewsTest, EventSessionsShowTheirTimesWithoutSeconds)
{
    // Set before the tab is built, so that every view formats its times under this locale.
    QLocale::setDefault(QLocale::c());
    // Runs on each way out, including a failed ASSERT, so later tests do not inherit the "C"
    // locale.
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    openTab();
    MivoEventsView* events = openFirstEventsSessions();
    ASSERT_TRUE(events);
    QStringList times;
    // The dash between two blanks picks the time ranges out from the other labels of the session
    // view.
    for (const QLabel* label : events->sessionView()->findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral(" - ")))
            times << label->text();
    // Anchored at both ends: "19:30 - 21:00" matches, "19:30:00 - 21:00:00" does not.
    static const QRegularExpression hoursAndMinutes(QStringLiteral("^\\d\\d:\\d\\d - \\d\\d:\\d\\d$"));
    // Without the count, a view showing no times at all would pass the loop below.
    ASSERT_EQ(times.size(), 2);
    for (const QString& shown : times)
        EXPECT_TRUE(hoursAndMinutes.match(shown).hasMatch()) << shown.toStdString();
}

TEST_F(MeetingViewsTest, NoTextIsCutShortWithoutItsTooltipAtTheFirstWindowSize)
{
    // A very long name puts the labels under strain, and it is set before the tab is built.
    UserInformationService::shared().myUserInfo =
        UserInformation{QStringLiteral("Alexandra"), QStringLiteral("Montgomery-Fitzwilliam"),
                        QStringLiteral("Alexandra Montgomery-Fitzwilliam of the Evening Production Desk"), {}, 4155550123};
    openTab();
    // Walks all descendants of `root` and skips those in hidden panes. It uses EXPECT, so one run
    // names every widget at fault and not just the first.
    const auto check = [](QWidget* root, const char* what) {
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (w->isVisibleTo(root) && textClipped(w)) {
                EXPECT_FALSE(w->toolTip().isEmpty())
                    << what << ": " << w->metaObject()->className() << " '" << w->objectName().toStdString()
                    << "' cuts its text without a tooltip";
            }
        }
    };
    check(window.get(), "Meeting tab");
    saveScreenshot(*window, QStringLiteral("meeting-tab"));
    for (JoinMeetingSheetTabs t : kAllJoinMeetingSheetTabs) {
        JoinMeetingSheet& sheet = openJoinSheet(t);
        // The error texts are put straight into the model, so their labels are measured too
        // without bad input having to be typed on each tab.
        sheet.model().meetingIdError = serviceText(MeetingServiceErrors::meetingIdLooksLikeURL, JoinFailureSource::meetingNumber);
        sheet.model().inviteLinkError = serviceText(MeetingServiceErrors::invalidDomain, JoinFailureSource::inviteLink);
        drainMainThread();
        check(&sheet, "join sheet");
        // The tab's label becomes the file name: a label "Two Words" would give
        // join-sheet-two-words.
        saveScreenshot(sheet, QStringLiteral("join-sheet-") + joinTabLabel(t).toLower().replace(QLatin1Char(' '), QLatin1Char('-')));
        sheet.model().cancel();
        drainMainThread();
    }
    tab->buttons()->toggleEventsSheet();
    MivoEventsView* events = tab->buttons()->eventsSheet();
    ASSERT_TRUE(until([&] { return events->eventList()->count() == 5; }));
    // The same steps as openFirstEventsSessions(), so the check covers the event list and the
    // sessions together.
    events->eventList()->setCurrentRow(1);
    ASSERT_TRUE(until([&] { return events->sessionView() && events->sessionView()->joinButtons().size() == 2; }));
    drainMainThread();
    check(events, "events sheet");
    saveScreenshot(*events, QStringLiteral("events-sheet"));
}

// The tab by keyboard alone: Tab walks the four meeting buttons with a
// visible mark, each names its key in its tooltip, Return opens the join
// sheet with the typing in its first field, Return there joins, Tab reaches
// Audio, Video and Leave, and Return leaves; Escape closes a sheet opened again.
TEST_F(MeetingViewsTest, TheTabAndTheJoinSheetWorkByKeyboardAlone)
{
    openTab();
    // Key focus is only dependable in an active window, so the test stops here if activation
    // fails.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    MeetingButtonGroup* buttons = tab->buttons();
    // The rows stand in the expected Tab order: the key sent at the end of one round must lead to
    // the button of the next.
    const struct {
        MeetingButton* button;
        const char* tooltip;
    } faces[] = {
        {buttons->newMeetingButton(), "New Meeting (Ctrl+Shift+I)"},
        {buttons->pmiButton(), "PMI (Ctrl+Shift+P)"},
        {buttons->joinMeetingButton(), "Join Meeting (Ctrl+J)"},
        {buttons->eventsButton(), "Mivo Events (Ctrl+Shift+E)"},
    };
    // Only the first button is given the focus by hand; the other three must be reached by Tab.
    faces[0].button->face()->setFocus(Qt::TabFocusReason);
    for (const auto& f : faces) {
        SCOPED_TRACE(f.tooltip);
        EXPECT_EQ(window->focusWidget(), f.button->face()) << "Tab reaches it, in reading order";
        EXPECT_EQ(f.button->face()->toolTip(), QString::fromLatin1(f.tooltip));
        // Taken while the button has the focus and compared after Tab has moved it on, so any
        // difference comes from the focus mark.
        const QImage focused = f.button->face()->grab().toImage();
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        EXPECT_NE(f.button->face()->grab().toImage(), focused) << "the focus mark shows only while focused";
    }

    buttons->joinMeetingButton()->face()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(buttons->joinMeetingButton()->face(), Qt::Key_Return);
    drainMainThread();
    JoinMeetingSheet* sheet = buttons->joinSheet();
    ASSERT_TRUE(sheet && sheet->isVisible()) << "Return clicks the focused button";
    const JoinSheetPane& pane = sheet->pane(JoinMeetingSheetTabs::meetingInfo);
    ASSERT_EQ(sheet->focusWidget(), pane.meetingId) << "typing starts in the first field";
    QTest::keyClicks(pane.meetingId, QStringLiteral("123456789"));
    QTest::keyClick(pane.meetingId, Qt::Key_Tab);
    ASSERT_EQ(sheet->focusWidget(), pane.passcode);
    QTest::keyClicks(pane.passcode, QStringLiteral("pw"));
    QTest::keyClick(pane.passcode, Qt::Key_Return);
    settle(2s);
    drainMainThread();
    MeetingPreviewAndControls* panel = tab->panel();
    ASSERT_EQ(panel->statusLine()->text(), QStringLiteral("Connected to: 123 456 789")) << "Return joined";

    QWidget* inMeeting[] = {panel->audioButton(), panel->videoButton(), panel->exitButton()};
    inMeeting[0]->setFocus(Qt::TabFocusReason);
    for (QWidget* b : inMeeting) {
        EXPECT_EQ(window->focusWidget(), b) << b->objectName().toStdString();
        // The last button keeps the focus, so that Return can be pressed on it next.
        if (b != inMeeting[2])
            QTest::keyClick(b, Qt::Key_Tab);
    }
    QTest::keyClick(panel->exitButton(), Qt::Key_Return);
    settle(2s);
    EXPECT_EQ(panel->statusLine()->text(), QStringLiteral("Not in Meeting")) << "Return on Leave left";

    buttons->toggleJoinSheet();
    drainMainThread();
    QPointer<JoinMeetingSheet> again(buttons->joinSheet());
    ASSERT_TRUE(again && again->isVisible());
    // The list still holds the statuses of the meeting just left, so its length is compared
    // instead of expecting it to be empty.
    const std::size_t heard = statuses.size();
    QTest::keyClick(again->focusWidget(), Qt::Key_Escape);
    drainMainThread();
    EXPECT_TRUE(!again || !again->isVisible()) << "Escape closes the sheet";
    settle(1s);
    EXPECT_EQ(statuses.size(), heard) << "and joins nothing";
}

// The in-meeting buttons' focus ring runs round the icon and the caption,
// clear of the caption's first and last letters, in each caption the
// buttons take.
TEST_F(MeetingViewsTest, InMeetingButtonsRingRunsClearOfTheirCaptions)
{
    // The buttons are built here without a tab, so the theme is applied to the application
    // explicitly.
    Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    const std::pair<const char*, const char*> buttons[] = {
        {"Audio", "mic.outline"}, {"Video", "camera.slash.outline"}, {"Leave", nullptr}, {"End", nullptr}, {"Leave Room", nullptr}};
    for (const auto& [caption, image] : buttons) {
        SCOPED_TRACE(caption);
        QWidget host;
        auto* button = new InMeetingButton(QString::fromLatin1(caption), true, &host);
        // Captions without an image stand for the exit button, which takes the octagon.
        if (image)
            button->setImage(QString::fromLatin1(image), true);
        else
            button->setImage(QStringLiteral("xmark.octagon"), false);
        button->setPaletteColours(true);
        // The preferred size is the tight case, with no spare width to keep ring and letters
        // apart.
        button->resize(button->sizeHint());
        host.resize(200, 100);
        host.show();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        button->clearFocus(); // the window gave it the focus as it came up
        // Both pictures are brought to one pixel format, so alpha can be read and colours compared
        // directly.
        const QImage unfocused = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        button->setFocus(Qt::TabFocusReason);
        const QImage focused = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_TRUE(showsFocusMark(unfocused, focused, button->size())) << "no ring";
        // The caption's ink: what the caption's box shows over the background.
        QRect ink;
        // Cut to the picture, since reading a pixel outside it is not valid.
        const QRect box = button->captionRect() & unfocused.rect();
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (qAlpha(unfocused.pixel(x, y)) > 40)
                    ink |= QRect(x, y, 1, 1);
        // With no ink found, no pixel could be crossed and the check below would pass for nothing.
        ASSERT_FALSE(ink.isEmpty());
        // One pixel of air on every side: ink at 10,5 sized 20x8 becomes 9,4 sized 22x10.
        const QRect keepClear = ink.adjusted(-1, -1, 1, 1);
        int crossing = 0;
        for (int y = 0; y < focused.height(); ++y)
            for (int x = 0; x < focused.width(); ++x)
                if (keepClear.contains(x, y) && focused.pixel(x, y) != unfocused.pixel(x, y))
                    ++crossing;
        EXPECT_EQ(crossing, 0) << "the ring crosses the caption's letters (ink " << ink.x() << "," << ink.y() << " "
                               << ink.width() << "x" << ink.height() << " in " << button->width() << "x"
                               << button->height() << ")";
    }
}
