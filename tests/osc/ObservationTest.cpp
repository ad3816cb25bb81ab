// Observation tokens: one action per burst with the latest and the armed
// value, re-arming after the action, silence once the owner or token is gone,
// and per-participant chains that end when the participant is removed.

#include "OscTestSupport.h"

#include "osc/ObservationToken.h"

#include <gmock/gmock.h>

using namespace mivo;
using namespace mivo::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct Box {
    Observable<int> value{0, NotifyPolicy::OnEveryAssignment};
    Observable<int> quiet{0}; // notifies on change only
};

class ObservationTest : public CoreFixture {
protected:
    std::shared_ptr<ObservationToken<int>> watch(const std::shared_ptr<Box>& box, Observable<int>& property)
    {
        return ObservationToken<int>::make(box, property, [this](const int& now, const int& before) {
            calls_.push_back({now, before});
        });
    }
    std::vector<std::pair<int, int>> calls_;
};

TEST_F(ObservationTest, ABurstGivesOneActionWithTheLatestAndTheArmedValue)
{
    auto box = std::make_shared<Box>();
    box->value = 5;
    auto token = watch(box, box->value);
    drainMainThread();
    EXPECT_THAT(calls_, IsEmpty()); // creating calls nothing

    box->value = 1;
    box->value = 2;
    box->value = 3;
    EXPECT_TRUE(token->pending());
    EXPECT_THAT(calls_, IsEmpty()); // never inside the assignment
    drainMainThread();
    EXPECT_THAT(calls_, ElementsAre(std::pair(3, 5)));

    // Re-armed: the next change reports once more, from the value after the action.
    box->value = 3;
    drainMainThread();
    EXPECT_THAT(calls_, ElementsAre(std::pair(3, 5), std::pair(3, 3)));
}

TEST_F(ObservationTest, AnAssignmentByTheActionIsNotReported)
{
    auto box = std::make_shared<Box>();
    auto token = ObservationToken<int>::make(box, box->value, [&](const int& now, const int&) {
        calls_.push_back({now, 0});
        box->value = now * 10;
    });
    box->value = 4;
    drainMainThread();
    drainMainThread();
    EXPECT_THAT(calls_, ElementsAre(std::pair(4, 0)));
    box->value = 1;
    drainMainThread();
    EXPECT_THAT(calls_, ElementsAre(std::pair(4, 0), std::pair(1, 0)));
}

TEST_F(ObservationTest, SilenceOnceTheOwnerOrTheTokenIsGone)
{
    auto box = std::make_shared<Box>();
    auto token = watch(box, box->value);
    box->value = 1;
    box.reset(); // gone while the change is pending
    drainMainThread();
    EXPECT_THAT(calls_, IsEmpty());

    auto other = std::make_shared<Box>();
    auto released = watch(other, other->value);
    other->value = 2;
    released.reset();
    drainMainThread();
    other->value = 3;
    drainMainThread();
    EXPECT_THAT(calls_, IsEmpty());

    std::weak_ptr<Box> expired;
    {
        auto temp = std::make_shared<Box>();
        expired = temp;
        auto late = ObservationToken<int>::make(expired, temp->value, [&](const int&, const int&) { calls_.push_back({0, 0}); });
        temp.reset();
    }
    EXPECT_THAT(calls_, IsEmpty());
}

TEST_F(ObservationTest, EqualAssignmentsReportPerThePropertysPolicy)
{
    auto box = std::make_shared<Box>();
    auto every = watch(box, box->value);
    box->value = 0;
    drainMainThread();
    EXPECT_THAT(calls_, ElementsAre(std::pair(0, 0)));
    calls_.clear();
    auto onChange = watch(box, box->quiet);
    box->quiet = 0;
    drainMainThread();
    EXPECT_THAT(calls_, IsEmpty());
}

// ---- per participant ----

class ParticipantTokenTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        token_ = ParticipantObservationToken<MOSCParticipant, bool>::make(
            [](MOSCParticipant& p) -> Observable<bool>& { return p.videoIsOn; },
            [this](const bool& now, const bool& before, const MOSCParticipantPtr& p) {
                calls_.push_back(QStringLiteral("%1:%2<-%3").arg(p->mivoID.get()).arg(now).arg(before));
            });
    }
    std::shared_ptr<ParticipantObservationToken<MOSCParticipant, bool>> token_;
    QStringList calls_;
};

