#pragma once
// Sleep and wake of the hardware outputs. SDI hardware loses its state in
// system sleep: before sleep the hardware inputs are told to let go, and
// 2 s after the last wake every Blackmagic and AJA output is restarted and
// the inputs reconnected. NDI, screen and SRT outputs are not touched.
//
// The system's sleep signal comes from a `SleepSignalSource`: logind's
// PrepareForSleep over the system bus, or one a test drives. Main thread;
// the settle delay runs on the program's clock.

#include "streams/StreamManagerModel.h"

#include "core/Clock.h"
#include "core/SharedInstance.h"

#include <QString>

#include <functional>
#include <memory>

namespace mivo {

// Tells its receiver when the system is about to sleep and when it woke.
class SleepSignalSource {
public:
    virtual ~SleepSignalSource() = default;
    // Starts listening; false (with `why` set) when the signal cannot be had.
    virtual bool start(std::function<void()> willSleep, std::function<void()> didWake, QString* why) = 0;
};

// logind's PrepareForSleep(true/false) on the system bus.
std::unique_ptr<SleepSignalSource> makeLogindSleepSource();

// The hardware inputs' part of sleep and wake (video inputs, audio inputs);
// each runs only when set.
struct SleepWakeInputs {
    std::function<void()> sdiPrepareForSleep;
    std::function<void()> ajaPrepareForSleep;
    std::function<void()> audioPrepareForSleep;
    std::function<void()> sdiHandleSystemDidWake;
    std::function<void()> ajaHandleSystemDidWake;
    std::function<void(const QString& reason)> reconcileVirtualAudioConnections;
};

class MOSCStreamManagerSleepWake : public SharedInstance<MOSCStreamManagerSleepWake> {
public:
    static constexpr Duration kSettleDelay = std::chrono::milliseconds(2000);

    // Installs the observers once; later calls do nothing. A source that
    // cannot start (no system bus) is logged once and the program goes on.
    void registerSleepWakeObservers(std::function<std::shared_ptr<StreamManagerModel>()> model,
                                    std::unique_ptr<SleepSignalSource> source = makeLogindSleepSource());
    bool registered() const { return registered_; }

    SleepWakeInputs inputs;

    void handleWillSleep();
    void handleDidWake();
    void performWakeRestart();
    bool wakeRestartPending() const { return pendingWakeWork_.isActive(); }

private:
    bool registered_ = false;
    std::function<std::shared_ptr<StreamManagerModel>()> model_;
    std::unique_ptr<SleepSignalSource> source_;
    Timer pendingWakeWork_;
};

} // namespace mivo
