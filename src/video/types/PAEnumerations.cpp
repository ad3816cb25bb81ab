/*
 * Maps the picture-correction enumerations to their stored texts and back. Fonts and sides take
 * their text from tables indexed by the enum value, while the other types spell theirs out in
 * code. Readings from text compare exactly and give nothing on a mismatch, whereas readings from
 * the library's font name or index fall back to a fixed case.
 */
#include "video/types/PAEnumerations.h"

namespace mivo {

namespace {

// Compares the text with the `rawValue` of each case in turn, so no second table is needed for
// reading. Case matters: "tahoma" does not match "Tahoma".
template <class E, std::size_t N>
std::optional<E> fromRaw(const std::array<E, N>& cases, const QString& text)
{
    for (E e : cases)
        if (rawValue(e) == text)
            return e;
    return std::nullopt;
}

// Indexed by the enum value without a range check: the order must follow the declaration of
// `PANameTagFont`, and a new case needs its entry here.
const char* const kFontNames[] = {"Tahoma", "Helvetica", "Arial", "Verdana", "Georgia", "Times New Roman",
                                  "Courier New"};
// Shared by placement and alignment, so both enums must keep the order left, center, right.
const char* const kSides[] = {"left", "center", "right"};

} // namespace

QString rawValue(PANameTagFont font) { return QString::fromLatin1(kFontNames[int(font)]); }

std::optional<PANameTagFont> nameTagFontFromRawValue(const QString& text) { return fromRaw(kAllNameTagFonts, text); }

PANameTagFont nameTagFontFromLibrary(const std::optional<QString>& fontName)
{
    // Two fallbacks: the inner one fills in a missing name, the outer one catches a name such as
    // "Comic Sans" that is not in the table.
    return nameTagFontFromRawValue(fontName.value_or(QStringLiteral("Tahoma"))).value_or(PANameTagFont::tahoma);
}

QString rawValue(PANameTagPlacement placement) { return QString::fromLatin1(kSides[int(placement)]); }
QString rawValue(PANameTagTextAlignment alignment) { return QString::fromLatin1(kSides[int(alignment)]); }

PANameTagPlacement nameTagPlacementFromIndex(int index)
{
    return index == 0 ? PANameTagPlacement::left : index == 2 ? PANameTagPlacement::right : PANameTagPlacement::center;
}

PANameTagTextAlignment nameTagTextAlignmentFromIndex(int index)
{
    return index == 0   ? PANameTagTextAlignment::left
           : index == 2 ? PANameTagTextAlignment::right
                        : PANameTagTextAlignment::center;
}

QString nameTagNameModeText(PANameTagNameMode mode)
{
    // Any value other than `manual` is written as "auto".
    return mode == PANameTagNameMode::manual ? QStringLiteral("manual") : QStringLiteral("auto");
}

std::optional<PANameTagNameMode> nameTagNameModeFromText(const QString& text)
{
    if (text == QLatin1String("auto"))
        return PANameTagNameMode::automatic;
    if (text == QLatin1String("manual"))
        return PANameTagNameMode::manual;
    return std::nullopt;
}

QString rawValue(PACropPreviewMode mode)
{
    return mode == PACropPreviewMode::fullView ? QStringLiteral("fullView") : QStringLiteral("croppedOutput");
}

std::optional<PACropPreviewMode> cropPreviewModeFromRawValue(const QString& text)
{
    if (text == QLatin1String("croppedOutput"))
        return PACropPreviewMode::croppedOutput;
    if (text == QLatin1String("fullView"))
        return PACropPreviewMode::fullView;
    return std::nullopt;
}

QString autoCropResponsivenessText(PAAutoCropResponsiveness r)
{
    switch (r) {
    case PAAutoCropResponsiveness::low: return QStringLiteral("low");
    case PAAutoCropResponsiveness::medium: return QStringLiteral("medium");
    case PAAutoCropResponsiveness::high: return QStringLiteral("high");
    }
    // Reached only by a value outside the three cases; the text still reads back as a valid case.
    return QStringLiteral("medium");
}

std::optional<PAAutoCropResponsiveness> autoCropResponsivenessFromText(const QString& text)
{
    // Reads through the writing function, so a text changed there is also recognised here.
    for (PAAutoCropResponsiveness r : kAllAutoCropResponsiveness)
        if (autoCropResponsivenessText(r) == text)
            return r;
    return std::nullopt;
}

} // namespace mivo
