// The Cropping and Overlays pages of the effects panel, offscreen, on a
// real stream and picture model: what shows, what is enabled and dimmed,
// and what each control writes.

#include "ui/effects/pages/PACroppingPage.h"
#include "ui/effects/pages/PANameTagSection.h"
#include "ui/effects/pages/PAOverlayRows.h"
#include "ui/effects/pages/PAOverlaysPage.h"
#include "ui/effects/pages/ProcAmpControlsPanel.h"

#include "ui/shell/DefaultsBinding.h"

#include "streams/presentation/StreamPresentation.h"

#include "misolib/MISOLib.h"
#include "misolib/PictureSettings.h"

#include "video/procamp/ProcAmpSettings.h"

#include "streams/MISOStream.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QSlider>
#include <QButtonGroup>
#include <QComboBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>

using namespace mivo;
using namespace mivo::ui;
using namespace mivo::test;

namespace {

// Builds effects pages around a fresh stream and ProcAmpSettings, clicks their controls and
// compares the widgets with the model. A click writes to the settings or the stream, and a later
// refresh() brings the widgets into line, so the tests alternate writes with refreshes. Some
// changes are queued for a later turn, and drainMainThread() has to run before their result can be
// checked. The derived overlay fixture also swaps the shared dialog callbacks for scripted ones,
// which the TearDown here puts back. The last test goes one step further and applies the settings
// to the stream's output.
class EffectsPagesTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        // The shared library state is reset before the stream exists, so the stream and its output
        // are created on the new state.
        MISOLib::resetShared();
        stream = MISOStream::create(QStringLiteral("MivoISO 1"), MISOLibStreamOutput::create());
        // The settings are built on the stream's output, so the stream has to be created first;
        // TearDown releases them in the opposite order.
        settings = std::make_unique<ProcAmpSettings>(stream->outputStream());
    }
    void TearDown() override
    {
        settings.reset();
        stream.reset();
        // Work still queued by the pages or the model runs here, before the dialogs and the
        // library are reset.
        drainMainThread();
        // The overlay tests install lambdas that capture the fixture; they must be replaced before
        // it is destroyed, or later calls would reach a dead object.
        overlayDialogs() = PAOverlayDialogs::standard();
        MISOLib::resetShared();
        CoreFixture::TearDown();
    }
    MISOStreamPtr stream;
    std::unique_ptr<ProcAmpSettings> settings;
};

