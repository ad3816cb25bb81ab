// The output settings views offscreen: the SRT table keeps the field being
// typed in across republishes, the info popovers open only over their icon,
// the rows show odd library values sensibly, and building the video-loss
// page assigns nothing.

#include "ui/controls/InfoPopover.h"
#include "ui/outputsettings/OutputSettingsPages.h"
#include "ui/outputsettings/OutputSettingsRows.h"
#include "ui/outputsettings/SRTSettingsView.h"
#include "ui/outputsettings/VideoLossSettingsView.h"
#include "ui/shell/GeneralSettings.h"
#include "ui/shell/LayoutReview.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/Theme.h"
#include "ui/shell/WindowPlacement.h"

#include "misolib/MISOLib.h"
#include "streams/autoassign/AutoAssignSettings.h"

#include "support/TestSupport.h"

#include <QCheckBox>
#include <QApplication>
#include <QCoreApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

using namespace mivo;
using namespace mivo::ui;

namespace {

// The SRT manager and the restart scheduler are shared across the process, so each test starts
// from fresh ones and destroys its outputs before the base fixture shuts down. Restarts are
// stubbed out: the tests ask the scheduler whether one is pending and need no real connection.
class OutputSettingsViews : public test::CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        MISOLibSRTManager::resetShared();
        SRTRestartScheduler::resetShared();
        // Set after the reset, so that the stub lands on the scheduler the test will use.
        SRTRestartScheduler::shared().restart = [](MISOLibSRTOutput&) {};
    }
    void TearDown() override
    {
        MISOLibSRTManager::sharedManager().destroyAllOutputs();
        CoreFixture::TearDown();
    }
};

// Sends the enter or leave event straight to the widget. sendEvent delivers it before returning,
// so the caller can check the effect on its next line, with no real pointer involved.
void hover(QWidget* w, bool in)
{
    if (in) {
        QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
}

} // namespace

TEST_F(OutputSettingsViews, SRTRowsAreUpdatedInPlaceAndKeepTheFieldBeingTyped)
{
    SRTSettingsView page;
    page.resize(1300, 800);
    page.show();
    EXPECT_EQ(page.columnWidths(), kSRTColumnWidths) << "the set widths where they fit";
    EXPECT_LE(page.minimumWidth(), 1350 - 240) << "narrow enough for a 1350-point screen's settings window";
    // An empty table keeps room for one row: 52 for the row plus 32 and 18 gives 102. The second
    // row added below brings it to 2 * 52 + 50 = 154.
    EXPECT_EQ(page.table()->height(), 52 + 32 + 18) << "as tall as one row when empty";
    page.addButton()->click();
    page.addButton()->click();
    ASSERT_EQ(page.rowCount(), 2);
    EXPECT_EQ(page.table()->height(), 2 * 52 + 32 + 18);
    // Rows are looked up by the channel's address, not by position, so both channels are held here
    // for the whole test.
    const auto a = page.model().channels().at(0);
    const auto b = page.model().channels().at(1);
    SRTChannelRow* rowA = page.rowFor(a.get());
    QLineEdit* port = rowA->portField();
    // A widget gets keyboard focus only inside the active window, which an offscreen page does not
    // become by itself.
    QApplication::setActiveWindow(&page);
    port->setFocus();
    port->setText(QStringLiteral("90"));
    // setText does not emit textEdited, which Qt keeps for the user's typing, so the signal is
    // sent by hand to make "90" count as typed.
    emit port->textEdited(port->text());
    // Another channel's encryption republishes the list: row A and its field stay.
    page.model().chooseKeyLength(b, 16);
    // Pointers are compared on purpose: a rebuilt row could look the same, yet it would have lost
    // the focus, the cursor and the half-typed "90".
    EXPECT_EQ(page.rowFor(a.get()), rowA);
    EXPECT_EQ(rowA->portField(), port);
    EXPECT_EQ(port->text(), QStringLiteral("90"));
    // The passphrase field shows once a key length is chosen. isVisibleTo asks about the widget's
    // own state relative to the page, not about what is on a screen.
    EXPECT_TRUE(page.rowFor(b.get())->passphraseField()->isVisibleTo(&page));

    // A listener waits for callers and has no destination, so a text takes the place of the
    // address field in the same row.
    page.model().chooseMode(a, SRTModeListener);
    EXPECT_TRUE(rowA->listenerText()->isVisibleTo(&page));
    EXPECT_FALSE(rowA->addressField()->isVisibleTo(&page));

    // 65535 is the highest port a 16-bit number holds, so 65536 is the smallest value refused for
    // being too large. The message names the channel as well as the field, as several rows may be
    // on the page.
    port->setText(QStringLiteral("65536"));
    QTest::keyClick(port, Qt::Key_Return);
    EXPECT_TRUE(page.messageLabel()->isVisibleTo(&page));
    EXPECT_TRUE(page.messageLabel()->text().contains(QStringLiteral("\"SRT Device\", Port")));

    // Preset 4 takes the choice of mode away and makes the stream ID field ask for a key. Changing
    // the preset updates the existing row, which is why rowA is still used here.
    page.model().setEncodingPreset(4);
    EXPECT_FALSE(rowA->modePicker()->isEnabled());
    EXPECT_EQ(rowA->streamIDField()->placeholderText(), QStringLiteral("BMD Stream Key"));
    EXPECT_TRUE(page.keyHints()->isVisibleTo(&page));
    page.model().setEncodingPreset(3);
    EXPECT_TRUE(page.hevcWarning()->isVisibleTo(&page)) << "software encoders only";
    EXPECT_TRUE(page.hevcWarning()->text().startsWith(QStringLiteral("This computer does not support")));

    page.rowFor(b.get())->deleteButton()->click();
    EXPECT_EQ(page.rowCount(), 1);
}

