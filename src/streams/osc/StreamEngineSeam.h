#pragma once
// What the stream commands ask of the capture engine and of the stream's
// frame path, as plain hooks. The program builds its seam at start-up
// (src/app/StreamServices.cpp) from the stream manager's operations, the
// stream's own status texts and the meeting's settings, on top of
// `defaultStreamEngineSeam`, which gives each hook a self-contained
// behaviour on the stream list alone (state changes at once, outputs are
// made and removed directly, a stream reports no received frames). The
// command tests run against that default; the program keeps only its
// embedded-audio choice.

#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace mivo {

struct StreamEngineSeam {
    // Asks the engine for a state (RUNNING or OFF); whether and when `state` changes is the engine's decision.
    std::function<void(MISOStreamManagerState)> setState;
    // Adds default outputs at the end, or deletes them from the end, in a later task on the main thread.
    std::function<void(int count)> updateStreamCountTo;
    // Makes one default output with a unique name and appends it; null when none could be made.
    std::function<MISOStreamPtr()> addStream;
    // Removes the output from the list and ends its work.
    std::function<void(const MISOStreamPtr&)> deleteStream;
    // Shows the participant with that SDK user id on the output (Participant and Screen Share outputs only).
    std::function<void(std::int32_t userId, const MISOStreamPtr&)> pinUser;
    // Sets the embedded audio mode as the operator's own choice.
    std::function<void(const MISOStreamPtr&, MISOAudioMode)> setEmbeddedAudioModeFromOSC;
    // The two halves of the output's status text.
    std::function<QString(const MISOStream&)> receiveStatus;
    std::function<QString(const MISOStream&)> sendStatus;
    // True when offline participants stay selectable (the offline matching rule is not off).
    std::function<bool()> offlineMatchingOn;
    // True in a webinar, where attendees are not offered for selection.
    std::function<bool()> isWebinar;
};

// Hooks acting on `model` directly (held weakly): the command tests' engine,
// and the base the program's seam overrides.
StreamEngineSeam defaultStreamEngineSeam(std::weak_ptr<StreamManagerModel> model);

// A new output with the list's default name, appended to the list.
MISOStreamPtr appendDefaultStream(StreamManagerModel& model);

} // namespace mivo
