#pragma once
// What the picture-correction window offers a stream whose output object is
// replaced: the committed picture moves to the new object, and an open
// window follows the stream there. The window registers its follower when
// it exists; without one only the values move.
//
// The output views open the window through `show`, which the window
// installs (`setWindowOpener`); until then, and whenever the library does
// not render with Metal (renderer type 1), `show` does nothing.

#include "misolib/StreamOutput.h"

#include <functional>
#include <memory>

namespace mivo {

class MISOStream;

class ProcAmpLink {
public:
    using PreviewReattacher = std::function<void(MISOStream& stream, const MISOLibStreamOutputPtr& previous)>;

    // Colour and tone, crop, name tag, image overlays and the name tag's layer.
    static void copyCommittedEffectValues(const MISOLibStreamOutput& from, MISOLibStreamOutput& to);
    // Moves an open window's live preview from `previous` to the stream's
    // current output object; nothing while no window shows the stream.
    static void reattachPreviewToCurrentOutputIfOpen(MISOStream& stream, const MISOLibStreamOutputPtr& previous);
    // Set by the window while it exists (null removes it).
    static void setPreviewReattacher(PreviewReattacher reattacher);

    using WindowOpener = std::function<void(const std::shared_ptr<MISOStream>& stream)>;
    // Opens the effects window for the stream, brings it forward, or asks to
    // switch it to the stream.
    static void show(const std::shared_ptr<MISOStream>& stream);
    // Set by the window's owner (null removes it).
    static void setWindowOpener(WindowOpener opener);
};

} // namespace mivo
