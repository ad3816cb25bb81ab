#pragma once
// The small core every part of the simulated meeting shares.
//
// It delivers callbacks (clock tasks on the main thread, through the
// delegate slots of the meeting service, the action controller and the
// waiting room), answers the checks common to every SDK call (an injected
// result, initialisation, being in the meeting, the call-rate limit, the
// local user's rights) and hands out generated ids. It knows its parts only
// through `SimParts`, so that each part reaches its siblings the same way.
//
// The parts (each built on the core):
//   SimRoster      users, the local user, talking and the active speaker,
//                  per-user actions of the action controller
//   SimSession     auth, join, start, leave, reconnects, the meeting's end
//   SimLayouts     spotlight, pins, the gallery order, the video wall
//   SimWaitingRoom the waiting room of the meeting
//   SimRights      host rights (host, co-host, expel) and the capture
//                  rights of the record controller and the live stream
//   media          raw video and audio (sim/media/); it follows the roster
//                  through SimMeeting and the capture rights through
//                  `rawDataRightHook`.

#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKWaitingRoomController.h"
#include "mivosdk/sim/DelegateSlot.h"
#include "mivosdk/sim/SimTypes.h"

#include "core/Clock.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>

namespace mivosdk::sim {

class SimRoster;
class SimSession;
class SimLayouts;
class SimWaitingRoom;
class SimRights;

struct SimParts {
    SimRoster* roster = nullptr;
    SimSession* session = nullptr;
    SimLayouts* layouts = nullptr;
    SimWaitingRoom* waitingRoom = nullptr;
    SimRights* rights = nullptr;
};

bool isInMeetingStatus(MivoSDKMeetingStatus s);
bool containsID(const MivoSDKUserIDList& list, MivoSDKUserID id);
bool eraseID(MivoSDKUserIDList& list, MivoSDKUserID id); // true when it was there
void simLog(int level, const QString& text);

class SimCore {
public:
    explicit SimCore(SimConfig config);
    ~SimCore();
    SimCore(const SimCore&) = delete;
    SimCore& operator=(const SimCore&) = delete;

    SimConfig config;
    SimParts parts;

    std::atomic<bool> initialized{false};
    std::atomic<bool> authorized{false};
    std::atomic<MivoSDKMeetingStatus> status{MivoSDKMeetingStatus_Idle};

    // ---- posting callbacks ----
    // Runs `fn` on the main thread after `delay`, unless cancelled first
    // (unInitSDK, or the meeting's end of life).
    void schedule(mivo::Duration delay, std::function<void()> fn);
    // Delivers `fn` to the main thread as a clock task, in call order.
    void post(std::function<void()> fn);
    void cancelScheduled();
    // The meeting object is going: armed tasks find it gone and do nothing.
    void shutdown();

    DelegateSlot<MivoSDKMeetingServiceDelegate> meetingSlot;
    DelegateSlot<MivoSDKMeetingActionControllerDelegate> actionSlot;
    DelegateSlot<MivoSDKWaitingRoomControllerDelegate> waitingRoomSlot;
    // Delegate calls, made at delivery time with whatever delegate is installed then.
    void toMeeting(std::function<void(MivoSDKMeetingServiceDelegate&)> fn);
    void toActions(std::function<void(MivoSDKMeetingActionControllerDelegate&)> fn);
    void toWaitingRoom(std::function<void(MivoSDKWaitingRoomControllerDelegate&)> fn);

    // ---- injected results and rate limits ----
    // The next `count` calls of `call` (every SDK call when empty) return `code`.
    void injectResult(MivoSDKError code, int count, const QString& call);
    // The next injected result for `call`, if any (consumed).
    std::optional<MivoSDKError> takeInjection(const char* call);
    void setRateLimit(int calls, mivo::Duration window);

    // ---- pre-checks ----
    // Checks common to actions, in order: injected result, initialised, in
    // the meeting, rate limit (a call that passes takes a slot).
    std::optional<MivoSDKError> precheck(const char* call, bool needsMeeting, bool rateLimited);

    // What an action of a controller needs before it runs.
    enum class Right { None, HostOrCoHost, Host };
    struct Needs {
        bool meeting = true;
        bool rateLimited = true;
        Right right = Right::None;
    };
    // The preamble of a controller call: `precheck`, then the local user's
    // right (NoPermission when missing). Empty: the call may go on.
    std::optional<MivoSDKError> enter(const char* call, Needs needs);
    std::optional<MivoSDKError> enter(const char* call, Right right = Right::None)
    {
        return enter(call, Needs{true, true, right});
    }

    // ---- the local user ----
    // Set by the session while the local user is in the meeting.
    SimUserPtr me;
    bool myselfHasHostPriv() const;
    bool myselfIsHost() const;
    // The local user is in the meeting proper (status 3).
    bool live() const { return me && status.load() == MivoSDKMeetingStatus_InMeeting; }

    // ---- generated ids ----
    QString nextPersistentId();
    MivoSDKUserID nextUserID();
    std::uint32_t nextRandom() { return rng_(); }
    void reseed(std::uint32_t seed);

    // ---- media ----
    // Called whenever the local user gains or loses the right to raw data
    // (a raw recording or a raw live stream runs or stops). The media part
    // installs it; unset, nothing listens.
    std::function<void(bool held)> rawDataRightHook;
    void setRawDataRightHeld(bool held);
    // Called when the local user leaves the meeting (left, ended, failed);
    // the talkback part forgets its channels.
    std::function<void()> meetingLeftHook;
    // Called after each change of the meeting status (the media part's
    // microphone opens its uplink in the meeting).
    std::function<void(MivoSDKMeetingStatus)> statusHook;
    bool rawDataRightHeld() const { return rawDataRightHeld_; }

private:
    std::shared_ptr<bool> alive_;

    struct Scheduled {
        std::weak_ptr<mivo::Clock> clock;
        mivo::Clock::TimerId id = 0;
    };
    std::mutex scheduledMutex_;
    std::uint64_t lastScheduled_ = 0;
    std::map<std::uint64_t, Scheduled> scheduled_;

    mutable std::mutex mutex_; // guards injections and the rate limit
    struct Injection {
        MivoSDKError code;
        int remaining;
        QString call;
    };
    std::deque<Injection> injections_;
    std::deque<mivo::TimePoint> recentCalls_;

    std::mt19937 rng_;
    MivoSDKUserID lastUserID_ = 16778240 - 1024;
    bool rawDataRightHeld_ = false;
};

// Base of every part: the core and short ways to the siblings.
class SimPart {
public:
    explicit SimPart(SimCore& core) : core_(core) {}
    SimPart(const SimPart&) = delete;
    SimPart& operator=(const SimPart&) = delete;

protected:
    SimCore& core_;
    const SimConfig& config() const { return core_.config; }
    SimRoster& roster() const { return *core_.parts.roster; }
    SimSession& session() const { return *core_.parts.session; }
    SimLayouts& layouts() const { return *core_.parts.layouts; }
    SimWaitingRoom& waitingRoom() const { return *core_.parts.waitingRoom; }
    SimRights& rights() const { return *core_.parts.rights; }
};

} // namespace mivosdk::sim
