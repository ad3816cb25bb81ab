#pragma once
// SIGINT and SIGTERM ask the program to quit through its normal quit path;
// SIGPIPE is ignored so a write to a closed socket never ends the process.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace mivo {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // `onQuitRequested` runs on the main thread, once per signal received.
    explicit QuitSignals(std::function<void(int signal)> onQuitRequested, QObject* parent = nullptr);
    ~QuitSignals() override;

    static void ignoreSigpipe();

private:
    QSocketNotifier* notifier_ = nullptr;
    std::function<void(int)> onQuitRequested_;
};

} // namespace mivo
