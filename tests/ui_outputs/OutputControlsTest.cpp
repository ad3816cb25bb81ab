// The card's looks and small controls offscreen: the level bars and their
// ballistics on the 0.1 s tick (a real output fed a tone), the card's
// picture and meters, the icon button's colours, the options menu at 1, 2,
// 15 and 16 outputs, the effects button's explanation on virtual time, the
// talk button and the disabled-reason tooltip over a fake talkback model.

#include "OutputsViewsTestSupport.h"

#include "ui/controls/DisabledReasonTooltip.h"
#include "ui/controls/IconButton.h"
#include "ui/controls/LevelGauge.h"
#include "ui/controls/Popover.h"
#include "ui/controls/TalkbackButton.h"
#include "ui/outputs/EmbeddedAudioIndicators.h"
#include "ui/outputs/MISOStreamVideoView.h"
#include "ui/outputs/MultiviewTile.h"
#include "ui/outputs/PickerSupport.h"
#include "ui/outputs/OutputCard.h"
#include "ui/outputs/OutputOptions.h"
#include "ui/outputs/OutputPicturePlace.h"
#include "ui/outputs/OutputPreview.h"
#include "ui/outputs/OutputStyles.h"
#include "ui/outputs/VideoOutputsController.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include "core/GlobalProperties.h"
#include "core/rt/MediaClock.h"
#include "misolib/NDIOutput.h"
#include "streams/ProcAmpLink.h"
#include "talkback/TalkbackViewModel.h"

#include "support/WidgetArtifacts.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::ui;
using namespace std::chrono_literals;

namespace {

void enter(QWidget* w)
{
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(w, &e);
}

void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

std::vector<std::int16_t> tone(double rms)
{
    std::vector<std::int16_t> s(960);
    for (int i = 0; i < 480; ++i) {
        const double v = std::sin(2 * M_PI * 1000.0 * i / 48000.0) * std::sqrt(2.0) * rms;
        s[std::size_t(2 * i)] = s[std::size_t(2 * i + 1)] = std::int16_t(std::lround(std::clamp(v, -32768.0, 32767.0)));
    }
    return s;
}

MISOLibAudioDataStruct packetOf(const std::vector<std::int16_t>& samples)
{
    MISOLibAudioDataStruct p;
    p.data = reinterpret_cast<const std::uint8_t*>(samples.data());
    p.size = samples.size() * 2;
    p.channels = 2;
    p.sampleRate = 48000;
    return p;
}

// Talkback as its model will report it, state by state.
class FakeTalkback : public TalkbackViewModel {
public:
    TalkbackConditions conditions;
    std::vector<QString> calls;
    bool isChannelEnabled(const MISOStream&) const override { return conditions.channelAvailable; }
    void selectChannel(const TalkbackChannelID&) override { calls.push_back(QStringLiteral("select")); }
    void deselectChannel(const TalkbackChannelID&) override { calls.push_back(QStringLiteral("deselect")); }
    void latchChannel(const TalkbackChannelID&) override { calls.push_back(QStringLiteral("latchChannel")); }
    void unlatchAndDeselectChannel(const TalkbackChannelID&) override { calls.push_back(QStringLiteral("unlatchAndDeselect")); }
    void latch(const MISOStream&) override { calls.push_back(QStringLiteral("latch")); }
    void unlatch(const MISOStream&) override { calls.push_back(QStringLiteral("unlatch")); }
    void togglePendingLatch(const MISOStream&) override { calls.push_back(QStringLiteral("togglePending")); }
    QString talkbackDisabledReason() const override { return talkbackGeneralReason(conditions); }
    QString talkbackDisabledReason(const MISOStream&) const override { return talkbackOutputReason(conditions); }
};

class OutputControlsTest : public OutputsViewFixture {
protected:
    void TearDown() override
    {
        TalkbackViewModel::resetShared();
        ProcAmpLink::setWindowOpener(nullptr);
        GlobalProperties::shared().disablePreviewView.set(false);
        MISOLib::sharedManager().propertiesModel().rendererType.set(1);
        OutputsViewFixture::TearDown();
    }
    std::shared_ptr<FakeTalkback> fakeTalkback()
    {
        auto fake = std::make_shared<FakeTalkback>();
        TalkbackViewModel::setShared(fake);
        return fake;
    }
};

} // namespace

