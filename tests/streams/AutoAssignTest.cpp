// Auto-assign: the rules and their store, and passes over participants
// joining and leaving against auto-assign and manual outputs.

#include "streams/autoassign/AutoAssignSettings.h"
#include "streams/autoassign/AutoAssigner.h"

#include "streams/StreamsTestSupport.h"

#include "core/MainThread.h"

#include <gtest/gtest.h>

#include <map>
#include <variant>

using namespace mivo;

namespace {

using Mode = OfflineParticipantMatchingMode;

// The tests play the meeting: list_ is who is present, and the assigner reads it through the
// callbacks given in SetUp. Changing list_ does nothing by itself; a test then asks for a pass,
// except where a rule change or a departure notice is what is being tested.
class AutoAssignTest : public test::StreamsFixture {
protected:
    void SetUp() override
    {
        StreamsFixture::SetUp();
        model_ = StreamManagerModel::create();
        AutoAssigner::Registry r;
        // Both callbacks look at list_ at the time of the call, so a join or leave is just an edit
        // of the vector.
        r.participants = [this] { return list_; };
        r.participantWithMivoID = [this](std::int64_t id) -> MOSCParticipantPtr {
            for (const auto& p : list_)
                if (p->mivoID.get() == id)
                    return p;
            return nullptr;
        };
        assigner_ = AutoAssigner::install(model_, r);
    }
    void TearDown() override
    {
        // The assigner goes first, since its callbacks point into this fixture and it was
        // installed on the model; both are released before the base fixture is torn down.
        assigner_.reset();
        model_.reset();
        StreamsFixture::TearDown();
    }

    // Makes a participant who is online but not yet in list_. Without a pid one is derived from
    // the name, so two people made as "Ann" share "pid-Ann" even with different ids; tests about
    // rejoining pass the pid explicitly.
    MOSCParticipantPtr person(const QString& name, std::int64_t id, bool video = true, int role = 0,
                              const QString& pid = {})
    {
        auto p = MOSCParticipant::make(id);
        p->userName.set(name);
        p->persistentID.set(pid.isEmpty() ? QStringLiteral("pid-") + name : pid);
        p->videoIsOn.set(video);
        p->role.set(role);
        p->isOnline.set(true);
        return p;
    }
    // Outputs join the model in the order they are made, and auto outputs are filled in that
    // order: with Ann and then Ben eligible, "out 1" gets Ann and "out 2" gets Ben.
    MISOStreamPtr output(const QString& name, bool autoAssign, MISOStreamInputMode mode = MISOStreamInputMode::Participant)
    {
        auto s = MISOStream::create(name);
        s->mode.set(mode);
        s->isAutoAssign.set(autoAssign);
        model_->append(s);
        return s;
    }
    // The id is part of the text because a rejoined participant has the same name: Ann#1 is the
    // one who left, Ann#7 the one who came back.
    QString shown(const MISOStreamPtr& s) const
    {
        const auto& p = s->participant.get();
        return p ? p->userName.get().value_or(QString()) + QLatin1Char('#') + QString::number(p->mivoID.get())
                 : QStringLiteral("-");
    }
    // Takes the first of that name. The camera steps use the result without a null check, so they
    // must name somebody present.
    MOSCParticipantPtr find(const QString& name) const
    {
        for (const auto& p : list_)
            if (p->userName.get() == name)
                return p;
        return nullptr;
    }

