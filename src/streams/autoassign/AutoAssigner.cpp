/*
 * Keeps outputs filled with participants. Participant notifications, rule changes and the model's
 * own requests all end in evaluateAutoAssignments, which repeats runPass while a pass causes
 * further requests. A pass sorts the participants into present and eligible, then brings back
 * returned ones, settles manual outputs, collects the ids in use and only then fills the
 * auto-assign outputs. A departure takes a separate path that puts the affected outputs into video
 * loss and leaves their assignment to the passes.
 */
#include "streams/autoassign/AutoAssigner.h"

#include "streams/autoassign/AutoAssignSettings.h"
#include "streams/videoloss/StreamVideoLoss.h"

#include "participants/ParticipantManager.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace mivo {

AutoAssigner::Registry AutoAssigner::defaultRegistry()
{
    Registry r;
    r.participants = [] { return MOSCParticipantManager::sharedManager().model().participants.get(); };
    r.participantWithMivoID = [](std::int64_t id) {
        return MOSCParticipantManager::sharedManager().participantWithMivoID(id, false);
    };
    return r;
}

std::shared_ptr<AutoAssigner> AutoAssigner::install(const std::shared_ptr<StreamManagerModel>& model, Registry registry)
{
    // Attaching is a second step because weak_from_this is empty until a shared_ptr owns the
    // object; in the constructor the callbacks would capture nothing. The caller must keep the
    // result, as the callbacks hold it only weakly.
    std::shared_ptr<AutoAssigner> a(new AutoAssigner(model, std::move(registry)));
    a->attach();
    return a;
}

AutoAssigner::~AutoAssigner()
{
    // The model and the rules have one evaluator slot each, so an assigner that is to be replaced
    // has to be gone before the next is installed, or this clears the new one's callbacks.
    if (auto model = model_.lock())
        model->autoAssignEvaluator = nullptr;
    AutoAssignSettings::shared().onRuleChange = nullptr;
}

void AutoAssigner::attach()
{
    // Weak, because a strong capture in the model or the shared rules would keep the assigner
    // alive and its destructor would not run.
    std::weak_ptr<AutoAssigner> weak = weak_from_this();
    const auto evaluate = [weak] {
        if (auto self = weak.lock())
            self->evaluateAutoAssignments();
    };
    if (auto model = model_.lock())
        model->autoAssignEvaluator = evaluate;
    AutoAssignSettings::shared().onRuleChange = evaluate;
    auto& center = NotificationCenter::shared();
    for (const char* name : {MOSCParticipantListChangedNotification, MOSCParticipantFilterPropertyChangedNotification,
                             MOSCHostsChangedNotification, MOSCParticipantDetailChangedNotification}) {
        // Goes through schedule, so the pass runs on the main thread whichever thread posts.
        subs_.push_back(center.addObserver(QString::fromLatin1(name), [weak](const Notification&) {
            if (auto self = weak.lock())
                self->schedule();
        }));
    }
}

void AutoAssigner::schedule()
{
    std::weak_ptr<AutoAssigner> weak = weak_from_this();
    runOnMainThread([weak] {
        if (auto self = weak.lock())
            self->evaluateAutoAssignments();
    });
}

void AutoAssigner::evaluateAutoAssignments()
{
    // Assigning a participant inside a pass can lead back here. The nested call only leaves a
    // request, so passes never overlap on the same outputs.
    if (evaluating_.get()) {
        rerunRequested_ = true;
        return;
    }
    auto model = model_.lock();
    if (!model)
        return;
    evaluating_.set(true);
    int reruns = 0;
    do {
        // Cleared before the pass, not after, so that a request made during it is kept.
        rerunRequested_ = false;
        runPass(*model);
    } while (rerunRequested_ && ++reruns <= kMaxReruns);
    // Still set only when the limit ended the loop: with a limit of 3, one first pass and three
    // reruns have run. The request is dropped, and the next trigger starts afresh.
    if (rerunRequested_) {
        rerunRequested_ = false;
        logMessage(2, QStringLiteral("[Stream] Auto-assign kept asking for another pass; stopped after %1 reruns")
                          .arg(kMaxReruns));
    }
    evaluating_.set(false);
}

