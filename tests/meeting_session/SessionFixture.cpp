/*
 * Sets up and clears the meeting service around each test, supplies its access key and collects
 * log lines. Both waitForRequests and logLines drain queued work before they return.
 */
#include "SessionFixture.h"

#include "meeting/session/MeetingManager.h"
#include "meeting/session/MeetingUIManager.h"
#include "meeting/session/Neighbours.h"

#include "participants/ParticipantManager.h"

#include "osc/MOSCManager.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include "mivosdk/MivoSDK.h"

namespace mivo::test {

void SessionFixture::SetUp()
{
    CoreFixture::SetUp();
    setMeetingDomain(QStringLiteral("mivo.us"));
    MeetingService::setLinkServiceOrigin(QUrl());
    MeetingService::setJoinOrStartInFlight(false);
    // Reads `mak` at each fetch, so a test can change or clear it after SetUp.
    MeetingService::setMakProvider([this](std::function<void(MakResult)> done) {
        ++makFetches;
        done(MakResult(mak));
    });
    logHook_ = MOSCLogging::sharedManager().model().onAppend(
        [this](const MOSCLoggingMessage& m) { lines_ << QStringLiteral("[%1] %2").arg(m.level).arg(m.message); });
}

void SessionFixture::TearDown()
{
    MeetingService::shutDown();
    // Unhooked before the base teardown, so its log lines no longer reach lines_.
    logHook_.reset();
    // Every service, the SDK among them, and the meeting service's own state.
    CoreFixture::TearDown();
}

void SessionFixture::installSdk(std::shared_ptr<MivoSDK> sdk) { MivoSDK::setSharedSDK(std::move(sdk)); }

QStringList SessionFixture::logLines()
{
    MOSCLogging::sharedManager().model().drainPending();
    return lines_;
}

bool SessionFixture::waitForRequests()
{
    const bool done = waitUntil([] { return MeetingService::pendingRequests() == 0; }, std::chrono::seconds(30));
    // A finished request may have left work queued for the main thread.
    drainMainThread();
    return done;
}

} // namespace mivo::test
