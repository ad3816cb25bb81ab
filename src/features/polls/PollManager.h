#pragma once
// Polls over OSC: hosts launch, relaunch and stop a poll by its id and read
// the meeting's polls, one poll's details, its questions and its answer
// results as reply messages. The actions call the SDK at once and report
// only in the log; poll events from the SDK send nothing. No poll state is
// kept: every command asks the SDK afresh. Main thread only.

#include "core/SharedInstance.h"
#include "mivosdk/MivoSDKMeetingPollingController.h"
#include "osc/OscTypes.h"

namespace mivo {

class MOSCPollManager : public SharedInstance<MOSCPollManager>, public MivoSDKMeetingPollingControllerDelegate {
public:
    MOSCPollManager();
    ~MOSCPollManager() override;

    // The seven commands.
    void registerMessages();

    // The handlers, as the engine calls them.
    MOSCResponse pollAction(int which, const MOSCMessage& message, std::optional<MOSCError>& error);
    MOSCResponse getPollList(std::optional<MOSCError>& error);
    MOSCResponse getPollInfo(const MOSCMessage& message, std::optional<MOSCError>& error);
    MOSCResponse getPollQuestions(const MOSCMessage& message, std::optional<MOSCError>& error);
    MOSCResponse getPollAnswers(const MOSCMessage& message, std::optional<MOSCError>& error);

    enum Action { start = 0, relaunch = 1, stop = 2 };
};

} // namespace mivo