TEST_F(EffectsPagesTest, CroppingShowsEnablesAndDimsByAutoCrop)
{
    // The page works on two models: the auto-crop switches live on the stream, while the manual
    // crop and the preview mode live in the settings.
    PACroppingPage page(stream, *settings);
    page.resize(300, 1200);
    page.show();
    const QStringList autoCropSliders = {"Horizontal amount", "Vertical amount", "Target size", "Target vertical"};

    // Auto-crop off.
    EXPECT_TRUE(page.previewModeSegment(PACropPreviewMode::croppedOutput)->isChecked());
    EXPECT_TRUE(page.toggle("Auto-cropping")->isVisible());
    EXPECT_TRUE(page.guidesRow()->isVisible());
    EXPECT_FALSE(page.guidesRow()->isEnabled());
    // 0.4 is the dimmed opacity and 1.0 the full one; dimming is checked apart from isEnabled(),
    // since a row needs both.
    EXPECT_DOUBLE_EQ(paOpacity(page.guidesRow()), 0.4);
    EXPECT_FALSE(page.autoCropControls()->isVisible());
    for (const QString& label : autoCropSliders)
        EXPECT_FALSE(page.slider(label)->isVisible()) << label.toStdString();
    EXPECT_TRUE(page.manualBlock()->isEnabled());
    EXPECT_DOUBLE_EQ(paOpacity(page.manualBlock()), 1.0);
    EXPECT_FALSE(page.resetCropButton()->isVisible()) << "nothing to reset";
    // The label gives the place in the slider's range, not degrees: a rotation of 0 reads 50%, and
    // -180 further down reads 0%.
    EXPECT_EQ(page.slider("Rotation")->valueText(), QStringLiteral("50%"));
    EXPECT_EQ(page.slider("Scale")->valueText(), QStringLiteral("0%"));
    EXPECT_FALSE(settings->skipCropApply);

    // A manual crop offers "Reset crop", which leaves the preview mode alone.
    settings->cropPreviewMode = PACropPreviewMode::fullView;
    settings->cropRotation = -180;
    // Model writes made directly by the test reach the label and the reset button with this call.
    page.refresh();
    EXPECT_EQ(page.slider("Rotation")->valueText(), QStringLiteral("0%"));
    ASSERT_TRUE(page.resetCropButton()->isVisible());
    EXPECT_EQ(page.resetCropButton()->toolTip(), QStringLiteral("Reset crop"));
    page.resetCropButton()->click();
    page.refresh();
    EXPECT_DOUBLE_EQ(settings->cropRotation.get(), 0);
    // The mode was set to fullView before the reset, so a reset that also cleared the mode would
    // show up here.
    EXPECT_EQ(settings->cropPreviewMode.get(), PACropPreviewMode::fullView);
    EXPECT_FALSE(page.resetCropButton()->isVisible());

    // Auto-crop on, guides off.
    settings->cropScale = 2;
    page.toggle("Auto-cropping")->toggle()->click();
    EXPECT_TRUE(stream->autoCropEnabled.get()) << "the switch writes the stream at once";
    // Both flags are read before refresh(), so the click itself has to set them; a change that
    // waited for the next redraw would fail.
    EXPECT_TRUE(settings->skipCropApply) << "follows the stream while shown";
    page.refresh();
    EXPECT_TRUE(page.guidesRow()->isEnabled());
    EXPECT_DOUBLE_EQ(paOpacity(page.guidesRow()), 1.0);
    // Enabling has two levels: auto-crop opens the row, but the face button inside it also waits
    // for autoCropShowGuides. Its tooltip follows the face guides flag even while the button is
    // disabled.
    EXPECT_FALSE(page.faceGuidesButton()->isEnabled()) << "needs Show guides";
    EXPECT_EQ(page.faceGuidesButton()->toolTip(), QStringLiteral("Hide face guides"));
    EXPECT_TRUE(page.autoCropControls()->isVisible());
    EXPECT_FALSE(page.manualBlock()->isEnabled());
    EXPECT_DOUBLE_EQ(paOpacity(page.manualBlock()), 0.4);
    // The crop scale was set to 2 just before the switch, so there is a manual crop to reset and
    // only auto-crop can be hiding the button.
    EXPECT_FALSE(page.resetCropButton()->isVisible()) << "no reset while auto-crop drives the crop";
    // The pointer is used again after the next refresh(), so this test relies on refresh()
    // updating the slider in place and not building a new one.
    PAControlSlider* h = page.slider("Horizontal amount");
    EXPECT_DOUBLE_EQ(paOpacity(h), 0.4);
    // The amount slider waits for autoCropExtendHorizontal, which is still off although auto-crop
    // is on.
    EXPECT_FALSE(h->standardSlider()->isEnabled());
    EXPECT_FALSE(h->guideButton()->isEnabled());
    EXPECT_EQ(page.slider("Target size")->valueText(), QStringLiteral("55%"));
    EXPECT_TRUE(page.slider("Target size")->infoIcon());

    // Guides and horizontal extension on.
    stream->autoCropShowGuides = true;
    stream->autoCropExtendHorizontal = true;
    // Turning the face guides off flips the tooltip from "Hide" to "Show", while the button itself
    // becomes enabled through autoCropShowGuides.
    stream->autoCropShowFaceGuides = false;
    page.refresh();
    EXPECT_TRUE(page.faceGuidesButton()->isEnabled());
    EXPECT_EQ(page.faceGuidesButton()->toolTip(), QStringLiteral("Show face guides"));
    EXPECT_DOUBLE_EQ(paOpacity(h), 1.0);
    EXPECT_TRUE(h->standardSlider()->isEnabled());
    EXPECT_TRUE(h->guideButton()->isEnabled());
    // Each amount slider follows its own extend flag: the guides are on, yet this button stays
    // disabled because only the horizontal flag was set.
    EXPECT_FALSE(page.slider("Vertical amount")->guideButton()->isEnabled()) << "vertical still not extended";
    EXPECT_TRUE(page.slider("Target size")->guideButton()->isEnabled());

    // Off again: the skip follows, the kept values stay.
    page.toggle("Auto-cropping")->toggle()->click();
    EXPECT_FALSE(settings->skipCropApply);
    // The mode is still fullView from the manual crop step, so this click has a real change to
    // write.
    page.previewModeSegment(PACropPreviewMode::croppedOutput)->click();
    EXPECT_EQ(settings->cropPreviewMode.get(), PACropPreviewMode::croppedOutput);
}

