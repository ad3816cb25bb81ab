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

// The titles of the selectable positions of a mode ("Spotlight 1".."9",
// "Gallery Position 1".."49", none otherwise) and the unit they count.
QStringList streamSelectionOptions(MISOStreamInputMode mode);
QString streamSelectionUnitType(MISOStreamInputMode mode);

// The participants an output's picker offers, in join order: without those in
// the waiting room and, in webinars, without attendees; the current
// participant appended when offline matching keeps it and it is missing.
std::vector<MOSCParticipantPtr> participantsToShow(const std::vector<MOSCParticipantPtr>& participants,
                                                   const MOSCParticipantPtr& current, const StreamEngineSeam& seam);

// Applies the value; false (with its log line) when it was refused, the stream unchanged then.
bool applyOSCSelection(MISOStream& stream, const QVariant& value, StreamManagerModel& model, const StreamEngineSeam& seam);
// The selection as "outputRouting" reports it.
std::int64_t oscRoutingSelection(const MISOStream& stream);

} // namespace mivo
