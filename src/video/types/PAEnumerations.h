#pragma once
// The enumerations of picture correction and auto-crop, in one place: the
// name-tag font, placement, alignment and name source, the crop preview
// mode and the auto-crop responsiveness. Each has its cases in declaration
// order (which is also its index), a raw text value and a reading from that
// text; an unknown text reads as nothing.

#include <QString>

#include <array>
#include <optional>

namespace mivo {

// The raw value is the font family handed to the output library.
enum class PANameTagFont { tahoma, helvetica, arial, verdana, georgia, timesNewRoman, courierNew };
// Sent to the library as 0, 1, 2.
enum class PANameTagPlacement { left, center, right };
enum class PANameTagTextAlignment { left, center, right };
// Where the name-tag text comes from; stored as "auto" or "manual".
enum class PANameTagNameMode { automatic, manual };
// The effects preview shows the cropped output or the whole frame with the crop box.
enum class PACropPreviewMode { croppedOutput, fullView };
// How fast auto-crop follows; stored as "low", "medium" or "high".
enum class PAAutoCropResponsiveness { low, medium, high };

inline constexpr std::array<PANameTagFont, 7> kAllNameTagFonts = {
    PANameTagFont::tahoma,  PANameTagFont::helvetica,     PANameTagFont::arial,     PANameTagFont::verdana,
    PANameTagFont::georgia, PANameTagFont::timesNewRoman, PANameTagFont::courierNew};
inline constexpr std::array<PANameTagPlacement, 3> kAllNameTagPlacements = {
    PANameTagPlacement::left, PANameTagPlacement::center, PANameTagPlacement::right};
inline constexpr std::array<PANameTagTextAlignment, 3> kAllNameTagTextAlignments = {
    PANameTagTextAlignment::left, PANameTagTextAlignment::center, PANameTagTextAlignment::right};
inline constexpr std::array<PAAutoCropResponsiveness, 3> kAllAutoCropResponsiveness = {
    PAAutoCropResponsiveness::low, PAAutoCropResponsiveness::medium, PAAutoCropResponsiveness::high};

QString rawValue(PANameTagFont font);
std::optional<PANameTagFont> nameTagFontFromRawValue(const QString& text);
// The library's font name as the model reads it: a missing name counts as
// "Tahoma", a name that matches no case exactly gives `tahoma`.
PANameTagFont nameTagFontFromLibrary(const std::optional<QString>& fontName);

QString rawValue(PANameTagPlacement placement);
QString rawValue(PANameTagTextAlignment alignment);
// The library's 0, 1, 2: 0 left, 2 right, anything else centre.
PANameTagPlacement nameTagPlacementFromIndex(int index);
PANameTagTextAlignment nameTagTextAlignmentFromIndex(int index);
inline int caseIndex(PANameTagPlacement p) { return int(p); }
inline int caseIndex(PANameTagTextAlignment a) { return int(a); }

QString nameTagNameModeText(PANameTagNameMode mode);
std::optional<PANameTagNameMode> nameTagNameModeFromText(const QString& text);

QString rawValue(PACropPreviewMode mode);
std::optional<PACropPreviewMode> cropPreviewModeFromRawValue(const QString& text);

QString autoCropResponsivenessText(PAAutoCropResponsiveness r);
std::optional<PAAutoCropResponsiveness> autoCropResponsivenessFromText(const QString& text);

} // namespace mivo
