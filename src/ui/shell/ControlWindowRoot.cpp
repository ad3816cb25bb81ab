/*
 * Builds the control window's content: a toolbar above a body that holds either the splash screen
 * or the main tabs. Sign-in, override and update values are observed, and a change in them leads
 * to refreshGate, which swaps the body and tells the toolbar what to carry. The window's width
 * travels the same way, through an observed value that picks the toolbar's button style. The first
 * show starts authorization, sign-in and the update check, whose results come back through the
 * observed values. The rest takes pictures of the window and lists its texts, driven by
 * environment variables.
 */
#include "ControlWindowRoot.h"
#include "Navigation.h"

#include "AppUpdate.h"
#include "FadeIn.h"
#include "MainShell.h"
#include "ShellAuth.h"
#include "SettingsWindow.h"
#include "Splash.h"
#include "LayoutTour.h"
#include "ScreenshotRequests.h"
#include "Theme.h"
#include "ViewGuard.h"

#include "core/Clock.h"
#include "core/GlobalProperties.h"
#include "core/MainThread.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTextStream>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPixmap>
#include <QScreen>
#include <QPainter>
#include <QVBoxLayout>

#include <map>

namespace mivo::ui {

// --- ControlWindowToolbar ---------------------------------------------------

ControlWindowToolbar::ControlWindowToolbar(Observable<bool>& useExpandedButtonStyle, QWidget* parent)
    : QWidget(parent), useExpanded_(useExpandedButtonStyle)
{
    setObjectName(QStringLiteral("ControlWindowToolbar"));
    setFixedHeight(kHeight);
    trailing_ = new QWidget(this);
    auto* row = new QHBoxLayout(trailing_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // The settings button is told of a style change here, while the recording button is handed the
    // observable itself. Either may change width, so the row is placed again.
    expandedSub_ = useExpanded_.observe(whileAlive(this, [this](bool expanded, bool) {
        if (settings_)
            settings_->setUseExpandedButtonStyle(expanded);
        place();
    }));
}

// Compares what is wanted with the widgets that exist and rebuilds just the group that differs, so
// repeated calls with the same arguments leave the buttons and their state alone. Signing in while
// the shell is up, for instance, adds the trailing group and keeps the tabs.
void ControlWindowToolbar::setContent(bool mainShell, bool signedIn)
{
    const bool hasShell = bool(tabs_);
    // The settings button stands for the whole trailing group, because the recording button may be
    // null even when the group is there.
    const bool hasTrailing = bool(settings_);
    if (hasShell == mainShell && hasTrailing == (mainShell && signedIn))
        return;
    if (hasShell != mainShell) {
        // place() and the next call test these pointers, so they must read as null once their
        // widget is deleted.
        delete tabs_.data();
        delete capture_.data();
        if (mainShell) {
            tabs_ = new AppTabButtons(this);
            capture_ = ShellScreens::makeCaptureEngineToggle(this);
            tabs_->show();
            if (capture_)
                capture_->show();
        }
    }
    const bool wantTrailing = mainShell && signedIn;
    if (hasTrailing != wantTrailing) {
        delete recording_.data();
        delete settings_.data();
        delete user_.data();
        if (wantTrailing) {
            auto* row = static_cast<QHBoxLayout*>(trailing_->layout());
            recording_ = ShellScreens::makeRecordingButton(trailing_, useExpanded_);
            if (recording_)
                row->addWidget(recording_);
            settings_ = new SettingsButton(useExpanded_.get(), trailing_);
            row->addWidget(settings_);
            user_ = new UserProfileButton(trailing_);
            row->addWidget(user_);
            // A layout leaves hidden widgets out of its size, and new children of a visible parent
            // start hidden. Showing them before the row is activated lets place() measure the full
            // group in this same call.
            for (QWidget* w : {recording_.data(), static_cast<QWidget*>(settings_.data()), static_cast<QWidget*>(user_.data())})
                if (w)
                    w->show();
            row->activate();
        }
    }
    place();
}

// Centres the tabs on the whole bar, whatever the groups at its sides measure: in a bar 1250 wide,
// tabs of 400 start at x = 425. The trailing group is set from its right end, so it grows to the
// left. Has to run after any change of width, content or button style, as no layout manages these
// three.
void ControlWindowToolbar::place()
{
    const int h = height();
    if (tabs_) {
        const QSize s = tabs_->sizeHint();
        tabs_->setGeometry((width() - s.width()) / 2, (h - s.height()) / 2, s.width(), s.height());
    }
    if (capture_) {
        const QSize s = capture_->sizeHint();
        capture_->setGeometry(12, (h - s.height()) / 2, s.width(), s.height());
    }
    trailing_->adjustSize();
    const QSize t = trailing_->sizeHint();
    trailing_->setGeometry(width() - t.width() - 14, (h - t.height()) / 2, t.width(), t.height());
}

void ControlWindowToolbar::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    place();
}

void ControlWindowToolbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(28, 28, 30));
    p.setPen(QColor(255, 255, 255, 22));
    p.drawLine(0, height() - 1, width(), height() - 1);
}

