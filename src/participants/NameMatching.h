#pragma once
// How a name sent over OSC is compared with a participant's name: both are
// folded to printable ASCII, then the name must match the pattern as a whole,
// ignoring case, where "*" stands for any run of characters and "?" for one.

#include <QString>

#include <cstddef>
#include <optional>

namespace mivo {

// Folded names are kept for the next lookup: at most this many, none longer
// than a real name (kLongestMeetingName).
inline constexpr qsizetype kFoldedNamesKept = 4096;
QString mosc_asciiFoldedForNameMatch(const QString& name);
// The characters the kept names and their folded forms hold, in bytes.
std::size_t foldedNameCacheBytes();
// False without a pattern or without a name.
bool mosc_matchesOSCUserName(const std::optional<QString>& candidate, const std::optional<QString>& pattern);

// The wildcard match on already folded ASCII texts (case-insensitive).
bool asciiWildcardMatch(const QString& text, const QString& pattern);

} // namespace mivo
