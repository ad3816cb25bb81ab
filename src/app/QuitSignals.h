#pragma once
// SIGINT and SIGTERM ask the program to quit through its normal quit path;
// SIGPIPE is absorbed so a write to a closed socket never ends the process.
//
// The two are held from the first instruction of the `mivoiso` command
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
    // `onQuitRequested` runs on the main thread, once per signal received.
    explicit QuitSignals(std::function<void(int signal)> onQuitRequested, QObject* parent = nullptr);
    // Back to the default dispositions: a signal after this ends the process.
    ~QuitSignals() override;

    // Catches SIGINT and SIGTERM from now on, holding them for the object
    // made later, and unblocks them (the launcher blocked them). Idempotent;
    // the constructor calls it too.
    static void catchEarly();

    // Installs a handler that does nothing, rather than ignoring the signal:
    // an ignored signal stays ignored in every program this one starts, while
    // a handler is reset to the default by exec.
    static void absorbSigpipe();

private:
    QSocketNotifier* notifier_ = nullptr;
    std::function<void(int)> onQuitRequested_;
};

} // namespace mivo
