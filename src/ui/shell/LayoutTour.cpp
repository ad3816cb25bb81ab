#include "LayoutTour.h"

#include "ControlWindowRoot.h"
#include "FocusWalk.h"
#include "LayoutReview.h"
#include "Navigation.h"
#include "SettingsWindow.h"

#include "core/Clock.h"
#include "core/MainThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScreen>
#include <QTextStream>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <vector>

namespace mivo::ui {

namespace {

std::vector<LayoutTourStop>& registered()
{
    static std::vector<LayoutTourStop> stops;
    return stops;
}

QString slug(const QString& text)
{
    QString out;
    for (QChar c : text.toLower())
        out += c.isLetterOrNumber() ? c : QLatin1Char('-');
    return out;
}

std::vector<LayoutTourStop> allStops()
{
    std::vector<LayoutTourStop> stops;
    for (const LayoutTourStop& s : registered())
        if (s.beforeTabs)
            stops.push_back(s);
    for (AppScreen screen : kTabStripScreens)
        stops.push_back({QStringLiteral("tab-") + slug(appScreenLabel(screen)), [screen](QWidget* control) -> QWidget* {
                             GlobalNavigationController::shared().selectedTab.set(screen);
                             return control;
                         },
                         {}});
    const auto closeSettings = [] {
        if (SettingsViewController* w = SettingsViewController::shared())
            w->close();
    };
    for (ApplicationSettingsTab tab : kAllSettingsTabs) {
        stops.push_back({QStringLiteral("settings-%1-%2").arg(QString::number(int(tab)), slug(settingsTabTitle(tab))), [tab](QWidget*) -> QWidget* {
                             ApplicationSettingsViewModel::shared().selectedOSCSettingsTab = OSCSettingsTabs::settings;
                             SettingsViewController::showSharedWindow(tab);
                             return SettingsViewController::shared();
                         },
                         {}});
    }
    stops.push_back({QStringLiteral("settings-6-osc-commands"),
                     [](QWidget*) -> QWidget* {
                         SettingsViewController::showSharedWindow(ApplicationSettingsTab::osc);
                         ApplicationSettingsViewModel::shared().selectedOSCSettingsTab = OSCSettingsTabs::commands;
                         return SettingsViewController::shared();
                     },
                     closeSettings});
    for (const LayoutTourStop& s : registered())
        if (!s.beforeTabs)
            stops.push_back(s);
    return stops;
}

// Walks the stops one by one on the event loop; goes with the control window.
class LayoutTour : public QObject {
public:
    LayoutTour(QWidget* controlWindow, QString folder, Duration settle)
        : QObject(controlWindow), control_(controlWindow), folder_(std::move(folder)), settle_(settle)
    {
        setObjectName(QStringLiteral("LayoutTour"));
        QDir().mkpath(folder_);
        QFile::remove(QDir(folder_).filePath(QStringLiteral("findings.txt")));
    }

    // Waits for the main shell, then gives it time to fade in.
    void waitForShell()
    {
        if (!AuthenticatedRoot::showsMainShell()) {
            later(std::chrono::milliseconds(500), &LayoutTour::waitForShell);
            return;
        }
        stops_ = allStops();
        // The operator maximises the control window: the tabs are looked at
        // at the screen's size, not at the window's first size.
        if (control_)
            control_->showMaximized();
        later(std::chrono::milliseconds(2000), &LayoutTour::fillScreen);
    }

private:
    void later(Duration delay, void (LayoutTour::*step)())
    {
        QPointer<LayoutTour> self(this);
        singleShot(delay, [self, step] {
            if (self)
                (self.data()->*step)();
        });
    }

    // Without a window manager (a bare X server) nobody honours the
    // maximised state: the tour sizes the window itself.
    void fillScreen()
    {
        const QRect area = control_ && control_->screen() ? control_->screen()->availableGeometry() : QRect();
        if (control_ && area.isValid() && control_->frameGeometry() != area) {
            control_->setGeometry(area);
            later(std::chrono::milliseconds(500), &LayoutTour::next);
            return;
        }
        next();
    }

    void next()
    {
        if (index_ >= stops_.size()) {
            printLine(qUtf8Printable(
                QStringLiteral("layout tour: %1 views, %2 findings").arg(QString::number(views_),
                                                                         QString::number(findings_))));
            QCoreApplication::quit();
            return;
        }
        const LayoutTourStop& stop = stops_[index_];
        window_ = stop.open && control_ ? stop.open(control_) : nullptr;
        later(settle_, &LayoutTour::takeAndMoveOn);
    }

