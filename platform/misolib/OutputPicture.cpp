/*
 * Carries changed picture values to an output's processing chain and its preview chain. setValues
 * stores them and applies the crop at once; other changes queue a rebuild, which reads the values
 * afresh, builds new settings and publishes them. A full rebuild also refreshes the scopes' colour
 * and the preview, while a preview change redoes just those two. Two pending flags fold repeated
 * requests into one run.
 */
#include "misolib/OutputPicture.h"

#include "misolib/OutputDefaults.h"
#include "misolib/OutputLane.h"
#include "misolib/OutputPreview.h"
#include "misolib/OutputRoutes.h"

#include "core/Logging.h"
#include "core/MainThread.h"

namespace mivo {

MISOLibOutputPicture::MISOLibOutputPicture(MISOLibOutputRoutes& routes, MISOLibOutputPreview& preview,
                                           const MISOLibStreamModel& model, MISOLibPropertiesView props, Host host)
    : routes_(routes), preview_(preview), model_(model), props_(std::move(props)), host_(std::move(host))
{
}

MISOLibPictureSettings MISOLibOutputPicture::values(MISOLibPictureTarget target) const
{
    MISOLibPictureSettings p = look_.values(target);
    // The live pose is the authority for the committed crop, so it replaces the stored one; the
    // preview keeps its stored crop.
    if (target == MISOLibPictureTarget::committed)
        p.crop = routes_.pose().pose();
    return p;
}

// A change reaches the chain (or the preview chain) through a rebuild of
// its settings, a crop at once through the live pose.
void MISOLibOutputPicture::setValues(const MISOLibPictureSettings& picture, MISOLibPictureTarget target)
{
    const MISOLibOutputLook::Change change = look_.setValues(picture, target);
    if (target == MISOLibPictureTarget::preview) {
        preview_.setCrop(change.crop);
        if (change.redraw)
            schedulePreviewRebuild();
        return;
    }
    // Set before the rebuild is queued, because build takes the committed crop from this pose
    // through values().
    routes_.pose().set(change.crop);
    if (change.redraw)
        scheduleRebuild();
}

ColorMatrix MISOLibOutputPicture::matrix(int height) const
{
    const MISOLibProcessingChain& chain = routes_.chain();
    // A chain that has a size already has its matrix, and height is then ignored; the colour space
    // property decides only before that.
    return chain.width() > 0 ? chain.matrix() : MISOLibOutputLook::matrixFor(props_.colorSpace(), height);
}

void MISOLibOutputPicture::later(bool& pending, std::function<void()> work)
{
    if (pending)
        return;
    // Raised before the work is handed over, so it cannot overwrite the clearing below. The flag
    // is captured by reference and has no lock, so it must be a member and used on the main
    // thread.
    pending = true;
    // Neither this nor pending may be touched in the queued call until this pointer has locked and
    // the host has given a hold.
    std::weak_ptr<bool> alive = alive_;
    runOnMainThread([this, alive, &pending, work = std::move(work)] {
        // Held for the call: publishing collects the release pool, which may
        // hold the output's last other reference.
        const auto self = alive.lock() ? host_.hold() : nullptr;
        if (!self)
            return;
        // Cleared before the work runs, so a change made during it queues another run instead of
        // being lost.
        pending = false;
        work();
    });
}

void MISOLibOutputPicture::scheduleRebuild()
{
    later(rebuildPending_, [this] { rebuild(); });
}

std::shared_ptr<const MISOLibChainSettings> MISOLibOutputPicture::build(MISOLibPictureTarget target, int width,
                                                                        int height, ColorMatrix matrix)
{
    QStringList problems;
    const QString name = host_.name();
    auto s = look_.build(values(target), model_, name, width, height, matrix, target, preview_.procAmpBypass(),
                         problems);
    if (target == MISOLibPictureTarget::committed) // the preview set's problems would repeat the same lines
        for (const QString& p : problems)
            MISOLibOutputDefaults::logLine(MISOLibLogLevelWarning, QStringLiteral("Output '%1': %2").arg(name, p));
    return s;
}

void MISOLibOutputPicture::rebuild()
{
    MISOLibProcessingChain& chain = routes_.chain();
    MISOLibStreamResolution format = model_.resolution.get();
    // The chain's running size overrides the model's: with 1920x1080 in the model and a chain at
    // 1280x720, the settings are drawn at 1280x720.
    if (chain.width() > 0) {
        format.width = chain.width();
        format.height = chain.height();
    }
    if (!format.isUsable())
        return;
    const ColorMatrix m = matrix(format.height);
    chain.publish(build(MISOLibPictureTarget::committed, format.width, format.height, m));
    updateScopeColor(m);
    if (preview_.chain())
        rebuildPreview();
}

void MISOLibOutputPicture::updateScopeColor(ColorMatrix matrix)
{
    // The scopes see the preview colour (none in bypass).
    routes_.setScopeColor(preview_.procAmpBypass()
                              ? nullptr
                              : look_.previewColor(values(MISOLibPictureTarget::preview).color, matrix));
}

void MISOLibOutputPicture::schedulePreviewRebuild()
{
    if (rebuildPending_)
        return; // a full rebuild does the preview too
    later(previewRebuildPending_, [this] {
        // The model's height counts only while the chain has no size; matrix() otherwise answers
        // from the chain.
        updateScopeColor(matrix(model_.resolution.get().height));
        rebuildPreview();
    });
}

void MISOLibOutputPicture::rebuildPreview()
{
    MISOLibProcessingChain* previewChain = preview_.chain();
    const MISOLibProcessingChain& chain = routes_.chain();
    if (!previewChain || chain.width() <= 0)
        return;
    // Uses the main chain's size and matrix, so the preview is drawn like the output; until that
    // chain has a size, nothing is published.
    previewChain->publish(build(MISOLibPictureTarget::preview, chain.width(), chain.height(), chain.matrix()));
}

} // namespace mivo