namespace {

bool participantMode(const MISOStream& s)
{
    return s.mode.get() == MISOStreamInputMode::Participant || s.mode.get() == MISOStreamInputMode::ScreenShare;
}

QString nameOf(const MOSCParticipantPtr& p) { return p ? p->userName.get().value_or(QString()) : QString(); }

// Guards the registry lookup: 2147483647 passes, 2147483648 does not.
bool fitsSigned32(std::int64_t id)
{
    return id >= std::numeric_limits<std::int32_t>::min() && id <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

void AutoAssigner::runPass(StreamManagerModel& model)
{
    ++passes_;
    const auto& rules = AutoAssignSettings::shared();
    // Read once, so that all steps of a pass work with the same mode.
    const auto matching = rules.offlineParticipantMatching();

    // The present list: the registry's, without the waiting room; online or not.
    std::vector<MOSCParticipantPtr> present;
    QSet<std::int64_t> presentIDs;
    for (const auto& p : registry_.participants()) {
        if (!p || p->isInWaitingRoom.get())
            continue;
        present.push_back(p);
        presentIDs.insert(p->mivoID.get());
    }
    std::vector<MOSCParticipantPtr> eligible;
    QSet<std::int64_t> eligibleIDs;
    for (const auto& p : present) {
        // Roles 1 and 2 are those the host and co-host rule shuts out. Failing any of these three
        // tests bars a participant from new picks, but they still count as present.
        const int role = p->role.get();
        if (!rules.includeHostsAndCoHosts() && (role == 1 || role == 2))
            continue;
        if (!rules.includeNonVideoParticipants() && !p->videoIsOn.get())
            continue;
        if (!rules.includeSelfCamera() && p->isMyself.get())
            continue;
        eligible.push_back(p);
        eligibleIDs.insert(p->mivoID.get());
    }

    // A copy of the list, so the loops stay valid if an assignment makes someone change the
    // model's list.
    const auto streams = model.streams.get();
    // The registry's record for an id the stream holds an older record of.
    const auto refresh = [&](const MISOStreamPtr& s) {
        // Compares the record itself, not its id: the same participant may have come back as a new
        // object. Callers make sure that a participant is set.
        const auto& held = s->participant.get();
        if (std::find(present.begin(), present.end(), held) != present.end())
            return;
        const std::int64_t id = held->mivoID.get();
        if (!fitsSigned32(id)) {
            logMessage(2, QStringLiteral("[Stream] Auto-assign cannot look up participant id {E}%1{/E} of '%2'")
                              .arg(QString::number(id), s->name.get()));
            return;
        }
        s->participant.set(registry_.participantWithMivoID(id));
    };

    // 1. Manually assigned participants who went offline and came back.
    if (matching != OfflineParticipantMatchingMode::off) {
        // The persistent ID is tried over the whole list before any name. The name comes from the
        // old record, which step 2 leaves on the output for this purpose. Either way the match
        // must be online, since the present list also holds offline participants.
        for (const auto& s : streams) {
            if (!s->manuallyAssignedOfflinePersistentID)
                continue;
            const QString& remembered = *s->manuallyAssignedOfflinePersistentID;
            MOSCParticipantPtr match;
            QString method;
            for (const auto& p : present) {
                if (!p->persistentID.get().isEmpty() && p->persistentID.get() == remembered && p->isOnline.get()) {
                    match = p;
                    method = QStringLiteral("by ID");
                    break;
                }
            }
            if (!match && matching == OfflineParticipantMatchingMode::matchByIDOrName) {
                const auto& departed = s->participant.get();
                const QString name = nameOf(departed);
                if (departed && !name.isEmpty()) {
                    for (const auto& p : present) {
                        if (p->userName.get() && *p->userName.get() == name && p->isOnline.get()) {
                            match = p;
                            method = QStringLiteral("by name");
                            break;
                        }
                    }
                }
            }
            if (!match)
                continue;
            s->participant.set(match);
            // Forgotten once matched, so that step 2 treats the output as an ordinary manual one.
            s->manuallyAssignedOfflinePersistentID.reset();
            logMessage(3, QStringLiteral("[Stream] Auto-reassigned '%1' to rejoined participant '%2' %3 {E}%4{/E}")
                              .arg(s->name.get(), nameOf(match), method, QString::number(match->mivoID.get())));
        }
    }

    // 2. Manual outputs whose participant is gone.
    for (const auto& s : streams) {
        if (s->isAutoAssign.get() || !participantMode(*s) || !s->participant.get())
            continue;
        const auto p = s->participant.get();
        if (presentIDs.contains(p->mivoID.get())) {
            refresh(s);
            s->manuallyAssignedOfflinePersistentID.reset();
        } else if (matching != OfflineParticipantMatchingMode::off && !p->persistentID.get().isEmpty()) {
            // Remembered and logged once, not on each pass while the participant is away.
            if (!s->manuallyAssignedOfflinePersistentID) {
                s->manuallyAssignedOfflinePersistentID = p->persistentID.get();
                logMessage(4, QStringLiteral("[Stream] Retaining offline assignment '%1': participant '%2' went offline")
                                  .arg(s->name.get(), nameOf(p)));
            }
        } else {
            // Reached with matching off or without a persistent ID; name matching alone does not
            // hold an assignment.
            logMessage(4, QStringLiteral("[Stream] Clearing assignment '%1': participant '%2' went offline")
                              .arg(s->name.get(), nameOf(p)));
            s->participant.set(nullptr);
            s->manuallyAssignedOfflinePersistentID.reset();
        }
    }

    // 3. Participants already shown.
    QSet<std::int64_t> taken;
    for (const auto& s : streams) {
        if (!participantMode(*s) || !s->participant.get())
            continue;
        const std::int64_t id = s->participant.get()->mivoID.get();
        // A manual output reserves its participant even while they are away; an auto-assign output
        // does so only while they are present. Collected before any filling: if the first output
        // is empty and the second shows 7, with 7 and 8 eligible, the first gets 8.
        if (!s->isAutoAssign.get() || presentIDs.contains(id))
            taken.insert(id);
    }

    // 4. Auto-assign outputs, in list order.
    for (const auto& s : streams) {
        if (!s->isAutoAssign.get() || !participantMode(*s))
            continue;
        if (const auto p = s->participant.get(); p && presentIDs.contains(p->mivoID.get())) {
            const std::int64_t id = p->mivoID.get();
            // Unless eligibility is re-checked continuously, someone already shown stays, even
            // after turning video off.
            if (!rules.continuouslyEvaluateEligibility() || eligibleIDs.contains(id)) {
                refresh(s);
                continue;
            }
            taken.remove(id);
            s->participant.set(nullptr);
        }
        MOSCParticipantPtr pick;
        for (const auto& e : eligible) {
            if (!taken.contains(e->mivoID.get())) {
                pick = e;
                break;
            }
        }
        if (pick)
            taken.insert(pick->mivoID.get());
        // With nobody free this sets null, which also removes a participant who has gone.
        s->participant.set(pick);
    }
}

// Covers every output showing this id, manual or auto-assigned, and leaves the participant set.
void AutoAssigner::participantDidLeave(std::int64_t mivoID)
{
    std::weak_ptr<AutoAssigner> weak = weak_from_this();
    runOnMainThread([weak, mivoID] {
        auto self = weak.lock();
        auto model = self ? self->model_.lock() : nullptr;
        if (!model)
            return;
        const auto streams = model->streams.get();
        for (const auto& s : streams) {
            const auto& p = s->participant.get();
            if (!p || p->mivoID.get() != mivoID)
                continue;
            // An output without an output stream skips the forcing but still enters the expected
            // loss.
            if (s->outputStream())
                s->outputStream()->forceVideoLossMode();
            enterExpectedVideoLoss(*s, QStringLiteral("participant left"));
        }
    });
}

} // namespace mivo