    std::shared_ptr<StreamManagerModel> model_;
    std::shared_ptr<AutoAssigner> assigner_;
    std::vector<MOSCParticipantPtr> list_;
};

// One step of a meeting: who joins, leaves, turns the camera off, and so on.
struct Join {
    const char* name;
    std::int64_t id;
    bool video = true;
    int role = 0;
    const char* pid = "";
};
struct Leave {
    const char* name;
};
struct CameraOff {
    const char* name;
};
struct CameraOn {
    const char* name;
};
struct Manual {
    int output;
    const char* name;
};
using Step = std::variant<Join, Leave, CameraOff, CameraOn, Manual>;

struct Case {
    const char* what;
    std::vector<bool> outputsAuto; // per output: auto-assign or manual
    std::vector<Step> steps;
    // Needs as many entries as outputsAuto, since it is indexed by output.
    std::vector<const char*> expected; // per output: "name#id" or "-"
    // These defaults match what the rules take from an empty store, so a row that names none runs
    // under the default rules.
    Mode matching = Mode::off;
    bool includeHosts = true;
    bool includeNonVideo = false;
    bool continuous = false;
};

TEST_F(AutoAssignTest, ParticipantsJoiningAndLeavingAgainstAutoAndManualOutputs)
{
    // In the manual-output row Ann joins with her camera off and is passed over; she is then put
    // on output 0 by hand, and turning the camera on makes her eligible but already shown, so Ben
    // and Cat fill the auto outputs. In the leaver row Ann and Ben hold the outputs and Cat waits;
    // when Ann leaves, Cat takes her place and Ben does not move up.
    const std::vector<Case> cases = {
        {"auto outputs are filled in list order; the host first by default",
         {true, true},
         {Join{"Ann", 1, true, 1}, Join{"Ben", 2}, Join{"Cat", 3}},
         {"Ann#1", "Ben#2"}},
        {"hosts left out by the rule",
         {true},
         {Join{"Ann", 1, true, 1}, Join{"Ben", 2}},
         {"Ben#2"},
         Mode::off,
         false},
        {"no camera, no auto-assign by default",
         {true},
         {Join{"Ann", 1, false}, Join{"Ben", 2, false}},
         {"-"}},
        {"no camera allowed by the rule",
         {true},
         {Join{"Ann", 1, false}},
         {"Ann#1"},
         Mode::off,
         true,
         true},
        {"a participant on a manual output is not auto-assigned again",
         {false, true, true},
         {Join{"Ann", 1, false}, Manual{0, "Ann"}, CameraOn{"Ann"}, Join{"Ben", 2}, Join{"Cat", 3}},
         {"Ann#1", "Ben#2", "Cat#3"}},
        {"one eligible participant for two auto outputs",
         {true, true},
         {Join{"Ann", 1}},
         {"Ann#1", "-"}},
        {"a leaver's auto output takes the next one not shown",
         {true, true},
         {Join{"Ann", 1}, Join{"Ben", 2}, Join{"Cat", 3}, Leave{"Ann"}},
         {"Cat#3", "Ben#2"}},
        {"camera off keeps the auto participant without continuous evaluation",
         {true},
         {Join{"Ann", 1}, Join{"Ben", 2}, CameraOff{"Ann"}},
         {"Ann#1"}},
        {"camera off swaps the auto participant with continuous evaluation",
         {true},
         {Join{"Ann", 1}, Join{"Ben", 2}, CameraOff{"Ann"}},
         {"Ben#2"},
         Mode::off,
         true,
         false,
         true},
        {"a manual output is cleared when its participant leaves, matching off",
         {false},
         {Join{"Ann", 1}, Manual{0, "Ann"}, Leave{"Ann"}},
         {"-"}},
        {"matching by id keeps the departed participant and re-binds the rejoined one",
         {false, true},
         {Join{"Ann", 1, true, 0, "p-ann"}, Join{"Ben", 2}, Manual{0, "Ann"}, Leave{"Ann"},
          Join{"Ann", 7, true, 0, "p-ann"}},
         {"Ann#7", "Ben#2"},
         Mode::matchByID},
        {"matching by id does not take a new id under the same name",
         {false},
         {Join{"Ann", 1, true, 0, "p-ann"}, Manual{0, "Ann"}, Leave{"Ann"}, Join{"Ann", 7, true, 0, "p-other"}},
         {"Ann#1"},
         Mode::matchByID},
        {"matching by id or name takes the same name under a new persistent id",
         {false},
         {Join{"Ann", 1, true, 0, "p-ann"}, Manual{0, "Ann"}, Leave{"Ann"}, Join{"Ann", 7, true, 0, "p-other"}},
         {"Ann#7"},
         Mode::matchByIDOrName},
        {"a remembered departed participant is still taken: auto outputs skip them",
         {false, true},
         {Join{"Ann", 1, true, 0, "p-ann"}, Join{"Ben", 2}, Manual{0, "Ann"}, Leave{"Ann"}, Leave{"Ben"},
          Join{"Cat", 3}},
         {"Ann#1", "Cat#3"},
         Mode::matchByID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh meeting and outputs for each row.
        model_->removaAll();
        list_.clear();
        // The rules are shared between rows, so a row that skipped one of these four would inherit
        // the previous row's value. The old outputs are removed first because a rule change can
        // run a pass of its own, which would otherwise act on them.
        auto& rules = AutoAssignSettings::shared();
        rules.setOfflineParticipantMatching(c.matching);
        rules.setIncludeHostsAndCoHosts(c.includeHosts);
        rules.setIncludeNonVideoParticipants(c.includeNonVideo);
        rules.setContinuouslyEvaluateEligibility(c.continuous);
        std::vector<MISOStreamPtr> outs;
        for (std::size_t i = 0; i < c.outputsAuto.size(); ++i)
            outs.push_back(output(QStringLiteral("out %1").arg(i + 1), c.outputsAuto[i]));
        for (const auto& step : c.steps) {
            if (const auto* j = std::get_if<Join>(&step)) {
                list_.push_back(person(QString::fromLatin1(j->name), j->id, j->video, j->role, QString::fromLatin1(j->pid)));
            } else if (const auto* l = std::get_if<Leave>(&step)) {
                std::erase(list_, find(QString::fromLatin1(l->name)));
            } else if (const auto* o = std::get_if<CameraOff>(&step)) {
                find(QString::fromLatin1(o->name))->videoIsOn.set(false);
            } else if (const auto* on = std::get_if<CameraOn>(&step)) {
                find(QString::fromLatin1(on->name))->videoIsOn.set(true);
            } else if (const auto* m = std::get_if<Manual>(&step)) {
                outs[std::size_t(m->output)]->participant.set(find(QString::fromLatin1(m->name)));
            }
            // A pass after each step, not one at the end: Ann is already on an output when Ben
            // joins, which is what the rows about keeping or swapping a participant rely on.
            assigner_->evaluateAutoAssignments();
        }
        for (std::size_t i = 0; i < outs.size(); ++i)
            EXPECT_EQ(shown(outs[i]), QString::fromLatin1(c.expected[i])) << "output " << i + 1;
    }
}

TEST_F(AutoAssignTest, OfflineLinesAreLoggedOnceAndRematchingIsLogged)
{
    AutoAssignSettings::shared().setOfflineParticipantMatching(Mode::matchByID);
    auto manual = output(QStringLiteral("Stage"), false);
    list_ = {person(QStringLiteral("Ann"), 1, true, 0, QStringLiteral("p-ann"))};
    manual->participant.set(list_[0]);
    takeLog();
    list_.clear();
    assigner_->evaluateAutoAssignments();
    // The second pass finds Ann still gone; the count of 1 over both shows that the line marks the
    // change, not the state.
    assigner_->evaluateAutoAssignments();
    auto log = takeLog();
    EXPECT_EQ(count(log, 4, QStringLiteral("[Stream] Retaining offline assignment 'Stage': participant 'Ann' went offline")), 1);
    // The persistent id is what a return is matched on, as the meeting id changes from 1 to 9.
    EXPECT_EQ(manual->manuallyAssignedOfflinePersistentID, QStringLiteral("p-ann"));

    // Back, but still marked offline: not re-bound.
    auto back = person(QStringLiteral("Ann"), 9, true, 0, QStringLiteral("p-ann"));
    back->isOnline.set(false);
    list_ = {back};
    assigner_->evaluateAutoAssignments();
    EXPECT_NE(manual->participant.get(), back);
    back->isOnline.set(true);
    // Same object, same list: only the online flag differs from the pass before, so it alone held
    // back the match.
    assigner_->evaluateAutoAssignments();
    EXPECT_EQ(manual->participant.get(), back);
    EXPECT_FALSE(manual->manuallyAssignedOfflinePersistentID);
    log = takeLog();
    EXPECT_EQ(count(log, 3, QStringLiteral("[Stream] Auto-reassigned 'Stage' to rejoined participant 'Ann' by ID {E}9{/E}")), 1);

    // Switching matching off clears a kept departed participant at once.
    list_.clear();
    assigner_->evaluateAutoAssignments();
    // Asserted, because without a retained participant the clearing checked below would prove
    // nothing.
    ASSERT_TRUE(manual->manuallyAssignedOfflinePersistentID);
    // No pass is asked for here: the setter runs it.
    AutoAssignSettings::shared().setOfflineParticipantMatching(Mode::off);
    EXPECT_FALSE(manual->participant.get());
    EXPECT_EQ(count(takeLog(), 4, QStringLiteral("[Stream] Clearing assignment 'Stage': participant 'Ann' went offline")), 1);
}

TEST_F(AutoAssignTest, APassAskedForDuringAPassRunsOnceMoreInsteadOfBeingDropped)
{
    auto first = output(QStringLiteral("A"), true);
    auto second = output(QStringLiteral("B"), true);
    list_ = {person(QStringLiteral("Ann"), 1)};
    // While the first output takes Ann, a second participant arrives and asks for a pass.
    bool joined = false;
    // Runs inside the pass, at the moment output A takes Ann. Adding Ben and asking for a pass
    // there reproduces a join that lands mid-pass.
    Subscription sub = first->participant.observe([&](const MOSCParticipantPtr& p, const MOSCParticipantPtr&) {
        // The joined flag lets this happen once; otherwise a later change of A could add another
        // Ben and ask again.
        if (p && !joined) {
            joined = true;
            list_.push_back(person(QStringLiteral("Ben"), 2));
            assigner_->evaluateAutoAssignments();
            // Still true after the inner call returns, so that call did not end the outer pass.
            EXPECT_TRUE(assigner_->isEvaluatingAutoAssign().get());
        }
    });
    const int before = assigner_->passCount();
    assigner_->evaluateAutoAssignments();
    // The request made inside becomes one further pass: the one under way plus one more makes 2.
    // Compared as a difference, so passes run earlier do not count.
    EXPECT_EQ(assigner_->passCount() - before, 2);
    EXPECT_EQ(shown(first), QStringLiteral("Ann#1"));
    EXPECT_EQ(shown(second), QStringLiteral("Ben#2"));
    EXPECT_FALSE(assigner_->isEvaluatingAutoAssign().get());
}

TEST_F(AutoAssignTest, OutputsInFollowingModesAreNeitherFilledNorCleared)
{
    list_ = {person(QStringLiteral("Ann"), 1)};
    for (auto mode : {MISOStreamInputMode::ActiveSpeaker, MISOStreamInputMode::Spotlight,
                      MISOStreamInputMode::UniqueSpeaker, MISOStreamInputMode::GalleryIndex,
                      MISOStreamInputMode::ActiveScreenshare}) {
        auto s = output(QStringLiteral("f"), true, mode);
        // Not in list_, while Ann is present and eligible, so an auto output in participant mode
        // would drop this one and take Ann.
        auto gone = person(QStringLiteral("Gone"), 5);
        s->participant.set(gone);
        assigner_->evaluateAutoAssignments();
        EXPECT_EQ(s->participant.get(), gone) << int(mode);
    }
}

TEST_F(AutoAssignTest, ADepartureForcesTheLossPictureOnEveryOutputShowingThem)
{
    auto a = output(QStringLiteral("A"), false);
    auto b = output(QStringLiteral("B"), false);
    auto ann = person(QStringLiteral("Ann"), 4);
    list_ = {ann};
    a->participant.set(ann);
    b->participant.set(ann);
    takeLog();
    // list_ still holds Ann and no pass is asked for, so what follows comes from the departure
    // notice alone.
    assigner_->participantDidLeave(4);
    test::drainMainThread();
    // The participant stays assigned; only the loss state is entered.
    EXPECT_EQ(a->participant.get(), ann);
    EXPECT_TRUE(a->expectedLossActive());
    EXPECT_TRUE(b->expectedLossActive());
    EXPECT_EQ(a->expectedLossReason(), QStringLiteral("participant left"));
    EXPECT_EQ(count(takeLog(), 3, QStringLiteral("EXPECTED ENTER")), 2);
}

TEST_F(AutoAssignTest, RuleChangesRunAPassOnlyWhenTheyChangeSomething)
{
    auto& rules = AutoAssignSettings::shared();
    int passes = assigner_->passCount();
    rules.setIncludeSelfCamera(false);
    EXPECT_EQ(assigner_->passCount(), passes);
    rules.setIncludeSelfCamera(true);
    EXPECT_EQ(assigner_->passCount(), passes + 1);

    // The store: defaults for missing and mistyped keys; only 1 and 2 name a matching mode.
    struct StoreCase {
        const char* json;
        bool hosts, nonVideo, self, continuous;
        Mode mode;
    };
    // Mistyped values fall back to the default instead of being converted: the text "2" and the
    // number 1.5 give off, the text "false" leaves hosts included, and 1 does not switch a flag
    // on.
    const StoreCase stores[] = {
        {"{}", true, false, false, false, Mode::off},
        {R"({"offlineParticipantMatching": 2})", true, false, false, false, Mode::matchByIDOrName},
        {R"({"offlineParticipantMatching": 1, "includeSelfCamera": true})", true, false, true, false, Mode::matchByID},
        {R"({"offlineParticipantMatching": 3})", true, false, false, false, Mode::off},
        {R"({"offlineParticipantMatching": "2"})", true, false, false, false, Mode::off},
        {R"({"offlineParticipantMatching": 1.5})", true, false, false, false, Mode::off},
        {R"({"includeHostsAndCoHosts": "false", "includeNonVideoParticipants": 1})", true, false, false, false, Mode::off},
        {R"({"includeHostsAndCoHosts": false, "continuouslyEvaluateEligibility": true, "extra": 1})", false, false,
         false, true, Mode::off},
    };
    for (const auto& s : stores) {
        // Rows load one after another into the same rules: includeSelfCamera, set by the third
        // row, must be false again after the fourth, which omits it. A missing key resets the rule
        // rather than keeping it.
        rules.loadSettings(json(s.json));
        EXPECT_EQ(rules.includeHostsAndCoHosts(), s.hosts) << s.json;
        EXPECT_EQ(rules.includeNonVideoParticipants(), s.nonVideo) << s.json;
        EXPECT_EQ(rules.includeSelfCamera(), s.self) << s.json;
        EXPECT_EQ(rules.continuouslyEvaluateEligibility(), s.continuous) << s.json;
        EXPECT_EQ(rules.offlineParticipantMatching(), s.mode) << s.json;
        // Written back and read again, the same five values; equal values run no pass.
        const QJsonObject stored = rules.encode();
        // Five keys even when the input had none or an extra one: defaults are written out and
        // unknown keys are not carried over.
        EXPECT_EQ(stored.size(), 5);
        passes = assigner_->passCount();
        rules.loadSettings(stored);
        EXPECT_EQ(assigner_->passCount(), passes) << s.json;
    }
    // Two fields differ: two passes.
    rules.loadSettings(json(R"({"includeSelfCamera": true, "offlineParticipantMatching": 2})"));
    passes = assigner_->passCount();
    // The empty store turns includeSelfCamera from true to false and matching from ID or name to
    // off; each changed field runs its own pass, the three unchanged ones none.
    rules.loadSettings(json("{}"));
    EXPECT_EQ(assigner_->passCount(), passes + 2);
    EXPECT_EQ(offlineParticipantMatchingTitle(Mode::matchByIDOrName), QStringLiteral("Match by ID or name"));
}

} // namespace
