/*
 * Registers the Video tab and bottom bar with the shell, installs the full output views and adds
 * the layout tour's stops for the tab. A tour stop pairs an opening function, which returns the
 * widget to look at or null, with an optional closing one. The pair shares state outside both
 * functions: static pointers for the popups, a shared optional for the operator's arrangement.
 */
#include "ui/outputs/OutputsWiring.h"

#include "ui/outputs/BottomBar.h"
#include "ui/outputs/OutputCard.h"
#include "ui/outputs/ParticipantControls.h"
#include "ui/controls/IconButton.h"
#include "ui/controls/Popover.h"
#include "ui/outputs/VideoOutputsTab.h"
#include "ui/shell/DefaultsBinding.h"
#include "ui/shell/LayoutTour.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/SharedViews.h"

#include "streams/StreamManagerModel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPointer>

#include <memory>
#include <optional>

namespace mivo::ui {

namespace {

// A picker's open list and an output's private-message popover, for the
// layout tour: the first of each the Video tab shows. The list goes first:
// a popover's dismissal, finished on a later turn of the loop, would close
// a list opened after it.
void registerVideoPopupTourStops()
{
    // Static because the opening and closing functions capture nothing; the QPointer turns null if
    // the tab rebuilds its rows and deletes the picker in between.
    static QPointer<QComboBox> picker;
    registerLayoutTourStop({QStringLiteral("tab-video-picker-list"),
                            [](QWidget* control) -> QWidget* {
                                // The tab comes first: `isVisible` is false for every picker on a
                                // hidden page, and the search would find none.
                                GlobalNavigationController::shared().selectedTab.set(AppScreen::video);
                                for (QComboBox* c : control->findChildren<QComboBox*>())
                                    if (c->isVisible() && c->isEnabled() && c->count() > 1) {
                                        picker = c;
                                        c->showPopup();
                                        // The list's view sits in a popup window of its own,
                                        // outside the tab, so that window is what the tour is
                                        // given.
                                        return c->view()->window();
                                    }
                                return nullptr;
                            },
                            [] {
                                if (picker)
                                    picker->hidePopup();
                            }});
    static QPointer<ParticipantControls> chatting;
    registerLayoutTourStop({QStringLiteral("tab-video-chat-popover"),
                            [](QWidget* control) -> QWidget* {
                                GlobalNavigationController::shared().selectedTab.set(AppScreen::video);
                                for (ParticipantControls* row : control->findChildren<ParticipantControls*>())
                                    if (row->isVisible() && row->chatButton()->isVisible() && row->chatButton()->isEnabled()) {
                                        chatting = row;
                                        // `click` runs the button's handler before it returns, so
                                        // the popover it builds can be fetched on the next line.
                                        row->chatButton()->click();
                                        return row->chatPopover();
                                    }
                                return nullptr;
                            },
                            [] {
                                if (chatting && chatting->chatPopover())
                                    chatting->chatPopover()->dismiss();
                            }});
}

} // namespace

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
    // Builds the opening function for one arrangement. All of them share `stored`, and the first
    // to run saves the choice before changing it: with 1 stored, opening 0 and then 2 still leaves
    // 1 to go back to.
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
        // Empty when no arrangement stop was opened; the operator's setting is then left
        // untouched. The reset lets the next tour save afresh.
        if (*stored)
            defaultIntProperty(QString::fromLatin1(keys::videoOutputsTabArrangementView), 1).set(**stored);
        stored->reset();
    };
    // Closing the stop with raw value 2 restores the choice, so it has to be the last arrangement
    // opened; one opened after it would save again and stay in force.
    for (const ArrangementOption& option : videoOutputArrangementOptions())
        registerLayoutTourStop({QStringLiteral("tab-video-") + option.label.toLower(), arrangement(option.rawValue),
                                option.rawValue == 2 ? std::function<void()>(putBack) : std::function<void()>()});
    registerVideoPopupTourStops();
}

} // namespace mivo::ui
