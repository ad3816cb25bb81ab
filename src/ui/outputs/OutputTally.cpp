/*
 * Reads the tally settings from the user defaults and reduces them, with an output's bus state, to
 * one colour or none. The settings are a plain copy, so a view must call `read` again when
 * `onChange` reports a write.
 */
#include "ui/outputs/OutputTally.h"

#include "ui/outputsettings/ColorText.h"
#include "ui/shell/DefaultsBinding.h"

#include "core/UserDefaults.h"

namespace mivo::ui {

TallySettings TallySettings::read()
{
    TallySettings s;
    auto& d = UserDefaults::shared();
    s.showTallyBorder = defaultBool(QString::fromLatin1(kShowBorderKey), false);
    // An absent key keeps the struct's default; an unreadable text is kept as it is and caught
    // later in `tallyColor`.
    if (d.contains(QString::fromLatin1(kProgramColorKey)))
        s.programColorHex = d.stringForKey(QString::fromLatin1(kProgramColorKey));
    if (d.contains(QString::fromLatin1(kPreviewColorKey)))
        s.previewColorHex = d.stringForKey(QString::fromLatin1(kPreviewColorKey));
    return s;
}

void TallySettings::onChange(QObject* context, std::function<void()> fn)
{
    for (const char* key : {kShowBorderKey, kProgramColorKey, kPreviewColorKey})
        onDefaultChanged(context, QString::fromLatin1(key), fn);
}

QColor standardTallyRed() { return QColor(255, 59, 48); }
QColor standardTallyGreen() { return QColor(40, 205, 65); }

std::optional<QColor> tallyColor(const TallySettings& settings, bool outputCarriesTally, bool onProgram, bool onPreview)
{
    if (!settings.showTallyBorder || !outputCarriesTally)
        return std::nullopt;
    // Tested before preview, so an output on both buses gets the programme colour.
    if (onProgram)
        return colorFromHex(settings.programColorHex).value_or(standardTallyRed());
    if (onPreview)
        return colorFromHex(settings.previewColorHex).value_or(standardTallyGreen());
    return std::nullopt;
}

} // namespace mivo::ui
