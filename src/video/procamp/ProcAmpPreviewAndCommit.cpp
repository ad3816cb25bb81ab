// The model toward its output: seeding from the committed set, the preview
// pushes, the commit and the check for uncommitted edits.

#include "video/procamp/ProcAmpSettings.h"

#include <cmath>

namespace mivo {

namespace {

bool off(double a, double b, double tolerance) { return std::abs(a - b) > tolerance; }

// Device RGB as the library takes it; none when the colour cannot be converted.
std::optional<std::array<float, 4>> deviceRgb(const QColor& c)
{
    if (!c.isValid())
        return std::nullopt;
    const QColor rgb = c.toRgb();
    return std::array<float, 4>{float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF()), float(rgb.alphaF())};
}

// Red, green, blue, alpha: the order in which deviceRgb returns its components, since the two are
// paired by index.
constexpr MISOLibNameTagNumber kTextColor[4] = {MISOLibNameTagNumber::overlayTextColorR,
                                                MISOLibNameTagNumber::overlayTextColorG,
                                                MISOLibNameTagNumber::overlayTextColorB,
                                                MISOLibNameTagNumber::overlayTextColorA};
constexpr MISOLibNameTagNumber kBgColor[4] = {MISOLibNameTagNumber::overlayBgColorR, MISOLibNameTagNumber::overlayBgColorG,
                                              MISOLibNameTagNumber::overlayBgColorB, MISOLibNameTagNumber::overlayBgColorA};

} // namespace

// ---- seeding ----

void ProcAmpSettings::seedFromCommitted(const MISOLibStreamOutput& output)
{
    const MISOLibPictureSettings committed = output.picture();
    std::array<double, kColorFieldCount> v{};
    // The index doubles as the library's field number, so colorValue and setColorValues must agree
    // on one order.
    for (int i = 0; i < kColorFieldCount; ++i)
        v[std::size_t(i)] = colorValue(committed.color, MISOLibColorField(i));
    setColorValues(v); // colour, grading, then the five points
    cropScale = committed.crop.scale;
    cropPanX = committed.crop.panX;
    cropPanY = committed.crop.panY;
    cropRotation = committed.crop.rotation;
    seedOverlay(output);
}

// Reads visibility, subtitle, style and images. The name text, its mode and their committed
// mirrors are not touched here.
void ProcAmpSettings::seedOverlay(const MISOLibStreamOutput& output)
{
    const MISOLibPictureSettings committed = output.picture();
    const MISOLibNameTagStyle& tag = committed.nameTag;
    showNameTag = committed.showOverlayName;
    overlaySubtitle = tag.overlaySubtitle;
    nameTagSize = tag.overlayFontSize;
    const QString& font = tag.overlayFontName;
    // An empty library name is passed on as no name; hasUnappliedChanges reads the same case as
    // Tahoma.
    nameTagFont = nameTagFontFromLibrary(font.isEmpty() ? std::nullopt : std::optional<QString>(font));
    nameTagCornerRadius = tag.overlayCornerRadius;
    nameTagPosition = tag.overlayBottomOffset;
    nameTagPlacement = nameTagPlacementFromIndex(tag.overlayPlacement);
    nameTagTextAlignment = nameTagTextAlignmentFromIndex(tag.overlayTextAlignment);
    const auto& text = tag.overlayTextColor;
    const auto& bg = tag.overlayBgColor;
    nameTextColor = QColor::fromRgbF(text[0], text[1], text[2], text[3]);
    nameTagBgColor = QColor::fromRgbF(bg[0], bg[1], bg[2], bg[3]);
    seedCustomImageOverlays(output);
}

// ---- preview ----

void ProcAmpSettings::pushToPreviewStream()
{
    // The lock is held for the whole push, so the output cannot disappear between the check and
    // the edit.
    const auto out = outputStream_.lock();
    if (!out)
        return;
    ++previewPushes_;
    const auto v = colorValues();
    // Colour, crop and name tag go out in one edit. The images are not written here; they have
    // their own push behind the slower throttle.
    out->editPicture(MISOLibPictureTarget::preview, [&](MISOLibPictureSettings& p) {
        for (int i = 0; i < kColorFieldCount; ++i)
            setColorValue(p.color, MISOLibColorField(i), narrowToFloat(v[std::size_t(i)]));
        writePreviewCrop(p.crop);
        writePreviewNameTag(p);
    });
}

void ProcAmpSettings::writePreviewCrop(CropPose& crop) const
{
    // The full view gets the default pose, so the whole frame stays visible while the model keeps
    // its crop values.
    const bool full = cropPreviewMode.get() == PACropPreviewMode::fullView;
    crop = full ? CropPose{}
                : CropPose{narrowToFloat(cropScale), narrowToFloat(cropPanX), narrowToFloat(cropPanY),
                           narrowToFloat(cropRotation)};
}