// ---- meters ----

TEST_F(OutputControlsTest, MeterStepsOnTheTick)
{
    struct Case {
        const char* what;
        MeterValues current;
        MeterInputs in;
        MeterValues next;
    };
    const Case cases[] = {
        {"a rise shows at once", {5, 0}, {false, 10, 9.9, 12, 7}, {12, 7}},
        {"25 is a full bar", {0, 0}, {false, 10, 9.9, 25, 20}, {20, 20}},
        {"-3 counts as 0: a fall of 12 %", {20, 10}, {false, 10, 9.9, -3, 0}, {17.6, 8.8}},
        {"NaN counts as 0", {20, 0}, {false, 10, 9.9, std::nan(""), 0}, {17.6, 0}},
        {"no audio empties at once", {20, 15}, {true, 10, 9.9, 20, 20}, {0, 0}},
        {"just 1.0 s old is not stale", {0, 0}, {false, 10, 9.0, 12, 12}, {12, 12}},
        {"older than 1.0 s is silence", {10, 10}, {false, 10, 8.9, 12, 12}, {8.8, 8.8}},
        {"never had audio is never stale", {0, 0}, {false, 1000, 0, 9, 9}, {9, 9}},
    };
    for (const auto& c : cases) {
        const MeterValues v = meterTick(c.current, c.in);
        EXPECT_NEAR(v.left, c.next.left, 1e-9) << c.what;
        EXPECT_NEAR(v.right, c.next.right, 1e-9) << c.what;
    }
    // Released from 20 with nothing coming, a bar keeps 88 % a tick: about 28 % after a second.
    MeterValues v{20, 20};
    for (int i = 0; i < 10; ++i)
        v = meterTick(v, {false, 10, 9.9, 0, 0});
    EXPECT_NEAR(v.left / 20, 0.279, 0.001);
}

TEST_F(OutputControlsTest, WhatSilencesTheMeters)
{
    addOutputs(1);
    auto st = stream(0);
    st->setOutputStream(MISOLibNDIOutput::make(st->name.get()));
    drainMainThread();
    ASSERT_TRUE(st->outputStream()->destination().acceptsAudio());
    struct Case {
        const char* what;
        MISOAudioMode audio;
        MISOStreamInputMode mode;
        bool participant;
        bool silenced;
    };
    const Case cases[] = {
        {"embedded audio off", MISOAudioMode::Off, MISOStreamInputMode::Participant, true, true},
        {"mix", MISOAudioMode::Mix, MISOStreamInputMode::Participant, false, false},
        {"ISO without the participant", MISOAudioMode::ISO, MISOStreamInputMode::Participant, false, true},
        {"ISO with the participant", MISOAudioMode::ISO, MISOStreamInputMode::Participant, true, false},
        {"ISO on a spotlight output", MISOAudioMode::ISO, MISOStreamInputMode::Spotlight, false, false},
    };
    for (const auto& c : cases) {
        st->mode.set(c.mode);
        st->participant.set(c.participant ? MOSCParticipant::make(7) : nullptr);
        st->audioMode.set(c.audio);
        EXPECT_EQ(meterInputs(*st).silenced, c.silenced) << c.what;
    }
    // A destination without audio silences them whatever the mode.
    st->setOutputStream(MISOLibStreamOutput::create());
    drainMainThread();
    st->audioMode.set(MISOAudioMode::Mix);
    EXPECT_TRUE(meterInputs(*st).silenced);
}

