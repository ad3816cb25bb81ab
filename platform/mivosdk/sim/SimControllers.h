#pragma once
// The SDK's service and controller objects of one simulated meeting: thin
// adapters that forward to SimMeeting (or straight to its parts).

#include "mivosdk/MivoSDKASController.h"
#include "mivosdk/MivoSDKAuthService.h"
#include "mivosdk/MivoSDKCloseCaptionController.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingChatController.h"
#include "mivosdk/MivoSDKMeetingPollingController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKMeetingUIController.h"
#include "mivosdk/MivoSDKNewBreakoutRoomController.h"
#include "mivosdk/MivoSDKQAController.h"
#include "mivosdk/MivoSDKReactionController.h"
#include "mivosdk/MivoSDKSettingService.h"
#include "mivosdk/MivoSDKSignInterpretationController.h"
#include "mivosdk/MivoSDKWaitingRoomController.h"
#include "mivosdk/MivoSDKWebinarController.h"
#include "mivosdk/sim/DelegateSlot.h"
#include "mivosdk/sim/SimCollaboration.h"
#include "mivosdk/sim/SimControl.h"
#include "mivosdk/sim/SimFeatures.h"
#include "mivosdk/sim/SimMeetingWindows.h"
#include "mivosdk/sim/SimTalkback.h"

#include <memory>

namespace mivosdk::sim {

class SimMeeting;
class SimAudioSetting;
class SimDevices;

// A controller whose only duty so far is to hold its delegate.
template <class Controller, class Delegate>
class SimDelegateHolder final : public Controller {
public:
    void setDelegate(Delegate* d) override { slot.set(d); }
    DelegateSlot<Delegate> slot;
};

class SimControllers {
public:
    explicit SimControllers(SimMeeting& m);
    ~SimControllers();

    MivoSDKAuthService* auth();
    MivoSDKMeetingService* meeting();
    MivoSDKSettingService* settings();
    SimAudioSetting& audioSetting();
    SimDevices& devices();
    // Removes the delegate of every controller that holds its own.
    void dropDelegates();

    SimCloseCaption closeCaption;
    SimReactions reaction;
    // Interpretation, polls, Q&A and raw audio (SimFeatures.h).
    std::unique_ptr<SimFeatures> features;
    // Chat, breakout rooms and screen share (SimCollaboration.h).
    std::unique_ptr<SimCollaboration> collaboration;
    // Talkback channels (SimTalkback.h).
    std::unique_ptr<SimTalkback> talkback;
    // The client's own windows and what was asked of them (SimMeetingWindows.h).
    SimMeetingWindows windows;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

} // namespace mivosdk::sim
