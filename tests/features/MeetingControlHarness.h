#pragma once
// The meeting-control and reaction managers on the simulated meeting, next
// to the other feature managers: commands go in through the OSC engine, the
// SDK command queue and the spotlight throttle run on the virtual clock.

#include "FeatureHarness.h"

#include "features/meetingcontrol/MeetingStatusMgr.h"
#include "features/reactions/ReactionManager.h"

#include "core/Notifications.h"
#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/sim/SimControl.h"

namespace mivo::test {

class MeetingControlFixture : public FeatureFixture {
protected:
    void SetUp() override
    {
        FeatureFixture::SetUp();
        control_ = std::make_shared<MOSCMeetingStatusMgr>();
        MOSCMeetingStatusMgr::setShared(control_);
        control_->registerMessages();
        reactions_ = std::make_shared<MOSCReactionManager>();
        MOSCReactionManager::setShared(reactions_);
        reactions_->registerMessages();
        auto* ms = sim().getMeetingService();
        ms->getCloseCaptionController()->setDelegate(control_.get());
        ms->getReactionController()->setDelegate(reactions_.get());
        ms->getWebinarController()->setDelegate(control_.get());
        takeOscLog();
    }
    void TearDown() override
    {
        if (auto* ms = sim().getMeetingService()) {
            ms->getCloseCaptionController()->setDelegate(nullptr);
            ms->getReactionController()->setDelegate(nullptr);
            ms->getWebinarController()->setDelegate(nullptr);
        }
        MOSCReactionManager::resetShared();
        MOSCMeetingStatusMgr::resetShared();
        control_.reset();
        reactions_.reset();
        FeatureFixture::TearDown();
    }
    // Runs the queue long enough for paced and throttled work (spotlights
    // wait up to 2 s, slow actions 0.25 to 0.5 s each).
    void runLong(Duration d = std::chrono::seconds(4))
    {
        for (Duration t{}; t < d; t += std::chrono::milliseconds(100))
            settle(std::chrono::milliseconds(100));
    }
    // Lets the capability passes after joins finish, then forgets their lines.
    void quiet()
    {
        runLong(std::chrono::seconds(8));
        takeStdout();
        takeLog();
        takeOscLog();
        wire.clear();
    }
    MivoSDKUserID user(const QString& name, bool video = false, UserRole role = UserRole_Attendee)
    {
        return addUser(name, role, std::nullopt, video);
    }
    mivosdk::sim::SimUserPtr simUser(MivoSDKUserID id) { return sim().user(id); }

    std::shared_ptr<MOSCMeetingStatusMgr> control_;
    std::shared_ptr<MOSCReactionManager> reactions_;
};

} // namespace mivo::test