// ---- Overlays page ----

class OverlaysPageTest : public EffectsPagesTest {
protected:
    // Replaces the file picker, the question and the alert with callbacks that answer from chosen
    // and answer and record into asked and alerts, so a click runs to its end without a modal
    // window.
    void SetUp() override
    {
        EffectsPagesTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The deletion test ends with this default turned off; setting it here makes each overlay
        // test start with the question enabled.
        setDefaultBool(QString::fromLatin1(keys::warnOnOverlayImageDeletion), true);
        // The list is read at the moment of the click, so a test sets chosen first and can change
        // it between clicks.
        overlayDialogs().openImages = [this](QWidget*) { return std::optional<QList<QUrl>>(chosen); };
        overlayDialogs().confirm = [this](QWidget*, const QString& message, const QString& informative,
                                          const QString& destructive) {
            // The three texts are joined into one string so that a test can compare the whole
            // question at once.
            asked << message + " / " + informative + " / " + destructive;
            return answer;
        };
        overlayDialogs().alert = [this](QWidget*, const QString& text) { alerts << text; };
    }
    // Writes a PNG whatever the name ends in, so "PHOTO.JPG" and "three.gif" hold PNG data. The
    // default 40 x 20 size gives an aspect ratio of 2.0. An existing file of that name is
    // replaced.
    QUrl image(const QString& name, QSize size = {40, 20})
    {
        QImage img(size, QImage::Format_ARGB32);
        // A QImage made from a size and format starts with undefined pixels, so it is filled
        // before saving.
        img.fill(Qt::red);
        const QString path = dir.filePath(name);
        img.save(path, "PNG");
        return QUrl::fromLocalFile(path);
    }
    // Shows a page whose sections keep their open state in collapsed. A key that is absent counts
    // as open, so all sections start expanded. The callbacks capture the fixture, which must
    // outlive the page; the tests hold the page in a local variable for that reason.
    std::unique_ptr<PAOverlaysPage> page()
    {
        auto p = std::make_unique<PAOverlaysPage>(
            *settings, PAOverlaysPage::Expansion{[this](const QString& k) { return !collapsed.count(k); },
                                                 [this](const QString& k, bool on) {
                                                     if (on)
                                                         collapsed.erase(k);
                                                     else
                                                         collapsed.insert(k);
                                                 }});
        p->resize(300, 2000);
        p->show();
        return p;
    }
    // Refreshes before reading, so it can be called straight after a click. The order is the one
    // on screen, top layer first.
    QStringList titles(PAOverlaysPage& p)
    {
        p.refresh();
        QStringList out;
        for (auto* s : p.sections())
            out << s->disclosure()->text().trimmed();
        return out;
    }
    QTemporaryDir dir;
    QList<QUrl> chosen;
    // The first value says whether the deletion was confirmed, the second whether "Don't show
    // again" was ticked.
    PAOverlayDialogs::Answer answer;
    QStringList asked, alerts;
    std::set<QString> collapsed;
};

