#pragma once
// The talk button of an output (participant controls, audio inputs table):
// "headset.fill" with "Talk" (the symbol alone when the button is narrow).
// Its face is the accent colour while the output's talkback channel carries
// audio, orange at 60 % while a latch is pending, "button-bg2" otherwise,
// and "button-bg-disabled" when disabled or when the output is not among
// the first 16 outputs; its label is white while active or pending, grey
// at 20 % in those disabled cases, else the primary label colour.
//
// The latch form acts on a click: unlatch when the channel is active or a
// latch is pending, else latch; nothing while disabled or beyond the first
// 16 outputs. The hold-to-talk form lays the hold gesture
// (HoldToTalkGesture.h) over itself: it acts on the output's channel (a
// press does nothing while the output has none; a double-click that
// cannot latch yet toggles the output's pending latch), and ignores every
// press while disabled or beyond the first 16 outputs. Every state is
// read from `TalkbackViewModel::shared()`; the button is wrapped in the
// output form of DisabledReasonTooltip by `make`.

#include "ui/shell/PaintedTexts.h"
#include "core/Observable.h"

#include <QAbstractButton>
#include <QColor>

#include <memory>
#include <vector>

namespace mivo {
class MISOStream;
class StreamManagerModel;
} // namespace mivo

namespace mivo::ui {

class DisabledReasonTooltip;
class HoldToTalkGestureView;

enum class TalkbackButtonType { holdToTalk = 0, latch = 1 };

struct TalkbackButtonLook {
    QColor face;
    QColor label;
};

// Pure: the look for a state.
TalkbackButtonLook talkbackButtonLook(bool enabled, bool withinFirst16, bool active, bool pending);

class TalkbackButton : public QAbstractButton, public PaintedTexts {
    Q_OBJECT
public:
    static constexpr int kHeight = 25;
    static constexpr int kNarrowWidth = 40; // below it only the symbol shows

    TalkbackButton(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, TalkbackButtonType type,
                   QWidget* parent = nullptr);
    ~TalkbackButton() override;
    // The button in its disabled-reason tooltip (output form).
    static DisabledReasonTooltip* make(std::shared_ptr<MISOStream> stream, StreamManagerModel& model,
                                       TalkbackButtonType type, QWidget* parent = nullptr);

    // Whether talkback can start now (the owner's `canActivate`).
    void setCanActivate(bool can) { canActivate_ = can; }
    bool canActivate() const { return canActivate_; }
    bool isActive() const;
    bool isPending() const;
    bool isWithinFirst16() const;
    TalkbackButtonLook look() const;
    bool showsText() const { return width() >= kNarrowWidth; }
    // The hold form's gesture (null in the latch form).
    HoldToTalkGestureView* holdGesture() const { return hold_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // "Talk" beside the symbol, where the button is wide enough for it.
    std::vector<PaintedText> paintedTexts() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void clickedLatch();
    void layHoldGesture();
    std::weak_ptr<MISOStream> stream_;
    StreamManagerModel& model_;
    TalkbackButtonType type_;
    bool canActivate_ = false;
    HoldToTalkGestureView* hold_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace mivo::ui
