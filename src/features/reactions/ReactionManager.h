#pragma once
// Emoji reactions. A meeting reaction lands on its sender's participant
// record (the per-participant "emojiChanged" message reports it); webinar
// reactions come without a sender and are counted per reaction type, for an
// OSC client to read and reset. Main thread only.

#include "core/SharedInstance.h"
#include "osc/OscTypes.h"

#include "mivosdk/MivoSDKReactionController.h"

#include <cstdint>
#include <vector>

namespace mivo {

class MOSCReactionManager : public SharedInstance<MOSCReactionManager>, public MivoSDKReactionControllerDelegate {
public:
    MOSCReactionManager();
    static MOSCReactionManager& sharedManager() { return shared(); }

    // Reaction types counted at most; a larger one from the SDK is ignored.
    static constexpr std::int32_t kMaxReactionType = 64;

    // "getWebinarReactionCounts" (reply "webinarReactionCounts") and "resetWebinarReactionCounts".
    void registerMessages();
    MOSCResponse onOSCGetReactionCounts();
    void onOSCResetReactionCounts();
    void sendEmojiChanged(std::int32_t userId, std::int32_t reactionType);

    // Entry j counts reactions of type j + 1; six entries at least.
    const std::vector<std::int32_t>& reactionCounts() const { return reactionCounts_; }

    // MivoSDKReactionControllerDelegate
    void onEmojiReactionReceived(MivoSDKUserID sender, MivoSDKEmojiReactionType type, std::int32_t skinTone) override;
    void onEmojiReactionReceivedInWebinar(MivoSDKEmojiReactionType type) override;

private:
    std::vector<std::int32_t> reactionCounts_;
};

} // namespace mivo