TEST_F(OverlaysPageTest, TheListShowsTheTopLayerFirstAndMovesSwapLayers)
{
    auto p = page();
    EXPECT_EQ(titles(*p), QStringList{"Name tag"});
    // With a single layer the arrow is a null pointer, not a disabled button; with several layers
    // it exists and is disabled at the end of the list.
    EXPECT_FALSE(p->sections()[0]->moveUpButton()) << "alone: no arrows";
    EXPECT_FALSE(p->deleteAllButton()->isVisible());
    EXPECT_FALSE(p->sections()[0]->removeButton());

    chosen = {image("A.png"), image("B.png")};
    p->addButton()->click();
    // Each image goes on top of the one before: name tag, A, B from the bottom up, which the list
    // shows in reverse.
    EXPECT_EQ(titles(*p), (QStringList{"B.png", "A.png", "Name tag"}));
    EXPECT_TRUE(p->deleteAllButton()->isVisible());
    // Taken after titles() has refreshed the page, when sections() holds three entries and the
    // name tag is last.
    PAOverlaySection* tag = p->sections()[2];
    ASSERT_TRUE(tag->moveUpButton() && tag->moveDownButton());
    EXPECT_FALSE(tag->moveDownButton()->isEnabled()) << "the bottom layer";
    tag->moveUpButton()->click();
    // The index counts from the bottom: the tag was 0 and A.png 1, and after the swap the tag is
    // 1, with B.png still above at 2.
    EXPECT_EQ(settings->nameTagZIndexFromLayerOrder(), 1);
    EXPECT_EQ(titles(*p), (QStringList{"B.png", "Name tag", "A.png"}));
}

