/*
 * Keeps an output's committed and preview picture values and turns them into the settings a
 * processing chain draws from. setValues stores a picture and reports whether those settings must
 * be made again. build works on the values passed to it and takes no lock. The mutex guards only
 * the two stored value sets, so the image cache and colour tables must stay on one thread.
 */
#include "misolib/OutputLook.h"

#include "misolib/OverlayRenderer.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace mivo {

namespace {

// A crop the lane can draw: a finite zoom of 1 to 64, finite pans and turn.
CropPose drawableCrop(CropPose c)
{
    // Finiteness is tested first because std::clamp hands a NaN back unchanged. A zoom of 0.5
    // becomes 1 and 100 becomes 64, but infinity becomes 1.
    c.scale = std::isfinite(c.scale) ? std::clamp(c.scale, 1.0f, 64.0f) : 1.0f;
    for (float* v : {&c.panX, &c.panY, &c.rotation})
        *v = std::isfinite(*v) ? *v : 0.0f;
    return c;
}

} // namespace

// Defined here because the header only declares OverlayImageCache, and the unique_ptr needs the
// complete type to destroy it.
MISOLibOutputLook::MISOLibOutputLook() = default;
MISOLibOutputLook::~MISOLibOutputLook() = default;

MISOLibPictureSettings MISOLibOutputLook::values(MISOLibPictureTarget target) const
{
    std::lock_guard lock(mutex_);
    return target == MISOLibPictureTarget::preview ? preview_ : committed_;
}

MISOLibOutputLook::Change MISOLibOutputLook::setValues(const MISOLibPictureSettings& picture,
                                                       MISOLibPictureTarget target)
{
    std::lock_guard lock(mutex_);
    MISOLibPictureSettings& current = target == MISOLibPictureTarget::preview ? preview_ : committed_;
    MISOLibPictureSettings next = picture;
    next.crop = drawableCrop(picture.crop);
    // With the current crop put in, the comparison can differ only in the other values: a new pan
    // alone leaves redraw false, a new colour sets it.
    MISOLibPictureSettings unmoved = next;
    unmoved.crop = current.crop;
    Change change;
    change.redraw = !(unmoved == current);
    current = std::move(next);
    change.crop = current.crop;
    return change;
}

ColorMatrix MISOLibOutputLook::matrixFor(int colorSpace, int height)
{
    switch (colorSpace) {
    case 1:
        return ColorMatrix::Rec601;
    case 2:
        return ColorMatrix::Rec709;
    case 3:
        return ColorMatrix::Rec2020;
    default:
        // Any other value, 0 included, goes by height: 720 lines give Rec. 709, 576 give Rec. 601.
        return height >= 720 ? ColorMatrix::Rec709 : ColorMatrix::Rec601;
    }
}

OverlayImageCache& MISOLibOutputLook::images()
{
    if (!images_)
        images_ = std::make_unique<OverlayImageCache>();
    return *images_;
}

std::shared_ptr<const MISOLibChainSettings> MISOLibOutputLook::build(const MISOLibPictureSettings& pic,
                                                                     const MISOLibStreamModel& model,
                                                                     const QString& name, int width, int height,
                                                                     ColorMatrix matrix, MISOLibPictureTarget target,
                                                                     bool bypass, QStringList& problems)
{
    const bool preview = target == MISOLibPictureTarget::preview;
    auto s = std::make_shared<MISOLibChainSettings>();
    s->lossMode = model.videoLossMode.get();
    // In bypass the preview shows the picture as it comes: no colour, no name tag, no images.
    if (!(preview && bypass)) {
        s->overlays = renderOverlayLayer(pic, width, height, images(), matrix, &problems);
        s->color = (preview ? previewTables_ : committedTables_).tablesFor(pic.color, matrix);
    }
    s->cursor = renderCursorSprite(height, matrix);
    // An image set in the model wins over its URL. With neither, the null image still goes to
    // renderLossPicture, along with any caption.
    if (s->lossMode == MISOLibVideoLossModeImage) {
        QImage image;
        if (const auto& given = model.videoLossCGImage.get())
            image = *given;
        else if (const auto& url = model.videoLossUrl.get()) {
            QString problem;
            const QUrl u(*url);
            // A file URL is turned into a path; a plain path has no scheme, so it passes through
            // as given.
            image = images().image(u.isLocalFile() ? u.toLocalFile() : *url, &problem);
            if (!problem.isEmpty())
                problems.append(problem);
        }
        s->lossPicture = renderLossPicture(image, model.displayNameOnOutput.get() ? name : QString(), width, height,
                                           matrix);
    }
    return s;
}

} // namespace mivo
