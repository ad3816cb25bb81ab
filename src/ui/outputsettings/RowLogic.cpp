/*
 * Turns stored settings into the texts, choice positions and visibility that the row builders
 * show, and a renderer choice back into its stored value.
 */
#include "ui/outputsettings/RowLogic.h"

#include <QFileInfo>

#include <algorithm>

namespace mivo::ui::rowlogic {

QStringList rendererChoices() { return {QStringLiteral("vImage (Legacy)"), QStringLiteral("Metal (Recommended)")}; }
int rendererChoiceIndex(int rendererType) { return rendererType == 1 ? 1 : 0; }
// Not an exact inverse of rendererChoiceIndex: a stored 0 shows as choice 0, but picking that
// choice writes 2.
int rendererTypeForChoice(int index) { return index == 1 ? 1 : 2; }

QStringList colorSpaceChoices()
{
    return {QStringLiteral("Auto"), QStringLiteral("rec601"), QStringLiteral("rec709"), QStringLiteral("rec2020")};
}

QString framingGuideText(const std::optional<QUrl>& url)
{
    if (!url)
        return QStringLiteral("Default");
    return QFileInfo(url->toLocalFile()).fileName();
}

bool outputNameToggleShown(MISOVideoLossMode mode)
{
    return mode == MISOVideoLossMode::Image || mode == MISOVideoLossMode::Testcard ||
           mode == MISOVideoLossMode::ColorBars;
}

} // namespace mivo::ui::rowlogic