TEST_F(OutputControlsTest, ARealOutputFedAToneFillsItsBarsInOneTickAndFallsOnceStale)
{
    addOutputs(1);
    auto st = stream(0);
    rt::ManualMediaClock media;
    auto ndi = MISOLibNDIOutput::make(st->name.get());
    ndi->routes().setMediaClock(&media);
    ndi->restartStream();
    st->setOutputStream(ndi);
    drainMainThread();
    st->audioMode.set(MISOAudioMode::Mix);
    EmbeddedAudioIndicators meters(st, GaugeOrientation::vertical);
    meters.resize(12, 120);
    meters.show();
    ASSERT_TRUE(meters.isFollowingTick());
    EXPECT_EQ(meters.values().left, 0.0);

    const auto loud = tone(16000);
    ndi->embeddedAudio().audioLoop(packetOf(loud));
    advance(VideoOutputsController::kAudioStatusInterval);
    EXPECT_NEAR(meters.values().left, 20.0, 0.05) << "one tick of the audio timer";
    EXPECT_NEAR(meters.leftBar()->fraction(), 1.0, 0.01);
    EXPECT_NEAR(meters.values().right, meters.values().left, 1e-6);

    // Audio stops: the bars hold what the object reports until more than 1.0 s has passed, then fall.
    media.advance(900ms);
    advance(VideoOutputsController::kAudioStatusInterval);
    EXPECT_NEAR(meters.values().left, 20.0, 0.05);
    media.advance(200ms);
    advance(VideoOutputsController::kAudioStatusInterval);
    EXPECT_NEAR(meters.values().left, 20.0 * 0.88, 0.05);

    // Hidden meters follow no tick; shown again they start from empty.
    meters.hide();
    EXPECT_FALSE(meters.isFollowingTick());
    EmbeddedAudioIndicators fresh(st, GaugeOrientation::horizontal);
    EXPECT_EQ(fresh.values().left, 0.0);
    ndi->destroy();
}

TEST_F(OutputControlsTest, TheBarsGradientStaysAndOnlyItsCoverMoves)
{
    LinearGradientGaugeStyle vertical;
    const QRectF bar(0, 0, 5, 100);
    EXPECT_EQ(vertical.coverRect(bar, 0), bar);
    EXPECT_EQ(vertical.coverRect(bar, 0.9), QRectF(0, 0, 5, 10)) << "anchored at the top";
    EXPECT_TRUE(vertical.coverRect(bar, 1).isEmpty());
    LinearGradientGaugeStyle horizontal{5, GaugeOrientation::horizontal, true};
    EXPECT_EQ(horizontal.coverRect(QRectF(0, 0, 100, 5), 0.25), QRectF(25, 0, 75, 5)) << "anchored at the trailing edge";

    // A vertical bar at 0.9: green to 85 %, the blend to yellow up to 90 %, covered above.
    QImage image(5, 100, QImage::Format_ARGB32);
    {
        QPainter p(&image);
        vertical.paint(p, bar, 0.9);
    }
    const QColor green = LinearGradientGaugeStyle::colorAt(0.5);
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 && std::abs(a.blue() - b.blue()) <= 12;
    };
    EXPECT_TRUE(near(image.pixelColor(2, 95), green));
    EXPECT_TRUE(near(image.pixelColor(2, 20), green)) << "80 % up is still green";
    const QColor at88 = image.pixelColor(2, 12);
    EXPECT_GT(at88.red(), green.red() + 40) << "toward yellow between 85 and 90 %";
    EXPECT_EQ(image.pixelColor(2, 5), Theme::color(QString::fromLatin1(colors::meterBg)));
    EXPECT_EQ(LinearGradientGaugeStyle::colorAt(0.97), LinearGradientGaugeStyle::colorAt(1.0)) << "red to the end";
}

// The two pickers of a tile share its bottom row, so that their choices
// ("Screen Share", "Select Participant") read whole in a tile of a 1350-point
// window's multiview (four tiles, two to a row).
TEST_F(OutputControlsTest, ATilesPickersShareItsRowAndReadWhole)
{
    addOutputs(1);
    stream(0)->mode.set(MISOStreamInputMode::ScreenShare);
    OutputViews::install(std::make_shared<OutputCardViews>());
    MultiviewTile tile(stream(0), *model, true);
    OutputViews::install(nullptr);
    tile.resize(388, 218);
    tile.show();
    QApplication::processEvents();
    const QList<TablePicker*> pickers = tile.overlay()->findChildren<TablePicker*>();
    ASSERT_EQ(pickers.size(), 2);
    for (TablePicker* picker : pickers) {
        ASSERT_TRUE(picker->isVisible());
        EXPECT_LE(picker->widthToShowWhole(), picker->width()) << picker->currentText().toStdString();
    }
}

