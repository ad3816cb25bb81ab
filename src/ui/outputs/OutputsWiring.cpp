#include "ui/outputs/OutputsWiring.h"

#include "ui/outputs/BottomBar.h"
#include "ui/outputs/OutputCard.h"
#include "ui/outputs/VideoOutputsTab.h"
#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/LayoutTour.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/SharedViews.h"

#include "streams/StreamManagerModel.h"

#include <memory>
#include <optional>

namespace mivo::ui {

void installVideoOutputsViews()
{
    // The full cards and per-output controls in every arrangement.
    OutputViews::install(std::make_shared<OutputCardViews>());
    ShellScreens::registerScreen(AppScreen::video, [](QWidget* parent) -> QWidget* {
        return new VideoOutputsTab(StreamManagerModel::shared(), parent);
    });
    ShellScreens::registerBottomBar([](QWidget* parent) -> QWidget* { return new BottomBar(parent); });

    // The layout tour sees the Video tab in each arrangement, then as the operator left it.
    auto stored = std::make_shared<std::optional<int>>();
    const auto arrangement = [stored](int raw) {
        return [stored, raw](QWidget* control) -> QWidget* {
            Observable<int>& choice = defaultIntProperty(QString::fromLatin1(keys::videoOutputsTabArrangementView), 1);
            if (!*stored)
                *stored = choice.get();
            choice.set(raw);
            GlobalNavigationController::shared().selectedTab.set(AppScreen::video);
            return control;
        };
    };
    const auto putBack = [stored] {
        if (*stored)
            defaultIntProperty(QString::fromLatin1(keys::videoOutputsTabArrangementView), 1).set(**stored);
        stored->reset();
    };
    for (const ArrangementOption& option : videoOutputArrangementOptions())
        registerLayoutTourStop({QStringLiteral("tab-video-") + option.label.toLower(), arrangement(option.rawValue),
                                option.rawValue == 2 ? std::function<void()>(putBack) : std::function<void()>()});
}

} // namespace mivo::ui
