#pragma once
// SIGINT, SIGTERM and SIGHUP (a closed terminal, an ended session) ask the
// program to quit through its normal quit path; SIGPIPE is absorbed so a
// write to a closed socket never ends the process, and SIGXFSZ so a write
// past the file-size limit fails instead. A SIGHUP that was ignored when the
// program started (under `nohup`) stays ignored.
//
// The three are held from the first instruction of the `mivoiso` command
// (launcher/launcher.cpp), caught from the first line of main: one that
// arrives during start-up waits (in a socket pair) until a QuitSignals object
// hands it to the event loop, so it never kills the program half-started.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace mivo {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Where the program was when a signal came: before main (it waited in
    // the launcher's block while the libraries loaded), starting before its
    // first start-up step, in start-up step N (0, 1, ...), or running.
    static constexpr int kBeforeMain = -3;
    static constexpr int kStarting = -2;
    static constexpr int kRunning = -1;
    struct Received {
        int signal = 0;
        int stage = kRunning;
    };
    // The stage from now on (the start-up steps set theirs).
    static void setStage(int stage);
    // "SIGHUP", "SIGTERM", "SIGINT".
    static const char* name(int signal);

    // `onQuitRequested` runs on the main thread, once per signal received.
    explicit QuitSignals(std::function<void(Received)> onQuitRequested, QObject* parent = nullptr);
    // Back to the default dispositions: a signal after this ends the process.
    ~QuitSignals() override;

    // Catches SIGINT, SIGTERM and SIGHUP from now on, holding them for the object
    // made later, and unblocks them (the launcher blocked them). Idempotent;
    // the constructor calls it too.
    static void catchEarly();

    // Installs a handler that does nothing, rather than ignoring the signal:
    // an ignored signal stays ignored in every program this one starts, while
    // a handler is reset to the default by exec.
    static void absorbSigpipe();
    // The same for SIGXFSZ: a write past the process's file-size limit
    // (`ulimit -f`) then fails with EFBIG, which ends that recording with
    // its error, instead of ending the process.
    static void absorbFileSizeSignal();

private:
    QSocketNotifier* notifier_ = nullptr;
    std::function<void(Received)> onQuitRequested_;
};

} // namespace mivo
