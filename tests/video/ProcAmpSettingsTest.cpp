// The picture-correction model on virtual time: flags and their
// tolerances, resets and presets, the layer order, the preview throttles,
// auto-apply, reseed and reconnect, and an output that goes away.

#include "video/procamp/ProcAmpSettings.h"

#include "misolib/MISOLib.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cfloat>
#include <cmath>

using namespace mivo;
using namespace mivo::test;

namespace {

// Checks a picture-correction model against a library output on a virtual clock that the tests
// move by hand. A test usually prepares the output's committed picture first and then calls
// makeModel, because the model copies those values when it is built. Edits to the model flow
// through throttles into the output's preview picture, and reach the committed picture, the one
// picture() returns without an argument, only through applyToStream or auto-apply. Delayed work is
// delivered when a test calls advance or settle. Teardown drops the model before the output and
// drains the main thread before the shared library state is reset.
class ProcAmpSettingsTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        MISOLib::resetShared();
        out = MISOLibStreamOutput::create();
        out->destroy(); // the values are what is looked at, not pictures
        // An ASSERT in SetUp keeps the test body from running, so no test writes image files into
        // a directory that could not be created.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // The model goes before the output it pushes to, and queued tasks run while the library's
        // shared state is still the one they were queued under.
        model.reset();
        out.reset();
        drainMainThread();
        MISOLib::resetShared();
        CoreFixture::TearDown();
    }
    // Kept out of SetUp because building the model seeds it: a test must put its values in the
    // committed picture before this call. Calling it again replaces the previous model with one
    // seeded afresh.
    void makeModel() { model = std::make_unique<ProcAmpSettings>(out); }
    // Lets every throttle and the debounce deliver.
    void settle() { advance(std::chrono::seconds(1)); }
    // Writes a real, decodable image, since the model reads the aspect ratio from the file. The
    // default 200 by 100 gives the ratio 2.0 that the layer-order test expects.
    QString imageFile(const QString& name, int w = 200, int h = 100)
    {
        const QString path = dir.filePath(name);
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(Qt::red);
        img.save(path);
        return path;
    }
    // Only the file and the z-index vary between calls, because tests look at order, count and
    // file data. The other numbers are fixed and no test reads them back.
    MISOCustomImageOverlay libraryOverlay(const QString& file, int z)
    {
        return *MISOCustomImageOverlay::initWithURL(QUrl::fromLocalFile(file).toString(), true, 0.3f, 0.4f, 0.5f, 10,
                                                    0.9f, z);
    }

    QTemporaryDir dir;
    MISOLibStreamOutputPtr out;
    // Empty until makeModel runs, so a test must call that before it touches the model.
    std::unique_ptr<ProcAmpSettings> model;
};

} // namespace

