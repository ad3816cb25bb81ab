/*
 * Decides what the editors of a command card may hold and which values its message is built from.
 * Target values and integer arguments pass through grapheme filters before they are stored. Reads
 * and the finished message go through CommandSyntaxBuilder, which gets the card's values and
 * kinds, both keyed by descriptor id. The simulator's target value is handed in on each call and
 * gives way to the card's own one while that is set.
 */
#include "CommandCardState.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <algorithm>

namespace mivo::oscbrowser {

namespace {

char32_t firstCodePoint(QStringView s)
{
    if (s.isEmpty())
        return 0;
    if (s.size() > 1 && s[0].isHighSurrogate() && s[1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[0], s[1]);
    return s[0].unicode();
}

bool isNumeric(char32_t c) { return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE; }
bool isWhiteSpace(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE); }

// Keeps the graphemes for which `keep` holds of their first code point.
template <class Keep>
QString keepGraphemes(const QString& text, Keep keep)
{
    QString out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (true) {
        const qsizetype end = finder.toNextBoundary();
        if (end < 0)
            break;
        // A grapheme is kept or dropped whole, so marks combined with a digit stay with it. With
        // isNumeric, "-12.5a" becomes "125".
        const QStringView g = QStringView(text).mid(start, end - start);
        if (!g.isEmpty() && keep(firstCodePoint(g)))
            out += g;
        start = end;
    }
    return out;
}

} // namespace

QString numericCharactersOnly(const QString& text) { return keepGraphemes(text, isNumeric); }

QString filteredTargetValue(SimulatorTarget target, const QString& text)
{
    switch (target) {
    case SimulatorTarget::galleryIndex:
    case SimulatorTarget::mivoID:
        return numericCharactersOnly(text);
    case SimulatorTarget::usersByGalleryIndex:
    case SimulatorTarget::usersByMivoID:
        // "12, a7;9" becomes "12, 79": a dropped separator joins the numbers on both sides of it.
        return keepGraphemes(text, [](char32_t c) { return isNumeric(c) || c == U',' || isWhiteSpace(c); });
    default:
        return text;
    }
}

std::optional<QString> hostRequirementLabel(const QString& hostRequirement)
{
    const QString t = hostRequirement.trimmed();
    if (t.isEmpty() || t.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    if (t.toLower().contains(QLatin1String("host")))
        return QStringLiteral("HOST / CO-HOST");
    return t.toUpper();
}

bool hasEditableArguments(const OSCCommand& command, SimulatorTarget target)
{
    if (!CommandSyntaxParser::arguments(command.syntax).empty())
        return true;
    // An incoming user command without arguments in its syntax can still be edited through its
    // target value.
    return command.direction == CommandDirection::incomingUser && carriesValue(target);
}

int graphemeCount(const QString& text)
{
    int n = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

double editorFieldWidth(const QString& value)
{
    // Up to 7 characters give 58, 10 give 74, and 38 or more give 260.
    return std::clamp(6.8 * graphemeCount(value) + 6, 58.0, 260.0);
}

QString CommandCardState::value(const OSCArgumentDescriptor& d, const QString& simulatorValue) const
{
    return CommandSyntaxBuilder::valueOf(d, argumentValues, effectiveTargetValue(simulatorValue));
}

void CommandCardState::setValue(const OSCArgumentDescriptor& d, const QString& text)
{
    // The filter follows the kind in force now, so a change of kind has to be made before its text
    // is stored.
    argumentValues.insert(d.id, kind(d) == OSCArgumentKind::integer ? numericCharactersOnly(text) : text);
}

OSCArgumentKind CommandCardState::kind(const OSCArgumentDescriptor& d) const
{
    return CommandSyntaxBuilder::kindOf(d, argumentKinds);
}

void CommandCardState::setKind(const OSCArgumentDescriptor& d, OSCArgumentKind k, const QString& simulatorValue)
{
    argumentKinds.insert(d.id, k);
    // Text typed under the old kind may not fit the new one, so it is overwritten. The sample is
    // stored directly, without the filter in setValue.
    argumentValues.insert(d.id, d.defaultValue(k, effectiveTargetValue(simulatorValue)));
}

void CommandCardState::setTargetValue(SimulatorTarget target, const QString& text)
{
    // An empty result is stored as well and still overrides the simulator's value, until
    // targetKindChanged() clears it.
    interactiveTargetValue = filteredTargetValue(target, text);
}

QString CommandCardState::completeMessage(const OSCCommand& command, SimulatorTarget target,
                                          const QString& simulatorValue, const QString& oscPrepend) const
{
    return CommandSyntaxBuilder::completeMessage(command, target, effectiveTargetValue(simulatorValue), argumentValues,
                                                 argumentKinds, oscPrepend);
}

} // namespace mivo::oscbrowser
