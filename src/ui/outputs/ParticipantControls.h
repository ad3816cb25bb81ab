#pragma once
// The row of buttons that act on the participant an output shows (card,
// table row, multiview tile): microphone and camera (host or co-host only),
// a private chat message, and talk. Outside Participant mode the row keeps
// the room of one button and shows nothing.
//
// - Microphone and camera show the participant's state ("mic.slash.outline"
//   and "camera.slash.outline" in red while off; no participant shows them
//   on) and ask the meeting to mute or unmute (codes 2 and 3) or to stop or
//   start the video (0 and 1) through ParticipantActions; the icons change
//   when the meeting reports the change. Both are disabled without a
//   participant or while the local user is neither host nor co-host; then,
//   on the Video tab, each explains why on hover. A video action on the
//   local user's own output first cancels an armed camera restore.
// - Chat opens a popover with the private message field for the
//   participant (not for the local user). Its unsent text belongs to the
//   row and survives the popover; the grid does not scroll while it is
//   open; it closes, text kept, when the output's participant changes.
// - Talk is the talk button of the output (talkback brings its gesture; it
//   explains why talkback cannot be used).
// Main thread only.

#include "core/Observable.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QStackedLayout;

namespace mivo {
class MISOStream;
class StreamManagerModel;
} // namespace mivo

namespace mivo::ui {

class DisabledReasonTooltip;
class IconButton;
class MessageFieldAndSubmission;
class Popover;
class TalkbackButton;

class ParticipantControls : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMeetingChatCharacterLimit = 1024;
    static inline const QString kMicHelp = QStringLiteral("You must be a host or co-host to mute or unmute a participant");
    static inline const QString kCameraHelp =
        QStringLiteral("You must be a host or co-host to show or hide a participant's video");

    ParticipantControls(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, QWidget* parent = nullptr);
    ~ParticipantControls() override;

    bool showsControls() const;
    IconButton* micButton() const { return mic_; }
    IconButton* cameraButton() const { return camera_; }
    IconButton* chatButton() const { return chat_; }
    // The private message popover while it is shown, else null.
    Popover* chatPopover() const;
    TalkbackButton* talkButton() const { return talk_; }
    DisabledReasonTooltip* talkTooltip() const { return talkTooltip_; }
    Observable<QString>& message() { return message_; }
    bool showMessageUI() const;
    void setShowMessageUI(bool show);
    MessageFieldAndSubmission* messageField() const;
    // True only when talkback is on, the local user is host or co-host, the
    // output's channel is enabled and the output has a channel.
    bool canActivateTalkback() const;
    // The shown page's size: outside Participant mode the row wants only the
    // room of its one button, so the status line beside it keeps its width.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void refresh();
    void followParticipant();
    void micClicked();
    void cameraClicked();

    std::weak_ptr<MISOStream> stream_;
    StreamManagerModel& model_;
    QStackedLayout* pages_ = nullptr;
    IconButton* mic_ = nullptr;
    IconButton* camera_ = nullptr;
    IconButton* chat_ = nullptr;
    TalkbackButton* talk_ = nullptr;
    DisabledReasonTooltip* talkTooltip_ = nullptr;
    Observable<QString> message_{QString()};
    QPointer<Popover> popover_;
    QPointer<MessageFieldAndSubmission> field_;
    std::vector<Subscription> subscriptions_;
    std::vector<Subscription> participantSubs_;
};

} // namespace mivo::ui