// Address, port and latency are what a running channel connects with: a
// half-typed text must never reach it. Keystrokes store nothing; Return or
// leaving the field checks the text and stores it, or refuses it (the
// message names it), and a refused text leaves the channel, its stored
// document and its connection as they were, the field showing the stored value.
TEST_F(OutputSettingsViews, SRTConnectionFieldsAreStoredOnReturnOrFocusLossOnly)
{
    SRTSettingsView page;
    page.resize(1300, 800);
    page.show();
    page.addButton()->click();
    const auto c = page.model().channels().at(0);
    SRTChannelRow* row = page.rowFor(c.get());
    // Reads the channel's settings anew on each call, so comparing the result with a copy taken
    // earlier shows whether anything was stored in between.
    auto settings = [&] { return c->settings(); };
    // Delivers a focus-out event without moving the focus to another widget. The reason matters:
    // QLineEdit does not report editing as finished when the focus goes to a popup or another
    // window, but it does for Tab.
    const auto leave = [](QLineEdit* f) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(f, &out);
    };
    const auto pressReturn = [](QLineEdit* f) { QTest::keyClick(f, Qt::Key_Return); };
    // One entry typed into one field. Either refusedField names the field expected in the message
    // and stored is empty, or refusedField is null and stored checks the result; the loop calls
    // stored only in the second case.
    struct Case {
        const char* what;
        QLineEdit* field;
        QString typed; // over the whole text
        std::function<void(QLineEdit*)> commit;
        const char* refusedField; // null: stored
        std::function<bool(const MISOLibSRTOutputSettings&)> stored;
    };
    const Case cases[] = {
        {"a valid port", row->portField(), QStringLiteral("9100"), pressReturn, nullptr,
         [](const auto& s) { return s.port == 9100u; }},
        {"70000 over a port", row->portField(), QStringLiteral("70000"), pressReturn, "Port", nullptr},
        {"an emptied port", row->portField(), QString(), leave, "Port", nullptr},
        {"an address", row->addressField(), QStringLiteral("10.0.0.7"), leave, nullptr,
         [](const auto& s) { return s.ip_address == QStringLiteral("10.0.0.7"); }},
        {"an address backspaced away", row->addressField(), QString(), pressReturn, "Destination IP", nullptr},
        {"an address with a space", row->addressField(), QStringLiteral("10.0.0 .8"), leave, "Destination IP", nullptr},
        {"a latency", row->latencyField(), QStringLiteral("250"), leave, nullptr,
         [](const auto& s) { return s.latency == 250; }},
        {"a negative latency", row->latencyField(), QStringLiteral("-5"), pressReturn, "Latency (ms)", nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The pending restart and the message left by the case before are cleared. Otherwise the
        // restart scheduled for 9100 would still be pending when 70000 is refused, and the check
        // for no restart would fail.
        SRTRestartScheduler::shared().cancel(c.get());
        page.model().message.set(QString());
        const MISOLibSRTOutputSettings before = settings();
        // Taken before typing, this is the text the field must return to if the entry is refused.
        const QString shown = k.field->text();
        k.field->setFocus();
        // Select all and Backspace empty the field through real key events, and keyClicks then
        // types one character at a time, so each step passes through the field's editing signals.
        // For an empty text nothing more is typed.
        k.field->selectAll();
        QTest::keyClick(k.field, Qt::Key_Backspace);
        QTest::keyClicks(k.field, k.typed);
        // Checked before the commit, when the field already holds the full new text: even a valid
        // port must not have been stored or have scheduled a restart yet.
        EXPECT_EQ(settings(), before) << "nothing stored while typing";
        EXPECT_FALSE(SRTRestartScheduler::shared().isPending(c.get()));
        k.commit(k.field);
        if (k.refusedField) {
            EXPECT_EQ(settings(), before);
            EXPECT_FALSE(SRTRestartScheduler::shared().isPending(c.get())) << "no restart for a refused entry";
            EXPECT_TRUE(page.messageLabel()->text().contains(QLatin1String(k.refusedField)))
                << page.messageLabel()->text().toStdString();
            EXPECT_EQ(k.field->text(), shown) << "the stored value shows again";
        } else {
            // An accepted entry is both stored and followed by a scheduled restart, which is how a
            // running channel would take up the new value.
            EXPECT_TRUE(k.stored(settings()));
            EXPECT_TRUE(SRTRestartScheduler::shared().isPending(c.get()));
        }
    }
}