TEST_F(ParticipantTokenTest, OnlyIdsFromOneTo4294967295AreTracked)
{
    for (const std::int64_t id : {std::int64_t(0), std::int64_t(-1), std::int64_t(4294967296LL)}) {
        auto p = std::make_shared<MOSCParticipant>(id);
        token_->addParticipant(p);
        p->videoIsOn = true;
        token_->removeParticipant(p);
    }
    auto top = std::make_shared<MOSCParticipant>(4294967295LL);
    token_->addParticipant(top);
    top->videoIsOn = true;
    drainMainThread();
    EXPECT_THAT(calls_, ElementsAre("4294967295:1<-0"));
    EXPECT_EQ(token_->trackedCount(), 1u);
}

TEST_F(ParticipantTokenTest, RemovedParticipantsGoSilentAndComeBackOnce)
{
    auto a = std::make_shared<MOSCParticipant>(7);
    auto b = std::make_shared<MOSCParticipant>(8);
    token_->addParticipant(a);
    token_->addParticipant(b);
    a->videoIsOn = true;
    b->videoIsOn = true;
    drainMainThread();
    EXPECT_THAT(calls_, ElementsAre("7:1<-0", "8:1<-0"));

    calls_.clear();
    a->videoIsOn = false; // pending when removed
    token_->removeParticipant(a);
    drainMainThread();
    a->videoIsOn = true;
    drainMainThread();
    EXPECT_THAT(calls_, IsEmpty());

    token_->addParticipant(a);
    a->videoIsOn = false;
    drainMainThread();
    EXPECT_THAT(calls_, ElementsAre("7:0<-1"));
}

TEST_F(ParticipantTokenTest, ANewRecordUnderAnOldIdStaysTrackedWhenTheOldOneIsRemoved)
{
    auto old = std::make_shared<MOSCParticipant>(9);
    auto fresh = std::make_shared<MOSCParticipant>(9);
    token_->addParticipant(old);
    token_->addParticipant(fresh);
    token_->removeParticipant(old);
    fresh->videoIsOn = true;
    old->videoIsOn = true;
    drainMainThread();
    EXPECT_THAT(calls_, ElementsAre("9:1<-0"));
}

// A record the registry re-keys (a rejoin under a new SDK id) is the same
// person: its chain follows it to the new id.
TEST_F(ParticipantTokenTest, ARekeyedParticipantKeepsReportingUnderItsNewId)
{
    auto p = std::make_shared<MOSCParticipant>(7);
    token_->addParticipant(p);
    p->mivoID = 70;
    p->videoIsOn = true;
    drainMainThread();
    p->videoIsOn = false;
    drainMainThread();
    EXPECT_THAT(calls_, ElementsAre("70:1<-0", "70:0<-1"));
    EXPECT_EQ(token_->trackedCount(), 1u);

    // Added again under its new id (the list subscription may do so): still one chain.
    calls_.clear();
    p->mivoID = 71;
    token_->addParticipant(p);
    p->videoIsOn = true;
    drainMainThread();
    EXPECT_THAT(calls_, ElementsAre("71:1<-0"));
    EXPECT_EQ(token_->trackedCount(), 1u);
}

TEST_F(ParticipantTokenTest, ARekeyedParticipantIsFoundForRemovalAndMakesRoomUnderItsOldId)
{
    auto moved = std::make_shared<MOSCParticipant>(7);
    token_->addParticipant(moved);
    moved->mivoID = 70; // no change of the watched property since

    // A newcomer under the old id leaves the re-keyed record its own chain.
    auto newcomer = std::make_shared<MOSCParticipant>(7);
    token_->addParticipant(newcomer);
    moved->videoIsOn = true;
    newcomer->videoIsOn = true;
    drainMainThread();
    EXPECT_THAT(calls_, ElementsAre("70:1<-0", "7:1<-0"));

    // Removal finds a re-keyed record before its chain has moved.
    calls_.clear();
    auto other = std::make_shared<MOSCParticipant>(8);
    token_->addParticipant(other);
    other->mivoID = 80;
    token_->removeParticipant(other);
    other->videoIsOn = true;
    drainMainThread();
    EXPECT_THAT(calls_, IsEmpty());
    EXPECT_EQ(token_->trackedCount(), 2u);
}

} // namespace
