// The Audio tab's header and sides, and the device selection sheet with its
// rows, on virtual output devices ("ISO Eight", "ISO Two").

#include "AudioTestSupport.h"

#include "ui/audio/AudioDeviceSheet.h"
#include "ui/audio/AudioOutputsView.h"
#include "ui/audio/AudioTab.h"
#include "ui/audio/AudioTableState.h"

#include "core/UserDefaults.h"
#include "ui/shell/SharedViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

using namespace mivo;
using namespace mivo::ui;

namespace {

// Drives the audio tab, its side selector and the device sheet through their own widgets, then
// reads the result from the device lister, the stored defaults and the shown text. An inputs side
// comes in through a static hook, which a test fills before it constructs its tab and the fixture
// clears afterwards. Sheet ticks wait as pending edits until the confirm button, while sorting and
// dragging act on the lister at once. Some of that work runs later on the main thread, so tests
// drain it before checking. The last test needs no fixture.
const QString kKey = QString::fromLatin1(AudioTab::kSelectedViewKey);

class AudioTabTest : public test::AudioFixture {
protected:
    void TearDown() override
    {
        // The hook is static and would carry over into the next test, and its callbacks capture
        // this fixture, so it is cleared while the fixture is still alive.
        AudioTab::setInputsSide(std::nullopt);
        AudioFixture::TearDown();
    }
    // A stand-in inputs side: a pane, a count and banners of its own.
    AudioTabInputsSide inputsSide()
    {
        AudioTabInputsSide side;
        side.makePane = [](QWidget* parent) {
            auto* w = new QLabel(QStringLiteral("inputs pane"), parent);
            w->setObjectName(QStringLiteral("inputsPane"));
            return w;
        };
        side.selectedCount = [this] { return inputsChosen.get(); };
        // Lets the tab hear of count changes: the callback is copied into the observer, which
        // drops both values, so the listener has to ask selectedCount again. The subscriptions are
        // handed to the caller to hold.
        side.watchCount = [this](std::function<void()> fn) {
            std::vector<Subscription> s;
            s.push_back(inputsChosen.observe([fn](int, int) { fn(); }));
            return s;
        };
        side.makeBanners = [](QWidget* parent) {
            auto* b = new QLabel(QStringLiteral("banners"), parent);
            b->setObjectName(QStringLiteral("banners"));
            return b;
        };
        side.sheetSide = [] {
            DeviceSheetSide s;
            s.side = AudioTabViews::inputs;
            // Three sections without devices are enough, since the tests tell the two sheets apart
            // by section count: 3 for inputs, 1 for outputs.
            s.sections = [] {
                return std::vector<DeviceSheetSection>{{QStringLiteral("Linux Audio Devices"), DeviceCategory::macOS, {}},
                                                       {QStringLiteral("Hardware Audio Sources"), DeviceCategory::hardware, {}},
                                                       {QStringLiteral("NDI Audio Sources"), DeviceCategory::ndi, {}}};
            };
            s.isSelected = [](const QString&) { return false; };
            s.hasSelection = [] { return false; };
            s.sortOrder = [] { return DeviceSortOrder::manual; };
            return s;
        };
        return side;
    }
    // Reads the names in the order the list shows them, through the widget set on each item, so it
    // also proves a re-sort or a drag reached the screen. A section out of range throws from at().
    QStringList sheetNames(CombinedAudioDeviceSheet& sheet, int section = 0)
    {
        QStringList names;
        QListWidget* list = sheet.lists().at(std::size_t(section));
        for (int r = 0; r < list->count(); ++r)
            names << list->itemWidget(list->item(r))->findChild<AudioDeviceCheckbox*>()->nameLabel()->text();
        return names;
    }
    // Finds a row by its shown name anywhere in the sheet; the first match wins, and the result is
    // null when no row has that name.
    AudioDeviceCheckbox* row(CombinedAudioDeviceSheet& sheet, const QString& name)
    {
        for (auto* r : sheet.findChildren<AudioDeviceCheckbox*>())
            if (r->nameLabel()->text() == name)
                return r;
        return nullptr;
    }
    QStringList chosenNames()
    {
        QStringList names;
        for (const auto& d : lister().devices.get())
            names << d->name();
        return names;
    }
    Observable<int> inputsChosen{0};
};

} // namespace