// The settings window opens as wide as its widest page, the SRT table,
// wherever the screen has the room, and inside the screen wherever it has
// not; on a 1350-point screen the table's columns narrow so that every one
// shows, and nothing of the page hides behind a sideways scroll bar.
TEST_F(OutputSettingsViews, TheSettingsWindowOpensAsWideAsTheSRTPageWithinTheScreen)
{
    Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    // Installed before the window is built, so that its SRT page is the real view, and removed at
    // the end of the test.
    installOutputSettingsViews();
    // One channel gives the table a row, so the layout is judged with its fields in place and not
    // only with the header.
    MISOLibSRTManager::sharedManager().addOutput(MISOLibSRTOutput::make(MISOLibSRTOutputSettings{}, QStringLiteral("SRT Device")));
    // screenAreaOf gives access to a replaceable function. The usual one is copied here and put
    // back after the loop, so later tests do not measure against a made-up screen.
    const auto usual = screenAreaOf();
    for (const QRect area : {QRect(0, 0, 1920, 1080), QRect(0, 0, 1350, 700)}) {
        SCOPED_TRACE(area.width());
        screenAreaOf() = [area](const QWidget*) { return area; };
        // The shared window is dropped in each round, after the area is replaced, so that the next
        // one is built and sized for the new screen.
        SettingsViewController::resetShared();
        SettingsViewController::showSharedWindow(ApplicationSettingsTab::ndiAndSrt);
        QWidget* window = SettingsViewController::shared();
        QCoreApplication::processEvents();
        // processEvents called outside a running event loop leaves deferred deletions queued. They
        // are delivered explicitly, or findChild and the layout review could still come across the
        // replaced page.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the page shown first goes
        EXPECT_TRUE(area.contains(window->frameGeometry()));
        auto* scroll = qobject_cast<QScrollArea*>(SettingsViewController::shared()->content()->currentPage());
        ASSERT_NE(scroll, nullptr);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "nothing scrolls sideways";
        auto* page = window->findChild<SRTSettingsView*>();
        ASSERT_NE(page, nullptr);
        // 1600 only tells the two areas apart: at 1920 the columns must have their set widths,
        // while at 1350 the window must fill the whole width.
        const bool room = area.width() >= 1600;
        if (room) {
            EXPECT_EQ(page->columnWidths(), kSRTColumnWidths) << "the set widths where they fit";
        } else {
            EXPECT_EQ(window->frameGeometry().width(), area.width()) << "as wide as the screen allows";
        }
        const QStringList findings = reviewWindowLayout(window, area);
        EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
        // The checkbox at the row's end and the last column lie in view.
        for (QWidget* w : {static_cast<QWidget*>(page->autoAcceptBox()),
                           static_cast<QWidget*>(page->headerBar()->passphraseInfo())}) {
            // The widget's rectangle is moved into the viewport's coordinates. contains demands
            // the full rectangle, so a control cut off at the edge fails as well as one that is
            // out of view.
            const QRect seen(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(scroll->viewport()->rect().contains(seen)) << w->objectName().toStdString();
        }
    }
    screenAreaOf() = usual;
    SettingsViewController::resetShared();
    removeOutputSettingsViews();
}

// Short of room, the text columns give up what is missing in proportion to
// what each has beyond its least, and no column goes below its least.
TEST_F(OutputSettingsViews, SRTColumnsNarrowInProportionDownToWhatEachMustShow)
{
    // These leasts add up to 945, so a room of 1045 leaves 100 for the columns to share above
    // their least, and 1001 leaves 56.
    const SRTColumnWidths least{140, 140, 130, 70, 110, 90, 110, 130, 25};
    int leastSum = 0, setSum = 0;
    for (std::size_t i = 0; i < least.size(); ++i) {
        leastSum += least[i];
        setSum += kSRTColumnWidths[i];
    }
    // The rooms run from more than enough to too little. One short of the set sum is the sharpest
    // test of rounding, since exactly one pixel has to go.
    for (const int room : {setSum + 100, setSum, setSum - 1, 1045, 1001, leastSum, leastSum - 50}) {
        SCOPED_TRACE(room);
        const SRTColumnWidths widths = srtColumnWidths(room, least);
        int sum = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            EXPECT_GE(widths[i], least[i]) << "column " << i;
            EXPECT_LE(widths[i], kSRTColumnWidths[i]) << "column " << i;
            sum += widths[i];
        }
        // The widths fill the room to the pixel between the two sums. Outside them they stop: 100
        // too much still gives setSum, and 895 still gives 945.
        EXPECT_EQ(sum, std::clamp(room, leastSum, setSum));
    }
    // The Stream ID column, with the most to spare, gives the most.
    const SRTColumnWidths narrow = srtColumnWidths(1045, least);
    EXPECT_EQ(narrow[8], 25) << "the delete button keeps its width";
    // Giving up in proportion means that a column with more beyond its least loses more pixels, so
    // column 1 must shrink by more than column 3.
    EXPECT_GT(kSRTColumnWidths[1] - narrow[1], kSRTColumnWidths[3] - narrow[3]);
}

