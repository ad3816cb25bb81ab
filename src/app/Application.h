#pragma once
// The composition root: makes the program's services in start-up order,
// runs the event loop and takes everything down again on quit, dropping the
// services in reverse order while the event loop and the clock still exist.
// The order itself lives in StartupSteps.cpp.

#include "CommandLine.h"
#include "QuitSignals.h"

#include "core/Clock.h"
#include "core/Observable.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace mivo {

namespace perf {
class MediaMemoryLog;
}

class MISOLibScreens;

class Application : public QObject {
    Q_OBJECT
public:
    explicit Application(CommandLine commandLine, bool withWindows);
    ~Application() override;

    // Runs the start-up steps in order; returns false when the program cannot start.
    bool startUp();
    // Asks the event loop to end after the quit sequence.
    void requestQuit();
    // The quit sequence (also run when the event loop ends for another reason).
    void shutDown();

    const CommandLine& commandLine() const { return commandLine_; }
    bool withWindows() const { return withWindows_; }
    // Set by a start-up step that finds the program cannot run (a bad scenario, say).
    void failStartUp(const QString& reason);

    // Pieces of the steps that belong to the application itself.
    void applyDarkAppearance();
    // The screen outputs' displays; the one showing the control window is kept for it.
    void keepDisplayForControlWindow(std::shared_ptr<MISOLibScreens> screens);
    void createControlWindow();
    QWidget* controlWindow() const { return controlWindow_.get(); }
    QString sdkVersion() const;
    void cancelPendingJoins();
    void leaveMeetingAndWait();
    void drainBackgroundRequests();
    // Closes the windows, then drops every service in the reverse order of
    // their creation and destroys what the release pool still holds.
    void destroyServices();

    // The names of the steps run so far, in order (tests read them).
    const QStringList& stepsRun() const { return stepsRun_; }
    // Called after each quit step with its name (tests look at what it did).
    void setQuitStepObserver(std::function<void(const QString&)> observer) { quitStepObserver_ = std::move(observer); }
    // The services the quit sequence dropped, in the order it dropped them.
    const std::vector<std::string>& servicesDestroyed() const { return servicesDestroyed_; }

private:
    // A quit signal: says where it found the program, then asks to quit.
    void signalled(const QuitSignals::Received& received);
    // Logs and prints the reason start-up stopped; returns false for startUp().
    bool reportStartUpFailure();

    CommandLine commandLine_;
    bool withWindows_;
    bool shutDownDone_ = false;
    bool startingUp_ = false;
    bool quitRequested_ = false;
    QString startUpFailure_;
    QStringList stepsRun_;
    std::function<void(const QString&)> quitStepObserver_;
    std::vector<std::string> servicesDestroyed_;
    // Destroys retired objects once the threads that held them have let go.
    Timer releaseTimer_;
    // Once a minute: what the media buffers and the process hold.
    std::unique_ptr<perf::MediaMemoryLog> memoryLog_;
    std::unique_ptr<QuitSignals> quitSignals_;
    std::shared_ptr<MISOLibScreens> screens_;
    std::unique_ptr<QWidget> controlWindow_;
    Subscription logEcho_;
};

} // namespace mivo