TEST_F(AudioTabTest, WithoutAnInputsSideTheOutputsShowAndTheStoredChoiceStays)
{
    UserDefaults::shared().setInteger(kKey, 0); // stored by a build that had inputs
    AudioTab tab(*manager_);
    EXPECT_EQ(tab.selector(), nullptr);
    EXPECT_EQ(tab.sideOnShow(), AudioTabViews::outputs);
    EXPECT_NE(qobject_cast<AudioOutputsView*>(tab.pane()), nullptr);
    EXPECT_EQ(tab.banners(), nullptr);
    EXPECT_EQ(tab.deviceButton()->text(), QStringLiteral("Add Output Devices"));
    // Nothing chosen: the pane says what to do rather than stay blank.
    auto* pane = qobject_cast<AudioOutputsView*>(tab.pane());
    ASSERT_NE(pane->emptyHint(), nullptr);
    // The tab is not shown in this test, so isVisible() would be false whatever the hint's state;
    // isVisibleTo asks whether it would appear along with the tab.
    EXPECT_TRUE(pane->emptyHint()->isVisibleTo(&tab));
    EXPECT_TRUE(pane->emptyHint()->text().contains(QStringLiteral("\"Add Output Devices\"")))
        << pane->emptyHint()->text().toStdString();
    choose({QStringLiteral("iso2")});
    EXPECT_EQ(tab.deviceButton()->text(), QStringLiteral("Update Output Devices"));
    EXPECT_FALSE(pane->emptyHint()->isVisibleTo(&tab)) << "gone with the first table";
    EXPECT_EQ(UserDefaults::shared().integerForKey(kKey), 0) << "never rewritten";

    auto& reorder = AudioTableReorderState::shared();
    tab.collapseAllButton()->click();
    tab.collapseAllButton()->click();
    // The epochs count presses rather than hold a collapsed state: two clicks on one button read 2
    // and one on the other reads 1. The exact numbers need the shared state to start at 0.
    EXPECT_EQ(reorder.collapseAllEpoch.get(), 2);
    tab.expandAllButton()->click();
    EXPECT_EQ(reorder.expandAllEpoch.get(), 1);
    EXPECT_EQ(tab.collapseAllButton()->text(), QStringLiteral("Collapse All"));
    EXPECT_EQ(tab.expandAllButton()->text(), QStringLiteral("Expand All"));
}

TEST_F(AudioTabTest, AnInputsSideBringsTheSelectorAndEachSideItsPaneTextSheetAndBanners)
{
    AudioTab::setInputsSide(inputsSide());
    AudioTab tab(*manager_);
    ASSERT_NE(tab.selector(), nullptr);
    EXPECT_EQ(tab.sideOnShow(), AudioTabViews::outputs) << "first launch opens on Outputs";
    EXPECT_EQ(tab.banners(), nullptr);

    struct Step {
        int segment;
        AudioTabViews side;
        const char* button;
        bool banners;
    };
    // Inputs comes twice, so the way back from outputs is covered too: the banners must go and
    // then return. Segment 0 is inputs and 1 is outputs, and the stored integer equals the
    // segment.
    const Step steps[] = {{0, AudioTabViews::inputs, "Add Input Devices", true},
                          {1, AudioTabViews::outputs, "Add Output Devices", false},
                          {0, AudioTabViews::inputs, "Add Input Devices", true}};
    for (const auto& s : steps) {
        tab.selector()->segments().at(std::size_t(s.segment))->click();
        EXPECT_EQ(UserDefaults::shared().integerForKey(kKey), s.segment);
        EXPECT_EQ(tab.sideOnShow(), s.side);
        EXPECT_EQ(tab.deviceButton()->text(), QString::fromLatin1(s.button));
        EXPECT_EQ(tab.banners() != nullptr, s.banners);
        EXPECT_EQ(tab.pane()->objectName() == QStringLiteral("inputsPane"), s.side == AudioTabViews::inputs);
        CombinedAudioDeviceSheet* sheet = tab.openDeviceSheet();
        EXPECT_EQ(sheet->side().side, s.side);
        EXPECT_EQ(sheet->sectionTitles().size(), s.side == AudioTabViews::inputs ? 3u : 1u);
        sheet->cancelButton()->click();
        test::drainMainThread();
    }
    // Each side counts its own chosen devices.
    inputsChosen = 2;
    // The loop ended on the inputs side, so this change arrives through watchCount while the tab
    // is open. No output device was chosen, hence "Add" again after the switch.
    EXPECT_EQ(tab.deviceButton()->text(), QStringLiteral("Update Input Devices"));
    tab.selector()->segments().at(1)->click();
    EXPECT_EQ(tab.deviceButton()->text(), QStringLiteral("Add Output Devices"));
}

