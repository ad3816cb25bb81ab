#pragma once
// The join sheet's state and its join flow. One model per presentation of
// the sheet: it starts with the passcode masked, not joining and no error
// texts, and reads what was typed last time from the user defaults and the
// keychain.
//
// Views bind the editable fields two-way (ObservableBinding); the model
// reacts to every change, whoever made it: it stores the value, cleans the
// meeting number (a pasted link is refused and the field keeps its previous
// value) and clears the error texts an edit answers. "Join" asks the meeting
// service to join by number, link or access key; the meeting's statuses then
// decide: the sheet closes once the meeting is reached, a failure goes to
// its field or to the failure alert, and a join that ends without reaching
// the meeting, or goes on for a minute, ends with a message. Main thread.

#include "JoinSheetRules.h"

#include "meeting/session/MeetingFailureCopy.h"

#include "core/Clock.h"
#include "core/Observable.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace mivo {

class JoinSheetModel {
public:
    // The defaults of the two user-default values, used while those were never written.
    explicit JoinSheetModel(const QString& defaultMeetingId = {}, const QString& defaultDisplayName = {});
    ~JoinSheetModel();
    JoinSheetModel(const JoinSheetModel&) = delete;
    JoinSheetModel& operator=(const JoinSheetModel&) = delete;

    // ---- the fields the views edit ----
    Observable<QString> meetingId;
    Observable<QString> displayName;
    Observable<QString> passcode;
    Observable<QString> meetingLink;
    Observable<QString> makToken;
    Observable<JoinMeetingSheetTabs> selectedTab{JoinMeetingSheetTabs::meetingInfo};
    Observable<bool> isSecured{true};

    // ---- what the views show ----
    Observable<bool> isJoining{false};
    Observable<QString> meetingIdError; // "" while there is none
    Observable<QString> inviteLinkError;
    Observable<bool> joinEnabled{false};
    // The profile's display name, or "MivoISO" without a profile.
    Observable<QString> displayNamePlaceholder;
    // Set once the sheet should go away: the meeting was reached, or Cancel.
    Observable<bool> closeRequested{false};

    // ---- lifecycle ----
    // The sheet came on screen: marks it presented, loads the keychain items
    // and cleans the stored meeting number.
    void present();
    // The sheet went away, by any means: a running join is abandoned.
    void dismissed();

    // ---- actions ----
    void joinMeeting();
    // Closes the sheet; a running join is abandoned.
    void cancel();

    // ---- the flow's steps (tests drive them directly too) ----
    void handleJoinLifecycle(int status, int error);
    void applySheetFailure(const MeetingFailure& error, JoinFailureSource source, bool alreadyLogged);

private:
    void watchEdits();
    void onMeetingIdChanged(const QString& value, const QString& previous, const SetterIdentity& by);
    void refuseStoredLink();
    void refreshJoinEnabled();
    void endJoin();
    void abandonJoin();
    void timedOut();
    SetterIdentity self() const { return SetterIdentity{SetterKind::program, this}; }

    std::vector<Subscription> subscriptions_;
    Subscription statusWatch_;
    Timer timeout_;
    JoinFailureSource source_ = JoinFailureSource::meetingNumber;
    std::uint64_t attempt_ = 0; // the join whose answers still count
    bool presented_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo
