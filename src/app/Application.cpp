#include "Application.h"
#include "ReturnFeedStartup.h"

#include "AppMenu.h"
#include "DisplayConnection.h"
#include "MeetingClient.h"
#include "QuitSignals.h"
#include "QuitWait.h"
#include "PreviewStartup.h"
#include "StartupSteps.h"
#include "StreamServices.h"

#include "core/Clock.h"
#include "core/ConsoleLines.h"
#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/ServiceRegistry.h"
#include "core/rt/MainThreadPriority.h"
#include "core/rt/ReleasePool.h"
#include "meeting/auth/AuthStartup.h"
#include "meeting/session/MeetingService.h"
#include "perf/MediaMemoryLog.h"

#include "ui/perf/PerfViews.h"
#include "ui/perf/PerformanceWindow.h"
#include "ui/effects/window/ProcAmpSettingsWindowController.h"
#include "ui/logs/LogWindows.h"
#include "ui/shell/ControlWindowRoot.h"
#include "ui/shell/LayoutTour.h"
#include "ui/shell/Theme.h"
#include "ui/meeting/MeetingWiring.h"
#include "ui/shell/WidgetTree.h"
#include "ui/outputs/OutputsWiring.h"
#include "ui/participants/ParticipantsWiring.h"
#include "ui/recording/RecordingWiring.h"
#include "ui/osc/OscAllowListEditor.h"
#include "ui/outputsettings/OutputSettingsPages.h"
#include "ui/shell/wiring/ShellWiring.h"

#include "misolib/ScreenOutput.h"
#include "mivosdk/MivoSDK.h"
#include "system/Workspace.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>
#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <string>
#include <utility>


namespace mivo {

namespace {
// The quit sequence's own lines on standard error (the log is gone by its end).
void quitTrace(const QString& text) { writeConsoleLine(ConsoleStream::error, ("MivoISO: " + text).toStdString()); }

QString joined(const std::vector<std::string>& names)
{
    QStringList out;
    for (const auto& n : names)
        out << QString::fromStdString(n);
    return out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral(", "));
}
} // namespace

Application::Application(CommandLine commandLine, bool withWindows)
    : commandLine_(std::move(commandLine)), withWindows_(withWindows)
{
}

Application::~Application() { shutDown(); }

bool Application::startUp()
{
    // A signal or the display's end during start-up quits once it is done.
    startingUp_ = true;
    quitSignals_ = std::make_unique<QuitSignals>([this](QuitSignals::Received r) { signalled(r); });
    onDisplayLost([this](int error) {
        const QString why = error > 0 ? QStringLiteral("X11 error %1").arg(error) : QStringLiteral("Xlib I/O error");
        quitTrace(QStringLiteral("the display connection ended (%1); quitting").arg(why));
        if (MOSCLogging::hasShared())
            MOSCLogging::sharedManager().logMessageWithLevel(
                MISOLibLogLevelError, QStringLiteral("The display connection ended (%1): quitting").arg(why));
        requestQuit();
    });
    createCoreServices();
    if (!withWindows_ || qEnvironmentVariable("MIVO_LOG_STDERR") == QLatin1String("1")) {
        // Headless (or asked for with MIVO_LOG_STDERR=1), the log is also the
        // operator's console: mirror each line to stderr.
        logEcho_ = MOSCLogging::sharedManager().model().onAppend([](const MOSCLoggingMessage& m) {
            // "[level] text", put together directly: every line of the log passes here.
            const QByteArray text = m.message.toUtf8();
            std::string line;
            line.reserve(static_cast<std::size_t>(text.size()) + 8);
            line += '[';
            line += std::to_string(m.level);
            line += "] ";
            line.append(text.constData(), static_cast<std::size_t>(text.size()));
            writeConsoleLine(ConsoleStream::error, line);
        });
    }
    // OSC answers, the views and the meeting's callbacks wait for this thread:
    // above batch work, never a real-time class (or one line says why not).
    rt::raiseMainThreadPriority();
    // The meeting client takes its scenario before anything talks to the SDK.
    if (QString scenarioError; !installMeetingClient(commandLine_.scenarioPath, &scenarioError)) {
        failStartUp(scenarioError + QStringLiteral(". The program does not start a half-loaded meeting."));
        return reportStartUpFailure();
    }
    // Subsystem calls belong in the step that names them (StartupSteps.cpp).
    for (auto& step : startupSteps(*this)) {
        QuitSignals::setStage(int(stepsRun_.size()));
        stepsRun_ << step.name;
        quitTrace(QStringLiteral("start step: ") + step.name);
        step.run();
        if (!startUpFailure_.isEmpty())
            return reportStartUpFailure();
    }
    QuitSignals::setStage(int(stepsRun_.size()));
    // What the control window's root view starts: SDK authorisation and the
    // sign-in from the stored token; URLs of the command line and of later starts.
    AuthStartup::shared().installURLHandling();
    AuthStartup::shared().startAuthorisation(commandLine_.url);
    // After launch: a write to a closed socket or pipe, or past the file-size
    // limit, must never end the process.
    QuitSignals::absorbSigpipe();
    QuitSignals::absorbFileSizeSignal();
    releaseTimer_.start(std::chrono::seconds(1), true, [] { ReleasePool::shared().collect(); });
    memoryLog_ = std::make_unique<perf::MediaMemoryLog>();
    memoryLog_->start();
    startingUp_ = false;
    QuitSignals::setStage(QuitSignals::kRunning);
    if (std::exchange(quitRequested_, false))
        requestQuit();
    return true;
}

