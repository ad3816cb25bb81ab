/*
 * Runs a simulated meeting for the participant tests and carries its user callbacks into the
 * shared participant manager. SetUp() installs the simulated SDK and a new manager; startMeeting()
 * joins and only then attaches the feeder. From there, changes in the simulation reach the manager
 * through the feeder once settle() moves the clock. Messages the manager builds collect in `sent`,
 * and after useEngine() they also pass through a real OSC engine into `wire`. Tests that need the
 * engine call useEngine() themselves.
 */
#include "SimHarness.h"

#include "support/LogTap.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"

namespace mivo::test {

void RegistryFeeder::onUserJoin(const std::vector<MivoSDKUserInfoPtr>& users)
{
    for (const auto& u : users) {
        if (!u)
            continue;
        const auto id = u->getUserID();
        const Duration delay = u->getUserName() ? Duration::zero() : std::chrono::milliseconds(100);
        // Only the ID is captured, so the timer holds no user object, and shared() is looked up
        // when it fires.
        singleShot(delay, [id] { MOSCParticipantManager::shared().userStatusChanged(id); });
    }
}

void RegistryFeeder::onUserLeft(const MivoSDKUserIDList& userIDs)
{
    for (auto id : userIDs) {
        MOSCParticipantManager::shared().userStatusChanged(id);
        MOSCParticipantManager::shared().removeUserWithID(id);
    }
}

void RegistryFeeder::onUserNamesChanged(const MivoSDKUserIDList& userIDs)
{
    for (auto id : userIDs)
        MOSCParticipantManager::shared().userStatusChanged(id);
}

void RegistryFeeder::onVideoStatusChange(MivoSDKVideoStatus status, MivoSDKUserID userID)
{
    // Not receiving says nothing about the camera. Without this return the comparison below would
    // report it as video off.
    if (status == MivoSDKVideoStatus_NotReceiving)
        return;
    MOSCParticipantManager::shared().gotVideoChangeForUserID(userID, status == MivoSDKVideoStatus_On);
}

void RegistryFeeder::onHostChange(MivoSDKUserID userID) { MOSCParticipantManager::shared().userStatusChanged(userID); }

void RegistryFeeder::onMeetingCoHostChanged(MivoSDKUserID userID, bool)
{
    MOSCParticipantManager::shared().userStatusChanged(userID);
}

void RegistryFeeder::onUserRoleChanged(MivoSDKUserID userID, UserRole)
{
    MOSCParticipantManager::shared().userStatusChanged(userID);
}

void RegistryFeeder::onLocalVideoOrderUpdated(const MivoSDKUserIDList&)
{
    MOSCParticipantManager::shared().model().updateGallery();
}

void RegistryFeeder::onSpotlightVideoUserChange(const std::optional<MivoSDKUserIDList>&)
{
    MOSCParticipantManager::shared().model().updateSpotlitUsers();
}

void SimFixture::SetUp()
{
    CoreFixture::SetUp();
    mivosdk::sim::SimConfig config;
    config.requireAuthorization = false;
    config.rateLimitCalls = 0;
    config.authOnWorkerThread = false;
    sim_ = std::make_shared<mivosdk::sim::SimMeeting>(config);
    MivoSDK::setSharedSDK(sim_);
    MivoSDKInitParams params;
    sim_->initSDKWithParams(params);
    // Taken just before the manager is made, because advanceToSinceStart() counts its offsets from
    // the manager's creation.
    t0_ = clock().now();
    registry_ = std::make_shared<MOSCParticipantManager>();
    MOSCParticipantManager::setShared(registry_);
    registry_->setMessageSink([this](const ParticipantOSCMessage& m) { sent.push_back(m); });
}

void SimFixture::TearDown()
{
    // The controller holds a plain pointer to feeder_, a member of this fixture, so it is detached
    // before the fixture goes away. The null checks cover a simulation that has no service or
    // controller to offer.
    if (auto* ms = sim_->getMeetingService())
        if (auto* ac = ms->getMeetingActionController())
            ac->setDelegate(nullptr);
    engine_.reset();
    registry_.reset();
    sim_.reset();
    CoreFixture::TearDown();
}

void SimFixture::startMeeting()
{
    auto* ms = sim_->getMeetingService();
    ASSERT_NE(ms, nullptr);
    MivoSDKStartMeetingUseMakElements start;
    start.displayName = QStringLiteral("Operator");
    start.mak = QStringLiteral("test-access-key");
    // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
    ASSERT_EQ(ms->startMeetingWithMAK(start), MivoSDKError_Success);
    advance(std::chrono::seconds(2));
    ASSERT_EQ(ms->getMeetingStatus(), MivoSDKMeetingStatus_InMeeting);
    // The feeder is attached after the meeting is running, so it did not see the local user join.
    // That is why the status change is reported by hand below.
    ms->getMeetingActionController()->setDelegate(&feeder_);
    registry_->meetingStarted();
    // The local user's own join.
    registry_->userStatusChanged(sim_->myUserID());
    settle();
}

void SimFixture::settle(Duration d)
{
    // The default of 150 ms is longer than the 100 ms delay for nameless users, so one call also
    // covers their joins.
    advance(d);
    drainMainThread();
}

void SimFixture::useEngine()
{
    engine_ = std::make_shared<MOSCManager>();
    MOSCManager::setShared(engine_);
    engine_->setTransport(std::make_unique<RecordingOscTransport>(&wire));
    engine_->setStandardOutputSink([](const QString&) {});
    engine_->settings().setRxPort(0);
    engine_->registerMessages();
    // Replaces the sink set in SetUp(), so it has to go on filling `sent` itself before passing
    // the message to the engine.
    registry_->setMessageSink([this](const ParticipantOSCMessage& m) {
        sent.push_back(m);
        MOSCManager::shared().doSendOSC(m);
    });
    registry_->registerMessages();
    // Discards the lines logged while registering, so a test's first takeOscLog() starts with its
    // own.
    takeOscLog();
}

void SimFixture::receive(const QString& address, OscValues values)
{
    engine_->handle(OscMessage{address, std::move(values)}, QStringLiteral("127.0.0.1"), 50000);
}

QStringList SimFixture::wireAddresses() const
{
    QStringList out;
    for (const auto& m : wire)
        out << m.address;
    return out;
}

QStringList SimFixture::takeOscLog()
{
    QStringList out;
    for (const auto& line : takeLogMessages())
        if (line->group == MOSCLogGroup::OSC && !isOscTrafficLine(*line))
            out << QStringLiteral("%1 %2").arg(line->level).arg(line->message);
    return out;
}

QStringList SimFixture::takeLog()
{
    QStringList out;
    for (const auto& line : takeLogMessages()) {
        if (!keepPinLines_ && (line->message.startsWith(QStringLiteral("[Pin1 ")) || line->message.startsWith(QStringLiteral("[Pin2] "))))
            continue;
        // A general line at level 3 becomes "3 text" and an OSC line at level 2 becomes "osc 2
        // text", while an OSC line at level 3 is dropped. General lines at levels 1 and 2 are
        // caught by the first branch and never get the prefix.
        if (line->group == MOSCLogGroup::General && line->level <= 3)
            out << QStringLiteral("%1 %2").arg(line->level).arg(line->message);
        else if (line->level <= 2)
            out << QStringLiteral("osc %1 %2").arg(line->level).arg(line->message);
    }
    return out;
}

std::vector<OscValues> SimFixture::take(const QString& address)
{
    std::vector<OscValues> out;
    for (const auto& m : wire)
        if (m.address == address)
            out.push_back(m.values);
    // Clears messages to other addresses too. To check two addresses from one action, read `wire`
    // directly before calling this.
    wire.clear();
    return out;
}

MivoSDKUserID SimFixture::addUser(const QString& name, UserRole role, std::optional<QString> persistentId, bool videoOn)
{
    mivosdk::sim::SimUserSpec spec;
    spec.name = name;
    spec.role = role;
    spec.persistentId = std::move(persistentId);
    spec.videoOn = videoOn;
    return sim_->addUser(spec);
}

QStringList SimFixture::sentAddresses() const
{
    QStringList out;
    for (const auto& m : sent)
        out << m.address;
    return out;
}

} // namespace mivo::test
