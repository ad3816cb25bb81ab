/*
 * Carries a stream's stored presentation fields over to its output object and copies the output's
 * tally back into the stream. The binding's constructor subscribes to the fields, then pushes the
 * values already held; after that each change runs one of the free functions, which read the
 * stream afresh instead of relying on what the observer passed. Auto-crop turns on the stream's
 * manual crop snapshot: it is filled when tracking begins and emptied when tracking ends, so the
 * order of those steps matters. When the output object is replaced, outputReplaced must run,
 * because the tally subscriptions belong to the old object.
 */
#include "streams/presentation/StreamPresentation.h"

#include "misolib/StreamModel.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include <cmath>

namespace mivo {

// ---- name tag ----

QString autoOverlayDisplayName(const MISOStream& stream)
{
    // No participant, no user name and an empty user name all end at the placeholder, so the
    // result is never an empty string.
    if (const auto& p = stream.participant.get()) {
        if (const auto& name = p->userName.get(); name && !name->isEmpty())
            return *name;
    }
    return QStringLiteral("Participant Name");
}

namespace {

// The name-tag text and visibility the stream sends its output: edits of
// the output's committed picture.
void setOverlayName(MISOLibStreamOutput& out, const QString& name)
{
    out.editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) { p.overlayName = name; });
}

void setShowOverlayName(MISOLibStreamOutput& out, bool show)
{
    out.editPicture(MISOLibPictureTarget::committed, [&](MISOLibPictureSettings& p) { p.showOverlayName = show; });
}

} // namespace

void syncOverlayName(MISOStream& stream)
{
    if (!stream.outputStream())
        return;
    // In manual mode the override is sent as it stands: an empty override gives an empty tag and
    // does not fall back to the participant's name.
    setOverlayName(*stream.outputStream(), stream.overlayNameMode.get() == PANameTagNameMode::manual
                                               ? stream.overlayNameOverride.get()
                                               : autoOverlayDisplayName(stream));
}

// ---- embedded audio ----

void coerceIllegalISOEmbeddedAudio(MISOStream& stream)
{
    // Only the pair of a speaker mode with ISO is changed; other audio modes stay as they are. The
    // binding observes audioMode and calls this again after the set, but by then the value is Mix,
    // so the chain ends there.
    const auto mode = stream.mode.get();
    if ((mode == MISOStreamInputMode::ActiveSpeaker || mode == MISOStreamInputMode::UniqueSpeaker) &&
        stream.audioMode.get() == MISOAudioMode::ISO)
        stream.audioMode.set(MISOAudioMode::Mix);
}

void applyEmbeddedAudioModeChoice(MISOStream& stream, MISOAudioMode mode)
{
    // The raw choice is remembered, not the coerced one. Choosing ISO on an Active Speaker stream
    // leaves audioMode at Mix while lastManuallySelectedAudioMode holds ISO.
    stream.audioMode.set(mode);
    coerceIllegalISOEmbeddedAudio(stream);
    stream.useDefaultAudioMode.set(false);
    stream.lastManuallySelectedAudioMode.set(mode);
}

void chooseEmbeddedAudioForNewOutput(MISOStream& stream, MISOAudioMode defaultMode)
{
    stream.chooseEmbeddedAudioForNewOutput(defaultMode);
    // The stream's own choice can come out as ISO, from the default or the remembered mode, so the
    // rule is applied once more afterwards.
    coerceIllegalISOEmbeddedAudio(stream);
}

// ---- auto-crop ----

double effectiveOverscanX(const MISOStream& s)
{
    // The amount survives while its switch is off and merely counts as 0, so switching it on again
    // brings back the earlier value.
    return s.autoCropExtendHorizontal.get() ? s.autoCropOverscanHorizontal.get() : 0.0;
}

double effectiveOverscanY(const MISOStream& s)
{
    return s.autoCropExtendVertical.get() ? s.autoCropOverscanVertical.get() : 0.0;
}

AutoCropSettings autoCropParams(const MISOStream& s)
{
    AutoCropSettings p;
    p.tracking = s.autoCropEnabled.get();
    p.targetSize = s.autoCropTargetSize.get();
    p.targetVertical = s.autoCropTargetVertical.get();
    p.responsiveness = s.autoCropResponsiveness.get();
    // The effective values go in, not the stored ones, because AutoCropSettings receives no
    // separate extend switch here.
    p.overscanX = effectiveOverscanX(s);
    p.overscanY = effectiveOverscanY(s);
    p.scaleOutOnLostFace = s.autoCropScaleOutOnLostFace.get();
    return p;
}

