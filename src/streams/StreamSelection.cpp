// What an output's input mode selects, and the participants it may be given.

#include "streams/MISOStream.h"
#include "streams/OutputParticipantPickerSupport.h"

#include <algorithm>

namespace mivo {

namespace {
constexpr int kSpotlightPositions = 9;
constexpr int kGalleryPositions = 49;
} // namespace

// Entry i names position i + 1, so GalleryIndex gives 49 entries, the last being "Gallery Position
// 49"; modes other than the two handled here give an empty list.
QStringList streamSelectionOptions(MISOStreamInputMode mode)
{
    QStringList out;
    if (mode == MISOStreamInputMode::Spotlight)
        for (int k = 1; k <= kSpotlightPositions; ++k)
            out << QStringLiteral("Spotlight ") + QString::number(k);
    else if (mode == MISOStreamInputMode::GalleryIndex)
        for (int k = 1; k <= kGalleryPositions; ++k)
            out << QStringLiteral("Gallery Position ") + QString::number(k);
    return out;
}

// For Spotlight and GalleryIndex this is the same wording that streamSelectionOptions puts before
// the number, so a change to one needs the other.
QString streamSelectionUnitType(MISOStreamInputMode mode)
{
    switch (mode) {
    case MISOStreamInputMode::Participant:
    case MISOStreamInputMode::ScreenShare:
        return QStringLiteral("Participant");
    case MISOStreamInputMode::Spotlight:
        return QStringLiteral("Spotlight");
    case MISOStreamInputMode::GalleryIndex:
        return QStringLiteral("Gallery Position");
    default:
        return {};
    }
}

bool streamSelectionIsParticipant(MISOStreamInputMode mode)
{
    return mode == MISOStreamInputMode::Participant || mode == MISOStreamInputMode::ScreenShare;
}

Subscription MISOStream::observeSelectionKind(std::function<void()> fn)
{
    // The observed values are dropped, so `fn` has to read the mode itself; it must not be empty,
    // since it is called unchecked.
    return mode.observe([fn = std::move(fn)](const auto&...) { fn(); });
}

namespace OutputParticipantPickerSupport {

// Two distinct objects match when they share an id of 1 or more: 7 and 7 match, 0 and 0 do not.
// Null matches nothing, not even null.
bool sameParticipant(const MOSCParticipantPtr& a, const MOSCParticipantPtr& b)
{
    if (!a || !b)
        return false;
    return a == b || (a->mivoID.get() >= 1 && a->mivoID.get() == b->mivoID.get());
}

bool contains(const std::vector<MOSCParticipantPtr>& list, const MOSCParticipantPtr& p)
{
    return std::any_of(list.begin(), list.end(), [&](const MOSCParticipantPtr& e) { return sameParticipant(e, p); });
}

std::vector<MOSCParticipantPtr> participantsToShow(const std::vector<MOSCParticipantPtr>& from,
                                                   const MOSCParticipantPtr& current, const ParticipantOfferRules& rules)
{
    std::vector<MOSCParticipantPtr> out;
    out.reserve(from.size() + 1);
    for (const auto& p : from) {
        if (!p || p->isInWaitingRoom.get() || (rules.webinar && p->role.get() == 3))
            continue;
        out.push_back(p);
    }
    // The test runs on the filtered list, so a current participant dropped above for being in the
    // waiting room comes back here, at the end.
    if (rules.offlineMatchingOn && current && !contains(out, current))
        out.push_back(current);
    return out;
}

bool isLiveAssignable(const MOSCParticipantPtr& participant, const std::vector<MOSCParticipantPtr>& in)
{
    if (!participant || !participant->isOnline.get())
        return false;
    if (participant->isInWaitingRoom.get() || participant->isWebinarAttendee())
        return false;
    // Matching follows sameParticipant, so another object with the same valid id in the list is
    // enough.
    return contains(in, participant);
}

} // namespace OutputParticipantPickerSupport
} // namespace mivo
