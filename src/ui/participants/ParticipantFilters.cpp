/*
 * Holds the fixed look of each filter toggle and decides which participants the list shows.
 * filterParticipants() folds the search text once, then tests each participant against the webinar
 * rule, the active filters and the name, cheapest checks first, since folding a name builds new
 * strings. Everything here depends on its arguments and the participants' current values alone, so
 * the caller must run it again when any of these change.
 */
#include "ui/participants/ParticipantFilters.h"

namespace mivo::ui {

QString participantFilterSymbol(ParticipantManagementFilters filter)
{
    switch (filter) {
    case ParticipantManagementFilters::hostOrCohost: return QStringLiteral("crown");
    case ParticipantManagementFilters::videoOn: return QStringLiteral("camera.outline");
    case ParticipantManagementFilters::audioOn: return QStringLiteral("mic.outline");
    case ParticipantManagementFilters::handRaised: return QStringLiteral("hand.raised");
    }
    // Reached only by a value outside the four enumerators.
    return {};
}

int participantFilterIconSize(ParticipantManagementFilters filter)
{
    switch (filter) {
    case ParticipantManagementFilters::videoOn:
    case ParticipantManagementFilters::audioOn: return 20;
    case ParticipantManagementFilters::hostOrCohost:
    case ParticipantManagementFilters::handRaised: return 16;
    }
    return 16;
}

QString participantFilterHoverLabel(ParticipantManagementFilters filter)
{
    switch (filter) {
    case ParticipantManagementFilters::hostOrCohost: return QStringLiteral("Host/Cohost");
    case ParticipantManagementFilters::videoOn: return QStringLiteral("Video On");
    case ParticipantManagementFilters::audioOn: return QStringLiteral("Audio On");
    case ParticipantManagementFilters::handRaised: return QStringLiteral("Hand Raised");
    }
    return {};
}

bool participantFilterKeeps(ParticipantManagementFilters filter, const MOSCParticipant& participant)
{
    switch (filter) {
    case ParticipantManagementFilters::hostOrCohost: {
        const int role = participant.role.get();
        return role == 1 || role == 2;
    }
    case ParticipantManagementFilters::videoOn: return participant.videoIsOn.get();
    case ParticipantManagementFilters::audioOn: return participant.audioIsOn.get();
    case ParticipantManagementFilters::handRaised: return participant.handIsRaised.get();
    }
    // An unknown filter value drops nobody.
    return true;
}

// Composition comes after lower-casing, so a capital E followed by a combining acute accent
// (U+0301) ends as the single character U+00E9, as does a typed É.
QString searchFolded(const QString& text) { return text.toLower().normalized(QString::NormalizationForm_C); }

bool nameMatchesQuery(const std::optional<QString>& name, const QString& foldedQuery)
{
    // Tested before the name, so that an empty search also keeps participants without a name. The
    // query must already be folded, as only the name is folded here.
    if (foldedQuery.isEmpty())
        return true;
    return name && searchFolded(*name).contains(foldedQuery);
}

std::vector<MOSCParticipantPtr> filterParticipants(const std::vector<MOSCParticipantPtr>& participants,
                                                   const ActiveParticipantFilters& filters, const QString& query,
                                                   bool isWebinar)
{
    const QString folded = searchFolded(query);
    std::vector<MOSCParticipantPtr> out;
    out.reserve(participants.size());
    for (const auto& p : participants) {
        // Null entries are skipped, so the result holds none.
        if (!p || (isWebinar && p->role.get() == 3))
            continue;
        bool kept = true;
        // The enum value is the index into the flags. With videoOn (1) and handRaised (3) active,
        // someone with video on but the hand down passes the first test, fails the second and is
        // dropped.
        for (const auto f : kAllParticipantFilters)
            if (filters[std::size_t(f)] && !participantFilterKeeps(f, *p)) {
                kept = false;
                break;
            }
        if (kept && nameMatchesQuery(p->userName.get(), folded))
            out.push_back(p);
    }
    return out;
}

} // namespace mivo::ui
