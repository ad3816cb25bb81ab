#include "mivosdk/sim/SimControl.h"

#include "mivosdk/sim/SimMeeting.h"

namespace mivosdk::sim {

namespace {

class Line final : public MivoSDKLiveTranscriptionMessageInfo {
public:
    Line(QString id, MivoSDKUserID speaker, QString text) : id_(std::move(id)), speaker_(speaker), text_(std::move(text)) {}
    std::optional<QString> getMessageID() const override { return id_; }
    MivoSDKUserID getSpeakerID() const override { return speaker_; }
    std::optional<QString> getMessageContent() const override { return text_; }
    std::uint32_t getMessageType() const override { return 1; }

private:
    QString id_;
    MivoSDKUserID speaker_;
    QString text_;
};

} // namespace

MivoSDKError SimCloseCaption::startLiveTranscription()
{
    if (auto code = simHostActionCheck(m_, injections, "startLiveTranscription"))
        return *code;
    if (transcribing_)
        return MivoSDKError_WrongUsage;
    transcribing_ = true;
    return MivoSDKError_Success;
}

MivoSDKError SimCloseCaption::stopLiveTranscription()
{
    if (auto code = simHostActionCheck(m_, injections, "stopLiveTranscription"))
        return *code;
    if (!transcribing_)
        return MivoSDKError_WrongUsage;
    transcribing_ = false;
    return MivoSDKError_Success;
}

void SimCloseCaption::transcribe(MivoSDKUserID speaker, const QString& text, bool original)
{
    auto line = std::make_shared<const Line>(QStringLiteral("line-%1").arg(nextLine_++), speaker, text);
    m_.scheduleScript(mivo::Duration::zero(), [this, line, original]() {
        slot.deliver([&](MivoSDKCloseCaptionControllerDelegate& d) {
            if (original)
                d.onOriginalLanguageMsgReceived(line);
            else
                d.onLiveTranscriptionMsgInfoReceived(line);
        });
    });
}

void SimReactions::react(MivoSDKUserID sender, MivoSDKEmojiReactionType type, std::int32_t skinTone)
{
    m_.scheduleScript(mivo::Duration::zero(), [this, sender, type, skinTone]() {
        slot.deliver([&](MivoSDKReactionControllerDelegate& d) { d.onEmojiReactionReceived(sender, type, skinTone); });
    });
}

void SimReactions::reactInWebinar(MivoSDKEmojiReactionType type)
{
    m_.scheduleScript(mivo::Duration::zero(), [this, type]() {
        slot.deliver([&](MivoSDKReactionControllerDelegate& d) { d.onEmojiReactionReceivedInWebinar(type); });
    });
}

SimCloseCaption* simCloseCaption(SimMeeting& m)
{
    auto* ms = m.getMeetingService();
    return ms ? dynamic_cast<SimCloseCaption*>(ms->getCloseCaptionController()) : nullptr;
}

SimReactions* simReactions(SimMeeting& m)
{
    auto* ms = m.getMeetingService();
    return ms ? dynamic_cast<SimReactions*>(ms->getReactionController()) : nullptr;
}

} // namespace mivosdk::sim