// A tile's overlay is hidden, meters and all, once it has faded out: the
// bars paint as opaque, so an overlay that was merely transparent left them
// standing as black bars over the picture.
TEST_F(OutputControlsTest, ATileOverlayFadedOutIsHiddenMetersAndAll)
{
    addOutputs(1);
    OutputViews::install(std::make_shared<OutputCardViews>());
    MultiviewTile tile(stream(0), *model, false);
    OutputViews::install(nullptr);
    tile.resize(480, 270);
    tile.show();
    auto* meters = tile.overlay()->findChild<EmbeddedAudioIndicators*>();
    ASSERT_TRUE(meters);
    auto* fade = tile.findChild<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(fade);
    const auto fadeEnds = [&] {
        if (fade->state() == QAbstractAnimation::Running)
            fade->setCurrentTime(fade->totalDuration());
    };
    EXPECT_FALSE(meters->isVisible());

    enter(&tile);
    EXPECT_TRUE(meters->isVisible()) << "seen as it fades in";
    fadeEnds();
    EXPECT_TRUE(meters->isVisible());
    leave(&tile);
    EXPECT_TRUE(meters->isVisible()) << "seen as it fades out";
    fadeEnds();
    EXPECT_FALSE(meters->isVisible());
    EXPECT_FALSE(tile.overlay()->isVisible());

    // "Show Overlays" keeps it after the pointer leaves; the pointer coming
    // back while it fades out keeps it too.
    tile.setShowOverlays(true);
    fadeEnds();
    enter(&tile);
    leave(&tile);
    fadeEnds();
    EXPECT_TRUE(meters->isVisible());
    tile.setShowOverlays(false);
    enter(&tile);
    fadeEnds();
    EXPECT_TRUE(meters->isVisible());
    leave(&tile);
    fadeEnds();
    EXPECT_FALSE(meters->isVisible());

    // A picker's menu open as the pointer leaves for it: the overlay stays
    // (merely transparent), so the menu stays open.
    enter(&tile);
    fadeEnds();
    auto* picker = tile.overlay()->findChild<QComboBox*>();
    ASSERT_TRUE(picker);
    QWidget away; // where the pointer is when the menu closes
    away.setGeometry(tile.x(), tile.y() + tile.height() + 20, 100, 100);
    away.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&away));
    QCursor::setPos(away.mapToGlobal(QPoint(10, 10)));
    picker->showPopup();
    ASSERT_TRUE(QApplication::activePopupWidget());
    leave(&tile);
    fadeEnds();
    EXPECT_TRUE(tile.overlay()->isVisible());
    EXPECT_TRUE(QApplication::activePopupWidget());
    // Once the menu closes (the pointer away from the tile), the faded
    // overlay is hidden after all.
    picker->hidePopup();
    drainMainThread();
    EXPECT_FALSE(QApplication::activePopupWidget());
    EXPECT_FALSE(tile.overlay()->isVisible());
    EXPECT_FALSE(meters->isVisible());
}