void ProcAmpSettings::writePreviewNameTag(MISOLibPictureSettings& p) const
{
    // The full view hides the tag in the preview set only; showNameTag keeps its value for the
    // commit.
    p.showOverlayName = cropPreviewMode.get() == PACropPreviewMode::fullView ? false : showNameTag.get();
    // Manual mode with an empty text still shows the fallback name, and so does automatic mode
    // with a text left over from manual mode.
    const bool manual = overlayNameMode.get() == PANameTagNameMode::manual && !overlayName.get().isEmpty();
    p.overlayName = manual ? overlayName.get() : previewFallbackOverlayName.get();
    writeNameTagStyle(p.nameTag);
    p.nameTagZIndex = nameTagZIndexFromLayerOrder();
}

void ProcAmpSettings::writeNameTagStyle(MISOLibNameTagStyle& style) const
{
    // Every number passes through narrowToFloat, so a value beyond the range of float reaches the
    // library as the largest float and not as infinity.
    const auto number = [&](MISOLibNameTagNumber field, double v) { setNameTagNumber(style, field, narrowToFloat(v)); };
    style.overlaySubtitle = overlaySubtitle;
    number(MISOLibNameTagNumber::overlayFontSize, nameTagSize);
    style.overlayFontName = rawValue(nameTagFont.get());
    number(MISOLibNameTagNumber::overlayCornerRadius, nameTagCornerRadius);
    number(MISOLibNameTagNumber::overlayBottomOffset, nameTagPosition);
    // Placement and alignment travel as case indexes; hasUnappliedChanges compares them in the
    // same form.
    style.overlayPlacement = caseIndex(nameTagPlacement.get());
    // A colour that does not convert leaves the four components already in `style` as they were.
    style.overlayTextAlignment = caseIndex(nameTagTextAlignment.get());
    // Each colour only when it converts to device RGB.
    if (const auto c = deviceRgb(nameTextColor))
        for (std::size_t i = 0; i < 4; ++i)
            number(kTextColor[i], (*c)[i]);
    if (const auto c = deviceRgb(nameTagBgColor))
        for (std::size_t i = 0; i < 4; ++i)
            number(kBgColor[i], (*c)[i]);
}

void ProcAmpSettings::writePreviewOverlays(MISOLibPictureSettings& p) const
{
    // The full-view drawing shows the images itself.
    p.customImageOverlays = cropPreviewMode.get() == PACropPreviewMode::fullView
                                ? std::vector<MISOCustomImageOverlay>{}
                                : buildBridgedOverlayArray();
    // Written here as well as with the name tag, because moving an image in the stack can change
    // the tag's position too.
    p.nameTagZIndex = nameTagZIndexFromLayerOrder();
}

void ProcAmpSettings::pushOverlaysToPreview(MISOLibStreamOutput& output)
{
    ++overlayPushes_;
    output.editPicture(MISOLibPictureTarget::preview, [&](MISOLibPictureSettings& p) { writePreviewOverlays(p); });
}

void ProcAmpSettings::pushCustomImageOverlaysToPreviewStream()
{
    if (const auto out = outputStream_.lock())
        pushOverlaysToPreview(*out);
}

void ProcAmpSettings::overlayStep()
{
    // The flag is off while reseed fills the fields, so a timer that fires then does not send a
    // half-seeded stack.
    if (pushesLivePreviewToStream_)
        pushCustomImageOverlaysToPreviewStream();
}

// ---- commit ----

void ProcAmpSettings::autoApplyStep()
{
    // The image being edited is built hidden, so a commit now would take it off the air. Clearing
    // editingOverlayID sends a change signal, which starts the delay again, and the edit is
    // committed after that.
    if (!autoApply.get() || !pushesLivePreviewToStream_ || editingOverlayID.get())
        return;
    // applyToStream sends objectWillChange, which starts this delay again. Without this check each
    // automatic commit would lead to another one 500 ms later.
    if (!hasUnappliedChanges())
        return;
    ++autoApplies_;
    applyToStream();
    // hasUnappliedChanges compares the name text and mode with these two mirrors, and
    // applyToStream does not set them. They are updated before the handler runs, so a check made
    // inside it already sees the new state.
    committedOverlayNameMode = overlayNameMode;
    committedOverlayName = overlayName;
    if (autoApplyHandler)
        autoApplyHandler();
}

// Writes the model to the committed set in one edit, then rebuilds the preview set from the
// result. Does nothing, and counts nothing, when the output is gone.
void ProcAmpSettings::applyToStream()
{
    const auto out = outputStream_.lock();
    if (!out)
        return;
    ++commits_;
    const auto v = colorValues();
    // The crop is left as the engine set it while auto-crop owns it.
    out->editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& committed) {
        for (int i = 0; i < kColorFieldCount; ++i)
            setColorValue(committed.color, MISOLibColorField(i), narrowToFloat(v[std::size_t(i)]));
        if (!skipCropApply)
            committed.crop = {narrowToFloat(cropScale), narrowToFloat(cropPanX), narrowToFloat(cropPanY),
                              narrowToFloat(cropRotation)};
        writeNameTagStyle(committed.nameTag);
        // Built by the same function that customImageOverlaysChanged uses, so the array written
        // here is the one later compared.
        committed.customImageOverlays = buildBridgedOverlayArray();
        committed.nameTagZIndex = nameTagZIndexFromLayerOrder();
    });

    // The preview set starts again from the committed one (with the crop as
    // it is now), then shows the model's crop, name tag and images over it.
    ++overlayPushes_;
    out->editPicture(MISOLibPictureTarget::preview, [&](MISOLibPictureSettings& p) {
        // Also resets preview values that the model does not write. The colours need no second
        // write, as the commit above has just stored them.
        p = out->picture();
        // The copied crop may not be the model's: skipCropApply leaves the committed one alone,
        // and the full view shows none.
        writePreviewCrop(p.crop);
        writePreviewNameTag(p);
        writePreviewOverlays(p);
    });
    objectWillChange.send(); // views read hasUnappliedChanges again
}