TEST_F(AudioTabTest, TheInputsBannersSitBetweenTheHeaderAndThePaneCoveringNeither)
{
    // The stored 0 opens the tab on inputs, so the banners exist without a click on the selector.
    UserDefaults::shared().setInteger(kKey, 0);
    AudioTab::setInputsSide(inputsSide());
    AudioTab tab(*manager_);
    tab.resize(1350, 640); // the tab's share of a 1350 x 700 window
    tab.show();
    // Positions are read only after the window is exposed, when the layout has given the widgets
    // their real geometry.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    ASSERT_NE(tab.banners(), nullptr);
    const auto place = [&](const QWidget* w) { return QRect(w->mapTo(&tab, QPoint(0, 0)), w->size()); };
    const QRect banners = place(tab.banners());
    // A banner without size would overlap nothing and let the checks below pass without proving
    // anything.
    ASSERT_FALSE(banners.isEmpty());
    std::vector<std::pair<const char*, const QWidget*>> header = {
        {"device button", tab.deviceButton()}, {"Collapse All", tab.collapseAllButton()}, {"Expand All", tab.expandAllButton()}};
    for (const auto* segment : tab.selector()->segments())
        header.emplace_back("selector segment", segment);
    for (const auto& [name, w] : header)
        EXPECT_FALSE(place(w).intersects(banners)) << name << " lies under the banners";
    // QRect::bottom() is top + height - 1: banners at 50 with height 30 end at 79, and a pane
    // directly below starts at 80.
    EXPECT_GE(place(tab.pane()).top(), banners.bottom()) << "the pane starts under the banners";
    // Centres are whole pixels, so an odd and an even width can differ by one.
    EXPECT_LE(std::abs(banners.center().x() - tab.rect().center().x()), 1) << "centred";
}

TEST_F(AudioTabTest, SheetRowsTickPendingEditsAndOneUpdateRemovesAtOnceAndAddsTogether)
{
    AudioTab tab(*manager_);
    CombinedAudioDeviceSheet* sheet = tab.openDeviceSheet();
    EXPECT_EQ(sheet->title(), QStringLiteral("Select Output Audio Devices"));
    EXPECT_EQ(sheet->size(), QSize(600, 500));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->sectionTitles(), std::vector<QString>{QStringLiteral("Linux Audio Devices")});
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("Add"));
    EXPECT_EQ(sheet->lists().at(0)->dragDropMode(), QAbstractItemView::InternalMove);

    // A tick and its clearing change nothing.
    row(*sheet, QStringLiteral("ISO Two"))->box()->click();
    row(*sheet, QStringLiteral("ISO Two"))->box()->click();
    sheet->confirmButton()->click();
    test::drainMainThread();
    EXPECT_TRUE(lister().devices.get().empty());

    choose({QStringLiteral("iso2")});
    // Plugged in and rescanned before the sheet opens, so the new device already has a row there.
    backend_->plug({QStringLiteral("iso4"), QStringLiteral("Booth Four"), 4});
    waitForRescan();
    sheet = tab.openDeviceSheet();
    test::drainMainThread();
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("Update"));
    EXPECT_TRUE(row(*sheet, QStringLiteral("ISO Two"))->box()->isChecked());
    // The whole row flips the box: a click on the channel text.
    QTest::mouseClick(row(*sheet, QStringLiteral("ISO Eight"))->channelLabel(), Qt::LeftButton);
    QTest::mouseClick(row(*sheet, QStringLiteral("Booth Four")), Qt::LeftButton);
    row(*sheet, QStringLiteral("ISO Two"))->box()->click();
    // Two additions (ISO Eight, Booth Four) and one removal (ISO Two).
    EXPECT_EQ(sheet->pendingEdits().size(), 3u);
    int requests = 0;
    auto watch = lister().devices.observe([&](auto&, auto&) { ++requests; });
    sheet->confirmButton()->click();
    EXPECT_TRUE(lister().devices.get().empty()) << "the removal is at once, the additions come later";
    test::drainMainThread();
    // Adding the two devices one by one would make this 4.
    EXPECT_EQ(requests, 3) << "removal, the additions in one request, the re-sort";
    // Sorted by name so that the expected order doesn't depend on the order in which the devices
    // were added.
    lister().sortOrder = DeviceSortOrder::alphabetical;
    lister().applySortOrder();
    EXPECT_EQ(chosenNames(), QStringList({"Booth Four", "ISO Eight"}));
}

