/*
 * Turns the value of a selection command into changes on one stream, and a stream's selection back
 * into a number. The input mode picks the path: the participant modes work on `participant` and
 * `isAutoAssign`, while spotlight and gallery share one routine that writes `selectionIndex`. Each
 * path settles on a valid choice before its first write, which is what keeps a refused stream
 * unchanged. Refusals go through `refuse`, whose false result travels back to the caller.
 */
#include "streams/osc/StreamOSCSelection.h"

#include "streams/OutputParticipantPickerSupport.h"
#include "streams/StreamManagerModel.h"
#include "streams/osc/OscArgument.h"

#include "participants/ParticipantManager.h"

#include "core/Logging.h"

#include <limits>

namespace mivo {

namespace {

constexpr int kSpotlightPositions = 9;
constexpr int kGalleryPositions = 49;

bool refuse(const QString& text)
{
    logOSCMessage(1, text);
    return false;
}

bool incorrect() { return refuse(QStringLiteral("Incorrect arguments sent for set output selection")); }

void clearParticipantSelection(MISOStream& stream, StreamManagerModel& model)
{
    // Re-evaluation comes last so that it sees this stream already out of auto-assign and without
    // a participant.
    stream.isAutoAssign.set(false);
    stream.participant.set(nullptr);
    model.evaluateAutoAssignments();
}

void selectParticipant(MISOStream& stream, const MOSCParticipantPtr& p, StreamManagerModel& model)
{
    stream.isAutoAssign.set(false);
    stream.participant.set(p);
    model.evaluateAutoAssignments();
}

void selectAuto(MISOStream& stream)
{
    // The old participant is dropped before the flag goes on, so the stream enters auto-assign
    // empty; oscRoutingSelection reports that state as 1.
    stream.participant.set(nullptr);
    stream.isAutoAssign.set(true);
}

bool applyParticipantOSCSelection(MISOStream& stream, const OscArgument& arg, StreamManagerModel& model,
                                  const StreamEngineSeam& seam)
{
    auto& registry = MOSCParticipantManager::sharedManager();
    if (arg.isText()) {
        // The two fixed texts are tested before the names, so a participant who is called "auto"
        // cannot be selected by name.
        if (arg.text.compare(QStringLiteral("auto"), Qt::CaseInsensitive) == 0) {
            selectAuto(stream);
            return true;
        }
        if (arg.text.compare(QStringLiteral("Select ") + streamSelectionUnitType(stream.mode.get()), Qt::CaseInsensitive) == 0) {
            clearParticipantSelection(stream, model);
            return true;
        }
        auto p = registry.participantWithUserName(arg.text);
        if (!p)
            return refuse(QStringLiteral("No participant named {E}") + arg.text + QStringLiteral("{/E}"));
        selectParticipant(stream, p, model);
        return true;
    }
    // A number without an integer, such as NaN, is refused here together with booleans and blobs.
    if (!arg.isNumber() || !arg.integer)
        return incorrect();
    const std::int64_t n = *arg.integer;
    if (n == 1) {
        selectAuto(stream);
        return true;
    }
    if (n == 0) {
        clearParticipantSelection(stream, model);
        return true;
    }
    if (n >= 2) {
        // Positions start at 2 because 0 and 1 are taken. With three participants shown, 2 to 4
        // pick entries 0 to 2, while 5 gives 5 - 2 = 3, which is past the end, and goes on to the
        // ID lookup. A position therefore wins over a mivoID of the same value.
        const auto shown = participantsToShow(registry.model().participants.get(), stream.participant.get(), seam);
        if (n - 2 < std::int64_t(shown.size())) {
            selectParticipant(stream, shown[std::size_t(n - 2)], model);
            return true;
        }
    }
    // Negative numbers and those past the end of the list arrive here; one that does not fit 32
    // bits skips the lookup and is refused.
    if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max()) {
        if (auto p = registry.participantWithMivoID(n, false)) {
            selectParticipant(stream, p, model);
            return true;
        }
    }
    return refuse(QStringLiteral("Selection index {E}") + QString::number(n) +
                  QStringLiteral("{/E} is out of bounds and is not a mivoID"));
}

// Spotlight (first position 1) and gallery (first position 0) share this:
// `unselected` is the index of "Select <unit>", `base` the index of the first option.
bool applyIndexedOSCSelection(MISOStream& stream, const OscArgument& arg, int unselected, int base, int positions)
{
    const QStringList options = streamSelectionOptions(stream.mode.get());
    int index = 0;
    if (arg.isText()) {
        if (arg.text.compare(QStringLiteral("Select ") + streamSelectionUnitType(stream.mode.get()), Qt::CaseInsensitive) == 0) {
            index = unselected;
        } else {
            qsizetype found = -1;
            // The first option that matches wins, and its place in the list is shifted by `base`
            // just as a number is.
            for (qsizetype k = 0; k < options.size(); ++k)
                if (options[k].compare(arg.text, Qt::CaseInsensitive) == 0) {
                    found = k;
                    break;
                }
            if (found < 0)
                return refuse(QStringLiteral("No selection named {E}") + arg.text + QStringLiteral("{/E}"));
            index = int(found) + base;
        }
    } else if (arg.isNumber() && arg.integer) {
        const std::int64_t n = *arg.integer;
        if (n < 0 || n > positions)
            return refuse(QStringLiteral("Selection index ") + QString::number(n) + QStringLiteral(" is out of bounds"));
        // Numbers count options from 1 and 0 means unselected. Sending 3 stores 3 - 1 + 1 = 3 for
        // spotlight but 3 - 1 + 0 = 2 for gallery; 0 stores 0 and -1 respectively.
        index = n == 0 ? unselected : int(n) - 1 + base;
    } else {
        return incorrect();
    }
    stream.selectionIndex.set(index);
    return true;
}

} // namespace

