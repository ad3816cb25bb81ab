/*
 * Passes audio packets to whichever talkback controller is set at that moment; true means one was
 * there, since the SDK's own result is dropped.
 */
#include "talkback/TalkbackSdkLink.h"

#include "mivosdk/MivoSDKTalkbackController.h"

namespace mivo {

bool TalkbackSdkLink::send(const QString& sdkChannelID, const void* data, std::uint32_t length,
                           std::uint32_t sampleRate) const noexcept
{
    MivoSDKTalkbackController* c = controller();
    if (!c)
        return false;
    (void)c->sendAudioDataToChannel(sdkChannelID, data, length, sampleRate, 0);
    return true;
}

} // namespace mivo