// Each case makes one edit on a model put back to its defaults and asks one flag about it. Values
// come in pairs on both sides of a limit: a difference of exactly the tolerance, such as tint 0.5,
// is not yet a modification, while 0.51 is.
TEST_F(ProcAmpSettingsTest, ModifiedFlagsUseStrictTolerances)
{
    makeModel();
    struct Case {
        const char* what;
        std::function<void(ProcAmpSettings&)> edit;
        // A pointer to a const member function, so one table can test the basic, advanced, curve,
        // grading, crop and overlay flags with the same loop.
        bool (ProcAmpSettings::*flag)() const;
        bool modified;
    };
    // Curve points are measured by straight-line distance, not per axis: moving 0.25 to 0.257 on
    // both axes gives 0.007 × √2 ≈ 0.0099, within 0.01, while 0.26 on both gives about 0.0141 and
    // counts. A curve edit also raises the colour-grading flag.
    const Case cases[] = {
        {"white balance 6501", [](auto& m) { m.whiteBalanceK = 6501; }, &ProcAmpSettings::anyBasicModified, false},
        {"white balance 6501.5", [](auto& m) { m.whiteBalanceK = 6501.5; }, &ProcAmpSettings::anyBasicModified, true},
        {"tint 0.5", [](auto& m) { m.tint = 0.5; }, &ProcAmpSettings::anyBasicModified, false},
        {"tint 0.51", [](auto& m) { m.tint = 0.51; }, &ProcAmpSettings::anyBasicModified, true},
        {"exposure 0.0005", [](auto& m) { m.exposure = 0.0005; }, &ProcAmpSettings::anyBasicModified, false},
        {"saturation 1.002", [](auto& m) { m.saturation = 1.002; }, &ProcAmpSettings::anyAdvancedModified, true},
        {"curve point 0.0099 away", [](auto& m) { m.toneCurveP1 = QPointF(0.257, 0.257); }, &ProcAmpSettings::toneCurveModified, false},
        {"curve point 0.014 away", [](auto& m) { m.toneCurveP1 = QPointF(0.26, 0.26); }, &ProcAmpSettings::toneCurveModified, true},
        {"curve counts as grading", [](auto& m) { m.toneCurveP2 = QPointF(0.5, 0.52); }, &ProcAmpSettings::anyColorGradingModified, true},
        {"gain G 1.0015", [](auto& m) { m.gainG = 1.0015; }, &ProcAmpSettings::anyColorGradingModified, true},
        {"crop rotation 0.001", [](auto& m) { m.cropRotation = 0.001; }, &ProcAmpSettings::anyCropModified, false},
        {"crop pan 0.0011", [](auto& m) { m.cropPanY = 0.0011; }, &ProcAmpSettings::anyCropModified, true},
        {"manual mode with empty name", [](auto& m) { m.overlayNameMode = PANameTagNameMode::manual; }, &ProcAmpSettings::anyOverlayModified, true},
        {"auto mode, all defaults", [](auto& m) { m.overlayNameMode = PANameTagNameMode::automatic; }, &ProcAmpSettings::anyOverlayModified, false},
        {"background opacity 0.705", [](auto& m) { m.nameTagBgColor = QColor::fromRgbF(0, 0, 0, 0.705f); }, &ProcAmpSettings::anyOverlayModified, false},
        {"background opacity 0.72", [](auto& m) { m.nameTagBgColor = QColor::fromRgbF(0, 0, 0, 0.72f); }, &ProcAmpSettings::anyOverlayModified, true},
        {"font Georgia", [](auto& m) { m.nameTagFont = PANameTagFont::georgia; }, &ProcAmpSettings::anyOverlayModified, true},
    };
    for (const Case& c : cases) {
        // Without the reset, an edit from an earlier case would keep its flag raised and hide a
        // wrong result in a later one.
        model->resetAll();
        // Manual mode alone counts as an overlay modification, even with an empty name, so the
        // mode is set to automatic before every edit. Otherwise the cases that expect no overlay
        // change could fail for the wrong reason.
        model->overlayNameMode = PANameTagNameMode::automatic;
        c.edit(*model);
        EXPECT_EQ(((*model).*c.flag)(), c.modified) << c.what;
    }
}

// Observers are told before the store, so a handler that reads the model sees the old value and
// has to defer its work to see the new one. Assigning an equal value signals as well, which means
// a signal does not prove that something changed.
TEST_F(ProcAmpSettingsTest, EveryAssignmentSignalsBeforeTheValueIsStoredEqualOnesToo)
{
    makeModel();
    int sent = 0;
    double seenDuringSignal = -1;
    Subscription s = model->objectWillChange.subscribe([&] {
        ++sent;
        // Reading the property inside the handler is what shows the order: it yields the default
        // 0, not the 0.7 being assigned.
        seenDuringSignal = model->exposure;
    });
    model->exposure = 0.7;
    EXPECT_EQ(sent, 1);
    EXPECT_DOUBLE_EQ(seenDuringSignal, 0.0) << "sent before the value is stored";
    model->exposure = 0.7;
    EXPECT_EQ(sent, 2) << "an equal value sent too";
    model->resetCrop();
    // Two signals came from the exposure assignments; resetCrop adds four, one each for scale,
    // both pans and rotation, although all of them already hold their defaults.
    EXPECT_EQ(sent, 6);
}