TEST_F(OverlaysPageTest, AddingTakesSupportedFilesOnTopAndRefusesWhatTheArchiveCannotKeep)
{
    auto p = page();
    const QUrl photo = image("PHOTO.JPG");
    // The text file really exists on disk, so a missing file cannot be the reason it is skipped.
    QFile text(dir.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    chosen = {image("one.png", {40, 20}), QUrl::fromLocalFile(dir.filePath("notes.txt")), photo,
              QUrl::fromLocalFile(dir.path() + "/../x.png"), QUrl(QStringLiteral("https://example.invalid/a.png")),
              image("three.gif")};
    p->addButton()->click();
    EXPECT_TRUE(alerts.isEmpty()) << "skipped files say nothing";
    const auto& items = settings->customImageOverlays.get();
    // Six urls go in and three stay: one.png, PHOTO.JPG and three.gif. The text file, the path
    // with ".." and the web address are dropped, and the rest keep their order, so PHOTO.JPG moves
    // to index 1.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].filename, QStringLiteral("PHOTO.JPG"));
    EXPECT_DOUBLE_EQ(items[0].imageAspectRatio, 2.0);
    for (const auto& it : items) {
        EXPECT_TRUE(it.isVisible);
        EXPECT_EQ(QPointF(it.positionX, it.positionY), QPointF(0.5, 0.5));
        EXPECT_EQ(it.scale, 1);
        EXPECT_EQ(it.rotation, 0);
        EXPECT_EQ(it.opacity, 1);
    }
    // overlayLayerOrder runs from the bottom to the top, so back() is the uppermost layer.
    EXPECT_EQ(settings->overlayLayerOrder.get().back(), OverlayLayer::customImage(items[2].id)) << "last chosen on top";

    // The archive's limits: the 65th image and an over-long path are refused with a message.
    chosen.clear();
    // Three images are present; 62 repeats of the first make 65 and the last file makes 66.
    // Repeats count as separate overlays, otherwise the limit would not be reached.
    for (int i = 0; i < 62; ++i)
        chosen << items[0].url;
    chosen << image("sixty-six.png");
    p->addButton()->click();
    EXPECT_EQ(settings->customImageOverlays.get().size(), std::size_t(kMISOLibMaxImageOverlays));
    // Two files are over the limit, yet the whole batch raises a single alert.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains("sixty-six.png")) << alerts[0].toStdString();
    // The list is emptied so that the next refusal can only come from the path and not from the
    // count.
    settings->removeAllImageOverlays();
    alerts.clear();
    // No such file is written: the name alone has 1100 characters. Unlike the skipped files above,
    // this one has to raise an alert.
    chosen = {QUrl::fromLocalFile(QString(dir.path() + "/" + QString(1100, QLatin1Char('x')) + ".png"))};
    p->addButton()->click();
    EXPECT_TRUE(settings->customImageOverlays.get().empty());
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(OverlaysPageTest, DeletionsAskAndDontShowAgainHoldsOnlyWhenConfirmed)
{
    auto p = page();
    chosen = {image("A.png")};
    p->addButton()->click();
    p->refresh();
    // The answer still has its default value, which must count as not confirmed: the steps below
    // need A.png to be there.
    p->deleteAllButton()->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("Are you sure you want to delete all overlay images? / 1 image will be removed. / Delete All"));
    answer = {false, true}; // "Don't show again", then "Cancel"
    p->sections()[0]->removeButton()->click();
    // A confirmed removal happens on a later turn, so the queue is run first; otherwise the image
    // would still be present even if the cancel had been ignored.
    drainMainThread();
    EXPECT_EQ(asked.last(), QStringLiteral("Are you sure you want to delete this overlay image? / A.png / Delete"));
    EXPECT_EQ(settings->customImageOverlays.get().size(), 1u);
    // The box was ticked but the question cancelled, so the tick is not stored.
    EXPECT_TRUE(defaultBool(QString::fromLatin1(keys::warnOnOverlayImageDeletion), true));

    answer = {true, true};
    p->sections()[0]->removeButton()->click();
    EXPECT_EQ(settings->customImageOverlays.get().size(), 1u) << "removed on the next turn";
    drainMainThread();
    EXPECT_TRUE(settings->customImageOverlays.get().empty());
    // Removing the image also takes its entry out of the layer order, leaving just the name tag.
    EXPECT_EQ(settings->overlayLayerOrder.get(), std::vector<OverlayLayer>{OverlayLayer::nameTag()});
    EXPECT_FALSE(defaultBool(QString::fromLatin1(keys::warnOnOverlayImageDeletion), true));
    chosen = {image("B.png"), image("C.png")};
    p->addButton()->click();
    p->refresh();
    // asked keeps growing through the test, so the count before the click is the reference for "no
    // new question".
    const int before = int(asked.size());
    p->deleteAllButton()->click(); // no more asking
    EXPECT_EQ(int(asked.size()), before);
    // Checked without draining: "Delete All" empties the list within the click, while a section's
    // own button waits for the next turn.
    EXPECT_TRUE(settings->customImageOverlays.get().empty());
}

TEST_F(OverlaysPageTest, AMissingFileOffersLocateAndTheReplacementKeepsThePlace)
{
    auto p = page();
    const QUrl a = image("A.png");
    chosen = {a};
    p->addButton()->click();
    // The file goes away only after it was added, so the overlay stays in the model and the
    // refresh finds its file missing.
    QFile::remove(a.toLocalFile());
    p->refresh();
    ASSERT_TRUE(p->missingStrip(0));
    QString message;
    // A square picture, so the aspect ratio has to change from 2.0 to 1.0 if the new file is
    // measured.
    const QUrl replacement = image("B.png", {30, 30});
    overlayDialogs().openImage = [&](QWidget*, const QString& m) {
        message = m;
        return std::optional<QUrl>(replacement);
    };
    auto* locate = p->missingStrip(0)->findChild<QPushButton*>();
    ASSERT_TRUE(locate);
    EXPECT_EQ(locate->text(), QStringLiteral("Locate\u2026"));
    // The id is copied before the replacement. Layer order entries refer to images by id, so
    // keeping it is what keeps the image's place in the stack.
    const QUuid id = settings->customImageOverlays.get()[0].id;
    locate->click();
    EXPECT_EQ(message, QStringLiteral("Select a replacement image for \"A.png\""));
    drainMainThread();
    const auto& item = settings->customImageOverlays.get()[0];
    EXPECT_EQ(item.id, id);
    EXPECT_EQ(item.filename, QStringLiteral("B.png"));
    EXPECT_DOUBLE_EQ(item.imageAspectRatio, 1.0);
    p->refresh();
    EXPECT_FALSE(p->missingStrip(0)) << "checked again at the redraw";

    // A replacement whose overlay vanished meanwhile changes nothing.
    overlayDialogs().openImage = [&](QWidget*, const QString&) {
        // Empties the list while the dialog is open: index 0 was valid at the call but names
        // nothing once the url comes back.
        settings->removeAllImageOverlays();
        return std::optional<QUrl>(replacement);
    };
    // Called directly because the file is present again, so there is no strip and no "Locate"
    // button to click.
    p->relocateImageOverlay(0);
    drainMainThread();
    EXPECT_TRUE(settings->customImageOverlays.get().empty());
}

TEST_F(OverlaysPageTest, SliderRowsCallEditingOnPressAndReleaseButNotOnReset)
{
    // The value is multiplied by the factor, rounded to a whole number and given the suffix: 0.125
    // x 100 = 12.5 becomes 13%, and -45 x 1 without a suffix stays -45.
    EXPECT_EQ(PAOverlaySliderRow::displayText(0.5, 100, "%"), QStringLiteral("50%"));
    EXPECT_EQ(PAOverlaySliderRow::displayText(0.125, 100, "%"), QStringLiteral("13%"));
    EXPECT_EQ(PAOverlaySliderRow::displayText(-45, 1, {}), QStringLiteral("-45"));
    double v = 0.3;
    std::vector<bool> calls;
    // The range is 0 to 1 and the default 0.5, so the starting value 0.3 counts as changed and the
    // reset button shows.
    PAOverlaySliderRow row("Position X", {[&] { return v; }, [&](double x) { v = x; }}, 0, 1, 0.5, 100, "%",
                           [&](bool on) { calls.push_back(on); });
    row.resize(260, 50);
    row.show();
    ASSERT_TRUE(row.resetButton()->isVisible());
    row.resetButton()->click();
    EXPECT_DOUBLE_EQ(v, 0.5);
    // A reset writes the value through the setter but does not announce an edit.
    EXPECT_TRUE(calls.empty());
    row.refresh(); // as the page does after every change
    QSlider* s = row.slider();
    // The option is filled by hand because QSlider::initStyleOption is protected. The handle's
    // place depends on the range and value, so all of them are copied.
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = Qt::Horizontal;
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = opt.sliderValue = s->value();
    // The press has to land on the handle: a press on the groove would not start a drag in the
    // usual way.
    const QPoint thumb = s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
    QTest::mousePress(s, Qt::LeftButton, {}, thumb);
    QTest::mouseMove(s, thumb + QPoint(30, 0));
    QTest::mouseRelease(s, Qt::LeftButton, {}, thumb + QPoint(30, 0));
    // Exactly one true at the press and one false at the release; the move in between changes the
    // value without a call.
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    EXPECT_GT(v, 0.5);

    QColor c = QColor::fromRgbF(0, 0, 0, 0.72f);
    PAOverlayColorRow color("Name tag background color", {[&] { return c; }, [&](const QColor& x) { c = x; }},
                            QColor::fromRgbF(0, 0, 0, 0.7f));
    EXPECT_TRUE(color.isModified()) << "0.02 of opacity";
    c = QColor::fromRgbF(0, 0, 0, 0.705f);
    // 0.705 differs from the default 0.7 by 0.005 and counts as unchanged, while 0.72 above
    // differs by 0.02 and does not, so the tolerance lies between the two.
    EXPECT_FALSE(color.isModified());
    // With no default there is nothing to compare against, so the row cannot count as modified.
    PAOverlayColorRow noDefault("x", {[&] { return QColor(Qt::red); }, [](const QColor&) {}}, std::nullopt);
    EXPECT_FALSE(noDefault.isModified());
}

TEST_F(OverlaysPageTest, TheNameTagSectionFollowsShowAndModeAndItsResets)
{
    auto p = page();
    PANameTagSection* tag = p->nameTagSection();
    ASSERT_TRUE(tag);
    EXPECT_FALSE(tag->rows()->isVisible()) << "only the switch while hidden";
    settings->showNameTag = true;
    p->refresh();
    EXPECT_TRUE(tag->rows()->isVisible());
    EXPECT_FALSE(tag->manualFields()->isVisible());
    int announcements = 0;
    // Subscribed after the earlier writes, so the expected count covers the mode picker's click
    // alone.
    auto sub = settings->objectWillChange.subscribe([&] { ++announcements; });
    tag->modePicker()->button(1)->click();
    EXPECT_EQ(settings->overlayNameMode.get(), PANameTagNameMode::manual);
    EXPECT_EQ(announcements, 2) << "the change and one more";
    p->refresh();
    EXPECT_TRUE(tag->manualFields()->isVisible());
    EXPECT_EQ(tag->nameField()->placeholderText(), QStringLiteral("Enter Name"));
    EXPECT_EQ(tag->nameField()->maxLength(), int(kMISOLibMaxArchivedText));
    EXPECT_EQ(tag->fontPicker()->count(), 7);
    tag->fontPicker()->setCurrentIndex(2);
    // setCurrentIndex() from code does not emit activated(), which Qt sends for a user's choice,
    // so the test emits it itself.
    emit tag->fontPicker()->activated(2);
    EXPECT_EQ(settings->nameTagFont.get(), PANameTagFont::arial);
    p->refresh();
    ASSERT_TRUE(tag->fontReset()->isVisible());
    tag->fontReset()->click();
    EXPECT_EQ(settings->nameTagFont.get(), PANameTagFont::tahoma);
    // Placement and alignment are both moved away from center, so the two resets below have
    // something to undo.
    tag->placementPicker()->button(0)->click();
    tag->alignmentPicker()->button(2)->click();
    p->refresh();
    EXPECT_TRUE(tag->placementReset()->isVisible());
    tag->placementReset()->click();
    tag->alignmentReset()->click();
    EXPECT_EQ(settings->nameTagPlacement.get(), PANameTagPlacement::center);
    EXPECT_EQ(settings->nameTagTextAlignment.get(), PANameTagTextAlignment::center);
}

TEST_F(EffectsPagesTest, TheOutputsNameAfterApplyFollowsTheModeAndTheParticipant)
{
    PresentationBinding binding(stream);
    // The panel shares the fixture's settings object, so values written to it are what
    // performApply() sends to the output.
    ProcAmpControlsPanel panel(stream, *settings);
    panel.show();
    drainMainThread();
    // No participant, Auto: the placeholder name.
    settings->showNameTag = true;
    panel.performApply();
    EXPECT_EQ(stream->outputStream()->picture().overlayName, QStringLiteral("Participant Name"));
    // Manual with an empty name: the preview shows the automatic name, the output an empty one.
    settings->overlayNameMode = PANameTagNameMode::manual;
    settings->overlayName = QString();
    panel.performApply();
    EXPECT_EQ(stream->outputStream()->picture().overlayName, QString());
    // An empty name does not switch the tag off: the stream's flag still follows showNameTag.
    EXPECT_TRUE(stream->showOverlayName.get());
}

} // namespace
