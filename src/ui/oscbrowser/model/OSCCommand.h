#pragma once
// The command browser's catalogue entry and the small enumerations that
// describe it: the direction a message travels, the browser's three
// top-level groups, and the fallbacks that make sparse rows presentable.
// Plain values; nothing here talks to the OSC engine or touches files.

#include <QHashFunctions>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace mivo::oscbrowser {

// Which way a message travels and how it is addressed. The text of each
// case is the catalogue's Type text and the engine's name of the command type.
enum class CommandDirection { incomingUser, incoming, outgoingUser, outgoing, response };
inline constexpr std::array<CommandDirection, 5> kAllDirections = {
    CommandDirection::incomingUser, CommandDirection::incoming, CommandDirection::outgoingUser,
    CommandDirection::outgoing, CommandDirection::response};
QString rawValue(CommandDirection direction);
// Exactly one of the five texts (case and spacing included), else none.
std::optional<CommandDirection> commandDirectionFromText(const QString& text);

// The browser's top-level groups, in display order.
enum class MacroCategory { userCommands, globalCommands, outputs };
inline constexpr std::array<MacroCategory, 3> kAllMacroCategories = {
    MacroCategory::userCommands, MacroCategory::globalCommands, MacroCategory::outputs};
QString rawValue(MacroCategory macro);       // the group title
QString description(MacroCategory macro);    // shown beside the title
std::optional<MacroCategory> macroCategoryFromText(const QString& text);
inline int position(MacroCategory macro) { return static_cast<int>(macro); }

// One catalogue entry.
struct OSCCommand {
    std::int64_t id = 0; // record number in the catalogue file, unique within one load
    QString message;     // the command word, never empty
    CommandDirection direction = CommandDirection::incoming;
    QString parent;
    QString children;
    QString getter;
    QString hostRequirement;
    std::int64_t minimumArguments = 0;
    QString title;
    QString category;
    QString syntax;
    QString commandDescription;

    bool operator==(const OSCCommand&) const = default;

    QString displayTitle() const;
    QString displayDescription() const;
    QString displayCategory() const;
    MacroCategory macroCategory() const;
};

size_t qHash(const OSCCommand& command, size_t seed = 0);

// "muteUser" gives "Mute User", "set_gallery2Pin" gives "Set Gallery2 Pin";
// an empty text gives "Untitled Command".
QString humanizedIdentifier(const QString& text);

} // namespace mivo::oscbrowser
