/*
 * Turns a target kind and the text typed for it into the strings an example message is built from.
 * A kind's fixed strings come from one table indexed by the enum's value, while sample values and
 * payload rules are switches over the same enum. A new kind therefore has to be added to the enum,
 * to kAllSimulatorTargets, to the table and to the switches together.
 */
#include "SimulatorTarget.h"

namespace mivo::oscbrowser {

namespace {

struct TargetRow {
    const char* raw;
    const char* title;
    const char* path;
    const char* valueLabel;
};

const TargetRow& row(SimulatorTarget t)
{
    // Rows stand in enumerator order, because row() indexes with the enum's integer value and
    // checks no bounds: galleryPosition is 3 and picks the fourth row. A kind added without its
    // row would show another kind's texts or read past the end.
    static const TargetRow rows[] = {
        {"userName", "User name", "userName", "Participant name"},
        {"galleryIndex", "Gallery index", "galIndex", "Zero-based index"},
        {"mivoID", "Mivo ID", "mivoID", "Mivo ID"},
        {"galleryPosition", "Gallery position", "galleryPosition", "Row, column"},
        {"me", "Me", "me", "No target value required"},
        {"all", "All participants", "all", "No target value required"},
        {"panelists", "All panelists", "panelists", "No target value required"},
        {"attendees", "All attendees", "attendees", "No target value required"},
        {"allExceptUserName", "All except user", "allExcept/userName", "Participant name"},
        {"panelistsExceptUserName", "Panelists except user", "panelistsExcept/userName", "Participant name"},
        {"attendeesExceptUserName", "Attendees except user", "attendeesExcept/userName", "Participant name"},
        {"usersByName", "Custom users by name", "users/userName", "Comma-separated names"},
        {"usersByGalleryIndex", "Custom users by gallery index", "users/galIndex", "Comma-separated IDs"},
        {"usersByMivoID", "Custom users by Mivo ID", "users/mivoID", "Comma-separated IDs"},
        {"pID", "pID", "pID", "persistent ID"},
    };
    return rows[static_cast<int>(t)];
}

QStringList commaPieces(const QString& value, bool quote)
{
    QStringList out;
    // Zero-length pieces are dropped before trimming, so "2, 6,, 8" gives 2, 6 and 8, and an empty
    // value gives an empty list.
    for (const QString& piece : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.push_back(quote ? quotedValue(piece.trimmed()) : piece.trimmed());
    return out;
}

} // namespace

QString rawValue(SimulatorTarget target) { return QString::fromLatin1(row(target).raw); }

std::optional<SimulatorTarget> simulatorTargetFromText(const QString& text)
{
    // The match is exact and case-sensitive: "galleryIndex" is found, but its path "galIndex"
    // gives nullopt.
    for (SimulatorTarget t : kAllSimulatorTargets)
        if (rawValue(t) == text)
            return t;
    return std::nullopt;
}

QString title(SimulatorTarget target) { return QString::fromLatin1(row(target).title); }
QString path(SimulatorTarget target) { return QString::fromLatin1(row(target).path); }
QString valueLabel(SimulatorTarget target) { return QString::fromLatin1(row(target).valueLabel); }

QString defaultValue(SimulatorTarget target)
{
    switch (target) {
    case SimulatorTarget::userName:
    case SimulatorTarget::allExceptUserName:
    case SimulatorTarget::panelistsExceptUserName:
    case SimulatorTarget::attendeesExceptUserName:
        return samples::participantName;
    case SimulatorTarget::galleryIndex:
        return samples::galleryIndex;
    case SimulatorTarget::mivoID:
        return samples::mivoID;
    case SimulatorTarget::galleryPosition:
        return QStringLiteral("0, 2");
    case SimulatorTarget::me:
    case SimulatorTarget::all:
    case SimulatorTarget::panelists:
    case SimulatorTarget::attendees:
        return {};
    case SimulatorTarget::usersByName:
        return samples::participantName + QStringLiteral(", ") + samples::secondParticipantName;
    case SimulatorTarget::usersByGalleryIndex:
        return QStringLiteral("2, 6, 8");
    case SimulatorTarget::usersByMivoID:
        return QStringLiteral("48394821, 48271291");
    case SimulatorTarget::pID:
        return samples::persistentID;
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new kind is left out above.
    return {};
}

bool carriesValue(SimulatorTarget target)
{
    switch (target) {
    case SimulatorTarget::me:
    case SimulatorTarget::all:
    case SimulatorTarget::panelists:
    case SimulatorTarget::attendees:
        return false;
    // A new kind counts as carrying a value until it is listed above.
    default:
        return true;
    }
}

QStringList payloadValues(SimulatorTarget target, const QString& value)
{
    const QString v = value.trimmed();
    switch (target) {
    case SimulatorTarget::galleryIndex:
    case SimulatorTarget::mivoID:
        // An empty text falls back to the sample here, and the value goes out unquoted.
        return {v.isEmpty() ? defaultValue(target) : v};
    case SimulatorTarget::me:
    case SimulatorTarget::all:
    case SimulatorTarget::panelists:
    case SimulatorTarget::attendees:
        return {};
    case SimulatorTarget::usersByName:
        return commaPieces(v, true);
    case SimulatorTarget::usersByGalleryIndex:
    case SimulatorTarget::usersByMivoID:
        return commaPieces(v, false);
    default:
        // The whole trimmed text becomes one value, commas included; empty text still yields one
        // value, a bare pair of quotes.
        return {quotedValue(v)};
    }
}

QString quotedValue(const QString& text)
{
    QString t = text;
    // Inner quotes are escaped before the outer pair goes on, or the outer ones would be escaped
    // too: A "B" becomes "A \"B\"".
    t.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

} // namespace mivo::oscbrowser