// Seeding turns the library's raw numbers and names into the model's enums. A font outside the
// supported list falls back to Tahoma, placement 7 becomes the centre, and alignment 0 becomes
// left.
TEST_F(ProcAmpSettingsTest, SeedingReadsTheCommittedValuesAndTheLibrarysNameTagForms)
{
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
        p.color.exposure = 0.25f;
        p.color.temperatureK = 5000;
        setColorValue(p.color, MISOLibColorField::toneCurveP2y, 0.6f);
        p.color.gainB = 1.2f;
        p.crop.scale = 1.5f;
        p.nameTag.overlayFontName = QStringLiteral("Comic Neue"); // installed, but not one of the seven
        p.nameTag.overlayPlacement = 7;
        p.nameTag.overlayTextAlignment = 0;
        // The fourth component is the alpha, which comes back as the opacity of the model's
        // background colour.
        p.nameTag.overlayBgColor[3] = 0.5f;
        p.showOverlayName = true;
    });
    makeModel();
    EXPECT_DOUBLE_EQ(model->exposure, 0.25);
    EXPECT_DOUBLE_EQ(model->whiteBalanceK, 5000);
    EXPECT_NEAR(model->toneCurveP2.get().y(), 0.6, 1e-6);
    EXPECT_NEAR(model->gainB, 1.2, 1e-6);
    EXPECT_DOUBLE_EQ(model->cropScale, 1.5);
    EXPECT_EQ(model->nameTagFont.get(), PANameTagFont::tahoma);
    EXPECT_EQ(model->nameTagPlacement.get(), PANameTagPlacement::center);
    EXPECT_EQ(model->nameTagTextAlignment.get(), PANameTagTextAlignment::left);
    EXPECT_NEAR(model->nameTagBgColor.get().alphaF(), 0.5, 1e-3);
    EXPECT_TRUE(model->showNameTag);
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
        p.nameTag.overlayFontName = QString(); // none set: "Tahoma"
        p.nameTag.overlayFontName = QStringLiteral("Courier New");
    });
    // Reseeding repeats the reading on an existing model, so a font the list does support now
    // replaces the earlier fallback.
    model->reseed(out);
    EXPECT_EQ(model->nameTagFont.get(), PANameTagFont::courierNew);
}

// The model keeps layers as one list from back to front, and z-indices are simply positions in it.
// Seeding sorts by the library's z-index, with the name tag ahead of images on a tie; building
// back writes positions. With tag 40, A 90 and B -3 the list is B, tag, A, which gives 0, 1 and 2.
TEST_F(ProcAmpSettingsTest, LayerOrderSeedsByStableZAndBuildsBack)
{
    const QString a = imageFile(QStringLiteral("a.png")), b = imageFile(QStringLiteral("b.png"), 100, 100);
    struct Case {
        const char* what;
        int nameZ, aZ, bZ;
        std::vector<QString> order; // "A", "B", "tag"
        int builtA, builtB, tagZ;
    };
    const Case cases[] = {
        {"A 0, tag 1, B 2", 1, 0, 2, {"A", "tag", "B"}, 0, 2, 1},
        {"all 5: tag first, then library order", 5, 5, 5, {"tag", "A", "B"}, 1, 2, 0},
        {"gaps close up", 40, 90, -3, {"B", "tag", "A"}, 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
            p.customImageOverlays = {libraryOverlay(a, c.aZ), libraryOverlay(b, c.bZ)};
            p.nameTagZIndex = c.nameZ;
        });
        makeModel();
        // A reference into the model's own list, valid here because nothing in the loop assigns
        // that list again before the next makeModel.
        const auto& items = model->customImageOverlays.get();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_DOUBLE_EQ(items[0].imageAspectRatio, 2.0) << "from the file's header";
        EXPECT_EQ(items[0].filename, QStringLiteral("a.png"));
        std::vector<QString> order;
        // A layer that is neither the tag nor the first image is labelled B, which holds only
        // because each case has exactly two images.
        for (const OverlayLayer& l : model->overlayLayerOrder.get())
            order.push_back(l.isNameTag() ? QStringLiteral("tag") : l.isCustomImage(items[0].id) ? QStringLiteral("A") : QStringLiteral("B"));
        EXPECT_EQ(order, c.order);
        const auto built = model->buildBridgedOverlayArray();
        ASSERT_EQ(built.size(), 2u);
        EXPECT_EQ(built[0].zIndex(), c.builtA) << "list order kept, not sorted";
        EXPECT_EQ(built[1].zIndex(), c.builtB);
        EXPECT_EQ(model->nameTagZIndexFromLayerOrder(), c.tagZ);
    }
    // No images but a name-tag index of 3: the order is [tag], and that counts as a change until a commit writes 0.
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
        p.customImageOverlays = {};
        p.nameTagZIndex = 3;
    });
    makeModel();
    EXPECT_EQ(model->overlayLayerOrder.get().size(), 1u);
    EXPECT_TRUE(model->customImageOverlaysChanged(*out));
    model->applyToStream();
    EXPECT_EQ(out->picture().nameTagZIndex, 0);
    EXPECT_FALSE(model->customImageOverlaysChanged(*out));
    // A file that cannot be read yields the neutral ratio 1.0 instead of zero, so a width or
    // height derived from it stays finite.
    EXPECT_DOUBLE_EQ(CustomImageOverlayItem::loadAspectRatio(QUrl::fromLocalFile(dir.filePath("missing.png"))), 1.0);
}