// Rows of a settings section line up: their titles start at one edge and
// their controls end at another, whether a title carries an info icon (the
// General page's renderer and colour space) or a control is a colour well
// (the video-loss page's profile-picture colours).
TEST_F(OutputSettingsViews, RowTitlesAndControlsOfASectionLineUp)
{
    installOutputSettingsViews();
    auto streams = StreamManagerModel::create();
    // The colour rows looked up below belong to the profile-picture mode, so the mode is set
    // before the page is built.
    streams->globalVideoLoss->setVideoLossMode(MISOVideoLossMode::ProfilePicture);
    GeneralSettings general;
    VideoLossSettingsView loss(streams);
    struct Case {
        const char* page;
        QWidget* view;
        QStringList titles;
        QStringList controls; // object names of controls at the rows' end
    };
    // The General page lists no controls, so only its titles are compared; the comparison of right
    // edges starts at index 1 and does nothing for an empty list.
    const Case cases[] = {
        {"General", &general,
         {QStringLiteral("Rendering engine"), QStringLiteral("Default format"), QStringLiteral("Colorspace"),
          QStringLiteral("Display mouse cursor on content share outputs")},
         {}},
        {"Video loss", &loss,
         {QStringLiteral("Video loss mode"), QStringLiteral("Force initials for all participants"),
          QStringLiteral("Background color"), QStringLiteral("Initials color")},
         {QStringLiteral("profilePictureForceInitials"), QStringLiteral("profilePictureBackgroundColor"),
          QStringLiteral("profilePictureInitialsColor")}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.page);
        k.view->resize(1000, 1400);
        k.view->show();
        QCoreApplication::processEvents();
        std::vector<int> lefts;
        for (const QString& title : k.titles) {
            QLabel* found = nullptr;
            // A label counts only if it is visible within the page, so a hidden row with the same
            // title cannot supply the position.
            for (QLabel* l : k.view->findChildren<QLabel*>())
                if (l->text() == title && l->isVisibleTo(k.view))
                    found = l;
            ASSERT_NE(found, nullptr) << title.toStdString();
            // Labels sit in different parent widgets, so their own x values cannot be compared;
            // mapping them to the page gives a common origin.
            lefts.push_back(found->mapTo(k.view, QPoint(0, 0)).x());
        }
        for (std::size_t i = 1; i < lefts.size(); ++i)
            EXPECT_EQ(lefts[i], lefts[0]) << k.titles[int(i)].toStdString() << " starts apart from " << k.titles[0].toStdString();
        std::vector<int> rights;
        for (const QString& name : k.controls) {
            auto* control = k.view->findChild<QWidget*>(name);
            ASSERT_NE(control, nullptr) << name.toStdString();
            // Mapping the point at the control's full width gives its right edge, so controls of
            // different widths can still be found to end together.
            rights.push_back(control->mapTo(k.view, QPoint(control->width(), 0)).x());
        }
        for (std::size_t i = 1; i < rights.size(); ++i)
            EXPECT_EQ(rights[i], rights[0]) << k.controls[int(i)].toStdString() << " ends apart";
    }
    removeOutputSettingsViews();
}

