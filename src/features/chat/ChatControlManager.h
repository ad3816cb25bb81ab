#pragma once
// Meeting chat over OSC: messages to everybody, the panelists, the waiting
// room, one participant or one attendee; incoming messages are stored on
// their sender's participant record, from where the per-participant "chat"
// message reports them. No state of its own. Main thread only.

#include "core/Observable.h"
#include "core/SharedInstance.h"
#include "mivosdk/MivoSDKMeetingChatController.h"
#include "osc/OscTypes.h"

#include <QVariantList>

namespace mivo {

class MOSCChatControlManager : public SharedInstance<MOSCChatControlManager>, public MivoSDKMeetingChatControllerDelegate {
public:
    MOSCChatControlManager();
    ~MOSCChatControlManager() override;

    static MOSCChatControlManager& sharedManager() { return shared(); }

    // The five commands.
    void registerMessages();
    // Installs the manager as the chat controller's delegate.
    void meetingStarted();

    // The one sending routine: joins the string arguments and queues the
    // message. Type 4 refuses the local user (and 0) as receiver.
    void sendChatTo(std::int32_t receiver, const QVariantList& message, std::int32_t type);
    void sendChatTo(std::int32_t receiver, const QVariantList& message) { sendChatTo(receiver, message, 4); }
    // Stores a message of another participant on its sender's record.
    void gotChatMessage(const MivoSDKChatInfoPtr& info);

    void onChatMessageNotification(const MivoSDKChatInfoPtr& info) override { gotChatMessage(info); }

private:
    Subscription startObserver_;
    MivoSDKMeetingChatController* delegateOf_ = nullptr;
};

} // namespace mivo
