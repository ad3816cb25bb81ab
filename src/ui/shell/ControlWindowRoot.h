#pragma once
// The control window's content: the sign-in gate and the toolbar.
//
// The gate shows the splash and sign-in screen until the SDK is authorised
// and the user is signed in (or `GlobalProperties::overrideOnline` is set),
// and also while an update notice is pending; then the main shell. When it
// is first shown it starts SDK authorisation, sign-in from stored
// credentials and the version check, and it presents the update notice.

#include "MainShell.h"
#include "Splash.h"

#include "core/Observable.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <vector>

namespace mivo::ui {

// The window toolbar: the capture-engine switch at the leading end, the tab
// strip in the centre, and recording, settings and user buttons at the end.
class ControlWindowToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    explicit ControlWindowToolbar(Observable<bool>& useExpandedButtonStyle, QWidget* parent = nullptr);

    // Rebuilds the groups: the tab strip and capture switch with the main
    // shell, the trailing buttons only when signed in as well.
    void setContent(bool mainShell, bool signedIn);

    AppTabButtons* tabButtons() const { return tabs_; }
    QWidget* captureEngineToggle() const { return capture_; }
    QWidget* recordingButton() const { return recording_; }
    SettingsButton* settingsButton() const { return settings_; }
    UserProfileButton* userProfileButton() const { return user_; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void place();

    Observable<bool>& useExpanded_;
    Subscription expandedSub_;
    QPointer<AppTabButtons> tabs_;
    QPointer<QWidget> capture_;
    QPointer<QWidget> recording_;
    QPointer<SettingsButton> settings_;
    QPointer<UserProfileButton> user_;
    QWidget* trailing_ = nullptr;
};

class AuthenticatedRoot : public QWidget {
    Q_OBJECT
public:
    explicit AuthenticatedRoot(QWidget* parent = nullptr);
    ~AuthenticatedRoot() override;

    // The gate condition: overrideOnline, or SDK authorised and signed in.
    static bool authAllowsMainShell();
    // The main shell shows when the gate allows it and no notice is pending.
    static bool showsMainShell();

    // Last measured width of the gate (0 before the first report).
    const Observable<double>& measuredWidth() const { return geometryProxy_; }
    // Width ≥ 1350: the recording and settings buttons use their expanded look.
    Observable<bool>& useExpandedButtonStyle() { return useExpanded_; }

    Splash* splash() const { return splash_; }
    AppTabView* mainShell() const { return tabView_; }
    ControlWindowToolbar* toolbar() const { return toolbar_; }
    int startUpTaskRuns() const { return startUpRuns_; }

protected:
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void refreshGate();
    void startTasks();

    Observable<double> geometryProxy_{0.0};
    Observable<bool> useExpanded_{false};
    ControlWindowToolbar* toolbar_ = nullptr;
    QWidget* body_ = nullptr;
    QPointer<Splash> splash_;
    QPointer<AppTabView> tabView_;
    bool tasksStarted_ = false;
    int startUpRuns_ = 0;
    std::vector<Subscription> subscriptions_;
};

// The control window's content view: at least 1250 × 700, hosting the gate.
//
// For demonstrations and scripts: with MIVO_SCREENSHOT=<file.png> in the
// environment the window saves a picture of itself MIVO_SCREENSHOT_DELAY_MS
// (default 4000) after it is first shown, and with MIVO_SCREENSHOT_QUIT=1
// the program then quits. With MIVO_SCREENSHOT_SETTINGS_PAGE=<0..8> it opens
// that settings page and saves a picture of the settings window instead.
// Beside the picture, <file.png>.txt lists the visible texts and where they are.
class HostingViewController : public QWidget {
    Q_OBJECT
public:
    explicit HostingViewController(QWidget* parent = nullptr);
    AuthenticatedRoot* root() const { return root_; }
    // A sign-in redirect opened while the splash screen shows.
    void openURL(const QUrl& url);

    // Saves a picture of the window as the display shows it (PNG).
    bool saveScreenshot(const QString& path) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    AuthenticatedRoot* root_ = nullptr;
    bool screenshotScheduled_ = false;
};

// Saves a picture of `window` as the display shows it (PNG).
bool saveWindowPicture(const QWidget* window, const QString& path);
// Writes one line per visible widget with a text or a name ("text, tab, name,
// tab, x,y,w,h" in window coordinates) beside a screenshot, for scripts and tests.
bool writeWindowTexts(const QWidget* window, const QString& path);

} // namespace mivo::ui