// Covers the rules that tie the image list to the layer list by id: an image is sent only if a
// layer names it, and removing the images removes their layers but leaves a name-tag layer where
// it was.
TEST_F(ProcAmpSettingsTest, OverlayBulkOperationsAndTheEditedImage)
{
    makeModel();
    const QUrl file = QUrl::fromLocalFile(imageFile(QStringLiteral("logo.png")));
    // Each item gets its own id even for the same file, which is what lets layers and the editing
    // selection tell the two apart.
    CustomImageOverlayItem A = CustomImageOverlayItem::make(file), B = CustomImageOverlayItem::make(file);
    EXPECT_NE(A.id, B.id) << "two overlays from one file";
    A.positionX = 0.1;
    A.opacity = 0.4;
    A.isVisible = false;
    model->customImageOverlays = {A, B};
    model->overlayLayerOrder = {OverlayLayer::customImage(A.id), OverlayLayer::nameTag(), OverlayLayer::customImage(B.id)};
    // B is the edited item because A is already invisible; only B can show that the selection
    // itself hides an overlay in what is sent.
    model->editingOverlayID = B.id;
    const auto built = model->buildBridgedOverlayArray();
    ASSERT_EQ(built.size(), 2u);
    EXPECT_FALSE(built[1].visible()) << "the edited overlay is sent hidden";
    EXPECT_FLOAT_EQ(built[0].positionX(), 0.1f);
    // resetAll keeps the images and the order, and puts every image back to the centre, visible.
    model->resetAll();
    ASSERT_EQ(model->customImageOverlays.get().size(), 2u);
    EXPECT_EQ(model->overlayLayerOrder.get().size(), 3u);
    EXPECT_DOUBLE_EQ(model->customImageOverlays.get()[0].positionX, 0.5);
    EXPECT_DOUBLE_EQ(model->customImageOverlays.get()[0].opacity, 1.0);
    EXPECT_TRUE(model->customImageOverlays.get()[0].isVisible);
    model->removeAllImageOverlays();
    EXPECT_TRUE(model->customImageOverlays.get().empty());
    ASSERT_EQ(model->overlayLayerOrder.get().size(), 1u);
    EXPECT_TRUE(model->overlayLayerOrder.get()[0].isNameTag());
    // With no tag layer in the list, removing the images leaves it empty: the tag is not put back,
    // and its z-index falls back to 0.
    model->overlayLayerOrder = {OverlayLayer::customImage(A.id)};
    model->removeAllImageOverlays();
    EXPECT_TRUE(model->overlayLayerOrder.get().empty());
    EXPECT_EQ(model->nameTagZIndexFromLayerOrder(), 0);
    // An item without a layer is never sent, and counts as a change.
    model->customImageOverlays = {A};
    EXPECT_TRUE(model->buildBridgedOverlayArray().empty());
    EXPECT_TRUE(model->customImageOverlaysChanged(*out));
}

