/*
 * Builds the simulated meeting, brings it to the entered state and takes it down again. makeSim()
 * has to come before enter() and actions(), which reach the meeting through the shared SDK.
 * TearDown() lets go of both the shared SDK and sim_ before the base fixture is torn down.
 */
#include "SimTestSupport.h"

#include "mivosdk/MivoSDKMeetingService.h"

namespace mivo::test {

mivosdk::sim::SimMeeting& SimMeetingFixture::makeSim(mivosdk::sim::SimConfig config, bool requireAuthorization)
{
    // The separate parameter wins over whatever the passed config holds in this field.
    config.requireAuthorization = requireAuthorization;
    sim_ = std::make_shared<mivosdk::sim::SimMeeting>(config);
    MivoSDK::setSharedSDK(sim_);
    EXPECT_EQ(sim_->initSDKWithParams(MivoSDKInitParams()), MivoSDKError_Success);
    sim_->setMeetingDelegate(&rec);
    sim_->setActionDelegate(&rec);
    sim_->setWaitingRoomDelegate(&rec);
    return *sim_;
}

void SimMeetingFixture::enter(bool start)
{
    auto* service = MivoSDK::sharedSDK().getMeetingService();
    ASSERT_NE(service, nullptr);
    if (start) {
        MivoSDKStartMeetingUseMakElements e;
        e.setMak(QStringLiteral("mak"));
        e.setDisplayName(QStringLiteral("Operator"));
        ASSERT_EQ(service->startMeetingWithMAK(e), MivoSDKError_Success);
    } else {
        MivoSDKJoinMeetingElements e;
        e.setMeetingNumber(81234567890LL);
        e.setDisplayName(QStringLiteral("Operator"));
        ASSERT_EQ(service->joinMeeting(e), MivoSDKError_Success);
    }
    // Entering takes connectDelay on the virtual clock; settle() then delivers callbacks that
    // became due at that very instant, before the status is checked.
    advance(sim_->config().connectDelay);
    settle();
    ASSERT_EQ(service->getMeetingStatus(), MivoSDKMeetingStatus_InMeeting);
}

MivoSDKMeetingActionController& SimMeetingFixture::actions()
{
    return *MivoSDK::sharedSDK().getMeetingService()->getMeetingActionController();
}

void SimMeetingFixture::TearDown()
{
    MivoSDK::setSharedSDK(nullptr);
    sim_.reset();
    CoreFixture::TearDown();
}

} // namespace mivo::test
