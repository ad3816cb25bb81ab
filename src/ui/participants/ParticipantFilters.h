#pragma once
// The Participants tab's list rules, without widgets: the four property
// filters (their order, icons and hover labels) and the list the tab shows
// as a pure function of the participants, the active filters, the search
// text and whether the meeting is a webinar.

#include "participants/Participant.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace mivo::ui {

// In the order of the toggles on screen and of filtering.
enum class ParticipantManagementFilters : int { hostOrCohost = 0, videoOn = 1, audioOn = 2, handRaised = 3 };
inline constexpr ParticipantManagementFilters kAllParticipantFilters[] = {
    ParticipantManagementFilters::hostOrCohost, ParticipantManagementFilters::videoOn,
    ParticipantManagementFilters::audioOn, ParticipantManagementFilters::handRaised};

// Which filters are on, indexed by the filter's value.
using ActiveParticipantFilters = std::array<bool, 4>;

// The toggle's icon ("crown", "camera.outline", "mic.outline", "hand.raised").
QString participantFilterSymbol(ParticipantManagementFilters filter);
// The icon's size in points: the crown and the hand at the medium scale,
// the camera and the microphone at the large one.
int participantFilterIconSize(ParticipantManagementFilters filter);
// "Host/Cohost", "Video On", "Audio On", "Hand Raised".
QString participantFilterHoverLabel(ParticipantManagementFilters filter);
// Whether the filter keeps this participant (role 1 or 2; video on; audio on; hand raised).
bool participantFilterKeeps(ParticipantManagementFilters filter, const MOSCParticipant& participant);

// A search text in the form names are compared in: lower-cased, then in
// Unicode normal form C, so that canonically equivalent texts compare equal.
// Nothing is trimmed.
QString searchFolded(const QString& text);
// Whether a name contains the (folded) query; a nameless participant never does.
bool nameMatchesQuery(const std::optional<QString>& name, const QString& foldedQuery);

// The participants the tab shows, in the list's order: webinar attendees
// (role 3) dropped when `isWebinar`, then each active filter in order (they
// combine with AND), then, for a non-empty query, the names that contain it.
std::vector<MOSCParticipantPtr> filterParticipants(const std::vector<MOSCParticipantPtr>& participants,
                                                   const ActiveParticipantFilters& filters, const QString& query,
                                                   bool isWebinar);

} // namespace mivo::ui