// A preset is accepted only when every one of the 29 colour keys is present and numeric. Extra
// keys are ignored, integers pass as numbers, and values are not limited to the slider range.
TEST_F(ProcAmpSettingsTest, PresetsCarryTheTwentyNineColourValuesAsTheyAre)
{
    makeModel();
    const QJsonObject saved = QJsonDocument::fromJson(model->currentPreset().toJson()).object();
    EXPECT_EQ(saved.size(), 29);
    // QJsonObject keeps its keys in sorted order, so the first key does not depend on the order in
    // which the preset writes them.
    EXPECT_EQ(saved.keys().first(), QStringLiteral("contrast")) << "sorted";
    EXPECT_DOUBLE_EQ(saved.value(QStringLiteral("whiteBalanceK")).toDouble(), 6500);
    EXPECT_DOUBLE_EQ(saved.value(QStringLiteral("toneCurveP3y")).toDouble(), 0.75);

    struct Case {
        const char* what;
        QByteArray json;
        bool loads;
    };
    QJsonObject full = saved;
    full.insert(QStringLiteral("exposure"), 5);
    full.insert(QStringLiteral("cropScale"), 2); // not a colour value: ignored
    full.insert(QStringLiteral("contrast"), 1); // an integer
    QJsonObject noGainB = full;
    noGainB.remove(QStringLiteral("gainB"));
    QJsonObject textGamma = full;
    textGamma.insert(QStringLiteral("gammaR"), QStringLiteral("1.0"));
    const Case cases[] = {
        {"all keys, extras, integers", QJsonDocument(full).toJson(), true},
        {"no gainB", QJsonDocument(noGainB).toJson(), false},
        {"a text value", QJsonDocument(textGamma).toJson(), false},
        {"an array", QByteArray("[1, 2]"), false},
        {"not JSON", QByteArray("{exposure: 1"), false},
    };
    for (const Case& c : cases) {
        // The first case leaves exposure at 5. Resetting here makes a rejected preset show 0, so a
        // value left over from that load cannot pass for a new one.
        model->resetAll();
        QString error;
        const auto preset = PACorrectionPreset::fromJson(c.json, &error);
        EXPECT_EQ(preset.has_value(), c.loads) << c.what;
        // The error text and the result must agree: a message exactly when nothing was loaded.
        EXPECT_EQ(error.isEmpty(), c.loads) << c.what;
        if (preset)
            model->applyPreset(*preset);
        EXPECT_DOUBLE_EQ(model->exposure, c.loads ? 5.0 : 0.0) << c.what << ": beyond the slider, taken as it is";
        EXPECT_DOUBLE_EQ(model->cropScale, 1.0) << c.what;
    }
    // A preset's 1e308 stays in the model; the library gets the largest float, never infinity.
    QJsonObject huge = saved;
    // 1e308 is a valid double but far beyond the float range, so a plain conversion would not give
    // a finite value. The limit is applied on the way to the library, in both the preview and the
    // commit path, while the model keeps the number unchanged.
    huge.insert(QStringLiteral("saturation"), 1e308);
    model->applyPreset(*PACorrectionPreset::fromJson(QJsonDocument(huge).toJson()));
    EXPECT_DOUBLE_EQ(model->saturation, 1e308);
    settle();
    EXPECT_EQ(out->picture(MISOLibPictureTarget::preview).color.saturation, FLT_MAX);
    model->applyToStream();
    EXPECT_EQ(out->picture().color.saturation, FLT_MAX);
}

// A throttle must satisfy two things at once: limit the rate during steady input and still deliver
// the final value after the input stops.
TEST_F(ProcAmpSettingsTest, ATwoSecondDragPushesAtMostOncePer16MsAndItsLastValueArrives)
{
    makeModel();
    settle();
    // Taken after settling, so pushes caused by building the model are not counted as part of the
    // drag.
    const std::uint64_t before = model->previewPushes();
    double last = 0;
    for (int ms = 0; ms < 2000; ++ms) { // a slider moved every millisecond
        last = -2.0 + 4.0 * ms / 2000.0;
        model->exposure = last;
        advance(std::chrono::milliseconds(1));
    }
    advance(std::chrono::milliseconds(16));
    const std::uint64_t pushes = model->previewPushes() - before;
    // The upper bound is 2000 / 16 + 1 = 126 pushes and the lower 2000 / 17 = 117, which allows
    // one extra millisecond per interval.
    EXPECT_LE(pushes, 2000u / 16u + 1u);
    EXPECT_GE(pushes, 2000u / 17u);
    // Exact equality is meant: the last value, 1.998, must arrive itself, not one from a few
    // milliseconds earlier.
    EXPECT_EQ(out->picture(MISOLibPictureTarget::preview).color.exposure, float(last));
    EXPECT_EQ(out->picture().color.exposure, 0.0f) << "the output itself only changes on a commit";
    // Overlays go through their own 32 ms throttle.
    const std::uint64_t overlaysBefore = model->overlayPushes();
    for (int ms = 0; ms < 320; ++ms) {
        // The same order is assigned each time. That is enough to drive the throttle because equal
        // assignments signal too; 320 ms at 32 ms each makes about ten pushes.
        model->overlayLayerOrder = {OverlayLayer::nameTag()};
        advance(std::chrono::milliseconds(1));
    }
    advance(std::chrono::milliseconds(32));
    EXPECT_LE(model->overlayPushes() - overlaysBefore, 11u);
    EXPECT_GE(model->overlayPushes() - overlaysBefore, 9u);
}

