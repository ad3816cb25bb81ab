#pragma once
// How a name sent over OSC is compared with a participant's name: both are
// folded to printable ASCII, then the name must match the pattern as a whole,
// ignoring case, where "*" stands for any run of characters and "?" for one.

#include <QString>

#include <optional>

namespace mivo {

QString mosc_asciiFoldedForNameMatch(const QString& name);
// False without a pattern or without a name.
bool mosc_matchesOSCUserName(const std::optional<QString>& candidate, const std::optional<QString>& pattern);

// The wildcard match on already folded ASCII texts (case-insensitive).
bool asciiWildcardMatch(const QString& text, const QString& pattern);

} // namespace mivo