void restoreManualCropIfNeeded(MISOStream& stream)
{
    if (!stream.manualCropSnapshot)
        return;
    // The snapshot is copied and cleared before the output is looked at. It is therefore used at
    // most once, and is dropped even when there is no output to put it back on.
    const ManualCropSnapshot snap = *stream.manualCropSnapshot;
    stream.manualCropSnapshot.reset();
    const auto& out = stream.outputStream();
    if (!out)
        return;
    // Both pictures get the same pose, otherwise the preview would still show the tracked crop
    // after the committed one went back.
    for (const MISOLibPictureTarget target : {MISOLibPictureTarget::committed, MISOLibPictureTarget::preview})
        out->editPicture(target, [&](MISOLibPictureSettings& p) { p.crop = {snap.scale, snap.panX, snap.panY, snap.rotation}; });
}

void resetAutoCropTrackerForSourceChange(MISOStream& stream)
{
    // The old face is forgotten before tracking begins again from the live pose. The manual crop
    // snapshot is left alone, so switching auto-crop off later still returns to the operator's
    // crop and not to a tracked one.
    stream.autoCropEngine->resetTracker();
    if (stream.autoCropEnabled.get() && stream.outputStream())
        stream.autoCropEngine->beginTracking(*stream.outputStream()->routes().livePose(), effectiveOverscanX(stream),
                                             effectiveOverscanY(stream));
}

void resetAutoCropSettings(MISOStream& s)
{
    // Switching off comes first so that the binding can stop tracking and restore the manual crop
    // before the target and overscan values change under it.
    s.autoCropEnabled.set(false);
    s.autoCropShowGuides.set(false);
    s.autoCropShowFaceGuides.set(true);
    s.autoCropShowTargetSizeGuide.set(true);
    s.autoCropShowOverscanHorizontalGuide.set(true);
    s.autoCropShowOverscanVerticalGuide.set(true);
    // autoCropSettingsModified repeats these defaults as its own literals; a default changed here
    // must be changed there too, or a fresh reset would count as modified.
    s.autoCropTargetSize.set(0.55);
    s.autoCropTargetVertical.set(0.15);
    s.autoCropResponsiveness.set(PAAutoCropResponsiveness::medium);
    s.autoCropExtendHorizontal.set(false);
    s.autoCropExtendVertical.set(false);
    s.autoCropOverscanHorizontal.set(0.0);
    s.autoCropOverscanVertical.set(0.0);
    s.autoCropScaleOutOnLostFace.set(true);
}

bool autoCropSettingsModified(const MISOStream& s)
{
    // Fractions are compared with a tolerance of 0.001: a target size of 0.5505 still counts as
    // the default, 0.56 does not. A stored overscan counts as modified even while its extend
    // switch is off.
    return s.autoCropEnabled.get() || s.autoCropShowGuides.get() || !s.autoCropShowFaceGuides.get() ||
           !s.autoCropShowTargetSizeGuide.get() || !s.autoCropShowOverscanHorizontalGuide.get() ||
           !s.autoCropShowOverscanVerticalGuide.get() || std::fabs(s.autoCropTargetSize.get() - 0.55) > 0.001 ||
           std::fabs(s.autoCropTargetVertical.get() - 0.15) > 0.001 ||
           s.autoCropResponsiveness.get() != PAAutoCropResponsiveness::medium || s.autoCropExtendHorizontal.get() ||
           s.autoCropExtendVertical.get() || std::fabs(s.autoCropOverscanHorizontal.get()) > 0.001 ||
           std::fabs(s.autoCropOverscanVertical.get()) > 0.001 || !s.autoCropScaleOutOnLostFace.get();
}

// ---- the binding ----

