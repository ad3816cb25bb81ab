#include "Application.h"

#include "LaunchBanner.h"
#include "QuitSignals.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include <QCoreApplication>
#include <QLabel>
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
    if (withWindows_) {
        controlWindow_ = std::make_unique<QWidget>();
        controlWindow_->setWindowTitle(QStringLiteral("MivoISO Beta"));
        controlWindow_->resize(1350, 700);
        auto* layout = new QVBoxLayout(controlWindow_.get());
        layout->addWidget(new QLabel(QStringLiteral("MivoISO"), controlWindow_.get()), 0, Qt::AlignCenter);
        controlWindow_->show();
    }

    if (!withWindows_) {
        // Headless, the log is also the operator's console: mirror each line to stderr.
        logEcho_ = MOSCLogging::sharedManager().model().onAppend([](const MOSCLoggingMessage& m) {
            std::fprintf(stderr, "[%d] %s\n", m.level, qUtf8Printable(m.message));
        });
    }
    writeLaunchBanner(QStringLiteral("unavailable"));

    QuitSignals::ignoreSigpipe();
    quitSignals_ = std::make_unique<QuitSignals>([this](int) { requestQuit(); });
    return true;
}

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
    MOSCLogging::sharedManager().model().drainPending();
    logEcho_.reset();
    controlWindow_.reset();
    std::fputs("MivoISO: quit\n", stderr);
}

} // namespace mivo
