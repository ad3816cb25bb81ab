#pragma once
// The simulated meeting's talkback controller.
//
// It keeps the channels the local user created (at most 16 at once), their
// members and background volumes, and a record of the talkback audio that
// reached each channel and each member. It answers only while the local
// user is in the meeting as host or co-host (in a breakout room, as its
// moderator); the meeting service offers no controller otherwise.
//
// Answers come as callbacks after `responseDelay` on the clock: every
// channel of a `createChannel` as its own creation response, in request
// order; a destruction per id; a join response per invited user; a leave
// response per removed user. Tests script them: refusal codes for the next
// calls (SimMeeting::injectResult with the call's name), error codes for
// the next creation or join responses, late or missing responses, and
// responses for ids nobody has. By default callbacks reach the delegate on
// the main thread; `setCallbacksOnSimThread(true)` delivers them on a thread
// of the simulation instead, as a client may.
//
// Tapes, for tests that drive the whole program: with a folder set (or the
// environment's MIVO_SIM_TALKBACK_TAPES when the controller is made), what
// each participant hears through talkback is kept (the first 60 s, mono, as
// sent) and written when the channels go (the meeting ends, the program
// quits): "<folder>/<participant name>.raw" (16-bit samples), and lines in
// "<folder>/talkback.txt": "heard <name> rate=<Hz> samples=<n> first=<ns>"
// per participant, and "volume <ns> <value> <names>" per background-volume
// call (written as it comes). Times are the clock's, in nanoseconds.
//
// Threads: scripting, inspection and every controller call belong to the
// main thread, except `sendAudioDataToChannel`, which any thread may call
// (the program's capture thread does). The audio record is kept under a
// lock of its own that the main thread holds only to copy out a record.

#include "mivosdk/MivoSDKTalkbackController.h"
#include "mivosdk/sim/DelegateSlot.h"
#include "mivosdk/sim/SimWorker.h"

#include "core/Clock.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace mivosdk::sim {

class SimMeeting;

// What talkback audio reached a channel or a member: packets, bytes and the
// sum of the absolute sample values, and when the first and last arrived.
struct SimTalkbackAudio {
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
    double absSum = 0;
    std::uint32_t sampleRate = 0;
    std::optional<mivo::TimePoint> first;
    std::optional<mivo::TimePoint> last;
};

class SimTalkback final : public MivoSDKTalkbackController {
public:
    static constexpr int kChannelLimit = 16;

    explicit SimTalkback(SimMeeting& m);
    ~SimTalkback() override;

    // ---- MivoSDKTalkbackController ----
    void setDelegate(MivoSDKTalkbackControllerDelegate* d) override { slot.set(d); }
    MivoSDKError createChannel(std::uint32_t count) override;
    MivoSDKError destroyChannels(const QStringList& channelIDs) override;
    MivoSDKError inviteUsersToChannel(const QString& channelID, const MivoSDKUserIDList& userIDs) override;
    MivoSDKError removeUsersFromChannel(const QString& channelID, const MivoSDKUserIDList& userIDs) override;
    MivoSDKError setChannelBackgroundVolume(const QString& channelID, float backgroundVolume) override;
    MivoSDKError sendAudioDataToChannel(const QString& channelID, const void* audioData, std::uint32_t dataLength,
                                        std::uint32_t sampleRate, std::uint32_t channel) override;

    // Whether the local user may hold the controller now.
    bool available() const;

    // ---- scripting ----
    // The next `count` creation (or join) responses carry `error` and make
    // no channel (no member).
    void scriptCreateResponses(MivoSDKTalkbackError error, int count);
    void scriptJoinResponses(MivoSDKTalkbackError error, int count);
    // Answers come this long after the call (50 ms unless set).
    void setResponseDelay(mivo::Duration d) { responseDelay_ = d; }
    // The next `count` responses of any kind never come.
    void dropResponses(int count) { dropResponses_ += count; }
    // Callbacks on a thread of the simulation instead of the main thread.
    void setCallbacksOnSimThread(bool on) { onSimThread_ = on; }
    // Responses nobody asked for (ids nobody has, or a late duplicate).
    void sendCreateResponse(const QString& channelID, MivoSDKTalkbackError error);
    void sendDestroyResponse(const QString& channelID, MivoSDKTalkbackError error);
    void sendJoinResponse(const QString& channelID, MivoSDKUserID userID, MivoSDKTalkbackError error);
    // Another host invites the local user into a channel, and later lets go.
    void localUserJoined(MivoSDKUserID inviterID);
    void localUserLeft(MivoSDKUserID inviterID);
    // The meeting ended for the local user: every channel goes, nobody is told.
    void reset();
    // Keeps tapes and writes them into `folder` (empty: none kept).
    void setTapeFolder(const QString& folder);

    // ---- inspection (main thread) ----
    QStringList channelIDs() const;
    // The members of a channel with whether they joined (false: invited).
    std::map<MivoSDKUserID, bool> members(const QString& channelID) const;
    std::optional<float> backgroundVolume(const QString& channelID) const;
    // The calls made, in order, as "createChannel 3", "destroyChannels talkback-1",
    // "inviteUsersToChannel talkback-1 42", "removeUsersFromChannel talkback-1 42",
    // "setChannelBackgroundVolume talkback-1 0.4" (audio sends are not listed).
    QStringList calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    // When the latest background-volume call came (the clock's time), whatever it answered.
    std::optional<mivo::TimePoint> lastBackgroundVolumeCall() const { return lastBackgroundVolumeCall_; }
    // The talkback audio that reached a channel, and a user through the channels they joined.
    SimTalkbackAudio audioOf(const QString& channelID) const;
    SimTalkbackAudio heardBy(MivoSDKUserID userID) const;
    // Forgets the audio that reached the channels and users so far (a
    // benchmark's next round times its own first packet); tapes stay.
    void forgetAudio();

    DelegateSlot<MivoSDKTalkbackControllerDelegate> slot;

private:
    struct Channel {
        QString id;
        std::map<MivoSDKUserID, bool> members; // joined
        std::optional<float> backgroundVolume;
    };
    std::optional<MivoSDKError> enter(const char* call);
    void respond(std::function<void(MivoSDKTalkbackControllerDelegate&)> fn);
    Channel* find(const QString& id);
    const Channel* find(const QString& id) const;
    // Under the audio lock: who hears a channel now.
    void publishMembers(const Channel& c);
    void writeTapes();
    void note(const QString& line) const;

    SimMeeting& m_;
    std::vector<Channel> channels_;
    std::uint64_t nextChannel_ = 1;
    std::deque<MivoSDKTalkbackError> createScript_;
    std::deque<MivoSDKTalkbackError> joinScript_;
    mivo::Duration responseDelay_ = std::chrono::milliseconds(50);
    int dropResponses_ = 0;
    bool onSimThread_ = false;
    QStringList calls_;
    std::optional<mivo::TimePoint> lastBackgroundVolumeCall_;
    SimWorker worker_;

    // The audio record, shared with the sending thread.
    mutable std::mutex audioMutex_;
    std::map<QString, SimTalkbackAudio> channelAudio_;
    std::map<MivoSDKUserID, SimTalkbackAudio> userAudio_;
    std::map<QString, std::vector<MivoSDKUserID>> joined_;
    QString tapeFolder_;
    std::map<MivoSDKUserID, std::vector<std::int16_t>> tapes_; // capacity set on the main thread
};

} // namespace mivosdk::sim
