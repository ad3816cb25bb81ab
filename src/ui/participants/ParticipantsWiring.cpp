/*
 * Connects the shell's participantManagement screen to the participant tab by registering a
 * factory. The shared models and the navigation controller are looked up when the factory runs,
 * not when it is registered.
 */
#include "ui/participants/ParticipantsWiring.h"

#include "ui/participants/ParticipantManagementTab.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/Navigation.h"

#include "participants/ParticipantManager.h"
#include "streams/StreamManagerModel.h"

namespace mivo::ui {

void installParticipantsViews()
{
    ShellScreens::registerScreen(AppScreen::participantManagement, [](QWidget* parent) -> QWidget* {
        return new ParticipantManagementTab(MOSCParticipantManager::sharedManager().model(), StreamManagerModel::shared(),
                                            GlobalNavigationController::shared(), parent);
    });
}

} // namespace mivo::ui
