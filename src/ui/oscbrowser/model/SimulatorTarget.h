#pragma once
// The ways an example message can name its participant target: the target
// kind's menu title, the address path it puts after "/mivo/", what its
// value means, a sample value, and how a typed value becomes the target
// values at the start of the example message.

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace mivo::oscbrowser {

enum class SimulatorTarget {
    userName,
    galleryIndex,
    mivoID,
    galleryPosition,
    me,
    all,
    panelists,
    attendees,
    allExceptUserName,
    panelistsExceptUserName,
    attendeesExceptUserName,
    usersByName,
    usersByGalleryIndex,
    usersByMivoID,
    pID,
};
inline constexpr std::array<SimulatorTarget, 15> kAllSimulatorTargets = {
    SimulatorTarget::userName,
    SimulatorTarget::galleryIndex,
    SimulatorTarget::mivoID,
    SimulatorTarget::galleryPosition,
    SimulatorTarget::me,
    SimulatorTarget::all,
    SimulatorTarget::panelists,
    SimulatorTarget::attendees,
    SimulatorTarget::allExceptUserName,
    SimulatorTarget::panelistsExceptUserName,
    SimulatorTarget::attendeesExceptUserName,
    SimulatorTarget::usersByName,
    SimulatorTarget::usersByGalleryIndex,
    SimulatorTarget::usersByMivoID,
    SimulatorTarget::pID,
};

// Sample participant values, shared by the simulator and the example messages.
namespace samples {
inline const QString persistentID = QStringLiteral("6dc099e0-44ca-43be-b745-86e2990ffaa7");
inline const QString participantName = QStringLiteral("Jordan Ellis");
inline const QString secondParticipantName = QStringLiteral("Priya Raman");
inline const QString galleryIndex = QStringLiteral("2");
inline const QString mivoID = QStringLiteral("48394821");
} // namespace samples

QString rawValue(SimulatorTarget target); // the case name ("userName", ...)
std::optional<SimulatorTarget> simulatorTargetFromText(const QString& text);
QString title(SimulatorTarget target);
QString path(SimulatorTarget target);
QString valueLabel(SimulatorTarget target);
QString defaultValue(SimulatorTarget target);
// me, all, panelists and attendees name their participants by the address alone.
bool carriesValue(SimulatorTarget target);
// The target values after the address, already written (quoted where needed).
QStringList payloadValues(SimulatorTarget target, const QString& value);

// A double quote, the text with every double quote written as \", a double quote.
QString quotedValue(const QString& text);

} // namespace mivo::oscbrowser
