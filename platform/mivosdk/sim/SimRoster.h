#pragma once
// The roster part of the simulated meeting: every user in the meeting or its
// waiting room, the local user among them, talking and the active speaker,
// and the action controller's calls that act on users.

#include "mivosdk/MivoSDKASController.h"
#include "mivosdk/sim/SimCore.h"

#include <QStringList>

#include <vector>

namespace mivosdk::sim {

class SimRoster final : public SimPart {
public:
    using SimPart::SimPart;

    // ---- lookups ----
    MivoSDKUserID myUserID() const { return core_.me ? core_.me->userID : 0; }
    SimUserPtr user(MivoSDKUserID id) const;
    SimUserPtr userNamed(const QString& name) const;
    SimUserPtr userWithPersistentId(const QString& persistentId) const;
    // In the meeting (not waiting); 0 names the local user.
    SimUserPtr resolve(MivoSDKUserID id) const;
    std::vector<SimUserPtr> participants() const; // join order, local user first
    std::vector<SimUserPtr> waitingUsers() const;
    std::vector<SimUserPtr>& all() { return users_; }
    // A host other than the local user is in the meeting.
    bool hostPresent() const;
    MivoSDKUserID activeSpeaker() const { return activeSpeaker_; }
    QStringList chatLog() const { return chatLog_; }

    // ---- action controller ----
    MivoSDKUserInfoPtr getMyself();
    MivoSDKUserInfoPtr getUserByUserID(MivoSDKUserID userID);
    std::optional<MivoSDKUserIDList> getParticipantsList();
    MivoSDKError actionMeetingWithCmd(ActionMeetingCmd cmd, MivoSDKUserID userID, bool onScreen);
    MivoSDKError stopIncomingAudio(bool stop);
    MivoSDKError stopIncomingVideo(bool stop);
    MivoSDKError changeUserName(MivoSDKUserID userID, const QString& newName);
    MivoSDKError raiseHand(bool raise, MivoSDKUserID userID);
    MivoSDKError lowerAllHands(bool isWebinarAttendee);
    // share controller
    std::optional<std::vector<MivoSDKSharingSourceInfo>> getSharingSourceInfoList(MivoSDKUserID userID);

    // ---- scripting ----
    MivoSDKUserID addUser(const SimUserSpec& spec);
    bool removeUser(MivoSDKUserID id);
    bool renameUser(MivoSDKUserID id, const QString& name);
    bool setTalking(MivoSDKUserID id, bool talking);
    bool setHandRaised(MivoSDKUserID id, bool raised);
    bool setRole(MivoSDKUserID id, UserRole role);
    bool setAudioUnmuted(MivoSDKUserID id, bool unmuted);
    bool setVideoOn(MivoSDKUserID id, bool on);
    bool setSharing(MivoSDKUserID id, bool sharing);
    bool sendChat(MivoSDKUserID id, const QString& text);
    void hostAsksUnmute();
    void hostAsksStartVideo();
    bool dropUserConnection(MivoSDKUserID id, std::optional<mivo::Duration> rejoinAfter);

    // ---- for the other parts ----
    // The local user enters (first in the join order) or leaves.
    void insertMe(const SimUserPtr& me);
    void removeMe();
    void clear() { users_.clear(); }
    void talkingChanged();
    void evaluateActiveSpeaker();
    // Forget the active speaker; a pending check no longer applies.
    void resetActiveSpeaker();
    void cancelActiveSpeakerCheck() { ++activeSpeakerCheck_; }
    void clearActiveSpeakerIf(MivoSDKUserID id)
    {
        if (activeSpeaker_ == id)
            activeSpeaker_ = 0;
    }
    void emitAudio(const std::vector<SimUserPtr>& users);
    // What a participant's going takes with it: layouts, talking, video
    // order and the active speaker. `reportLeave` tells the delegates it
    // left; otherwise they only hear that the id's info changed.
    void takeOutOfMeeting(MivoSDKUserID id, bool wasTalking, bool live, bool reportLeave);
    // Gives every other participant a new SDK id (a fresh info object),
    // and the layouts and the active speaker follow.
    void renewUserIDs();
    // An admitted user enters at the end of the join order.
    void moveToEnd(const SimUserPtr& u);

private:
    void rejoinAfterDrop(const SimUserPtr& returning);

    std::vector<SimUserPtr> users_; // every user in the meeting or its waiting room, join order
    MivoSDKUserID activeSpeaker_ = 0;
    std::uint64_t activeSpeakerCheck_ = 0; // the armed check; a newer one supersedes it
    bool allowUnmuteSelf_ = true;
    std::uint32_t lastShareSourceID_ = 0;
    QStringList chatLog_;
};

} // namespace mivosdk::sim