TEST_F(OutputSettingsViews, PopoversOpenOnlyOverTheIconAndThePassphraseOneFromCode)
{
    // The maker returns a widget without a parent, so no other widget deletes it and the
    // unique_ptr must own it.
    std::unique_ptr<QWidget> row(makeOfflineParticipantMatchingPicker(nullptr));
    row->show();
    auto* icon = row->findChild<InfoPopoverIcon*>();
    ASSERT_TRUE(icon);
    // The title and the picker share the row with the icon, and entering either one must leave the
    // popover closed.
    hover(row->findChild<QLabel*>(QStringLiteral("infoTitle")), true);
    hover(row->findChild<QComboBox*>(), true);
    EXPECT_FALSE(icon->isPresented());
    hover(icon, true);
    EXPECT_TRUE(icon->isPresented());
    hover(icon, false);
    EXPECT_FALSE(icon->isPresented());

    SRTSettingsView page;
    page.show();
    InfoPopoverIcon* passphrase = page.headerBar()->passphraseInfo();
    // The request only takes effect on the next turn of the test's clock: right after the call the
    // popover is still closed, and advancing by zero opens it.
    page.model().presentPassphraseInfo();
    EXPECT_FALSE(passphrase->isPresented());
    advance(Duration::zero());
    EXPECT_TRUE(passphrase->isPresented());
    EXPECT_FALSE(page.headerBar()->encryptionInfo()->isPresented());
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The press goes to the page and not to the popover or its icon. It must also clear the
    // model's forced flag, so that the model and the view agree that the popover is closed.
    QApplication::sendEvent(&page, &click);
    EXPECT_FALSE(passphrase->isPresented()) << "the next click closes it";
    EXPECT_FALSE(page.model().passphraseInfoForced.get());
}

