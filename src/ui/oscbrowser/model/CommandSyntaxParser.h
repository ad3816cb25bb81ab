#pragma once
// Turns a command's free-form syntax text into argument descriptors. A brace
// group holds one or more typed arguments ("{int index, str name}"); an
// argument names the kinds it accepts ("int galleryIndex OR str userName")
// and may be marked optional. Text outside brace groups is ignored.
//
// Results are kept per syntax text in a process-wide cache, so the cards
// that ask on every redraw parse each text once. Any thread.

#include <QString>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace mivo::oscbrowser {

enum class OSCArgumentKind { string, integer, floatingPoint, boolean, any };
inline constexpr std::array<OSCArgumentKind, 5> kAllArgumentKinds = {
    OSCArgumentKind::string, OSCArgumentKind::integer, OSCArgumentKind::floatingPoint, OSCArgumentKind::boolean,
    OSCArgumentKind::any};
// The kind's symbol: "T", "#", "0.0", "B", "•".
QString rawValue(OSCArgumentKind kind);
std::optional<OSCArgumentKind> argumentKindFromText(const QString& text);
// The name and badge the editors show ("String" / "ABC", "Integer" / "#", ...).
QString kindName(OSCArgumentKind kind);
QString kindBadge(OSCArgumentKind kind);

struct OSCArgumentDescriptor {
    // "<position of the group's opening brace in UTF-16 units>-<index in the group>".
    QString id;
    QString raw;   // the argument's own piece of the syntax, trimmed
    QString label; // caption, from its first alternative
    std::vector<OSCArgumentKind> supportedKinds; // in kind order, never empty
    std::map<OSCArgumentKind, QString> labelsByKind;
    bool isOptional = false;

    bool operator==(const OSCArgumentDescriptor&) const = default;

    OSCArgumentKind firstKind() const { return supportedKinds.empty() ? OSCArgumentKind::string : supportedKinds.front(); }
    // The caption while `kind` is chosen.
    QString labelFor(OSCArgumentKind kind) const;
    // A plausible sample value (see CommandSyntaxBuilder.cpp).
    QString defaultValue(OSCArgumentKind kind, const QString& simulatorValue) const;
};

using OSCArgumentList = std::vector<OSCArgumentDescriptor>;

class CommandSyntaxParser {
public:
    static OSCArgumentList arguments(const QString& syntax);
    // Parsing without the cache.
    static OSCArgumentList parse(const QString& syntax);
    // Entries in the cache (tests).
    static int cachedCount();
    static QString cleanedLabel(const QString& text);
};

} // namespace mivo::oscbrowser
