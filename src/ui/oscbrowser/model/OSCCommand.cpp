/*
 * Supplies the texts, groupings and fallbacks the browser needs to present a catalogue entry.
 * Directions and groups convert to fixed texts and back by comparing against those same texts, so
 * each wording exists once. The display methods trim a field and substitute a readable text when
 * nothing remains; a missing title is derived from the command word by humanizedIdentifier.
 */
#include "OSCCommand.h"

#include <QRegularExpression>
#include <QStringList>

namespace mivo::oscbrowser {

QString rawValue(CommandDirection direction)
{
    switch (direction) {
    case CommandDirection::incomingUser:
        return QStringLiteral("Incoming User Command");
    case CommandDirection::incoming:
        return QStringLiteral("Incoming Command");
    case CommandDirection::outgoingUser:
        return QStringLiteral("Outgoing User Command");
    case CommandDirection::outgoing:
        return QStringLiteral("Outgoing Command");
    case CommandDirection::response:
        return QStringLiteral("Response to incoming message");
    }
    return {};
}

std::optional<CommandDirection> commandDirectionFromText(const QString& text)
{
    // Searching through rawValue keeps both conversions in step: a changed text is recognised at
    // once, and the old one no longer is.
    for (CommandDirection d : kAllDirections)
        if (rawValue(d) == text)
            return d;
    return std::nullopt;
}

QString rawValue(MacroCategory macro)
{
    switch (macro) {
    case MacroCategory::userCommands:
        return QStringLiteral("User Commands");
    case MacroCategory::globalCommands:
        return QStringLiteral("Global Commands");
    case MacroCategory::outputs:
        return QStringLiteral("Outputs");
    }
    return {};
}

QString description(MacroCategory macro)
{
    switch (macro) {
    case MacroCategory::userCommands:
        return QStringLiteral("Commands that act on a participant or group target.");
    case MacroCategory::globalCommands:
        return QStringLiteral("Commands that control the meeting or application without a target.");
    case MacroCategory::outputs:
        return QStringLiteral("Messages emitted by MivoISO, including command responses.");
    }
    return {};
}

std::optional<MacroCategory> macroCategoryFromText(const QString& text)
{
    for (MacroCategory m : kAllMacroCategories)
        if (rawValue(m) == text)
            return m;
    return std::nullopt;
}

QString OSCCommand::displayTitle() const
{
    // A title of blanks only counts as missing, so "muteUser" is then shown as "Mute User".
    const QString t = title.trimmed();
    return t.isEmpty() ? humanizedIdentifier(message) : t;
}

QString OSCCommand::displayDescription() const
{
    const QString d = commandDescription.trimmed();
    return d.isEmpty() ? QStringLiteral("No description provided in the command CSV.") : d;
}

QString OSCCommand::displayCategory() const
{
    const QString c = category.trimmed();
    return c.isEmpty() ? QStringLiteral("Uncategorized") : c;
}

// Folds five directions into three groups; a response is listed among the outputs although it
// answers an incoming command.
MacroCategory OSCCommand::macroCategory() const
{
    switch (direction) {
    case CommandDirection::incomingUser:
        return MacroCategory::userCommands;
    case CommandDirection::incoming:
        return MacroCategory::globalCommands;
    case CommandDirection::outgoingUser:
    case CommandDirection::outgoing:
    case CommandDirection::response:
        return MacroCategory::outputs;
    }
    return MacroCategory::outputs;
}

// Covers the same fields as the defaulted operator==, so equal commands hash equally. A field left
// out here would only cause more collisions, but hashing something == ignores would break lookups.
size_t qHash(const OSCCommand& c, size_t seed)
{
    return qHashMulti(seed, c.id, c.message, static_cast<int>(c.direction), c.parent, c.children, c.getter,
                      c.hostRequirement, c.minimumArguments, c.title, c.category, c.syntax, c.commandDescription);
}

QString humanizedIdentifier(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("Untitled Command");
    // Splits only where a capital follows a small letter or digit, so a run of capitals stays
    // whole: "getHTTPStatus" gives "Get HTTPStatus".
    static const QRegularExpression wordStart(QStringLiteral("([a-z0-9])([A-Z])"));
    QString spaced = text;
    spaced.replace(wordStart, QStringLiteral("\\1 \\2"));
    spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
    // Skipping empty parts folds doubled separators: "mute__user" gives "Mute User".
    QStringList pieces = spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Only the first letter changes; the rest keeps its case, so "ID" survives.
    for (QString& piece : pieces)
        piece = piece.left(1).toUpper() + piece.mid(1);
    return pieces.join(QLatin1Char(' '));
}

} // namespace mivo::oscbrowser