// Auto-apply is a debounce: each change restarts a 500 ms wait, and the commit happens only if the
// model then differs from the committed picture. An overlay selected for editing holds it back
// entirely.
TEST_F(ProcAmpSettingsTest, AutoApplyCommitsAfterHalfASecondOfRestAndNeverWhileAnOverlayIsEdited)
{
    makeModel();
    int handled = 0;
    model->autoApplyHandler = [&] { ++handled; };
    model->autoApply = true;
    settle();
    EXPECT_EQ(model->commits(), 0u) << "nothing to commit after seeding";
    // A drag with pauses shorter than 500 ms: no commit until it ends.
    for (int i = 0; i < 10; ++i) {
        model->contrast = 1.0 + 0.05 * i;
        // 450 ms is just under the wait, so every edit restarts it. After the last one, 450 + 60 =
        // 510 ms of rest pass the limit, and the single commit carries 1.0 + 0.05 × 9 = 1.45.
        advance(std::chrono::milliseconds(450));
    }
    EXPECT_EQ(model->commits(), 0u);
    advance(std::chrono::milliseconds(60));
    EXPECT_EQ(model->commits(), 1u);
    EXPECT_EQ(handled, 1);
    EXPECT_NEAR(out->picture().color.contrast, 1.45f, 1e-6);
    EXPECT_FALSE(model->hasUnappliedChanges());
    settle();
    EXPECT_EQ(model->commits(), 1u) << "the commit's own signal finds nothing left";
    // While an overlay is edited nothing is committed; clearing the selection commits 500 ms later.
    model->editingOverlayID = QUuid::createUuid();
    model->vibrance = 0.4;
    advance(std::chrono::seconds(3));
    EXPECT_EQ(model->commits(), 1u);
    // Clearing the selection starts a fresh 500 ms wait, although the vibrance edit is already 3 s
    // old: nothing at 499 ms, one commit by 501 ms.
    model->editingOverlayID = std::nullopt;
    advance(std::chrono::milliseconds(499));
    EXPECT_EQ(model->commits(), 1u);
    advance(std::chrono::milliseconds(2));
    EXPECT_EQ(model->commits(), 2u);
    EXPECT_NEAR(out->picture().color.vibrance, 0.4f, 1e-6);
    // A commit also updates the mirror of the name mode, so that the mode does not count as
    // unapplied afterwards.
    EXPECT_EQ(model->committedOverlayNameMode, model->overlayNameMode.get());
}

// Full view changes only what is sent to the preview. The model keeps its crop, tag and images,
// which is why switching back restores them without any new edit.
TEST_F(ProcAmpSettingsTest, FullViewShowsTheWholeFrameWithoutTagOrImagesAndCroppedBringsThemBack)
{
    const QString a = imageFile(QStringLiteral("a.png"));
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) {
        p.customImageOverlays = {libraryOverlay(a, 0)};
    });
    makeModel();
    model->cropScale = 2;
    model->cropPanX = 0.3;
    model->showNameTag = true;
    model->overlayNameMode = PANameTagNameMode::manual; // an empty manual name shows the fallback
    model->previewFallbackOverlayName = QStringLiteral("Ada");
    settle();
    EXPECT_FLOAT_EQ(out->picture(MISOLibPictureTarget::preview).crop.scale, 2);
    EXPECT_TRUE(out->picture(MISOLibPictureTarget::preview).showOverlayName);
    EXPECT_EQ(out->picture(MISOLibPictureTarget::preview).overlayName, QStringLiteral("Ada"));
    EXPECT_EQ(out->picture(MISOLibPictureTarget::preview).customImageOverlays.size(), 1u);
    model->cropPreviewMode = PACropPreviewMode::fullView;
    settle();
    const MISOLibPictureSettings full = out->picture(MISOLibPictureTarget::preview);
    EXPECT_EQ(full.crop, (CropPose{1, 0, 0, 0}));
    EXPECT_FALSE(full.showOverlayName);
    EXPECT_TRUE(full.customImageOverlays.empty());
    model->cropPreviewMode = PACropPreviewMode::croppedOutput;
    settle();
    EXPECT_FLOAT_EQ(out->picture(MISOLibPictureTarget::preview).crop.panX, 0.3f);
    EXPECT_TRUE(out->picture(MISOLibPictureTarget::preview).showOverlayName);
    EXPECT_EQ(out->picture(MISOLibPictureTarget::preview).customImageOverlays.size(), 1u);
}

