#pragma once
// A meeting for the participant benchmarks: the simulated meeting client (no
// authorisation, no rate limit), the OSC engine on a transport that sends
// nowhere, the participant registry (with its OSC registrations when asked),
// a started meeting with the operator and its other participants. The log
// and the notification centre are fresh for it.

#include "participants/ParticipantManager.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "mivosdk/sim/SimMeeting.h"
#include "osc/MOSCManager.h"

#include <functional>
#include <memory>

namespace mivo::bench {

class NullTransport : public OscTransport {
public:
    std::optional<QString> start() override { return std::nullopt; }
    void stop() override {}
    std::optional<QString> send(const QString&, std::uint16_t, const OscMessage&) override { return std::nullopt; }
};

struct BenchMeeting {
    std::shared_ptr<mivosdk::sim::SimMeeting> sim;
    std::shared_ptr<MOSCManager> engine;
    std::shared_ptr<MOSCParticipantManager> registry;

    // `participants` counts the operator. `pass(d)` lets `d` of time pass
    // (a virtual clock's advance, or the event loop run for real): for the
    // meeting to start, and for the joins to be served.
    BenchMeeting(int participants, bool withOsc, const std::function<void(Duration)>& pass)
    {
        MOSCLogging::setSharedManager(std::make_shared<MOSCLogging>());
        NotificationCenter::setShared(std::make_shared<NotificationCenter>());
        mivosdk::sim::SimConfig config;
        config.requireAuthorization = false;
        config.rateLimitCalls = 0;
        config.authOnWorkerThread = false;
        sim = std::make_shared<mivosdk::sim::SimMeeting>(config);
        MivoSDK::setSharedSDK(sim);
        sim->initSDKWithParams(MivoSDKInitParams{});
        engine = std::make_shared<MOSCManager>();
        MOSCManager::setShared(engine);
        engine->setTransport(std::make_unique<NullTransport>());
        engine->setStandardOutputSink([](const QString&) {});
        engine->settings().setRxPort(0);
        engine->registerMessages();
        registry = std::make_shared<MOSCParticipantManager>();
        MOSCParticipantManager::setShared(registry);
        if (withOsc)
            registry->registerMessages();

        MivoSDKStartMeetingUseMakElements start;
        start.mak = QStringLiteral("bench");
        start.displayName = QStringLiteral("Operator");
        sim->getMeetingService()->startMeetingWithMAK(start);
        pass(std::chrono::seconds(2));
        registry->meetingStarted();
        registry->userStatusChanged(sim->myUserID());
        for (int i = 1; i < participants; ++i)
            registry->userStatusChanged(addUser(i));
        pass(std::chrono::milliseconds(1));
    }
    ~BenchMeeting()
    {
        MOSCParticipantManager::resetShared();
        registry.reset();
        MOSCManager::resetShared();
        engine.reset();
        MivoSDK::setSharedSDK(nullptr);
        sim.reset();
        NotificationCenter::resetShared();
        MOSCLogging::setSharedManager(nullptr);
    }
    BenchMeeting(const BenchMeeting&) = delete;
    BenchMeeting& operator=(const BenchMeeting&) = delete;

    MivoSDKUserID addUser(int n)
    {
        mivosdk::sim::SimUserSpec spec;
        spec.name = QStringLiteral("Participant %1").arg(n);
        return sim->addUser(spec);
    }
};

} // namespace mivo::bench
