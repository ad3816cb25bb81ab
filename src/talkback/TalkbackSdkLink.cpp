#include "talkback/TalkbackSdkLink.h"

#include "mivosdk/MivoSDKTalkbackController.h"

namespace mivo {

void TalkbackSdkLink::prepare() const noexcept
{
    // The controller's own code is the SDK's to keep ready; the program
    // reaches the object the call starts from (a read of its first byte).
    if (const auto* c = controller())
        (void)*reinterpret_cast<const volatile unsigned char*>(c);
}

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