TEST_F(OutputSettingsViews, RowsShowOddLibraryValuesAndRunAutoAssignOncePerChange)
{
    auto& props = MISOLib::sharedManager().propertiesModel();
    // 7 matches none of the offered choices. The two rows answer differently: the renderer falls
    // back to showing vImage, while the colour space menu shows no selection.
    props.rendererType.set(7);
    props.outputColorSpace.set(7);
    std::unique_ptr<QWidget> renderer(makeRenderingEnginePicker(nullptr));
    std::unique_ptr<QWidget> colorSpace(makeOutputColorSpacePicker(nullptr));
    EXPECT_TRUE(renderer->findChild<QRadioButton*>(QStringLiteral("vImageChoice"))->isChecked());
    EXPECT_EQ(colorSpace->findChild<QComboBox*>()->currentIndex(), -1);
    // The row follows the property in both directions: setting 1 checks the Metal button, and
    // clicking vImage writes 2 back.
    props.rendererType.set(1);
    EXPECT_TRUE(renderer->findChild<QRadioButton*>(QStringLiteral("metalChoice"))->isChecked());
    renderer->findChild<QRadioButton*>(QStringLiteral("vImageChoice"))->click();
    EXPECT_EQ(props.rendererType.get(), 2);

    MISOLibStreamResolution hd{QStringLiteral("1080p30"), 1920, 1080, 30};
    MISOLibStreamResolution odd{QStringLiteral("1000x1000"), 1000, 1000, 30};
    // The menu is offered only hd, so the current format has no entry. The index is -1 and the
    // format's name appears as placeholder text, until a listed format is set and index 0 is
    // chosen.
    props.defaultResolution.set(odd);
    std::unique_ptr<QWidget> format(makeDefaultFormatPicker(DefaultFormatMenu({hd}), nullptr));
    auto* menu = format->findChild<QComboBox*>();
    EXPECT_EQ(menu->currentIndex(), -1);
    EXPECT_EQ(menu->placeholderText(), QStringLiteral("1000x1000"));
    props.defaultResolution.set(hd);
    EXPECT_EQ(menu->currentIndex(), 0);

    int runs = 0;
    // The first click turns the setting on, setting the same value again must not run the rule,
    // and the second click turns it off, so two runs are counted in all.
    AutoAssignSettings::shared().onRuleChange = [&] { ++runs; };
    std::unique_ptr<QWidget> self(makeAutoAssignToggle(QStringLiteral("AutoAssignIncludeSelfCameraToggle"), nullptr));
    auto* toggle = self->findChild<ToggleSwitch*>();
    toggle->click();
    EXPECT_EQ(runs, 1);
    AutoAssignSettings::shared().setIncludeSelfCamera(true); // the same value
    EXPECT_EQ(runs, 1);
    toggle->click();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(AutoAssignSettings::shared().includeSelfCamera());
    // The settings object is shared and outlives this test, while the callback refers to the local
    // counter, so it must be cleared before the function ends.
    AutoAssignSettings::shared().onRuleChange = nullptr;
}

