#pragma once
// logind's PrepareForSleep signal on the system bus, as a sleep source.

#include "streams/sleepwake/StreamManagerSleepWake.h"

#include <QObject>

namespace mivo {

class LogindSleepSource : public QObject, public SleepSignalSource {
    Q_OBJECT
public:
    bool start(std::function<void()> willSleep, std::function<void()> didWake, QString* why) override;

private slots:
    void prepareForSleep(bool start);

private:
    std::function<void()> willSleep_, didWake_;
};

} // namespace mivo
