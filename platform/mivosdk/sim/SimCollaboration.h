#pragma once
// The meeting features the simulated meeting serves between its users:
// chat, breakout rooms and screen sharing.
//
// Each part is the SDK's controller (or controller objects) for its feature
// and a scripting surface for tests and scenarios. Actions answer 17 outside
// a meeting and 6 where the local user lacks the host or co-host rights they
// need; reads answer none outside a meeting. Callbacks reach the delegates
// on the main thread as clock tasks, never inside the call that caused them.
// Everything here belongs to the main thread.

#include "mivosdk/MivoSDKASController.h"
#include "mivosdk/MivoSDKMeetingChatController.h"
#include "mivosdk/MivoSDKNewBreakoutRoomController.h"
#include "mivosdk/sim/DelegateSlot.h"
#include "mivosdk/sim/SimFeatures.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mivosdk::sim {

class SimMeeting;

// ---- chat ----
class SimChat final : public MivoSDKMeetingChatController {
public:
    explicit SimChat(SimMeeting& m) : m_(m) {}
    void setDelegate(MivoSDKMeetingChatControllerDelegate* d) override { slot.set(d); }
    // Types 1 to 5. Types 3 and 4 need a receiver in the meeting other than
    // the local user; type 5 needs host rights; the content must not be empty
    // nor longer than a chat message can be (kLongestMeetingMessage).
    MivoSDKError sendChatMsgTo(const MivoSDKChatMsgInfo& message) override;

    // scripting
    // A message of `sender` reaches the local user (type 1: to everybody).
    bool receive(MivoSDKUserID sender, const QString& text, MivoSDKChatMessageType type = 1);
    // The messages the local user sent, in order: the newest kSentKept.
    static constexpr std::size_t kSentKept = 256;
    const std::deque<MivoSDKChatMsgInfo>& sent() const { return sent_; }

    DelegateSlot<MivoSDKMeetingChatControllerDelegate> slot;
    SimFeatureInjections injections;

private:
    SimMeeting& m_;
    std::deque<MivoSDKChatMsgInfo> sent_;
    int lastMessageID_ = 0;
};

// ---- breakout rooms ----
// Rooms list the persistent ids of their users. Before the rooms open the
// lists are the assignments (user status 1); while they run, the users are
// in their rooms (status 2). Closing the rooms brings everybody back to the
// main session: the lists empty and everybody is unassigned again. The
// unassigned list holds everyone in the meeting, the local user included,
// whom no room lists.
class SimBreakouts final : public MivoSDKNewBreakoutRoomController {
public:
    explicit SimBreakouts(SimMeeting& m);
    ~SimBreakouts() override;

    bool isInBOMeeting() const override;
    // The local user's attendee object while it is in a room, else null.
    MivoSDKBOMeetingAttendee* getBOMeetingAttendee() override;
    MivoSDKBOMeetingDataHelp* getBOMeetingDataHelp() override;
    MivoSDKBOMeetingCreator* getBOMeetingCreator() override;
    MivoSDKBOMeetingAdmin* getBOMeetingAdmin() override;
    MivoSDKBOMeetingAssistant* getBOMeetingAssistant() override;

    // scripting and inspection
    struct Room {
        QString id;
        QString name;
        QStringList users; // persistent ids
    };
    const std::vector<Room>& rooms() const;
    bool isOpen() const;
    const MivoSDKBOOption& option() const;
    const QStringList& broadcasts() const;
    // Another host closes the rooms (as stopBO, without the local user's rights).
    bool closeRooms();
    // The next `count` room creations are refused.
    void refuseCreations(int count) { injections.inject(MivoSDKError_UnKnown, count, QStringLiteral("createBreakoutRoom")); }
    void dropDelegates();

    SimFeatureInjections injections;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

// ---- screen share ----
// The local user shares a display, a window (window id 0 names none), the
// computer's sound or a camera; other users' shares come from the roster
// (SimMeeting::setSharing). Every start and stop is reported with the
// share's status (1/2 the local user's, 3/4 others', 9/10 and 11/12 sound).
class SimShare final : public MivoSDKASController {
public:
    explicit SimShare(SimMeeting& m) : m_(m) {}
    void setDelegate(MivoSDKASControllerDelegate* d) override { slot.set(d); }
    std::optional<std::vector<MivoSDKSharingSourceInfo>> getSharingSourceInfoList(MivoSDKUserID userID) override;
    MivoSDKError startMonitorShare(std::uint32_t displayID) override;
    MivoSDKError startAppShare(std::uint32_t windowID) override;
    MivoSDKError stopShare() override;
    MivoSDKError startAudioShare() override;
    MivoSDKError startShareCamera() override;
    MivoSDKError switchToShareNextCamera() override;
    MivoSDKError enableShareComputerSoundWhenSharing(bool enable) override;
    MivoSDKError enableOptimizingScreenShareForVideoClipWhenSharing(bool enable) override;
    MivoSDKError enableShareComputerSound(bool enable) override;
    MivoSDKError enableOptimizingScreenShareForVideoClip(bool enable) override;
    std::optional<MivoSDKUserIDList> getViewableSharingUserList() override;

    // scripting and inspection
    // A user's share started or stopped in the roster: tells the delegate.
    void shareChanged(MivoSDKUserID userID, bool sharing);
    // The viewable list answers none from now on (or again a list).
    void setViewableListAvailable(bool available) { viewableAvailable_ = available; }
    struct Local {
        MivoSDKShareContentType content = MivoSDKShareContentType_Unknown;
        std::uint32_t target = 0; // display id, window id or camera number
    };
    // What the local user shares now; none when nothing.
    std::optional<Local> localShare() const { return local_; }
    bool computerSound() const { return computerSound_; }
    bool optimizeForVideo() const { return optimizeForVideo_; }
    bool audioSharing() const { return audioSharing_; }

    DelegateSlot<MivoSDKASControllerDelegate> slot;
    SimFeatureInjections injections;

private:
    std::optional<MivoSDKError> check(const char* call);
    MivoSDKError startLocal(const char* call, MivoSDKShareContentType content, std::uint32_t target);
    void tell(MivoSDKSharingSourceInfo info);

    SimMeeting& m_;
    std::optional<Local> local_;
    MivoSDKUserIDList sharers_; // others sharing, in start order
    bool computerSound_ = false;
    bool optimizeForVideo_ = false;
    bool audioSharing_ = false;
    bool viewableAvailable_ = true;
    std::uint32_t audioSourceID_ = 0;
};

struct SimCollaboration {
    explicit SimCollaboration(SimMeeting& m) : chat(m), breakouts(m), share(m) {}
    void dropDelegates();

    SimChat chat;
    SimBreakouts breakouts;
    SimShare share;
};

} // namespace mivosdk::sim
