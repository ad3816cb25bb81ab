#pragma once
// A fresh simulated meeting as the shared SDK, on the test's virtual clock,
// with a recorder installed as every delegate.

#include "SimRecorder.h"

#include "support/TestSupport.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/sim/SimMeeting.h"

#include <memory>

namespace mivo::test {

class SimMeetingFixture : public CoreFixture {
protected:
    void TearDown() override;

    // Makes the meeting (authorisation not required unless asked), installs it
    // and the recorder.
    mivosdk::sim::SimMeeting& makeSim(mivosdk::sim::SimConfig config = {}, bool requireAuthorization = false);
    // Joins (or starts) and runs the clock until the meeting is entered.
    void enter(bool start = false);
    // Delivers the callbacks that are due now.
    void settle() { advance(Duration::zero()); }
    MivoSDKMeetingActionController& actions();

    mivosdk::sim::SimMeeting& sim() { return *sim_; }
    std::shared_ptr<mivosdk::sim::SimMeeting> sim_;
    SimRecorder rec;
};

} // namespace mivo::test