// --- AuthenticatedRoot ------------------------------------------------------

AuthenticatedRoot::AuthenticatedRoot(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AuthenticatedRoot"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new ControlWindowToolbar(useExpanded_, this);
    column->addWidget(toolbar_);
    body_ = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(body_, 1);

    // Takes any arguments, so one callback serves observables of different types; the gate reads
    // the current values itself.
    auto redraw = whileAlive(this, [this](const auto&...) { refreshGate(); });
    auto& auth = ShellAuth::shared();
    subscriptions_.push_back(auth.sdkIsAuthorized.observe(redraw));
    subscriptions_.push_back(auth.authStatus.observe(redraw));
    subscriptions_.push_back(GlobalProperties::shared().overrideOnline.observe(redraw));
    auto& updates = AppUpdateViewModel::shared();
    subscriptions_.push_back(updates.showUpdateAvailable.observe(whileAlive(this, [this](bool now, bool before) {
        refreshGate();
        // Only a change to true presents the notice, after the switch to the splash screen.
        if (now && !before) {
            // Both conditions are checked when the block runs: if the root is gone or the update
            // flag has dropped again by then, no notice appears.
            QPointer<AuthenticatedRoot> self(this);
            runOnMainThread([self]() {
                if (self && AppUpdateViewModel::shared().showUpdateAvailable.get())
                    AppUpdateViewModel::shared().presentUpdateAlert();
            });
        }
    })));
    // resizeEvent writes the width, this turns it into the style flag, and the toolbar observes
    // the flag. At 1349 the buttons are compact, at 1350 expanded; the window's minimum width of
    // 1250 leaves room for both.
    subscriptions_.push_back(geometryProxy_.observe([this](double w, double) { useExpanded_ = w >= 1350.0; }));
    refreshGate();
}

AuthenticatedRoot::~AuthenticatedRoot() = default;

// The override wins without a look at the sign-in state. Otherwise the SDK must be authorized and
// the user authenticated; either alone is not enough.
bool AuthenticatedRoot::authAllowsMainShell()
{
    if (GlobalProperties::shared().overrideOnline.get())
        return true;
    const auto& auth = ShellAuth::shared();
    return auth.sdkIsAuthorized.get() && auth.authStatus.get() == AuthStatus::authenticated;
}

// An available update keeps the main shell away even when the override is set.
bool AuthenticatedRoot::showsMainShell()
{
    return authAllowsMainShell() && !AppUpdateViewModel::shared().showUpdateAvailable.get();
}

namespace {

// The view that comes in fades in (FadeIn.h). Nobody watches the offscreen
// platform, so views there appear at once.
void fadeInWatched(QWidget* view)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        fadeIn(view);
}

} // namespace

// Runs on every observed change, but swaps views only when the answer differs from the view in
// place. The old view is deleted before the new one is made, so the body holds one at a time.
void AuthenticatedRoot::refreshGate()
{
    const bool shell = showsMainShell();
    auto* layout = body_->layout();
    if (shell && !tabView_) {
        delete splash_.data();
        tabView_ = new AppTabView(body_);
        layout->addWidget(tabView_);
        fadeInWatched(tabView_);
    } else if (!shell && !splash_) {
        // Read before the delete, which clears it. The first splash screen replaces nothing and so
        // appears without a fade.
        const bool replacing = bool(tabView_);
        delete tabView_.data();
        // The splash screen starts afresh each time it is shown.
        splash_ = new Splash(body_);
        layout->addWidget(splash_);
        if (replacing)
            fadeInWatched(splash_);
    }
    // Called even when the view stays, since the sign-in state can change on its own: with the
    // override set, the shell may be up for a user who is not authenticated, and the toolbar then
    // has tabs but no trailing group.
    toolbar_->setContent(shell, ShellAuth::shared().authStatus.get() == AuthStatus::authenticated);
}

void AuthenticatedRoot::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    startTasks();
}

void AuthenticatedRoot::startTasks()
{
    // A widget can be shown many times, for example after being hidden, but start-up must run
    // once.
    if (tasksStarted_)
        return;
    tasksStarted_ = true;
    ++startUpRuns_;
    // Three independent tasks, in this order; their results come back through
    // the observed values.
    runOnMainThread([]() { ShellAuth::shared().authorizeSDK(); });
    runOnMainThread([]() { ShellAuth::shared().signInFromSavedCredentials(); });
    runOnMainThread([]() { AppUpdateViewModel::shared().checkForUpdates(); });
}

