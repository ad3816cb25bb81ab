/*
 * Runs the real meeting manager and service against a simulated meeting, with time moved by hand.
 * SetUp installs the simulation, makes the shared manager its delegate and records each status the
 * manager publishes in statuses. Tests then start something and call settle() to let its results
 * arrive.
 */
#include "MeetingSimFixture.h"

#include "meeting/control/JoinSheetStore.h"
#include "meeting/session/MeetingManager.h"
#include "meeting/session/MeetingService.h"

#include "system/Keychain.h"

#include "core/MainThread.h"

namespace mivo::test {

void MeetingSimFixture::SetUp()
{
    SessionFixture::SetUp();
    // A new in-memory keychain for each test keeps secrets from carrying over to the next.
    KeychainWrapper::setShared(std::make_shared<KeychainWrapper>(std::make_unique<MemoryKeychainBackend>()));
    mivosdk::sim::SimConfig config;
    config.requireAuthorization = false;
    config.authOnWorkerThread = false;
    sim = std::make_shared<mivosdk::sim::SimMeeting>(config);
    installSdk(sim);
    sim->initSDKWithParams(MivoSDKInitParams{});
    sim->setMeetingInfo(QStringLiteral("123456789"), QStringLiteral("pw"), QStringLiteral("Board"));
    sim->setLocalUser(QStringLiteral("Op"), UserRole_Attendee);
    sim->getMeetingService()->setDelegate(&MOSCMeetingManager::shared());
    statusWatch_ = MOSCMeetingManager::shared().meetingStatus.observe([this](const std::optional<MeetingStatus>& s, const auto&) {
        if (s)
            statuses.push_back(int(s->status));
    });
}

void MeetingSimFixture::TearDown()
{
    // The observer writes into this fixture, so it is dropped before anything else is torn down.
    statusWatch_.reset();
    sim.reset();
    SessionFixture::TearDown();
}

void MeetingSimFixture::settle(Duration d)
{
    // Pending requests finish before the clock moves, so what they start is already there when d
    // passes.
    waitForRequests();
    advance(Duration::zero());
    if (d > Duration::zero())
        advance(d);
    drainMainThread();
}

void MeetingSimFixture::joinMeeting()
{
    JoinRequest r;
    r.meetingNumber = QStringLiteral("123456789");
    r.password = QStringLiteral("pw");
    MeetingService::joinPresentingFailures(r, QStringLiteral("Failed to join meeting"));
    settle(std::chrono::seconds(1));
}

QString MeetingSimFixture::keychainItem(const QString& account)
{
    // A missing item reads as an empty string.
    return KeychainWrapper::shared().get(JoinSheetStore::keychainService(), account).value_or(QString());
}

} // namespace mivo::test
