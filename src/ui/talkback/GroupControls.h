#pragma once
// The bottom bar's group controls: "Chat with group (N)" and "Talk to
// group (N)", acting on every participant assigned to an output (each once,
// at its first output; never the local user). They stand side by side, or
// one above the other when the bar is too narrow, and are disabled outside
// a meeting.
//
// Talk to group: the press gesture of the talk buttons (hold to talk,
// double-click to latch, a click on a latched control unlatches) driving
// the talkback model's talk to all; its count is of the members whose
// client supports talkback. A press that must start the talkback session
// first starts it and then talks to everybody; when the session does not
// start, it talks to nobody and shows why beside the control.
//
// Chat with group: a popover with the message field, sending the text to
// each member as a private message. Main thread.

#include "ui/talkback/TalkbackControlsModel.h"

#include "core/Observable.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QBoxLayout;
class QLabel;

namespace mivo {
class MOSCParticipant;
class StreamManagerModel;
} // namespace mivo

namespace mivo::ui {

class DisabledReasonTooltip;
class HoldToTalkGestureView;
class MessageFieldAndSubmission;
class Popover;

using GroupMembers = std::vector<std::shared_ptr<MOSCParticipant>>;

// The group: each output's participant in output order, without the local
// user and without repeats.
GroupMembers talkbackGroup(const StreamManagerModel& streams);
// How many of them can be talked to.
int talkCapableCount(const GroupMembers& group);

// The look both controls share: 170 points wide, 10 points above and
// below the label, corners of 6; grey at 20 % (30 % pressed or disabled).
class GroupControlButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 170;
    static constexpr int kPadding = 10;
    GroupControlButton(QString symbol, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    struct Look {
        QColor face;
        QColor label;
    };
    virtual Look look() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
};

class TalkToGroupButton : public GroupControlButton {
    Q_OBJECT
public:
    TalkToGroupButton(TalkbackControlsModel& model, QWidget* parent = nullptr);
    ~TalkToGroupButton() override;
    Look look() const override;
    HoldToTalkGestureView* gesture() const { return gesture_; }
    // Why the last press could not start talkback; empty when it could.
    QString startFailure() const { return startFailure_; }
    QWidget* startFailurePopover() const;

private:
    void talkStart();
    TalkbackControlsModel& model_;
    HoldToTalkGestureView* gesture_ = nullptr;
    QString startFailure_;
    QPointer<Popover> failurePopover_;
    std::vector<Subscription> subscriptions_;
};

class GroupControls : public QWidget {
    Q_OBJECT
public:
    GroupControls(TalkbackControlsModel& model, StreamManagerModel& streams, QWidget* parent = nullptr);
    ~GroupControls() override;

    GroupControlButton* chatButton() const { return chat_; }
    TalkToGroupButton* talkButton() const { return talk_; }
    DisabledReasonTooltip* talkTooltip() const { return talkTooltip_; }
    bool isStacked() const;
    MessageFieldAndSubmission* messageField() const;
    bool showsMessageUI() const;
    const GroupMembers& group() const { return group_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void refreshGroup();
    void watchOutputs();
    void toggleMessageUI();
    void arrange(int width);

    StreamManagerModel& streams_;
    GroupControlButton* chat_ = nullptr;
    TalkToGroupButton* talk_ = nullptr;
    DisabledReasonTooltip* talkTooltip_ = nullptr;
    QBoxLayout* box_ = nullptr;
    GroupMembers group_;
    Observable<QString> message_{QString()};
    QPointer<Popover> popover_;
    QPointer<MessageFieldAndSubmission> field_;
    std::vector<Subscription> subscriptions_;
    std::vector<Subscription> outputWatches_;
};

} // namespace mivo::ui