// While the crop is skipped, a commit writes the other values and leaves the committed crop alone.
// The crop still counts in the comparison, so the model reports unapplied changes even right after
// a commit.
TEST_F(ProcAmpSettingsTest, CommitWithSkipCropApplyLeavesTheCommittedCropAndReseedDropsEdits)
{
    makeModel();
    model->cropScale = 2.5;
    model->saturation = 0.5;
    model->skipCropApply = true; // auto-crop owns the crop
    // Changes the committed crop behind the model's back, so the three possible results differ:
    // 1.8 is kept, 2.5 would be the model's value, and 1.0 the default.
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) { p.crop.scale = 1.8f; });
    model->applyToStream();
    EXPECT_FLOAT_EQ(out->picture().crop.scale, 1.8f);
    EXPECT_FLOAT_EQ(out->picture().color.saturation, 0.5f);
    EXPECT_FLOAT_EQ(out->picture(MISOLibPictureTarget::preview).crop.scale, 2.5f) << "the committed crop copied, then the model's pushed over it";
    EXPECT_TRUE(model->hasUnappliedChanges()) << "the crop is compared even while skipped";
    // Reseed: every value from the committed set, nothing unapplied, no automatic commit.
    model->exposure = 1;
    model->autoApply = true;
    model->reseed(out);
    EXPECT_DOUBLE_EQ(model->exposure, 0);
    EXPECT_NEAR(model->cropScale, 1.8, 1e-6);
    EXPECT_FALSE(model->hasUnappliedChanges());
    // One commit has already been made by hand, so the check compares with the count so far
    // instead of zero.
    const std::uint64_t commits = model->commits();
    settle();
    EXPECT_EQ(model->commits(), commits);
    // Name text against the committed mirror.
    model->overlayName = QStringLiteral("Host");
    EXPECT_TRUE(model->hasUnappliedChanges());
    // The name is compared with this mirror, not with the output's picture, so setting the mirror
    // is enough to clear the change.
    model->committedOverlayName = QStringLiteral("Host");
    EXPECT_FALSE(model->hasUnappliedChanges());
    // Tolerances against the committed values.
    model->whiteBalanceK = 6501;
    model->tint = 0.5;
    model->toneCurveP4 = QPointF(1, 0.9905);
    EXPECT_FALSE(model->hasUnappliedChanges());
    model->tint = 0.51;
    EXPECT_TRUE(model->hasUnappliedChanges());
}

// The model holds its output weakly. With the output gone, it reports no changes and commits
// nothing, but it keeps its edits for the next output.
TEST_F(ProcAmpSettingsTest, AReleasedOutputSilencesEverythingUntilReconnect)
{
    makeModel();
    model->exposure = 1;
    EXPECT_TRUE(model->hasUnappliedChanges());
    std::weak_ptr<MISOLibStreamOutput> weak = out;
    out.reset();
    // Runs queued tasks first, so a reference held by one of them is not mistaken for one held by
    // the model.
    drainMainThread();
    ASSERT_TRUE(weak.expired()) << "the model never keeps an output alive";
    EXPECT_FALSE(model->hasUnappliedChanges());
    model->applyToStream();
    EXPECT_EQ(model->commits(), 0u);
    settle();
    // Reconnected: the edits reach the new output's preview at once, not its committed set.
    out = MISOLibStreamOutput::create();
    out->destroy();
    // Reconnecting goes the opposite way to reseeding: the model's values are pushed to the new
    // output instead of being read from it. The preview is checked without advancing the clock, so
    // this push must not wait for the throttle.
    model->reconnect(out);
    EXPECT_FLOAT_EQ(out->picture(MISOLibPictureTarget::preview).color.exposure, 1.0f);
    EXPECT_FLOAT_EQ(out->picture().color.exposure, 0.0f);
    EXPECT_TRUE(model->hasUnappliedChanges());
}
