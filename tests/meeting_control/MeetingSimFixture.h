#pragma once
// The meeting tab's models against the simulated meeting on virtual time:
// the meeting "123456789" with passcode "pw", an in-memory keychain, the
// operator's access key always at hand, and the meeting statuses as they
// arrive.

#include "meeting_session/SessionFixture.h"

#include "mivosdk/sim/SimMeeting.h"

#include <memory>
#include <vector>

namespace mivo::test {

class MeetingSimFixture : public SessionFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lets the background requests finish, then moves the meeting's clock by `d`.
    void settle(Duration d = Duration::zero());
    // Joins the meeting "123456789" as the operator would and lets it settle.
    void joinMeeting();
    // The keychain item of the join sheet under `account`, "" when none.
    QString keychainItem(const QString& account);

    std::shared_ptr<mivosdk::sim::SimMeeting> sim;
    std::vector<int> statuses; // every meeting status the session heard, in order

private:
    Subscription statusWatch_;
};

} // namespace mivo::test