PresentationBinding::PresentationBinding(const MISOStreamPtr& stream) : stream_(stream)
{
    std::weak_ptr<MISOStream> weak = stream;
    // This observer captures the binding itself, so its subscription must not outlive it. The
    // deleted copy operations also rule out moves, which keeps the captured address valid.
    subs_.push_back(stream->autoCropEnabled.observe([this](bool on, bool) { autoCropSwitched(on); }));
    // Hiding the guides clears the engine only while auto-crop is off; when it is on, tracking
    // still needs the engine's state.
    subs_.push_back(stream->autoCropShowGuides.observe([weak](bool shown, bool) {
        auto s = weak.lock();
        if (s && !shown && !s->autoCropEnabled.get())
            s->autoCropEngine->clear();
    }));
    // One generic callback serves two fields of different types. It ignores the values passed,
    // since the tag text depends on both fields and is read again.
    const auto sync = [weak](const auto&, const auto&) {
        if (auto s = weak.lock())
            syncOverlayName(*s);
    };
    subs_.push_back(stream->overlayNameMode.observe(sync));
    subs_.push_back(stream->overlayNameOverride.observe(sync));
    subs_.push_back(stream->showOverlayName.observe([weak](bool show, bool) {
        if (auto s = weak.lock(); s && s->outputStream())
            setShowOverlayName(*s->outputStream(), show);
    }));
    subs_.push_back(stream->audioMode.observe([weak](MISOAudioMode, MISOAudioMode) {
        if (auto s = weak.lock())
            coerceIllegalISOEmbeddedAudio(*s);
    }));
    syncOverlayName(*stream);
    if (stream->outputStream())
        setShowOverlayName(*stream->outputStream(), stream->showOverlayName.get());
    subscribeTally();
    // A stored Active or Unique Speaker output cannot carry one participant's audio.
    coerceIllegalISOEmbeddedAudio(*stream);
    // A stream restored with auto-crop on tracks from its current crop,
    // keeping the manual crop it stored.
    if (stream->autoCropEnabled.get())
        autoCropSwitched(true);
}

void PresentationBinding::autoCropSwitched(bool on)
{
    auto s = stream_.lock();
    if (!s)
        return;
    const auto& out = s->outputStream();
    if (on) {
        if (out) {
            // A snapshot already present is kept: on a restored stream the live pose may be a
            // tracked crop, and saving it would lose the operator's own. Without an output nothing
            // is saved or tracked, and only the log line below is written.
            if (!s->manualCropSnapshot) {
                const CropPose c = out->routes().livePose()->pose();
                s->manualCropSnapshot = ManualCropSnapshot{c.scale, c.panX, c.panY, c.rotation};
            }
            s->autoCropEngine->beginTracking(*out->routes().livePose(), effectiveOverscanX(*s), effectiveOverscanY(*s));
        }
        logMessage(3, QStringLiteral("[AutoCrop] '") + s->name.get() + QStringLiteral("' enabled"));
        return;
    }
    // Tracking ends first: once stopped, no step in flight can move the crop
    // after the manual one is put back.
    s->autoCropEngine->stopTracking();
    restoreManualCropIfNeeded(*s);
    s->autoCropEngine->resetTracker();
    logMessage(3, QStringLiteral("[AutoCrop] '") + s->name.get() + QStringLiteral("' disabled"));
    s->autoCropEngine->clear();
}

void PresentationBinding::outputReplaced()
{
    // Only the name tag and its switch are pushed here; auto-crop and the audio choice are not
    // touched. The tally call below runs even without an output, so that the old subscriptions are
    // dropped.
    if (auto s = stream_.lock(); s && s->outputStream()) {
        syncOverlayName(*s);
        setShowOverlayName(*s->outputStream(), s->showOverlayName.get());
    }
    subscribeTally();
}

void PresentationBinding::subscribeTally()
{
    // The old subscriptions go before the checks, so a stream without an output ends up with none.
    tally_.reset();
    tallyPreview_.reset();
    auto s = stream_.lock();
    if (!s || !s->outputStream())
        return;
    std::weak_ptr<MISOStream> weak = s;
    std::weak_ptr<MISOLibStreamOutput> weakOut = s->outputStream();
    // The flag is shared, not a plain member, because a queued turn may run after the binding is
    // gone and still writes to it.
    auto queued = tallyQueued_;
    // The two tally flags alone: the model's other values (its processing
    // time, ten times a second) change nothing here.
    const auto mirror = [weak, weakOut, queued](bool, bool) {
        // Several changes in one turn share one read: when preview goes off and program goes on
        // together, the second call finds the flag set and returns.
        if (*queued)
            return;
        *queued = true;
        // Read on the next turn, once every value of the change is in place.
        runOnMainThread([weak, weakOut, queued] {
            *queued = false;
            // The flag is already cleared at this point, so leaving early because the stream or
            // output is gone cannot block later updates.
            auto stream = weak.lock();
            auto out = weakOut.lock();
            if (!stream || !out)
                return;
            stream->tallyOnProgram.set(out->model().tallyOnProgram.get());
            stream->tallyOnPreview.set(out->model().tallyOnPreview.get());
        });
    };
    tally_ = s->outputStream()->model().tallyOnProgram.observe(mirror);
    tallyPreview_ = s->outputStream()->model().tallyOnPreview.observe(mirror);
}

} // namespace mivo
