#pragma once
// Product identity shown in the banner, the about box and OSC replies.

namespace mivo {

inline constexpr const char* kProductName = "MivoISO";
inline constexpr const char* kShortVersion = "3.0.0"; // marketing version
inline constexpr const char* kBuildVersion = "1";     // build number

} // namespace mivo