bool Application::reportStartUpFailure()
{
    MOSCLogging::sharedManager().logMessageWithLevel(MISOLibLogLevelError, startUpFailure_);
    MOSCLogging::sharedManager().model().drainPending();
    writeConsoleLine(ConsoleStream::error, ("mivoiso: " + startUpFailure_).toStdString());
    return false;
}

void Application::failStartUp(const QString& reason)
{
    if (startUpFailure_.isEmpty())
        startUpFailure_ = reason;
}

void Application::applyDarkAppearance()
{
    // Nothing to do without windows.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        ui::Theme::apply(*app);
}

void Application::keepDisplayForControlWindow(std::shared_ptr<MISOLibScreens> screens)
{
    screens_ = std::move(screens);
    // Until the window is shown it is taken to open on the primary display,
    // so that no stored screen output covers it there meanwhile.
    if (withWindows_ && screens_)
        screens_->setControlDisplay(MISOLibScreens::describe(QGuiApplication::primaryScreen()).uuid);
}

void Application::createControlWindow()
{
    if (!withWindows_)
        return;
    // The sign-in side's start runs SDK authorisation and the stored sign-in.
    ui::installShellServices({.gateStartsAuthorisation = false});
    installCaptureViews();
    ui::installRecordingViews();
    ui::installOutputSettingsViews();
    ui::perf::installPerformanceViews();
    ui::installVideoOutputsViews();
    ui::installParticipantsViews();
    ui::installMeetingViews();
    installReturnFeed();
    installMeetingPreviews([this] { return controlWindow_.get(); });
    // The allow list's "Show in File Manager" goes through the desktop's workspace service.
    OscAllowListEditor::platform().showFile = [](const QString& file) { Workspace::shared().revealFile(file); };
    // The layout tour opens one log window too.
    ui::registerLayoutTourStop({QStringLiteral("log-window"), [](QWidget*) -> QWidget* { return LogWindows::openNew(); },
                                [] { LogWindows::closeAll(); }});
    // Titled, minimisable and resizable; no close button (the program quits from its menu or signals).
    controlWindow_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                            Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    controlWindow_->setWindowTitle(QStringLiteral("MivoISO Beta"));
    QPalette palette = controlWindow_->palette();
    palette.setColor(QPalette::Window, QColor(34, 34, 34));
    controlWindow_->setPalette(palette);
    controlWindow_->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(controlWindow_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    QMenuBar* menu = buildMainMenu(controlWindow_.get());
    layout->setMenuBar(menu);
    auto* content = new ui::HostingViewController(controlWindow_.get());
    // Here the menu bar is inside the window: the whole window, menu bar
    // included, is 1350 x 700 and fits a display of that size (the content's
    // minimum height gives up the menu bar's height).
    content->setMinimumHeight(700 - menu->sizeHint().height());
    layout->addWidget(content);
    controlWindow_->resize(1350, 700);
    controlWindow_->show();
    // Tests read what is on screen from this file.
    ui::startWidgetTreeWriterFromEnvironment();
    // The display showing the window is kept for it, wherever it is moved.
    if (QWindow* handle = controlWindow_->windowHandle(); handle && screens_) {
        const std::weak_ptr<MISOLibScreens> screens = screens_;
        const auto follow = [screens](QScreen* screen) {
            if (const auto s = screens.lock())
                s->setControlDisplay(MISOLibScreens::describe(screen).uuid);
        };
        follow(handle->screen());
        connect(handle, &QWindow::screenChanged, controlWindow_.get(), follow);
    }
}

QString Application::sdkVersion() const { return MivoSDK::sharedSDK().getSDKVersionNumber(); }

void Application::cancelPendingJoins()
{
    if (!MeetingService::cancelPendingJoins(Clock::shared(), std::chrono::seconds(2)))
        quitTrace(QStringLiteral("a join was still inside the meeting SDK"));
}

void Application::leaveMeetingAndWait() { ::mivo::leaveMeetingAndWait(MivoSDK::sharedSDK(), Clock::shared()); }

void Application::drainBackgroundRequests()
{
    const BackgroundLeft left = ::mivo::drainBackgroundRequests(Clock::shared());
    if (left.any())
        quitTrace(QStringLiteral("background requests still running: %1 meeting, %2 HTTP (aborted), %3 keychain")
                      .arg(QString::number(left.meetingRequests), QString::number(left.httpRequests),
                           QString::number(left.keychainOperations)));
}

void Application::destroyServices()
{
    releaseTimer_.stop();
    memoryLog_.reset();
    LogWindows::closeAll();
    ui::perf::PerformanceDetailsWindowController::destroy();
    ui::ProcAmpSettingsWindowController::destroySession();
    controlWindow_.reset();
    screens_.reset();
    // The last lines reach the console before the log goes.
    MOSCLogging::sharedManager().model().drainPending();
    logEcho_.reset();
    servicesDestroyed_ = ServiceRegistry::resetAll();
    ReleasePool::shared().collect();
    quitTrace(QStringLiteral("services destroyed: ") + joined(servicesDestroyed_));
    if (const auto alive = ServiceRegistry::alive(); !alive.empty())
        quitTrace(QStringLiteral("services still alive: ") + joined(alive));
    if (const std::size_t held = ReleasePool::shared().pending())
        quitTrace(QStringLiteral("%1 retired objects still held by other threads").arg(held));
}

void Application::signalled(const QuitSignals::Received& received)
{
    // Where the signal found the program: a quit during start-up waits for its end.
    QString when;
    if (received.stage == QuitSignals::kBeforeMain)
        when = QStringLiteral(" before the program's main");
    else if (received.stage == QuitSignals::kStarting)
        when = QStringLiteral(" before the first start-up step");
    else if (received.stage >= 0 && received.stage < stepsRun_.size())
        when = QStringLiteral(" during start-up step \"%1\"").arg(stepsRun_[received.stage]);
    else if (received.stage >= 0)
        when = QStringLiteral(" after the start-up steps");
    quitTrace(QString::fromLatin1(QuitSignals::name(received.signal)) + QStringLiteral(" received") + when +
              (quitRequested_ ? QStringLiteral("; already quitting") : QStringLiteral("; quitting")));
    requestQuit();
}

void Application::requestQuit()
{
    if (quitRequested_)
        return;
    quitRequested_ = true;
    // Start-up steps may serve events: the quit waits until they are all done.
    if (startingUp_)
        return;
    runOnMainThread([this]() {
        shutDown();
        QCoreApplication::quit();
    });
}

void Application::shutDown()
{
    if (shutDownDone_)
        return;
    shutDownDone_ = true;
    // Signals that come during the quit sequence change nothing (they are
    // still caught, so none ends it half-way).
    quitRequested_ = true;
    for (auto& step : shutdownSteps(*this)) {
        quitTrace(QStringLiteral("quit step: ") + step.name);
        step.run();
        if (step.name == QLatin1String("unInitSDK") && !MivoSDK::sharedSDK().isInitialized())
            quitTrace(QStringLiteral("meeting SDK uninitialised"));
        if (quitStepObserver_)
            quitStepObserver_(step.name);
    }
    onDisplayLost(nullptr);
    quitSignals_.reset();
    quitTrace(QStringLiteral("quit"));
}

} // namespace mivo
