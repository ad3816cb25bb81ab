#pragma once
// What one command card holds while it lives: the argument values and kinds
// typed or chosen on it, its own target value, and its editing and copy
// flags; and the rules through which its editors read and write them. The
// views only draw this state and forward edits to it.

#include "CommandSyntaxBuilder.h"
#include "CommandSyntaxParser.h"
#include "OSCCommand.h"
#include "SimulatorTarget.h"

#include <QString>

#include <optional>

namespace mivo::oscbrowser {

// Keeps the user-perceived characters whose first code point has a numeric
// type (decimal, digit or numeric): digits of any script, superscripts,
// circled digits, vulgar fractions. Minus signs, points and letters go.
QString numericCharactersOnly(const QString& text);
// What a target value field keeps for `target`: the numeric characters for
// a gallery index or Mivo ID; for lists of them also commas and white space.
QString filteredTargetValue(SimulatorTarget target, const QString& text);
// "HOST / CO-HOST" for any text naming the host, none for an empty or "None"
// requirement, else the text in capitals.
std::optional<QString> hostRequirementLabel(const QString& hostRequirement);
// Whether a card of `command` offers its editor for `target`.
bool hasEditableArguments(const OSCCommand& command, SimulatorTarget target);
// The width of an editor's text field for `value`: 6.8 points per
// character plus 6, at least 58 and at most 260.
double editorFieldWidth(const QString& value);
int graphemeCount(const QString& text);

class CommandCardState {
public:
    ArgumentValues argumentValues;
    ArgumentKinds argumentKinds;
    std::optional<QString> interactiveTargetValue;
    bool isEditing = false;
    bool didCopyMessage = false;

    QString effectiveTargetValue(const QString& simulatorValue) const
    {
        return interactiveTargetValue.value_or(simulatorValue);
    }

    // The argument editors' bindings.
    QString value(const OSCArgumentDescriptor& d, const QString& simulatorValue) const;
    void setValue(const OSCArgumentDescriptor& d, const QString& text);
    OSCArgumentKind kind(const OSCArgumentDescriptor& d) const;
    // Also replaces the typed value by the new kind's sample.
    void setKind(const OSCArgumentDescriptor& d, OSCArgumentKind kind, const QString& simulatorValue);
    // The target editor's binding.
    void setTargetValue(SimulatorTarget target, const QString& text);
    // The simulator's target kind changed: follow its value again.
    void targetKindChanged() { interactiveTargetValue.reset(); }

    QString completeMessage(const OSCCommand& command, SimulatorTarget target, const QString& simulatorValue,
                            const QString& oscPrepend) const;
};

} // namespace mivo::oscbrowser
