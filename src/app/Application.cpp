#include "Application.h"

#include "AppMenu.h"
#include "MeetingClient.h"
#include "QuitSignals.h"
#include "QuitWait.h"
#include "StartupSteps.h"

#include "core/Clock.h"
#include "core/ConsoleLines.h"
#include "core/Logging.h"
#include "core/MainThread.h"
#include "meeting/auth/AuthStartup.h"

#include "ui/logs/LogWindows.h"
#include "ui/shell/ControlWindowRoot.h"
#include "ui/shell/Theme.h"
#include "ui/shell/wiring/ShellWiring.h"

#include "mivosdk/MivoSDK.h"

#include <QApplication>
#include <QMenuBar>
#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>


namespace mivo {

Application::Application(CommandLine commandLine, bool withWindows)
    : commandLine_(std::move(commandLine)), withWindows_(withWindows)
{
}

Application::~Application() { shutDown(); }

bool Application::startUp()
{
    if (!withWindows_) {
        // Headless, the log is also the operator's console: mirror each line to stderr.
        logEcho_ = MOSCLogging::sharedManager().model().onAppend([](const MOSCLoggingMessage& m) {
            writeConsoleLine(ConsoleStream::error, QStringLiteral("[%1] %2").arg(m.level).arg(m.message).toStdString());
        });
    }
    // The meeting client takes its scenario before anything talks to the SDK.
    if (QString scenarioError; !installMeetingClient(commandLine_.scenarioPath, &scenarioError)) {
        failStartUp(scenarioError + QStringLiteral(". The program does not start a half-loaded meeting."));
        return reportStartUpFailure();
    }
    // Subsystem calls belong in the step that names them (StartupSteps.cpp).
    for (auto& step : startupSteps(*this)) {
        stepsRun_ << step.name;
        step.run();
        if (!startUpFailure_.isEmpty())
            return reportStartUpFailure();
    }
    // What the control window's root view starts: SDK authorisation and the
    // sign-in from the stored token; URLs of the command line and of later starts.
    AuthStartup::shared().installURLHandling();
    AuthStartup::shared().startAuthorisation(commandLine_.url);
    // After launch: a write to a closed socket or pipe must never end the process.
    QuitSignals::absorbSigpipe();
    quitSignals_ = std::make_unique<QuitSignals>([this](int) { requestQuit(); });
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

void Application::createControlWindow()
{
    if (!withWindows_)
        return;
    // The sign-in side's start runs SDK authorisation and the stored sign-in.
    ui::installShellServices({.gateStartsAuthorisation = false});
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
    layout->setMenuBar(buildMainMenu(controlWindow_.get()));
    layout->addWidget(new ui::HostingViewController(controlWindow_.get()));
    controlWindow_->resize(1350, 700);
    controlWindow_->show();
}

QString Application::sdkVersion() const { return MivoSDK::sharedSDK().getSDKVersionNumber(); }

void Application::leaveMeetingAndWait() { ::mivo::leaveMeetingAndWait(MivoSDK::sharedSDK(), Clock::shared()); }

void Application::requestQuit()
{
    if (quitRequested_)
        return;
    quitRequested_ = true;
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
    quitSignals_.reset();
    for (auto& step : shutdownSteps(*this))
        step.run();
    if (AuthStartup::hasShared())
        AuthStartup::shared().shutDown(); // queued keychain writes finish
    LogWindows::closeAll();
    controlWindow_.reset();
    MOSCLogging::sharedManager().model().drainPending();
    logEcho_.reset();
    writeConsoleLine(ConsoleStream::error, "MivoISO: quit");
}

} // namespace mivo
