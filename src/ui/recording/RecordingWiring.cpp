/*
 * Registers two factory functions with the shell, which look up the shared settings and manager
 * when a widget is built, not at registration, and create each widget under the parent they are
 * handed.
 */
#include "ui/recording/RecordingWiring.h"

#include "ui/recording/RecordingButton.h"
#include "ui/recording/RecordingSettingsView.h"
#include "ui/shell/MainShell.h"
#include "ui/shell/SettingsModel.h"

#include "recording/RecordingManager.h"

namespace mivo::ui {

void installRecordingViews()
{
    ShellScreens::registerRecordingButton([](QWidget* parent, Observable<bool>& useExpanded) -> QWidget* {
        auto& settings = RecordingSettings::shared();
        auto* button = new RecordingButton(settings.streamModel(), RecordingManager::shared(), settings,
                                           useExpanded.get(), parent);
        // The constructor takes the flag's present value; this call passes the observable itself.
        button->followExpandedStyle(useExpanded);
        return button;
    });
    SettingsPages::registerPage(ApplicationSettingsTab::recording, [](QWidget* parent) -> QWidget* {
        return new RecordingSettingsView(RecordingSettings::shared(), RecordingManager::shared(), parent);
    });
}

} // namespace mivo::ui