TEST_F(OutputSettingsViews, TheVideoLossPageAssignsNothingWhenShownAndFollowsItsTarget)
{
    auto model = StreamManagerModel::create();
    model->append(MISOStream::create(QStringLiteral("Cam 1")));
    model->append(MISOStream::create(QStringLiteral("Cam 2")));
    int applies = 0;
    model->globalVideoLoss->onChange = [&] { ++applies; };
    model->globalVideoLoss->setVideoLossMode(MISOVideoLossMode::ProfilePicture);
    // Setting the mode above may have counted already; from zero, whatever is counted next comes
    // from the page.
    applies = 0;
    VideoLossSettingsView page(model);
    page.show();
    EXPECT_EQ(applies, 0);
    EXPECT_FALSE(page.outputMenuRow()->isVisibleTo(&page));
    QSlider* slider = page.sizeSlider();
    ASSERT_TRUE(slider);
    // The slider has 15 positions in steps of 0.05 starting at 0.1, so position 0 means 0.1 and
    // position 10 means 0.1 + 10 * 0.05 = 0.6.
    EXPECT_EQ(slider->maximum() - slider->minimum() + 1, 15);
    EXPECT_EQ(slider->value(), 4);
    slider->setValue(10);
    EXPECT_DOUBLE_EQ(model->globalVideoLoss->profilePictureSize(), 0.6);
    EXPECT_EQ(applies, 1);
    EXPECT_FALSE(page.preview()->picture().isNull());

    model->setPerOutputVideoLossEnabled(true);
    EXPECT_TRUE(page.outputMenuRow()->isVisibleTo(&page));
    // The slider must be fetched again, because the page now edits the first output with new rows;
    // the old pointer is only compared, not used. Moving the new one to 0 changes that output to
    // 0.1 and leaves the global size at 0.6.
    QSlider* own = page.sizeSlider();
    EXPECT_NE(own, slider) << "the rows were built anew for the output";
    own->setValue(0);
    EXPECT_DOUBLE_EQ(model->streams.get().at(0)->videoLoss->profilePictureSize(), 0.1);
    EXPECT_DOUBLE_EQ(model->globalVideoLoss->profilePictureSize(), 0.6);
}

TEST_F(OutputSettingsViews, TheChosenDelayReadsAsChosen)
{
    // The chosen segment's fill stands apart from the others' at a glance,
    // not only by a shade of its pressed look.
    auto model = StreamManagerModel::create();
    VideoLossSettingsView page(model);
    page.resize(900, 600);
    page.show();
    // Draws the button as it looks now and reads one pixel near its left edge at half height,
    // which stands for the whole fill.
    auto fill = [](QAbstractButton* b) { return b->grab().toImage().pixelColor(6, b->height() / 2); };
    const char* names[] = {"videoLossDelay_Low", "videoLossDelay_Medium", "videoLossDelay_High"};
    for (int i = 0; i < 3; ++i) {
        const char* name = names[i];
        auto* b = page.findChild<QAbstractButton*>(QString::fromLatin1(name));
        // Each button is compared with the next one, and the last wraps round to the first: for i
        // = 2, (2 + 1) % 3 is 0.
        auto* other = page.findChild<QAbstractButton*>(QString::fromLatin1(names[(i + 1) % 3]));
        ASSERT_TRUE(b && other) << name;
        b->setChecked(true); // one choice at a time: the other is not chosen now
        ASSERT_FALSE(other->isChecked());
        const QColor on = fill(b);
        const QColor off = fill(other);
        // The distance is the sum of the differences in red, green and blue, from 0 to 765. A
        // change of 30 in each channel just reaches the 90 asked for.
        const int apart = std::abs(on.red() - off.red()) + std::abs(on.green() - off.green()) + std::abs(on.blue() - off.blue());
        EXPECT_GE(apart, 90) << name << ": " << off.name().toStdString() << " and " << on.name().toStdString();
    }
}