std::vector<MOSCParticipantPtr> participantsToShow(const std::vector<MOSCParticipantPtr>& participants,
                                                   const MOSCParticipantPtr& current, const StreamEngineSeam& seam)
{
    ParticipantOfferRules rules;
    // A hook may be unset and then counts as false; calling an empty std::function would throw.
    rules.webinar = seam.isWebinar && seam.isWebinar();
    rules.offlineMatchingOn = seam.offlineMatchingOn && seam.offlineMatchingOn();
    return OutputParticipantPickerSupport::participantsToShow(participants, current, rules);
}

bool applyOSCSelection(MISOStream& stream, const QVariant& value, StreamManagerModel& model, const StreamEngineSeam& seam)
{
    const OscArgument arg = OscArgument::read(value);
    switch (stream.mode.get()) {
    case MISOStreamInputMode::Participant:
    case MISOStreamInputMode::ScreenShare:
        return applyParticipantOSCSelection(stream, arg, model, seam);
    case MISOStreamInputMode::Spotlight:
        // Valid stored indexes are 1 to 9 for spotlight and 0 to 48 for gallery, which is why
        // gallery needs -1 as its unselected value.
        return applyIndexedOSCSelection(stream, arg, 0, 1, kSpotlightPositions);
    case MISOStreamInputMode::GalleryIndex:
        return applyIndexedOSCSelection(stream, arg, -1, 0, kGalleryPositions);
    default:
        return refuse(QStringLiteral("setOutputSelection is not valid for ") + streamInputModeLabel(stream.mode.get()) +
                      QStringLiteral(" mode"));
    }
}

std::int64_t oscRoutingSelection(const MISOStream& stream)
{
    const auto& p = stream.participant.get();
    switch (stream.mode.get()) {
    case MISOStreamInputMode::Participant:
    case MISOStreamInputMode::ScreenShare:
        // Auto-assign shows as 1 only while nobody is assigned; after that the participant's
        // mivoID is reported, as for a manual choice.
        if (stream.isAutoAssign.get() && !p)
            return 1;
        return p ? p->mivoID.get() : 0;
    case MISOStreamInputMode::ActiveSpeaker:
    case MISOStreamInputMode::UniqueSpeaker:
        return p ? p->mivoID.get() : 0;
    case MISOStreamInputMode::Spotlight:
    case MISOStreamInputMode::GalleryIndex:
        // This is the stored index, not the number that was sent: a gallery output set with 3
        // reports 2, and an unselected one -1.
        return stream.selectionIndex.get();
    default:
        return 0;
    }
}

} // namespace mivo
