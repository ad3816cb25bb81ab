#pragma once
// Live transcription and emoji reactions of the simulated meeting.
//
// Transcription start and stop need the local user in the meeting (17
// otherwise) with host or co-host rights (6 otherwise); starting twice, or
// stopping what does not run, is wrong usage (4). Reactions and transcribed
// lines are scripted; their callbacks reach the delegates as clock tasks.

#include "mivosdk/MivoSDKCloseCaptionController.h"
#include "mivosdk/MivoSDKReactionController.h"
#include "mivosdk/MivoSDKWebinarController.h"
#include "mivosdk/sim/DelegateSlot.h"
#include "mivosdk/sim/SimFeatures.h"

#include <QString>

#include <functional>
#include <vector>

namespace mivosdk::sim {

class SimMeeting;

class SimCloseCaption final : public MivoSDKCloseCaptionController {
public:
    explicit SimCloseCaption(SimMeeting& m) : m_(m) {}
    void setDelegate(MivoSDKCloseCaptionControllerDelegate* d) override { slot.set(d); }
    MivoSDKError startLiveTranscription() override;
    MivoSDKError stopLiveTranscription() override;

    // scripting
    bool transcribing() const { return transcribing_; }
    // A line spoken by `speaker` (any id: the meeting may name a user the
    // program has not seen yet); `original` picks the original-language callback.
    void transcribe(MivoSDKUserID speaker, const QString& text, bool original = false);
    void reset() { transcribing_ = false; }

    DelegateSlot<MivoSDKCloseCaptionControllerDelegate> slot;
    SimFeatureInjections injections;

private:
    SimMeeting& m_;
    bool transcribing_ = false;
    int nextLine_ = 1;
};

class SimReactions final : public MivoSDKReactionController {
public:
    explicit SimReactions(SimMeeting& m) : m_(m) {}
    void setDelegate(MivoSDKReactionControllerDelegate* d) override { slot.set(d); }

    // scripting: a meeting reaction names its sender; a webinar one does not.
    void react(MivoSDKUserID sender, MivoSDKEmojiReactionType type, std::int32_t skinTone = 1);
    void reactInWebinar(MivoSDKEmojiReactionType type);

    DelegateSlot<MivoSDKReactionControllerDelegate> slot;

private:
    SimMeeting& m_;
};

// Webinar roles. In an ordinary meeting (the default) every call answers 4
// (wrong usage) and there is no attendee list. In a webinar the attendees
// are the users with role 3; promoting and demoting need host or co-host
// rights and a user of the other role (else 5) and report the user's id to
// the delegate; talk permission needs an attendee (else 5), and disallowing
// one who may not talk is wrong usage.
class SimWebinar final : public MivoSDKWebinarController {
public:
    explicit SimWebinar(SimMeeting& m) : m_(m) {}
    void setDelegate(MivoSDKWebinarControllerDelegate* d) override { slot.set(d); }
    MivoSDKError PromoteAttendee2Panelist(MivoSDKUserID userID) override;
    MivoSDKError DepromotePanelist2Attendee(MivoSDKUserID userID) override;
    MivoSDKError AllowAttendeeTalk(MivoSDKUserID userID) override;
    MivoSDKError DisallowAttendeeTalk(MivoSDKUserID userID) override;
    std::optional<MivoSDKUserIDList> getAttendeeList() override;

    // scripting
    void setWebinar(bool on) { webinar_ = on; }
    bool isWebinar() const { return webinar_; }
    bool mayTalk(MivoSDKUserID userID) const;

    DelegateSlot<MivoSDKWebinarControllerDelegate> slot;
    SimFeatureInjections injections;

private:
    MivoSDKError changeRole(const char* call, MivoSDKUserID userID, UserRole from, UserRole to, bool promote);
    std::optional<MivoSDKError> attendee(const char* call, MivoSDKUserID userID);
    SimMeeting& m_;
    bool webinar_ = false;
    std::vector<MivoSDKUserID> talking_;
};

// The simulation's controllers behind a meeting's SDK interface; null when
// the meeting runs no simulation (or no service).
SimCloseCaption* simCloseCaption(SimMeeting& m);
SimReactions* simReactions(SimMeeting& m);
SimWebinar* simWebinar(SimMeeting& m);

} // namespace mivosdk::sim