TEST_F(OutputSettingsViews, SlowSizeTicksAreCoalescedToTheNextTurn)
{
    auto model = StreamManagerModel::create();
    model->globalVideoLoss->setVideoLossMode(MISOVideoLossMode::ProfilePicture);
    std::vector<double> assigned;
    // A re-apply as slow as 16 outputs drawing their pictures.
    model->globalVideoLoss->onChange = [&] {
        // Records each size as it is assigned, then keeps the thread busy for 20 ms of real time,
        // so the cost falls inside the call that moved the slider.
        assigned.push_back(model->globalVideoLoss->profilePictureSize());
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    VideoLossSettingsView page(model);
    QSlider* slider = page.sizeSlider();
    slider->setValue(5);
    ASSERT_EQ(assigned.size(), 1u) << "the first tick is assigned at once";
    slider->setValue(6);
    slider->setValue(7);
    slider->setValue(8);
    EXPECT_EQ(assigned.size(), 1u) << "the next ticks wait for the next turn";
    // Handling events is the next turn. The three waiting ticks become one assignment for position
    // 8, which is 0.1 + 8 * 0.05 = 0.5; 6 and 7 are never assigned.
    QCoreApplication::processEvents();
    ASSERT_EQ(assigned.size(), 2u);
    EXPECT_DOUBLE_EQ(assigned.back(), 0.5) << "only the latest position";
}

TEST_F(OutputSettingsViews, TheOutputMenuFollowsRenamesWhileThePageIsOpen)
{
    auto model = StreamManagerModel::create();
    auto cam1 = MISOStream::create(QStringLiteral("Cam 1"));
    auto cam2 = MISOStream::create(QStringLiteral("Cam 2"));
    model->append(cam1);
    model->append(cam2);
    model->setPerOutputVideoLossEnabled(true);
    VideoLossSettingsView page(model);
    page.show();
    auto* menu = page.findChild<QComboBox*>(QStringLiteral("videoLossOutputMenu"));
    ASSERT_TRUE(menu);
    // Joins the entries into one string, so a single comparison checks their number, order and
    // text.
    auto texts = [menu] {
        QStringList out;
        for (int i = 0; i < menu->count(); ++i)
            out << menu->itemText(i);
        return out.join(u'|').toStdString();
    };
    ASSERT_EQ(texts(), "Cam 1|Cam 2");
    // Kept to show later that the rows are the same objects: a rebuild during a rename would take
    // away the slider the user may be dragging.
    QSlider* rows = page.sizeSlider();

    // The chosen output and another one renamed; then one added after opening, renamed too.
    cam1->name.set(QStringLiteral("Wide"));
    cam2->name.set(QStringLiteral("Close"));
    EXPECT_EQ(texts(), "Wide|Close");
    EXPECT_EQ(menu->currentText(), QStringLiteral("Wide"));
    EXPECT_EQ(page.model().outputMenuLabel(), QStringLiteral("Wide"));
    EXPECT_EQ(page.sizeSlider(), rows) << "a rename does not rebuild the edited output's rows";

    auto cam3 = MISOStream::create(QStringLiteral("Cam 3"));
    model->append(cam3);
    // This output joined after the page was built, so the page must also follow the names of
    // outputs added later.
    cam3->name.set(QStringLiteral("Stage"));
    EXPECT_EQ(texts(), "Wide|Close|Stage");

    // An output that left the list no longer reaches the menu.
    model->remove(cam2);
    // The test still holds cam2, so it can be renamed after its removal; a connection left behind
    // would show up as a changed menu.
    cam2->name.set(QStringLiteral("Gone"));
    EXPECT_EQ(texts(), "Wide|Stage");
}

TEST_F(OutputSettingsViews, TheAutoAcceptSwitchIsShownDisabledSayingWhyAndKeepsItsStoredValue)
{
    // Listener outputs take callers by themselves, one viewer at a time: the
    // switch has nothing to choose, so it says so, and what the settings
    // document holds for it stays as it was.
    MISOLibSRTManager::sharedManager().autoAcceptCallerConnections.set(true);
    // The stored value is set before the page is built, so the box has to pick it up; the last
    // check shows that building the page did not write it back changed.
    SRTSettingsView page;
    QCheckBox* box = page.autoAcceptBox();
    EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(box->toolTip().contains(QStringLiteral("one viewer at a time"))) << box->toolTip().toStdString();
    EXPECT_TRUE(MISOLibSRTManager::sharedManager().autoAcceptCallerConnections.get());
}