void AuthenticatedRoot::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    geometryProxy_ = double(width());
}

// --- HostingViewController --------------------------------------------------

HostingViewController::HostingViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HostingViewController"));
    setMinimumSize(1250, 700);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    root_ = new AuthenticatedRoot(this);
    layout->addWidget(root_);
}

// The URL goes to the splash screen; when there is none, it is ignored.
void HostingViewController::openURL(const QUrl& url)
{
    if (Splash* s = root_->splash())
        s->openURL(url);
}

namespace {
std::map<QString, ScreenshotScene>& screenshotScenes()
{
    // Built on first use, so a scene can be registered during static initialization whatever the
    // order of the source files.
    static std::map<QString, ScreenshotScene> scenes;
    return scenes;
}
} // namespace

// A second registration under the same name replaces the first.
void registerScreenshotScene(const QString& name, ScreenshotScene scene) { screenshotScenes()[name] = std::move(scene); }

namespace {
// Runs `take` after `delayMs`, or, with MIVO_SCREENSHOT_WHEN=<file>, once
// that file exists: a test says when its scene is set instead of guessing a
// delay long enough for a loaded machine.
void whenScreenshotDue(int delayMs, std::function<void()> take)
{
    // With a cue file set, the delay is not used.
    const QString cue = qEnvironmentVariable("MIVO_SCREENSHOT_WHEN");
    if (cue.isEmpty()) {
        singleShot(std::chrono::milliseconds(delayMs), std::move(take));
        return;
    }
    // The function reschedules itself, so it holds just a weak reference to itself; a strong one
    // would be a cycle that never frees it. The waiting timer carries the strong reference, which
    // is why lock() succeeds during a call. Once the file is found no timer is left and the
    // function goes away.
    auto look = std::make_shared<std::function<void()>>();
    *look = [cue, take = std::move(take), weak = std::weak_ptr<std::function<void()>>(look)]() {
        if (QFileInfo::exists(cue)) {
            take();
            return;
        }
        singleShot(std::chrono::milliseconds(100), [self = weak.lock()]() { (*self)(); });
    };
    (*look)();
}
} // namespace

void HostingViewController::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    startLayoutTourIfAsked(window());
    watchScreenshotRequestsIfAsked(window());
    const QString path = qEnvironmentVariable("MIVO_SCREENSHOT");
    if (path.isEmpty() || screenshotScheduled_)
        return;
    // Later shows of the window schedule no second picture.
    screenshotScheduled_ = true;
    bool ok = false;
    int delay = qEnvironmentVariableIntValue("MIVO_SCREENSHOT_DELAY_MS", &ok);
    // An unset, non-numeric or negative delay becomes 4000 ms; 0 is accepted.
    if (!ok || delay < 0)
        delay = 4000;
    // An unknown or unset scene name finds nothing and gives the plain picture of the control
    // window.
    const auto scene = screenshotScenes().find(qEnvironmentVariable("MIVO_SCREENSHOT_SCENE"));
    const bool withScene = scene != screenshotScenes().end();
    if (withScene && scene->second.prepare)
        scene->second.prepare();
    QPointer<HostingViewController> self(this);
    // MIVO_SCREENSHOT_TAB (0 Meeting, 1 Video, 2 Audio, 3 Participants) selects that tab first.
    if (const auto tab = appScreenFromRaw(qEnvironmentVariableIsSet("MIVO_SCREENSHOT_TAB")
                                              ? qEnvironmentVariableIntValue("MIVO_SCREENSHOT_TAB")
                                              : -1))
        singleShot(std::chrono::milliseconds(std::max(0, delay - 1500)),
                   [tab]() { GlobalNavigationController::shared().selectedTab.set(*tab); });
    // Photographs `w` (the control window when null) and lists its texts
    // beside the picture. A window opened a moment ago draws itself: the X
    // server's copy may still be catching up with its layout.
    auto take = [self, path](QWidget* w, bool drawItself) {
        if (!self)
            return;
        if (!w)
            w = self->window();
        const bool saved = drawItself ? w->grab().save(path, "PNG") : saveWindowPicture(w, path);
        // The text list is written only beside a saved picture: shot.png gets shot.png.txt.
        if (saved)
            writeWindowTexts(w, path + QStringLiteral(".txt"));
        printLine(qUtf8Printable(QStringLiteral("%1 %2 (window %3x%4)")
                                     .arg(QLatin1String(saved ? "screenshot saved:" : "screenshot failed:"), path,
                                          QString::number(w->width()), QString::number(w->height()))));
        // Quits after a failed save too, so a waiting test run still ends.
        if (qEnvironmentVariable("MIVO_SCREENSHOT_QUIT") == QLatin1String("1"))
            QCoreApplication::quit();
    };
    // MIVO_SCREENSHOT_SETTINGS_PAGE (a page number, 0 to 8) photographs that
    // settings page instead, opened shortly before the picture is taken.
    const auto page = settingsTabFromRaw(
        qEnvironmentVariableIsSet("MIVO_SCREENSHOT_SETTINGS_PAGE") ? qEnvironmentVariableIntValue("MIVO_SCREENSHOT_SETTINGS_PAGE") : -1);
    // A settings page takes precedence over a scene's target and is timed by the delay alone,
    // without the cue file.
    if (page) {
        // MIVO_SCREENSHOT_SIZE=<width>x<height> photographs it at that size
        // instead of its first one.
        const QStringList size = qEnvironmentVariable("MIVO_SCREENSHOT_SIZE").split(QLatin1Char('x'));
        // "1200x800" gives that size. "1200" has one part and gives an invalid size, and "0x800"
        // an empty one; both leave the window as it opened.
        const QSize wanted = size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize();
        // With a delay of 4000 the page opens at 2500 ms, leaving 1500 ms for its layout; with
        // 1000 the difference is negative, so it opens at 0.
        singleShot(std::chrono::milliseconds(std::max(0, delay - 1500)), [page, wanted]() {
            SettingsViewController::showSharedWindow(*page);
            if (wanted.isValid() && !wanted.isEmpty())
                SettingsViewController::shared()->resize(wanted);
        });
        singleShot(std::chrono::milliseconds(delay), [take]() { take(SettingsViewController::shared(), true); });
        return;
    }
    std::function<QWidget*()> target = withScene ? scene->second.target : std::function<QWidget*()>();
    whenScreenshotDue(delay, [take, target]() {
        if (!target) {
            take(nullptr, false);
            return;
        }
        // The target is asked for when the picture is due, then given a second to draw. If it is
        // null or destroyed within that second, the control window is taken instead.
        QPointer<QWidget> w = target();
        singleShot(std::chrono::seconds(1), [take, w]() { take(w ? w->window() : nullptr, false); });
    });
}