    void takeAndMoveOn()
    {
        // A heavy window (the effects window's preview) may take longer to
        // reach the display: wait for it, a little at a time, up to 4 s.
        if (window_ && window_->windowHandle() && !window_->windowHandle()->isExposed() && waited_ < 20) {
            ++waited_;
            later(std::chrono::milliseconds(200), &LayoutTour::takeAndMoveOn);
            return;
        }
        if (std::exchange(waited_, 0) > 0) {
            later(std::chrono::milliseconds(300), &LayoutTour::takeAndMoveOn); // and let it paint
            return;
        }
        // A view still settling (a status line read on its tick reflows a
        // card, whose meters follow the preview a pass later) is looked at
        // once more before what it shows counts.
        if (!second_ && window_ && window_->isVisible() &&
            !reviewWindowLayout(window_, window_->screen() ? window_->screen()->availableGeometry() : QRect()).isEmpty()) {
            second_ = true;
            later(std::chrono::milliseconds(800), &LayoutTour::takeAndMoveOn);
            return;
        }
        second_ = false;
        review(window_);
        const LayoutTourStop& done = stops_[index_++];
        // What a stop closed (a popup, a popover) may still be going on the
        // display: the focus it gives back would close a popup opened at once.
        const bool closed = bool(done.close);
        if (closed)
            done.close();
        later(std::chrono::milliseconds(closed ? 600 : 100), &LayoutTour::next);
    }

    void review(QWidget* window)
    {
        const QString name = stops_[index_].name;
        if (!window || !window->isVisible()) {
            printLine(qUtf8Printable(QStringLiteral("layout tour: %1 skipped (nothing to show)").arg(name)));
            return;
        }
        ++views_;
        const QDir dir(folder_);
        saveWindowPicture(window, dir.filePath(name + QStringLiteral(".png")));
        const QRect area = window->screen() ? window->screen()->availableGeometry() : QRect();
        QStringList found = reviewWindowLayout(window, area);
        // The tabs count only at the size the tour is about.
        if (window == control_ && area.isValid() && window->frameGeometry().size() != area.size())
            found << QStringLiteral("the control window is %1x%2, not the screen's %3x%4")
                         .arg(QString::number(window->width()), QString::number(window->height()),
                              QString::number(area.width()), QString::number(area.height()));
        if (window == control_ || window == SettingsViewController::shared())
            found << focusFindings(window);
        findings_ += int(found.size());
        QFile file(dir.filePath(QStringLiteral("findings.txt")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            QTextStream out(&file);
            for (const QString& f : found)
                out << name << ": " << f << '\n';
        }
        printLine(qUtf8Printable(QStringLiteral("layout tour: %1 (%2x%3) %4 findings")
                                     .arg(name, QString::number(window->width()), QString::number(window->height()),
                                          QString::number(found.size()))));
    }

    // The keyboard's road through the window: every stop shows its focus.
    static QStringList focusFindings(QWidget* window)
    {
        window->activateWindow();
        QDeadlineTimer deadline(std::chrono::seconds(2));
        while (!window->isActiveWindow() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!window->isActiveWindow())
            return {QStringLiteral("the window could not take the keyboard, so its focus was not walked")};
        return walkFocus(window);
    }

    QPointer<QWidget> control_;
    QPointer<QWidget> window_;
    QString folder_;
    Duration settle_;
    std::vector<LayoutTourStop> stops_;
    std::size_t index_ = 0;
    int waited_ = 0;
    bool second_ = false;
    int views_ = 0;
    int findings_ = 0;
};

} // namespace

void registerLayoutTourStop(LayoutTourStop stop)
{
    auto& stops = registered();
    const auto same = std::find_if(stops.begin(), stops.end(), [&](const LayoutTourStop& s) { return s.name == stop.name; });
    if (same != stops.end())
        *same = std::move(stop);
    else
        stops.push_back(std::move(stop));
}

void startLayoutTourIfAsked(QWidget* controlWindow)
{
    const QString folder = qEnvironmentVariable("MIVO_LAYOUT_TOUR");
    if (folder.isEmpty() || !controlWindow || controlWindow->findChild<QObject*>(QStringLiteral("LayoutTour"), Qt::FindDirectChildrenOnly))
        return;
    bool ok = false;
    int settle = qEnvironmentVariableIntValue("MIVO_LAYOUT_TOUR_SETTLE_MS", &ok);
    if (!ok || settle < 0)
        settle = 700;
    (new LayoutTour(controlWindow, folder, std::chrono::milliseconds(settle)))->waitForShell();
}

} // namespace mivo::ui
