#pragma once
// The settings window's pages and its model, and the registry through which
// each subsystem supplies the page it owns.
//
//   mivo::ui::SettingsPages::registerPage(mivo::ui::ApplicationSettingsTab::logs,
//       [](QWidget* parent) { return new LogsView(..., parent); });
//
// A page is made anew each time it is selected. A page nobody registered
// shows its title only.

#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>

class QWidget;
class QIcon;

namespace mivo::ui {

enum class ApplicationSettingsTab : int {
    general = 0,
    inMeeting = 1,
    outputEffects = 2,
    videoLoss = 3,
    audioInputsAndTalkback = 4,
    ndiAndSrt = 5,
    osc = 6,
    recording = 7,
    logs = 8,
};

inline constexpr ApplicationSettingsTab kAllSettingsTabs[] = {
    ApplicationSettingsTab::general,   ApplicationSettingsTab::inMeeting, ApplicationSettingsTab::outputEffects,
    ApplicationSettingsTab::videoLoss, ApplicationSettingsTab::audioInputsAndTalkback,
    ApplicationSettingsTab::ndiAndSrt, ApplicationSettingsTab::osc,       ApplicationSettingsTab::recording,
    ApplicationSettingsTab::logs,
};

// 0..8 give a page, anything else none.
std::optional<ApplicationSettingsTab> settingsTabFromRaw(int raw);
// The sidebar title ("General Settings", "In-meeting", ...).
QString settingsTabTitle(ApplicationSettingsTab tab);
// The icon name (system symbol or image asset) of the page.
QString settingsTabSymbolName(ApplicationSettingsTab tab);
QIcon settingsTabSymbol(ApplicationSettingsTab tab, bool selected);

enum class OSCSettingsTabs : int { settings = 0, commands = 1 };

// The settings window's model. Every assignment is announced, an assignment
// of the held value too.
class ApplicationSettingsViewModel : public SharedInstance<ApplicationSettingsViewModel> {
public:
    Observable<ApplicationSettingsTab> selectedTab{ApplicationSettingsTab::general, NotifyPolicy::OnEveryAssignment};
    Observable<OSCSettingsTabs> selectedOSCSettingsTab{OSCSettingsTabs::settings, NotifyPolicy::OnEveryAssignment};
    // True while the settings window is on screen and not minimised.
    Observable<bool> isSettingsWindowVisible{false, NotifyPolicy::OnEveryAssignment};
};

// Page factories, keyed by page. Register once at start-up, on the main thread.
class SettingsPages {
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;

    // `width`: the width the page needs to show without scrolling sideways
    // (0: any); the window opens wide enough for the widest page.
    static void registerPage(ApplicationSettingsTab tab, Factory factory, int width = 0);
    static void unregisterPage(ApplicationSettingsTab tab);
    static bool hasPage(ApplicationSettingsTab tab);
    // The registered page, or the title-only placeholder.
    static QWidget* makePage(ApplicationSettingsTab tab, QWidget* parent);
    // The largest width a registered page needs (0 with none).
    static int widestPage();

private:
    static std::map<ApplicationSettingsTab, Factory>& factories();
    static std::map<ApplicationSettingsTab, int>& widths();
};

} // namespace mivo::ui
