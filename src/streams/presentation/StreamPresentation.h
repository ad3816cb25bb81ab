#pragma once
// Per-output presentation settings and what they do to the output object:
// the name-tag text, the tally mirror, the embedded-audio choice with the
// rule that remembers a manual choice, and switching the face-following
// crop on and off around the operator's manual crop.
//
// `PresentationBinding` holds one stream's reactions to its own fields
// (auto-crop switch, guides, name tag, audio coercion, tally). Main thread.

#include "streams/MISOStream.h"

#include "core/Observable.h"

#include <memory>
#include <vector>

namespace mivo {

// ---- name tag ----
// The participant's name, or "Participant Name".
QString autoOverlayDisplayName(const MISOStream& stream);
// Sends the tag text (the override in manual mode) to the output object.
void syncOverlayName(MISOStream& stream);

// ---- embedded audio ----
// Active and Unique Speaker outputs cannot carry one participant's audio: ISO becomes Mix.
void coerceIllegalISOEmbeddedAudio(MISOStream& stream);
// The operator's choice: stored (coerced), remembered, no longer the default.
void applyEmbeddedAudioModeChoice(MISOStream& stream, MISOAudioMode mode);
// The output object was replaced: the default, the remembered choice, or off.
void chooseEmbeddedAudioForNewOutput(MISOStream& stream, MISOAudioMode defaultMode);

// ---- auto-crop ----
// The settings the stream hands the engine with each frame.
AutoCropSettings autoCropParams(const MISOStream& stream);
double effectiveOverscanX(const MISOStream& stream);
double effectiveOverscanY(const MISOStream& stream);
// Puts the saved manual crop back on the committed and preview crop, once.
void restoreManualCropIfNeeded(MISOStream& stream);
// A new person: the tracker starts afresh (from the current crop when on).
void resetAutoCropTrackerForSourceChange(MISOStream& stream);
// Every auto-crop setting back to its default (auto-crop off first).
void resetAutoCropSettings(MISOStream& stream);
bool autoCropSettingsModified(const MISOStream& stream);

class PresentationBinding {
public:
    // Pushes the name tag and mirrors the tally of the current output object.
    explicit PresentationBinding(const MISOStreamPtr& stream);
    PresentationBinding(const PresentationBinding&) = delete;
    PresentationBinding& operator=(const PresentationBinding&) = delete;
    // Mirrors the output model's tally into the stream (replaces an earlier
    // subscription); called again when the output object is replaced.
    void subscribeTally();
    // A new output object: the name tag and its switch go to it, and the
    // tally is read from it.
    void outputReplaced();

private:
    void autoCropSwitched(bool on);

    std::weak_ptr<MISOStream> stream_;
    std::vector<Subscription> subs_;
    Subscription tally_;
    Subscription tallyPreview_;
    std::shared_ptr<bool> tallyQueued_ = std::make_shared<bool>(false);
};

} // namespace mivo