TEST_F(OutputControlsTest, TheCardPictureIs16By9AndItsMetersExactlyAsTall)
{
    addOutputs(1);
    Observable<bool> renaming{false};
    OutputViewContext context{stream(0), *model, OutputPlacement::card, renaming};
    QWidget host;
    auto* l = new QVBoxLayout(&host);
    auto* card = static_cast<OutputCard*>(OutputCardViews().makeCard(context, &host));
    l->addWidget(card);
    host.resize(360, 560);
    host.show();
    QCoreApplication::processEvents();
    auto* place = card->preview()->picture();
    ASSERT_TRUE(place->picture());
    const QSize pic = place->picture()->size();
    EXPECT_NEAR(double(pic.width()) / pic.height(), 16.0 / 9.0, 0.02);
    EXPECT_EQ(card->preview()->previewHeight(), pic.height());
    EXPECT_EQ(card->preview()->meters()->height(), pic.height());
    EXPECT_EQ(OutputCard::shadowColor().alpha(), 0) << "no shadow in the dark look";
    saveScreenshot(host, QStringLiteral("outputs-card"));

    // The switch, effects button and menu stay at the right edge whatever the title.
    stream(0)->name.set(QStringLiteral("A much longer output name than usual for a card"));
    QCoreApplication::processEvents();
    EXPECT_GE(card->options()->geometry().right(), card->width() - OutputCard::kPadding - 2);

    // A double click on the picture opens the effects window, only with Metal.
    int opened = 0;
    ProcAmpLink::setWindowOpener([&](const std::shared_ptr<MISOStream>&) { ++opened; });
    QTest::mouseDClick(place->picture(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    MISOLib::sharedManager().propertiesModel().rendererType.set(2);
    QTest::mouseDClick(place->picture(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);

    // Previews switched off: only the meters, at their natural height.
    GlobalProperties::shared().disablePreviewView.set(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(place->picture(), nullptr);
    EXPECT_EQ(card->preview()->previewHeight(), 0);
    EXPECT_EQ(card->preview()->meters()->maximumHeight(), QWIDGETSIZE_MAX);
}

// ---- icon button ----

TEST_F(OutputControlsTest, IconButtonFaceBevelAndSymbolColours)
{
    auto named = [](const char* n) { return Theme::color(QString::fromLatin1(n)); };
    QColor grey60 = Theme::systemGray(), grey10 = Theme::systemGray(), grey40 = Theme::systemGray(), grey20 = Theme::systemGray();
    grey60.setAlphaF(0.6);
    grey10.setAlphaF(0.1);
    grey40.setAlphaF(0.4);
    grey20.setAlphaF(0.2);
    struct Case {
        const char* what;
        bool enabled, active, pressed, dark;
        QColor face, top, bottom, symbol;
    };
    const Case cases[] = {
        {"enabled", true, false, false, true, named(colors::buttonBg), named(colors::buttonTopBevel), named(colors::buttonBottomBevel), Theme::primaryLabel()},
        {"pressed, dark", true, false, true, true, grey60, named(colors::buttonTopBevel), QColor(Qt::transparent), Theme::primaryLabel()},
        {"pressed, light", true, false, true, false, grey10, named(colors::buttonTopBevel), grey40, Theme::primaryLabel()},
        {"active", true, true, false, true, Theme::accent(), named(colors::buttonTopBevel), named(colors::buttonBottomBevel), Qt::white},
        {"active and pressed keeps the accent", true, true, true, true, Theme::accent(), named(colors::buttonTopBevel), QColor(Qt::transparent), Qt::white},
        {"disabled wins over active", false, true, false, true, named(colors::buttonBgDisabled), named(colors::buttonTopBevelDisabled), named(colors::buttonBottomBevelDisabled), grey20},
    };
    for (const auto& c : cases) {
        IconButtonStyle style{6, 25, false, SymbolScale::medium, c.active, true};
        const IconButtonColors got = iconButtonColors(style, c.enabled, c.pressed, c.dark);
        EXPECT_EQ(got.face, c.face) << c.what;
        EXPECT_EQ(got.topBevel, c.top) << c.what;
        EXPECT_EQ(got.bottomBevel, c.bottom) << c.what;
        EXPECT_EQ(got.symbol, c.symbol) << c.what;
        EXPECT_EQ(got.symbolSecondary, c.enabled ? QColor(255, 59, 48) : c.symbol) << c.what << ": the palette's red layer";
    }
    EXPECT_EQ(iconButtonColors({6, 25, false, SymbolScale::medium, false, false}, true, false).symbolSecondary,
              Theme::primaryLabel())
        << "one colour without a palette";
    // Square at its height, or 60 points wide.
    EXPECT_EQ(IconButton(QStringLiteral("chat.outline"), {6, 25, false}).sizeHint(), QSize(25, 25));
    EXPECT_EQ(IconButton(QStringLiteral("chat.outline"), {6, 25, true}).sizeHint(), QSize(60, 25));
    // The slashed microphone's slash is drawn in red.
    const QPixmap slashed = symbolPixmap(QStringLiteral("mic.slash.outline"), 20, Qt::white, QColor(255, 59, 48), 1.0);
    const QImage img = slashed.toImage();
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            red += c.alpha() > 200 && c.red() > 200 && c.green() < 120;
        }
    EXPECT_GT(red, 5);
}

// ---- options menu and effects button ----

TEST_F(OutputControlsTest, TheOptionsMenuAt1And2And15And16Outputs)
{
    struct Case {
        int count;
        bool duplicate, remove;
    };
    for (const Case c : {Case{1, true, false}, Case{2, true, true}, Case{15, true, true}, Case{16, false, true}}) {
        model->removaAll();
        addOutputs(c.count);
        Observable<bool> renaming{false};
        OutputStreamOptions options(*model, stream(0), renaming);
        options.updateActions();
        EXPECT_TRUE(options.renameAction()->isEnabled()) << c.count;
        EXPECT_EQ(options.duplicateAction()->isEnabled(), c.duplicate) << c.count;
        EXPECT_EQ(options.deleteAction()->isEnabled(), c.remove) << c.count;
    }

    // Duplicate: the copy goes right after the output it copies.
    model->removaAll();
    addOutputs(3);
    Observable<bool> renaming{false};
    const auto last = stream(2);
    OutputStreamOptions lastOptions(*model, last, renaming);
    lastOptions.duplicateAction()->trigger();
    ASSERT_EQ(model->streams.get().size(), 4u);
    EXPECT_EQ(stream(2), last);
    EXPECT_EQ(stream(3)->name.get(), QStringLiteral("MivoISO 4")) << "the copy of the last is the new last";
    OutputStreamOptions middle(*model, stream(1), renaming);
    middle.duplicateAction()->trigger();
    EXPECT_EQ(stream(2)->name.get(), QStringLiteral("MivoISO 5"));

    // Rename starts editing; it is disabled while editing.
    middle.renameAction()->trigger();
    EXPECT_TRUE(renaming.get());
    middle.updateActions();
    EXPECT_FALSE(middle.renameAction()->isEnabled());

    // Delete asks with the current name and deletes on "Delete".
    QWidget window;
    const auto victim = stream(1);
    victim->name.set(QStringLiteral("Cam A"));
    auto* options = new OutputStreamOptions(*model, victim, renaming, &window);
    window.show();
    options->deleteAction()->trigger();
    ASSERT_TRUE(options->deletionAlert());
    EXPECT_EQ(options->deletionAlert()->text(), QStringLiteral("Are you sure you want to delete \"Cam A\"?"));
    QPushButton* remove = nullptr;
    for (QAbstractButton* b : options->deletionAlert()->buttons())
        if (b->text() == QStringLiteral("Delete"))
            remove = qobject_cast<QPushButton*>(b);
    ASSERT_TRUE(remove);
    remove->click();
    drainMainThread();
    EXPECT_EQ(model->streams.get().size(), 4u);
    EXPECT_EQ(std::count(model->streams.get().begin(), model->streams.get().end(), victim), 0);

    // Outputs deleted meanwhile (over OSC) down to one: "Delete" in the open alert deletes nothing.
    auto* lastOne = new OutputStreamOptions(*model, stream(0), renaming, &window);
    lastOne->deleteAction()->trigger();
    ASSERT_TRUE(lastOne->deletionAlert());
    while (model->streams.get().size() > 1)
        model->remove(model->streams.get().back());
    for (QAbstractButton* b : lastOne->deletionAlert()->buttons())
        if (b->text() == QStringLiteral("Delete"))
            b->click();
    drainMainThread();
    EXPECT_EQ(model->streams.get().size(), 1u);
}

TEST_F(OutputControlsTest, TheDisabledEffectsButtonExplainsItselfAfterOneSecond)
{
    addOutputs(1);
    auto& renderer = MISOLib::sharedManager().propertiesModel().rendererType;
    renderer.set(2);
    QWidget host;
    auto* l = new QVBoxLayout(&host);
    auto* effects = new OpenOutputEffectsButton(stream(0), &host);
    l->addWidget(effects);
    host.show();
    EXPECT_FALSE(effects->button()->isEnabled());

    // Away within a second: nothing.
    enter(effects);
    advance(999ms);
    EXPECT_FALSE(effects->isInformationShown());
    leave(effects);
    advance(2s);
    EXPECT_FALSE(effects->isInformationShown());
    // Resting a full second: the explanation; leaving hides it.
    enter(effects);
    advance(1s);
    ASSERT_TRUE(effects->isInformationShown());
    EXPECT_TRUE(effects->findChild<QLabel*>(QStringLiteral("effectsExplanation")) ||
                QApplication::topLevelWidgets().size() > 0);
    leave(effects);
    EXPECT_FALSE(effects->isInformationShown());
    // The renderer becomes Metal while the pointer rests: the pending explanation lapses and the button works.
    enter(effects);
    advance(500ms);
    renderer.set(1);
    EXPECT_TRUE(effects->button()->isEnabled());
    advance(600ms);
    EXPECT_FALSE(effects->isInformationShown());
    int opened = 0;
    ProcAmpLink::setWindowOpener([&](const std::shared_ptr<MISOStream>&) { ++opened; });
    effects->button()->click();
    EXPECT_EQ(opened, 1);

    // Over a multiview tile the button has a dark backdrop; elsewhere a clear one.
    EXPECT_EQ(effects->backdrop().alpha(), 0);
    setMultiview(&host);
    EXPECT_EQ(effects->backdrop(), QColor(0, 0, 0, 204));
}

// ---- talk button and disabled-reason tooltip ----

TEST_F(OutputControlsTest, TheTalkButtonsLookAndItsReasonsInEveryTalkbackState)
{
    addOutputs(17);
    auto fake = fakeTalkback();
    auto st = stream(0);
    QWidget host;
    auto* l = new QVBoxLayout(&host);
    auto* tooltip = TalkbackButton::make(st, *model, TalkbackButtonType::holdToTalk, &host);
    auto* button = static_cast<TalkbackButton*>(tooltip->control());
    l->addWidget(tooltip);
    auto* beyond = new TalkbackButton(stream(16), *model, TalkbackButtonType::latch, &host);
    l->addWidget(beyond);
    host.show();

    // Looks: disabled or beyond the first 16, active, pending, plain.
    struct Look {
        bool enabled, within, active, pending;
        QColor face;
    };
    QColor orange(255, 149, 0);
    orange.setAlphaF(0.6);
    for (const Look& c : {Look{true, true, false, false, Theme::color(QString::fromLatin1(colors::buttonBg2))},
                          Look{true, true, true, false, Theme::accent()}, Look{true, true, false, true, orange},
                          Look{false, true, true, false, Theme::color(QString::fromLatin1(colors::buttonBgDisabled))},
                          Look{true, false, false, false, Theme::color(QString::fromLatin1(colors::buttonBgDisabled))}})
        EXPECT_EQ(talkbackButtonLook(c.enabled, c.within, c.active, c.pending).face, c.face);
    EXPECT_FALSE(beyond->isWithinFirst16());
    EXPECT_TRUE(button->isWithinFirst16());
    // A latch-form button beyond the first 16 does nothing.
    beyond->click();
    EXPECT_TRUE(fake->calls.empty());

    // Each talkback state gives its reason after 0.3 s on the enabled button, in the model's order.
    struct State {
        const char* reason;
        std::function<void(TalkbackConditions&)> set;
    };
    const State states[] = {
        {"You must enable Talkback to use Talkback", [](auto& c) { c = {}; }},
        {"You must connect to a meeting to use Talkback", [](auto& c) { c.enabled = true; }},
        {"You must be the host or co-host to use Talkback", [](auto& c) { c.inMeeting = true; }},
        {"Talkback Channel unavailable", [](auto& c) { c.hostOrModerator = true; }},
        {"You may only use Talkback on a participant", [](auto& c) { c.channelAvailable = true; }},
        {"Please assign a participant to the stream to use Talkback", [](auto& c) { c.participantMode = true; }},
        {"You cannot use Talkback on yourself", [](auto& c) { c.hasParticipant = c.participantIsMyself = true; }},
        {"This participant's client doesn't support Talkback",
         [](auto& c) {
             c.participantIsMyself = false;
             c.participantSupportsTalkback = false;
         }},
    };
    for (const auto& s : states) {
        s.set(fake->conditions);
        enter(tooltip);
        advance(299ms);
        EXPECT_FALSE(tooltip->isPopoverShown()) << s.reason;
        advance(1ms);
        EXPECT_TRUE(tooltip->isPopoverShown()) << s.reason;
        EXPECT_EQ(tooltip->popoverText(), QString::fromLatin1(s.reason));
        leave(tooltip);
        advance(150ms);
        EXPECT_FALSE(tooltip->isPopoverShown()) << s.reason;
    }
    // Talkback available: nothing to explain.
    fake->conditions.participantSupportsTalkback = true;
    enter(tooltip);
    advance(1s);
    EXPECT_FALSE(tooltip->isPopoverShown());
    leave(tooltip);
}

TEST_F(OutputControlsTest, DisabledReasonTooltipTimingsBadgeAndForms)
{
    addOutputs(1);
    auto fake = fakeTalkback();
    auto st = stream(0);
    QWidget host;
    auto* l = new QVBoxLayout(&host);
    auto* tooltip = TalkbackButton::make(st, *model, TalkbackButtonType::holdToTalk, &host);
    auto* control = tooltip->control();
    auto* disabledControl = new QPushButton(QStringLiteral("Talk to group"));
    disabledControl->setEnabled(false);
    QString groupReason = QStringLiteral("Device disconnected");
    auto* explicitForm = new DisabledReasonTooltip(disabledControl, [&] { return groupReason; }, &host);
    l->addWidget(tooltip);
    l->addWidget(explicitForm);
    host.show();

    // Leaving closes 0.15 s later; coming back within that keeps it open.
    enter(tooltip);
    advance(300ms);
    ASSERT_TRUE(tooltip->isPopoverShown());
    leave(tooltip);
    advance(100ms);
    enter(tooltip);
    advance(100ms);
    EXPECT_TRUE(tooltip->isPopoverShown());
    advance(1s);
    EXPECT_TRUE(tooltip->isPopoverShown());
    // The control becomes disabled while it is open: closed 0.15 s later.
    control->setEnabled(false);
    advance(149ms);
    EXPECT_TRUE(tooltip->isPopoverShown());
    advance(1ms);
    EXPECT_FALSE(tooltip->isPopoverShown());
    // The output form over a disabled control explains nothing.
    leave(tooltip);
    enter(tooltip);
    advance(1s);
    EXPECT_FALSE(tooltip->isPopoverShown());
    leave(tooltip);
    // The explicit form explains a disabled control after 0.3 s, never with a badge.
    enter(explicitForm);
    advance(300ms);
    EXPECT_TRUE(explicitForm->isPopoverShown());
    EXPECT_EQ(explicitForm->popoverText(), groupReason);
    EXPECT_FALSE(explicitForm->isBadgeShown());
    // A click elsewhere closes the popover and still reaches its target.
    auto* elsewhere = new QPushButton(QStringLiteral("Elsewhere"), &host);
    l->addWidget(elsewhere);
    elsewhere->show();
    int clicks = 0;
    QObject::connect(elsewhere, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_FALSE(explicitForm->isPopoverShown());
    EXPECT_EQ(clicks, 1);
    leave(explicitForm);

    // The badge: a participant whose client cannot receive talkback, or a pending latch.
    EXPECT_FALSE(tooltip->isBadgeShown());
    auto p = MOSCParticipant::make(31);
    st->participant.set(p);
    EXPECT_FALSE(tooltip->isBadgeShown());
    p->isSupportTalkback = false;
    EXPECT_TRUE(tooltip->isBadgeShown());
    p->isSupportTalkback = true;
    EXPECT_FALSE(tooltip->isBadgeShown());
    fake->pendingLatchedStreamIDs.set({st->id});
    EXPECT_TRUE(tooltip->isBadgeShown()) << "a pending latch shows the badge even when talkback would work";
    saveScreenshot(host, QStringLiteral("outputs-talk-button-badge"));
}
