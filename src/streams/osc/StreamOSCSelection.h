#pragma once
// A stream's selection as OSC sets and reports it: the second argument of
// "setOutputSelection", read according to the stream's input mode, and the
// number "outputRouting" reports. Main thread.

#include "streams/MISOStream.h"
#include "streams/osc/StreamEngineSeam.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <vector>

namespace mivo {

class StreamManagerModel;

// The participants an output's picker offers
// (OutputParticipantPickerSupport::participantsToShow), with the rules the
// seam reads: the same list the pickers show, so numbers 2 and up count it.
std::vector<MOSCParticipantPtr> participantsToShow(const std::vector<MOSCParticipantPtr>& participants,
                                                   const MOSCParticipantPtr& current, const StreamEngineSeam& seam);

// Applies the value; false (with its log line) when it was refused, the stream unchanged then.
bool applyOSCSelection(MISOStream& stream, const QVariant& value, StreamManagerModel& model, const StreamEngineSeam& seam);
// The selection as "outputRouting" reports it.
std::int64_t oscRoutingSelection(const MISOStream& stream);

} // namespace mivo
