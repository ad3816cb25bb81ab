#pragma once
// The composition root: makes the program's singletons in start-up order,
// runs the event loop and takes everything down again on quit. The order
// itself lives in StartupSteps.cpp.

#include "CommandLine.h"

#include "core/Observable.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace mivo {

class QuitSignals;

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
    void createControlWindow();
    QWidget* controlWindow() const { return controlWindow_.get(); }
    QString sdkVersion() const;
    void leaveMeetingAndWait();

    // The names of the steps run so far, in order (tests read them).
    const QStringList& stepsRun() const { return stepsRun_; }

private:
    // Logs and prints the reason start-up stopped; returns false for startUp().
    bool reportStartUpFailure();

    CommandLine commandLine_;
    bool withWindows_;
    bool shutDownDone_ = false;
    bool quitRequested_ = false;
    QString startUpFailure_;
    QStringList stepsRun_;
    std::unique_ptr<QuitSignals> quitSignals_;
    std::unique_ptr<QWidget> controlWindow_;
    Subscription logEcho_;
};

} // namespace mivo
