#include "ui/outputs/OutputsWiring.h"

#include "ui/outputs/BottomBar.h"
#include "ui/outputs/OutputCard.h"
#include "ui/outputs/VideoOutputsTab.h"
#include "ui/shell/MainShell.h"

#include "streams/StreamManagerModel.h"

namespace mivo::ui {

void installVideoOutputsViews()
{
    // The full cards and per-output controls in every arrangement.
    OutputViews::install(std::make_shared<OutputCardViews>());
    ShellScreens::registerScreen(AppScreen::video, [](QWidget* parent) -> QWidget* {
        return new VideoOutputsTab(StreamManagerModel::shared(), parent);
    });
    ShellScreens::registerBottomBar([](QWidget* parent) -> QWidget* { return new BottomBar(parent); });
}

} // namespace mivo::ui
