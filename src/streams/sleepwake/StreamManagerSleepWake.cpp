/*
 * Prepares the hardware inputs for system sleep and brings hardware outputs and inputs back after
 * a wake. The signal source calls handleWillSleep and handleDidWake; the latter only arms a timer,
 * and performWakeRestart does the work once the settle delay has passed. A new sleep stops that
 * timer and a new wake starts it over, so of several quick cycles only the last one leads to a
 * restart.
 */
#include "streams/sleepwake/StreamManagerSleepWake.h"

#include "core/Logging.h"

namespace mivo {

void MOSCStreamManagerSleepWake::registerSleepWakeObservers(std::function<std::shared_ptr<StreamManagerModel>()> model,
                                                            std::unique_ptr<SleepSignalSource> source)
{
    if (registered_)
        return;
    // Set before the source is tried, so a source that fails to start is not tried again by a
    // later call.
    registered_ = true;
    model_ = std::move(model);
    source_ = std::move(source);
    QString why;
    // A null source takes the same path as one that fails, with an empty reason that is logged as
    // "no sleep signal". The callbacks capture this object, which owns the source.
    if (!source_ || !source_->start([this] { handleWillSleep(); }, [this] { handleDidWake(); }, &why)) {
        logMessage(2, QStringLiteral("[SleepWake] Sleep and wake are not followed (%1); hardware outputs will not be "
                                     "restarted after a wake")
                          .arg(why.isEmpty() ? QStringLiteral("no sleep signal") : why));
        return;
    }
    logMessage(3, QStringLiteral("[SleepWake] Registered logind PrepareForSleep observers for BMD + AJA recovery"));
}

void MOSCStreamManagerSleepWake::handleWillSleep()
{
    logMessage(3, QStringLiteral("[SleepWake] *** logind PrepareForSleep(true) received — computer is going to sleep ***"));
    // A recovery still waiting from an earlier wake must not run into the new sleep: after a wake
    // at 0 s and a sleep at 1 s, the restart due at 2 s is dropped.
    pendingWakeWork_.stop();
    if (inputs.sdiPrepareForSleep)
        inputs.sdiPrepareForSleep();
    if (inputs.ajaPrepareForSleep)
        inputs.ajaPrepareForSleep();
    if (inputs.audioPrepareForSleep)
        inputs.audioPrepareForSleep();
    logMessage(3, QStringLiteral("[SleepWake] Sleep preparation complete"));
}

void MOSCStreamManagerSleepWake::handleDidWake()
{
    logMessage(3, QStringLiteral("[SleepWake] *** logind PrepareForSleep(false) received — computer woke from sleep ***"));
    // A newer wake replaces a recovery that has not run yet.
    pendingWakeWork_.start(kSettleDelay, false, [this] { performWakeRestart(); });
    logMessage(3, QStringLiteral("[SleepWake] Wake recovery scheduled (will execute in %1s)")
                      .arg(QString::number(std::chrono::duration<double>(kSettleDelay).count(), 'f', 1)));
}

void MOSCStreamManagerSleepWake::performWakeRestart()
{
    logMessage(3, QStringLiteral("[SleepWake] Beginning post-wake recovery (settle delay elapsed)"));
    int restarted = 0, running = 0;
    // The model is asked for at each recovery, not kept from registration. Without one the list is
    // empty, but the input hooks further down still run.
    const auto model = model_ ? model_() : nullptr;
    const auto streams = model ? model->streams.get() : std::vector<MISOStreamPtr>{};
    for (const auto& s : streams) {
        // Holding a shared pointer keeps the output alive through its teardown and restart.
        const auto out = s->outputStream();
        if (!out)
            continue;
        if (!out->destination().has(media::HardwareCard))
            continue;
        // The scopes' frame callback survives the restart.
        auto handler = out->routes().postProcessedFrameHandler();
        // A full teardown comes first, because the card lost its state in sleep and there is
        // nothing left to resume.
        out->destroy();
        out->restartStream();
        out->routes().setPostProcessedFrameHandler(std::move(handler));
        ++restarted;
        // An output that did not come up still counts as restarted, so three attempts with one
        // failure are logged as 2/3.
        const bool up = out->amRunning();
        running += up ? 1 : 0;
        logMessage(up ? 3 : 1, QStringLiteral("[SleepWake] didWake: '%1' restartStream amRunning=%2")
                                   .arg(out->name(), up ? QStringLiteral("true") : QStringLiteral("false")));
    }
    logMessage(3, QStringLiteral("[SleepWake] Hardware output restart complete: %1/%2 hardware output(s) recovered")
                      .arg(QString::number(running), QString::number(restarted)));
    // The inputs reconnect after all hardware outputs have been handled, whether or not those came
    // up.
    if (inputs.sdiHandleSystemDidWake)
        inputs.sdiHandleSystemDidWake();
    if (inputs.ajaHandleSystemDidWake)
        inputs.ajaHandleSystemDidWake();
    if (inputs.reconcileVirtualAudioConnections)
        inputs.reconcileVirtualAudioConnections(QStringLiteral("system wake"));
    logMessage(3, QStringLiteral("[SleepWake] Post-wake recovery complete"));
}

} // namespace mivo
