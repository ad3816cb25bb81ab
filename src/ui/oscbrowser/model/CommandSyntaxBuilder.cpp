/*
 * Composes a one-line example OSC message from a catalogue command: the address, then the target
 * values, then the command's own arguments, joined by single blanks in completeMessage. The
 * arguments come as descriptors from CommandSyntaxParser; a typed value or chosen kind is looked
 * up under the descriptor's id, and the descriptor's own sample and first kind stand in where
 * nothing is stored. Samples are picked in defaultValue by words found in the argument's caption.
 * The builder keeps no state, so a result depends on what the caller passes in.
 */
#include "CommandSyntaxBuilder.h"

#include "core/Version.h"

namespace mivo::oscbrowser {

// Callers append "/" and a word to the result, so it has to begin with a slash: "show" and "/show"
// both give "/show".
QString CommandSyntaxBuilder::outgoingHeader(const QString& oscPrepend)
{
    if (oscPrepend.isEmpty())
        return QStringLiteral("/mivoosc");
    // The engine keeps the header without slashes and sends "/<header>/<word>".
    return oscPrepend.startsWith(QLatin1Char('/')) ? oscPrepend : QLatin1Char('/') + oscPrepend;
}

QString CommandSyntaxBuilder::address(const OSCCommand& command, SimulatorTarget target, const QString& oscPrepend)
{
    switch (command.direction) {
    case CommandDirection::incomingUser:
        return QStringLiteral("/mivo/") + path(target) + QLatin1Char('/') + command.message;
    case CommandDirection::incoming:
        return QStringLiteral("/mivo/") + command.message;
    case CommandDirection::outgoingUser:
        // Only `me` has an address word of its own here; each other target goes out under "user".
        return outgoingHeader(oscPrepend) + QLatin1Char('/') +
               (target == SimulatorTarget::me ? QStringLiteral("me") : QStringLiteral("user")) + QLatin1Char('/') +
               command.message;
    case CommandDirection::outgoing:
    case CommandDirection::response:
        return outgoingHeader(oscPrepend) + QLatin1Char('/') + command.message;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new direction lacks a case.
    return {};
}

// An outgoing user message "chat" gives "/mivoosc/user/chat" here, even while address() shows
// "/show/me/chat" for the same command.
QString CommandSyntaxBuilder::searchAddress(const OSCCommand& command)
{
    switch (command.direction) {
    case CommandDirection::incomingUser:
        return QStringLiteral("/mivo/userName/") + command.message;
    case CommandDirection::incoming:
        return QStringLiteral("/mivo/") + command.message;
    case CommandDirection::outgoingUser:
        return QStringLiteral("/mivoosc/user/") + command.message;
    case CommandDirection::outgoing:
    case CommandDirection::response:
        return QStringLiteral("/mivoosc/") + command.message;
    }
    return {};
}

QString CommandSyntaxBuilder::prefixLabel(const OSCCommand& command, SimulatorTarget target, int position)
{
    switch (command.direction) {
    case CommandDirection::incomingUser:
        return valueLabel(target);
    case CommandDirection::outgoingUser: {
        // The order must match the list targetValues returns for outgoing user messages, since
        // position i here captions value i there.
        static const char* labels[] = {"pID", "user name", "gallery index", "Mivo ID"};
        // A position outside 0 to 3 gets a general caption instead of reading past the array.
        return position >= 0 && position < 4 ? QString::fromLatin1(labels[position]) : QStringLiteral("user prefix");
    }
    default:
        return QStringLiteral("argument");
    }
}

QStringList CommandSyntaxBuilder::targetValues(const OSCCommand& command, SimulatorTarget target,
                                               const QString& targetValue)
{
    switch (command.direction) {
    case CommandDirection::incomingUser:
        return payloadValues(target, targetValue);
    case CommandDirection::outgoingUser:
        // The two texts are quoted; the gallery index and the Mivo ID go bare, as defaultValue
        // offers them for integer arguments too.
        return {quotedValue(samples::persistentID), quotedValue(samples::participantName), samples::galleryIndex,
                samples::mivoID};
    default:
        return {};
    }
}

OSCArgumentKind CommandSyntaxBuilder::kindOf(const OSCArgumentDescriptor& descriptor, const ArgumentKinds& kinds)
{
    const auto it = kinds.constFind(descriptor.id);
    return it != kinds.constEnd() ? *it : descriptor.firstKind();
}

QString CommandSyntaxBuilder::valueOf(const OSCArgumentDescriptor& descriptor, const ArgumentValues& values,
                                      const QString& targetValue)
{
    // An iterator tells a stored empty text from a missing entry. The empty text counts as typed,
    // which lets completeMessage drop an optional argument the user has cleared.
    const auto it = values.constFind(descriptor.id);
    return it != values.constEnd() ? *it : descriptor.defaultValue(descriptor.firstKind(), targetValue);
}

QString CommandSyntaxBuilder::writtenValue(const QString& value, OSCArgumentKind kind)
{
    return kind == OSCArgumentKind::string ? quotedValue(value) : value;
}

QString CommandSyntaxBuilder::completeMessage(const OSCCommand& command, SimulatorTarget target,
                                              const QString& targetValue, const ArgumentValues& argumentValues,
                                              const ArgumentKinds& argumentKinds, const QString& oscPrepend)
{
    QStringList parts{address(command, target, oscPrepend)};
    parts += targetValues(command, target, targetValue);
    // arguments() returns a copy, so the loop does not depend on the cache keeping its entry.
    for (const OSCArgumentDescriptor& d : CommandSyntaxParser::arguments(command.syntax)) {
        const QString value = valueOf(d, argumentValues, targetValue);
        // A blank optional argument is left out altogether. A required string stays in as an empty
        // pair of quotes, so the arguments after it keep their positions.
        if (d.isOptional && value.trimmed().isEmpty())
            continue;
        parts.push_back(writtenValue(value, kindOf(d, argumentKinds)));
    }
    return parts.join(QLatin1Char(' '));
}

// The first matching test wins, so their order matters. Matching ignores case and reads "_" as a
// blank: "user_name" and "userName" both count as a user name.
QString OSCArgumentDescriptor::defaultValue(OSCArgumentKind kind, const QString& simulatorValue) const
{
    const QString caption = labelFor(kind);
    QString c = caption.toLower();
    c.replace(QLatin1Char('_'), QLatin1Char(' '));
    auto has = [&](const char* text) { return c.contains(QLatin1String(text)); };
    switch (kind) {
    case OSCArgumentKind::integer:
    case OSCArgumentKind::boolean:
        if (has("galleryindex") || has("gallery index"))
            return samples::galleryIndex;
        if (has("mivoid") || has("mivo id"))
            return samples::mivoID;
        if (has("count"))
            return QStringLiteral("2");
        return QStringLiteral("1");
    case OSCArgumentKind::floatingPoint:
        return QStringLiteral("1.0");
    case OSCArgumentKind::any:
        return QStringLiteral("test");
    case OSCArgumentKind::string:
        break;
    }
    // A bare "name" must be the whole caption; "deviceName" passes every test and ends as "Device
    // Name".
    if (has("username") || has("user name") || c == QLatin1String("name")) {
        if (simulatorValue.isEmpty())
            return samples::participantName;
        // Only the part before the first comma is used: "Ann,Bob" gives "Ann".
        const qsizetype comma = simulatorValue.indexOf(QLatin1Char(','));
        return comma < 0 ? simulatorValue : simulatorValue.left(comma);
    }
    if (has("pid") || has("persistent id") || has("persistentid"))
        return samples::persistentID;
    if (has("meetingid") || has("meeting id"))
        return samples::meetingID;
    if (has("meetingpass") || has("password") || has("passcode"))
        return samples::passcode;
    // The caption itself serves as the placeholder, unchanged: "pollID" stays "pollID" and does
    // not become "Poll ID".
    if ((has("question") || has("answer") || has("poll")) && has("id"))
        return caption;
    if (has("message"))
        return samples::message;
    if (c == QLatin1String("answer"))
        return QStringLiteral("answer");
    if (has("breakout") && !has("index"))
        return QStringLiteral("Breakout Room 1");
    if (has("device") && has("id"))
        return QStringLiteral("device_01");
    if (has("language"))
        return QStringLiteral("English");
    if (has("mak"))
        return samples::accessKey;
    if (c == QLatin1String("appversion"))
        return QStringLiteral("MISO_") + QLatin1String(kShortVersion) + QStringLiteral("_MAC");
    return humanizedIdentifier(caption);
}

} // namespace mivo::oscbrowser
