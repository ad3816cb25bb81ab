#pragma once
// Addresses and complete one-line example messages of catalogue commands,
// composed for a simulated target: incoming commands under "/mivo/",
// outgoing messages under the engine's outgoing header ("/mivoosc" unless
// the operator configured another). A string value is written in double
// quotes with each inner double quote as \"; parts are joined by blanks.

#include "CommandSyntaxParser.h"
#include "OSCCommand.h"
#include "SimulatorTarget.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace mivo::oscbrowser {

using ArgumentValues = QHash<QString, QString>;         // argument id → typed value
using ArgumentKinds = QHash<QString, OSCArgumentKind>; // argument id → chosen kind

namespace samples {
inline const QString meetingID = QStringLiteral("97459259264");
inline const QString passcode = QStringLiteral("rehearsalpw");
inline const QString accessKey = QStringLiteral("MEETING_ACCESS_KEY");
inline const QString message = QStringLiteral("Hello from MivoISO");
} // namespace samples

class CommandSyntaxBuilder {
public:
    // The header outgoing addresses start with, as the engine sends them:
    // "/mivoosc" without a configured one.
    static QString outgoingHeader(const QString& oscPrepend);

    static QString address(const OSCCommand& command, SimulatorTarget target, const QString& oscPrepend);
    // Independent of target and header; for searching only.
    static QString searchAddress(const OSCCommand& command);
    // Caption of the target value at `position` of the example message.
    static QString prefixLabel(const OSCCommand& command, SimulatorTarget target, int position);
    // The target values of the example message: the target's for incoming
    // user commands, the four sample participant fields for outgoing user messages.
    static QStringList targetValues(const OSCCommand& command, SimulatorTarget target, const QString& targetValue);
    // The kind in force for an argument: chosen, else its first.
    static OSCArgumentKind kindOf(const OSCArgumentDescriptor& descriptor, const ArgumentKinds& kinds);
    // The value in force for an argument: typed (even empty), else its sample.
    static QString valueOf(const OSCArgumentDescriptor& descriptor, const ArgumentValues& values,
                           const QString& targetValue);
    // The value as written in the message: a string in quotes, others as they are.
    static QString writtenValue(const QString& value, OSCArgumentKind kind);

    static QString completeMessage(const OSCCommand& command, SimulatorTarget target, const QString& targetValue,
                                   const ArgumentValues& argumentValues, const ArgumentKinds& argumentKinds,
                                   const QString& oscPrepend);
};

} // namespace mivo::oscbrowser
