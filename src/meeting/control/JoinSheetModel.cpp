/*
 * Carries a join from the edited fields to the meeting or to an error text. Observers set up at
 * construction store each edit and recompute whether "Join" is allowed. A started join can be
 * ended by the service's direct answer, by a meeting status, by the timer or by the user, and
 * isJoining together with attempt_ decides which of these still count. Statuses are watched only
 * between present() and dismissed(), so the sheet must be presented before a join can see the
 * meeting being reached.
 */
#include "JoinSheetModel.h"

#include "JoinSheetStore.h"

#include "meeting/auth/UserInformationService.h"
#include "meeting/session/MeetingManager.h"
#include "meeting/session/MeetingService.h"
#include "meeting/session/MeetingUIManager.h"

#include "core/Logging.h"

namespace mivo {

namespace {

const QString kJoinTitle = QStringLiteral("Failed to join meeting");

void logFailure(const QString& message) { logMessage(3, QStringLiteral("[Meeting] Failed to join meeting: ") + message); }

QString placeholderFor(const std::optional<UserInformation>& info)
{
    return info ? info->display_name : QStringLiteral("MivoISO");
}

} // namespace

JoinSheetModel::JoinSheetModel(const QString& defaultMeetingId, const QString& defaultDisplayName)
    : meetingId(JoinSheetStore::meetingId(defaultMeetingId)),
      displayName(JoinSheetStore::displayName(defaultDisplayName)),
      selectedTab(JoinSheetStore::selectedTab())
{
    auto& profile = UserInformationService::shared().myUserInfo;
    displayNamePlaceholder = placeholderFor(profile.get());
    subscriptions_.push_back(profile.observe([this](const std::optional<UserInformation>& info, const auto&) {
        displayNamePlaceholder = placeholderFor(info);
    }));
    // The fields were filled in the initializers, before these observers exist, so loading them is
    // not taken for an edit. Join is then worked out once by hand for those loaded values.
    watchEdits();
    refreshJoinEnabled();
}

JoinSheetModel::~JoinSheetModel()
{
    // A model destroyed while still presented gets the same clean-up; otherwise the manager would
    // go on reporting a sheet and a running join would continue.
    if (presented_)
        dismissed();
}

void JoinSheetModel::watchEdits()
{
    subscriptions_.push_back(meetingId.observeWithSetter(
        [this](const QString& now, const QString& was, const SetterIdentity& by) { onMeetingIdChanged(now, was, by); }));
    subscriptions_.push_back(displayName.observe([](const QString& now, const QString&) { JoinSheetStore::setDisplayName(now); }));
    // The model's own loads put back what the keychain holds: nothing to save.
    const auto saving = [this](JoinSheetSecret secret) {
        return [this, secret](const QString& now, const QString&, const SetterIdentity& by) {
            if (!by.madeBy(this))
                JoinSheetStore::setSecret(secret, now);
        };
    };
    subscriptions_.push_back(passcode.observeWithSetter(saving(JoinSheetSecret::passcode)));
    subscriptions_.push_back(makToken.observeWithSetter(saving(JoinSheetSecret::makToken)));
    subscriptions_.push_back(meetingLink.observeWithSetter(saving(JoinSheetSecret::joinMeetingLink)));
    subscriptions_.push_back(meetingLink.observe([this](const QString&, const QString&) { inviteLinkError = QString(); }));
    subscriptions_.push_back(selectedTab.observe([](JoinMeetingSheetTabs now, JoinMeetingSheetTabs) {
        JoinSheetStore::setSelectedTab(now);
    }));
    // Only the texts joinAvailable() reads are listed; the display name and passcode do not affect
    // whether Join is allowed.
    for (Observable<QString>* field : {&meetingId, &meetingLink, &makToken})
        subscriptions_.push_back(field->observe([this](const QString&, const QString&) { refreshJoinEnabled(); }));
    subscriptions_.push_back(selectedTab.observe([this](JoinMeetingSheetTabs, JoinMeetingSheetTabs) { refreshJoinEnabled(); }));
    subscriptions_.push_back(isJoining.observe([this](bool, bool) { refreshJoinEnabled(); }));
}

// Corrections are written back to meetingId from inside its own observer, so this method runs
// again for them. They carry the model's identity, and the nested call just stores the value.
// Treated as a user's edit, the restored number would clear the error text that had just been set.
void JoinSheetModel::onMeetingIdChanged(const QString& value, const QString& previous, const SetterIdentity& by)
{
    // The model's own corrections are stored as they are.
    if (by.madeBy(this)) {
        JoinSheetStore::setMeetingId(value);
        return;
    }
    const MeetingIdEdit edit = constrainMeetingId(value);
    switch (edit.kind) {
    case MeetingIdEdit::Kind::refuseLink:
        // A link is no meeting number: the field and the store keep what they held.
        meetingIdError = meetingIdLinkText();
        logFailure(meetingIdError.get());
        meetingId.set(previous, self());
        return;
    case MeetingIdEdit::Kind::shorten:
        if (edit.clearsError)
            meetingIdError = QString();
        // The nested call does the storing, so the store gets the shortened number and not the
        // longer one typed.
        meetingId.set(edit.value, self());
        return;
    case MeetingIdEdit::Kind::keep:
        if (edit.clearsError)
            meetingIdError = QString();
        JoinSheetStore::setMeetingId(value);
        return;
    }
}

void JoinSheetModel::refuseStoredLink()
{
    // Nothing to fall back on: the field starts empty, saying why.
    meetingIdError = meetingIdLinkText();
    logFailure(meetingIdError.get());
    // Set under the model's identity, the empty text also replaces the stored link while the error
    // text stays.
    meetingId.set(QString(), self());
}

void JoinSheetModel::refreshJoinEnabled()
{
    joinEnabled = joinAvailable(selectedTab.get(), meetingId.get(), meetingLink.get(), makToken.get(), isJoining.get());
}

// ---- lifecycle ----

void JoinSheetModel::present()
{
    // A second call must not load the stored secrets over what has been typed since.
    if (presented_)
        return;
    presented_ = true;
    MOSCMeetingUIManager::shared().isJoinSheetPresented = true;
    passcode.set(JoinSheetStore::secret(JoinSheetSecret::passcode), self());
    meetingLink.set(JoinSheetStore::secret(JoinSheetSecret::joinMeetingLink), self());
    makToken.set(JoinSheetStore::secret(JoinSheetSecret::makToken), self());
    // A number stored by an older version may be longer than the field holds.
    const MeetingIdEdit edit = constrainMeetingId(meetingId.get());
    if (edit.kind == MeetingIdEdit::Kind::shorten)
        meetingId.set(edit.value, self());
    else if (edit.kind == MeetingIdEdit::Kind::refuseLink)
        refuseStoredLink();
    // Only the model owns alive_, so an expired pointer tells a late callback that the model is
    // gone before it touches any member.
    std::weak_ptr<bool> alive = alive_;
    statusWatch_ = MOSCMeetingManager::shared().meetingStatus.observe(
        [this, alive](const std::optional<MeetingStatus>& s, const std::optional<MeetingStatus>&) {
            if (!alive.expired() && s)
                handleJoinLifecycle(int(s->status), int(s->error));
        });
}

void JoinSheetModel::dismissed()
{
    if (!presented_)
        return;
    presented_ = false;
    // Dropped before the join is abandoned, so a status caused by giving up is not handled as a
    // failure of this sheet.
    statusWatch_.reset();
    if (isJoining.get())
        abandonJoin();
    auto& ui = MOSCMeetingUIManager::shared();
    ui.isJoinSheetPresented = false;
    ui.showMeetingError = false;
}

// ---- actions ----

void JoinSheetModel::joinMeeting()
{
    // Also covers a second press: joinEnabled turns false as soon as isJoining is set.
    if (!joinEnabled.get())
        return;
    isJoining = true;
    // Numbers the join so that late answers can be told apart. If the first join is 1, cancelling
    // moves the counter to 2 and the next join is 3; an answer still carrying 1 is dropped.
    const std::uint64_t attempt = ++attempt_;
    timeout_.start(std::chrono::seconds(kJoinTimeoutSeconds), false, [this] { timedOut(); });
    source_ = failureSourceFor(selectedTab.get());
    // The answer keeps the source of the tab the join started from, even if the user switches tabs
    // meanwhile; source_ serves the timeout and stopped messages in the same way.
    const JoinFailureSource source = source_;
    std::weak_ptr<bool> alive = alive_;
    auto done = [this, alive, attempt, source](const Outcome<int>& outcome) {
        if (alive.expired() || attempt != attempt_ || !isJoining.get())
            return; // abandoned meanwhile: its answer no longer counts
        if (!outcome.ok()) {
            applySheetFailure(outcome.failure(), source, false);
            endJoin();
        } else if (outcome.value() != 0) {
            // The request was accepted but returned a non-zero SDK code, which counts as a failure
            // just like a refused one.
            applySheetFailure(MeetingFailure::sdkError(outcome.value()), source, false);
            endJoin();
        }
        // Success: the meeting's statuses decide.
    };
    if (selectedTab.get() == JoinMeetingSheetTabs::url) {
        MeetingService::joinFromInviteLink(meetingLink.get(), displayName.get(), done);
        return;
    }
    JoinRequest r;
    r.meetingNumber = meetingId.get();
    r.password = passcode.get();
    r.displayName = displayName.get();
    // A key left in the field from earlier is not sent when joining from the Meeting Info tab.
    if (selectedTab.get() == JoinMeetingSheetTabs::mak)
        r.makToken = makToken.get();
    r.failureSource = source;
    MeetingService::joinMeeting(std::move(r), done);
}

void JoinSheetModel::cancel()
{
    if (isJoining.get())
        abandonJoin();
    // Only asks the views to close; when dismissed() follows, it finds isJoining already false and
    // does not abandon twice.
    closeRequested = true;
}

// ---- the flow ----

void JoinSheetModel::handleJoinLifecycle(int status, int error)
{
    switch (joinLifecycleStep(status)) {
    case JoinLifecycleStep::reached:
        // Several statuses count as reached, for example 8 and then 3. The first ends the join and
        // asks to close; later ones, or those of a meeting this sheet did not start, change
        // nothing.
        if (isJoining.get()) {
            endJoin();
            closeRequested = true;
        }
        return;
    case JoinLifecycleStep::failed: {
        endJoin();
        // Errors 0 and 101 end the join without any message.
        if (error == 0 || error == 101)
            return;
        // This branch also runs when the sheet is not joining, so the source comes from the
        // service's last join and not from source_.
        const JoinFailureSource source = MeetingService::lastJoinFailureSource();
        const MeetingFailure failure = MeetingFailure::sdkMeetingError(error);
        // Failures without a field reach the alert through the meeting service.
        if (MeetingFailureCopy::sheetField(failure, source))
            applySheetFailure(failure, source, true);
        return;
    }
    case JoinLifecycleStep::stopped:
        // The same statuses also arrive when no join is running, and then must not raise a
        // message.
        if (!isJoining.get())
            return;
        abandonJoin();
        MOSCMeetingUIManager::shared().presentMeetingFailure(kJoinTitle, MeetingFailure::other(joinStoppedText()), source_);
        return;
    case JoinLifecycleStep::none:
        return;
    }
}

// Shows a failure in exactly one place: the alert if it has no field, else under its field,
// clearing the other field's text so that an older error does not linger beside it.
void JoinSheetModel::applySheetFailure(const MeetingFailure& error, JoinFailureSource source, bool alreadyLogged)
{
    const QString message = MeetingFailureCopy::message(error, source);
    const std::optional<JoinSheetField> field = MeetingFailureCopy::sheetField(error, source);
    if (!field) {
        MOSCMeetingUIManager::shared().presentMeetingFailure(kJoinTitle, error, source);
        return;
    }
    if (*field == JoinSheetField::meetingId) {
        meetingIdError = message;
        inviteLinkError = QString();
    } else {
        inviteLinkError = message;
        meetingIdError = QString();
    }
    if (!alreadyLogged)
        logFailure(message);
}

void JoinSheetModel::endJoin()
{
    timeout_.stop();
    isJoining = false;
}

// The order matters: the counter moves on and isJoining is cleared before the service is told, so
// an answer or stopped status raised during that call is ignored.
void JoinSheetModel::abandonJoin()
{
    ++attempt_;
    endJoin();
    MeetingService::abandonJoin();
}

void JoinSheetModel::timedOut()
{
    // Guards against a timer callback that arrives after the join has already ended.
    if (!isJoining.get())
        return;
    abandonJoin();
    MOSCMeetingUIManager::shared().presentMeetingFailure(kJoinTitle, MeetingFailure::other(joinTimedOutText()), source_);
}

} // namespace mivo