bool HostingViewController::saveScreenshot(const QString& path) const { return saveWindowPicture(window(), path); }

bool saveWindowPicture(const QWidget* w, const QString& path)
{
    QPixmap picture;
    // What the display shows, where there is one; the widget's own rendering otherwise.
    if (QScreen* screen = w->screen(); screen && w->isVisible() && QGuiApplication::platformName() != QLatin1String("offscreen"))
        picture = screen->grabWindow(w->winId());
    // Grabbing the screen can yield nothing on some platforms, so the widget then renders itself.
    // grab() is not const, hence the cast.
    if (picture.isNull())
        picture = const_cast<QWidget*>(w)->grab();
    if (picture.isNull())
        return false;
    // Saving does not create folders, so the path is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return picture.save(path, "PNG");
}

// Writes one line for each listed descendant, with tabs between text, object name and geometry in
// window coordinates. A label "Mic 1" named MicLabel at 12,8 and sized 60 by 20 ends in
// 12,8,60,20. The window itself is not listed.
bool writeWindowTexts(const QWidget* window, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        // Visibility is judged relative to the window, so the list also works while the window
        // itself is hidden.
        if (!w->isVisibleTo(window))
            continue;
        QString text;
        if (auto* label = qobject_cast<const QLabel*>(w))
            text = label->text();
        else if (auto* field = qobject_cast<const QLineEdit*>(w))
            text = field->text().isEmpty() ? field->placeholderText() : field->text();
        else if (auto* button = qobject_cast<const QAbstractButton*>(w))
            text = button->text();
        else if (auto* combo = qobject_cast<const QComboBox*>(w))
            text = combo->currentIndex() >= 0 ? combo->currentText() : combo->placeholderText();
        else if (!w->objectName().isEmpty() && w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty())
            text = w->accessibleName(); // a named view that paints what it reads (a badge) names it so
        // A widget with a name but no text is still listed, so its position can be looked up.
        if (text.isEmpty() && w->objectName().isEmpty())
            continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        // simplified() turns line breaks and tabs inside a text into single spaces, which keeps
        // the text to one field on one line.
        out << text.simplified() << '\t' << w->objectName() << '\t' << r.x() << ',' << r.y() << ',' << r.width() << ','
            << r.height() << '\n';
    }
    return true;
}

void HostingViewController::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::color(colors::controlWindowBg));
}

} // namespace mivo::ui
