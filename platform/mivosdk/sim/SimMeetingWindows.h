#pragma once
// The simulated client's own windows (its meeting window, its floating mini
// window and its settings window) and a record of what the program asked of
// them, so tests can check the calls of the meeting-window toggle and of the
// settings button.
//
// Showing or hiding component 0 shows or hides the meeting window and hands
// it back; component 7 does the same with the settings window; any other
// component changes nothing and hands nothing back. The mini window shows
// only when a script says so (the meeting moved into it). Main thread.

#include "mivosdk/MivoSDKSettingService.h"
#include "mivosdk/MivoSDKWindow.h"

#include <QRect>
#include <QString>

#include <set>
#include <vector>

namespace mivosdk::sim {

class SimWindow final : public MivoSDKWindow {
public:
    explicit SimWindow(QString className) : className_(std::move(className)) {}
    QString className() const override { return className_; }
    bool isVisible() const override { return visible; }
    void orderOut() override;
    void orderFront() override;
    void orderFrontRegardless() override;

    bool visible = false;
    // "out", "front" or "frontRegardless", in the order asked.
    std::vector<QString> orders;

private:
    QString className_;
};

class SimMeetingWindows final : public MivoSDKGeneralSetting {
public:
    SimMeetingWindows();

    struct ComponentCall {
        int component = 0;
        bool show = false;
        bool inPanel = false;
        bool withWindow = false; // an out-parameter was given
        bool operator==(const ComponentCall&) const = default;
    };

    MivoSDKError showMeetingComponent(int component, MivoSDKWindow** window, bool show, bool inPanel, QRect frame);
    MivoSDKError hideSettingComponent(int component, bool hide) override;
    // The application's window order: meeting, mini, settings.
    std::vector<MivoSDKWindow*> windows();

    SimWindow meetingWindow;
    SimWindow miniWindow;
    SimWindow settingsWindow;
    std::vector<ComponentCall> componentCalls;
    std::set<int> hiddenSettingComponents;
    int settingComponentCalls = 0;
};

} // namespace mivosdk::sim
