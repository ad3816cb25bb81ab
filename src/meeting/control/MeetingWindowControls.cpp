/*
 * Drives the Mivo client's own windows through the SDK's UI controller and its list of application
 * windows. The toggle changes showingMivoWindow and title together in setShowing, takes the
 * current value as the direction of the next click, and keeps in wasMinimized_ which window a
 * later show has to restore. Opening the settings is independent of that state and works straight
 * on the SDK services.
 */
#include "MeetingWindowControls.h"

#include "meeting/session/MeetingUIManager.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKMeetingUIController.h"
#include "mivosdk/MivoSDKSettingService.h"
#include "mivosdk/MivoSDKWindow.h"

namespace mivo {

QString meetingWindowToggleTitle(bool showingMivoWindow)
{
    return showingMivoWindow ? QStringLiteral("Hide Mivo Window") : QStringLiteral("Show Mivo Window");
}

MeetingWindowToggle::MeetingWindowToggle()
{
    auto& ui = MOSCMeetingUIManager::shared();
    enabled = ui.inMeeting.get();
    subscriptions_.push_back(ui.inMeeting.observe([this](bool in, bool) {
        // A new meeting opens the client's window again: whatever the last
        // meeting's toggle did is gone with it.
        if (in) {
            wasMinimized_ = false;
            setShowing(true);
        }
        enabled = in;
    }));
}

MeetingWindowToggle::~MeetingWindowToggle() = default;

void MeetingWindowToggle::setShowing(bool showing)
{
    showingMivoWindow = showing;
    title = meetingWindowToggleTitle(showing);
}

void MeetingWindowToggle::showHideMivoWindow()
{
    MivoSDK& sdk = MivoSDK::sharedSDK();
    MivoSDKMeetingService* meeting = sdk.getMeetingService();
    if (!meeting)
        return; // nothing was hidden or shown: the title stays true
    MivoSDKMeetingUIController* ui = meeting->getMeetingUIController();
    // Read once before a window is touched, so both loops work in the same direction and the final
    // setShowing records its result.
    const bool hide = showingMivoWindow.get();
    // One out-parameter through all the calls, as the client hands it on.
    MivoSDKWindow* window = nullptr;
    if (ui) {
        for (int component : kHiddenMeetingComponents) {
            if (hide) {
                ui->showMeetingComponent(component, &window, false, false, QRect());
                if (window)
                    window->orderOut();
            } else if (component == 0 && !wasMinimized_) {
                // With wasMinimized_ true this branch is skipped and the loop below raises the
                // mini window instead, so a show does not bring up both.
                ui->showMeetingComponent(component, &window, true, false, QRect());
                if (window)
                    window->orderFrontRegardless();
            }
        }
    }
    const QString mini = QString::fromLatin1(kMivoSDKMiniMeetingWindowClass);
    for (MivoSDKWindow* w : sdk.applicationWindows()) {
        if (!w || !w->className().contains(mini))
            continue;
        if (hide) {
            // Visibility has to be read before orderOut, which takes the window off the screen and
            // would lose the answer.
            wasMinimized_ = w->isVisible();
            w->orderOut();
        } else if (wasMinimized_) {
            w->orderFront();
        }
    }
    setShowing(!hide);
}

void openMivoSettings()
{
    MivoSDK& sdk = MivoSDK::sharedSDK();
    MivoSDKSettingService* settings = sdk.getSettingService();
    // Each lookup needs the one before it, so a missing service at either step leaves meeting
    // null. The single check below therefore also proves that general is not null.
    MivoSDKGeneralSetting* general = settings ? settings->getGeneralSetting() : nullptr;
    MivoSDKMeetingService* meeting = general ? sdk.getMeetingService() : nullptr;
    if (!meeting)
        return;
    MivoSDKMeetingUIController* ui = meeting->getMeetingUIController();
    // The components are hidden even when there is no UI controller; only the opening is skipped
    // then.
    for (int component : kHiddenSettingComponents)
        general->hideSettingComponent(component, true);
    if (ui)
        ui->showMeetingComponent(kMeetingSettingsComponent, nullptr, true, false, QRect());
}

} // namespace mivo
