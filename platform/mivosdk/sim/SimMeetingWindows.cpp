/*
 * Keeps three in-memory windows and logs what is asked of them. Each ordering call sets the
 * window's flag and adds a word to its history; component and settings calls are logged as well
 * and report success for every argument.
 */
#include "mivosdk/sim/SimMeetingWindows.h"

namespace mivosdk::sim {

void SimWindow::orderOut()
{
    visible = false;
    orders.push_back(QStringLiteral("out"));
}

void SimWindow::orderFront()
{
    visible = true;
    orders.push_back(QStringLiteral("front"));
}

void SimWindow::orderFrontRegardless()
{
    visible = true;
    orders.push_back(QStringLiteral("frontRegardless"));
}

SimMeetingWindows::SimMeetingWindows()
    : meetingWindow(QStringLiteral("MivoMeetingWindow")), miniWindow(QString::fromLatin1(kMivoSDKMiniMeetingWindowClass)),
      settingsWindow(QStringLiteral("MivoSettingWindow"))
{
}

MivoSDKError SimMeetingWindows::showMeetingComponent(int component, MivoSDKWindow** window, bool show, bool inPanel, QRect)
{
    componentCalls.push_back({component, show, inPanel, window != nullptr});
    // The call is already logged, so unmapped components are recorded too. For those, `*window`
    // stays untouched.
    SimWindow* part = component == 0 ? &meetingWindow : component == 7 ? &settingsWindow : nullptr;
    if (!part)
        return MivoSDKError_Success;
    // Sets the flag directly, so `orders` gains no entry here.
    part->visible = show;
    if (window)
        *window = part;
    return MivoSDKError_Success;
}

MivoSDKError SimMeetingWindows::hideSettingComponent(int component, bool hide)
{
    // Counts every call, while hiding the same component twice keeps one set entry.
    ++settingComponentCalls;
    if (hide)
        hiddenSettingComponents.insert(component);
    else
        hiddenSettingComponents.erase(component);
    return MivoSDKError_Success;
}

std::vector<MivoSDKWindow*> SimMeetingWindows::windows() { return {&meetingWindow, &miniWindow, &settingsWindow}; }

} // namespace mivosdk::sim