void ProcAmpSettings::reseed(const MISOLibStreamOutputPtr& output)
{
    outputStream_ = output;
    // Seeding assigns the fields one by one, and each assignment signals the throttles. With the
    // flag off, a timed push cannot send a mixture of old edits and new values.
    pushesLivePreviewToStream_ = false;
    // Without an output the fields keep their present values, and the two pushes below find
    // nothing to write to.
    if (output)
        seedFromCommitted(*output);
    pushesLivePreviewToStream_ = true;
    // Pushed directly and not through the throttles, so the preview set matches the model when
    // this returns.
    pushToPreviewStream();
    pushCustomImageOverlaysToPreviewStream();
}

// No field is assigned here, so the edits are then measured against the new output's committed
// values and may count as unapplied.
void ProcAmpSettings::reconnect(const MISOLibStreamOutputPtr& output)
{
    outputStream_ = output;
    pushToPreviewStream();
    if (output)
        pushOverlaysToPreview(*output);
}

// Checks colour, curve, crop, name tag and images in turn and stops at the first difference. The
// tolerances absorb the rounding from double to float and back.
bool ProcAmpSettings::hasUnappliedChanges() const
{
    const auto out = outputStream_.lock();
    if (!out)
        return false;
    const auto v = colorValues();
    const MISOLibPictureSettings committed = out->picture();
    const auto committedColor = [&](int i) { return colorValue(committed.color, MISOLibColorField(i)); };
    // The first 19 values are single numbers: ten basic ones, then lift, gamma and gain. The ten
    // after them are the curve's coordinates.
    for (int i = 0; i < 19; ++i) {
        const auto field = MISOLibColorField(i);
        // A step of exactly 1 kelvin, 6500 to 6501, is not a change; 6500 to 6502 is.
        const double tolerance = field == MISOLibColorField::temperatureK ? 1 : field == MISOLibColorField::tint ? 0.5 : 0.001;
        if (off(v[std::size_t(i)], committedColor(i), tolerance))
            return true;
    }
    // Each point takes two places from 19 on: point 2 has x at 23 and y at 24. The distance
    // between the points is compared, not each coordinate.
    for (int p = 0; p < 5; ++p) {
        const double dx = v[std::size_t(19 + 2 * p)] - committedColor(19 + 2 * p);
        const double dy = v[std::size_t(20 + 2 * p)] - committedColor(20 + 2 * p);
        if (std::hypot(dx, dy) > 0.01)
            return true;
    }
    const CropPose& crop = committed.crop;
    if (off(cropScale, crop.scale, 0.001) || off(cropPanX, crop.panX, 0.001) || off(cropPanY, crop.panY, 0.001) ||
        off(cropRotation, crop.rotation, 0.001))
        return true;
    const MISOLibNameTagStyle& tag = committed.nameTag;
    // Name text and mode are compared with the model's mirrors, visibility and subtitle with the
    // library. None of them has a tolerance.
    if (overlayNameMode.get() != committedOverlayNameMode || overlayName.get() != committedOverlayName ||
        showNameTag.get() != committed.showOverlayName || overlaySubtitle.get() != tag.overlaySubtitle)
        return true;
    const QString& font = tag.overlayFontName;
    // The font is compared as the text that writeNameTagStyle stores.
    if (off(nameTagSize, tag.overlayFontSize, 0.001) ||
        rawValue(nameTagFont.get()) != (font.isEmpty() ? QStringLiteral("Tahoma") : font) ||
        off(nameTagCornerRadius, tag.overlayCornerRadius, 0.001) || off(nameTagPosition, tag.overlayBottomOffset, 0.001) ||
        caseIndex(nameTagPlacement.get()) != tag.overlayPlacement ||
        caseIndex(nameTagTextAlignment.get()) != tag.overlayTextAlignment)
        return true;
    const auto text = deviceRgb(nameTextColor).value_or(std::array<float, 4>{0, 0, 0, 1});
    const auto bg = deviceRgb(nameTagBgColor).value_or(std::array<float, 4>{0, 0, 0, 1});
    // The tolerance covers two steps of an 8-bit colour, about 0.008, but not three, about 0.012.
    for (std::size_t i = 0; i < 4; ++i)
        if (off(text[i], tag.overlayTextColor[i], 0.01) || off(bg[i], tag.overlayBgColor[i], 0.01))
            return true;
    // Left to the end because it builds the whole library array to compare it.
    return customImageOverlaysChanged(*out);
}

} // namespace mivo