TEST_F(AudioTabTest, SortPickerAndDragActAtOnceAndSurviveCancel)
{
    backend_->plug({QStringLiteral("a10"), QStringLiteral("Mic 10"), 2});
    backend_->plug({QStringLiteral("a2"), QStringLiteral("mic 2"), 2});
    waitForRescan();
    // ISO Two stays unchosen on purpose: the sheet lists four devices and the lister's chosen ones
    // are three, so the two orders can be checked apart.
    choose({QStringLiteral("iso8"), QStringLiteral("a2"), QStringLiteral("a10")});
    AudioTab tab(*manager_);
    CombinedAudioDeviceSheet* sheet = tab.openDeviceSheet();
    sheet->sortPicker()->setCurrentIndex(0);
    // QComboBox emits activated only for a user's pick, not for setCurrentIndex, so the test emits
    // it itself.
    emit sheet->sortPicker()->activated(0); // "A → Z"
    test::drainMainThread();
    EXPECT_EQ(lister().sortOrder.get(), DeviceSortOrder::alphabetical);
    EXPECT_TRUE(lister().manualDeviceOrder.get().isEmpty());
    // Digits compare as numbers and case is ignored: 2 comes before 10, where a plain text compare
    // would put "Mic 10" ahead of "mic 2".
    EXPECT_EQ(sheetNames(*sheet), QStringList({"ISO Eight", "ISO Two", "mic 2", "Mic 10"}));
    EXPECT_EQ(chosenNames(), QStringList({"ISO Eight", "mic 2", "Mic 10"}));

    // Dragging "Mic 10" to the top commits every present device's name.
    QListWidget* list = sheet->lists().at(0);
    // Moves the row through the model, without mouse events: row 3 goes before row 0 and the other
    // three shift down by one.
    ASSERT_TRUE(list->model()->moveRow(QModelIndex(), 3, QModelIndex(), 0));
    test::drainMainThread();
    EXPECT_EQ(lister().sortOrder.get(), DeviceSortOrder::manual);
    // Four entries, not three: the unchosen ISO Two keeps its place in the manual order as well.
    EXPECT_EQ(lister().manualDeviceOrder.get(), QStringList({"Mic 10#0", "ISO Eight#0", "ISO Two#0", "mic 2#0"}));
    EXPECT_EQ(sheet->sortPicker()->currentText(), QStringLiteral("Manual"));
    EXPECT_EQ(sheetNames(*sheet), QStringList({"Mic 10", "ISO Eight", "ISO Two", "mic 2"}));
    sheet->cancelButton()->click();
    test::drainMainThread();
    // Cancel drops pending ticks, but the order was applied when the row moved. It is the manual
    // order with ISO Two left out.
    EXPECT_EQ(chosenNames(), QStringList({"Mic 10", "ISO Eight", "mic 2"})) << "kept after Cancel";
}

TEST(AudioDeviceCheckboxRules, ChannelTextAndHardwareWarning)
{
    struct Case {
        std::uint32_t count;
        std::optional<std::uint32_t> override;
        AudioTabViews side;
        const char* text;
    };
    // The first case shows the override winning over the device's own count (2, not 8). Only a
    // count of 1 takes the singular, so 0 reads "channels".
    const Case cases[] = {
        {8, 2u, AudioTabViews::inputs, "2 input channels"},  {1, std::nullopt, AudioTabViews::inputs, "1 input channel"},
        {0, std::nullopt, AudioTabViews::inputs, "0 input channels"}, {2, std::nullopt, AudioTabViews::outputs, "2 output channels"},
        {1, std::nullopt, AudioTabViews::outputs, "1 output channel"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(audioDeviceChannelText(c.count, c.override, c.side), QString::fromLatin1(c.text));

    const auto warned = [](const char* name, AudioTabViews side) {
        return recommendHardwareEquivalent(QString::fromUtf8(name), side);
    };
    // The side matters as well as the name: the same device warns as an input and not as an
    // output. "Pajama Mic" shows that the matched letters may sit inside an unrelated word.
    EXPECT_TRUE(warned("UltraStudio Recorder (Blackmagic Design)", AudioTabViews::inputs));
    EXPECT_FALSE(warned("UltraStudio Recorder (Blackmagic Design)", AudioTabViews::outputs));
    EXPECT_TRUE(warned("Pajama Mic", AudioTabViews::inputs));
    EXPECT_TRUE(warned("DELTACAST in", AudioTabViews::inputs));
    EXPECT_FALSE(warned("Studio Mic", AudioTabViews::inputs));
    EXPECT_FALSE(recommendHardwareEquivalent(std::nullopt, AudioTabViews::inputs));
    EXPECT_EQ(audioDeviceDisplayName(std::nullopt), QStringLiteral("Unknown"));

    // Declared before the row, so it outlives the row that is bound to it.
    Observable<bool> ticked{false};
    AudioDeviceCheckbox row(ticked, QStringLiteral("Blackmagic Mic"), 2, AudioTabViews::inputs);
    ASSERT_NE(row.warning(), nullptr);
    EXPECT_EQ(row.warning()->toolTip(), QString::fromLatin1(AudioDeviceCheckbox::kHardwareWarning));
    // A click on the name, not the box, must flip both the bound value and the box.
    QTest::mouseClick(row.nameLabel(), Qt::LeftButton);
    EXPECT_TRUE(ticked.get());
    EXPECT_TRUE(row.box()->isChecked());
}
