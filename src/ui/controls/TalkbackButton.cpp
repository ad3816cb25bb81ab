/*
 * Draws one output's talk button and turns presses into calls on the shared talkback model. No
 * talk state is kept here: activity, pending latch and position are looked up afresh for painting,
 * clicks and gesture input, and the observers set up in the constructor only ask for a repaint. A
 * latch button goes from the clicked signal to clickedLatch, while a hold button lets a
 * HoldToTalkGestureView call back into lambdas that find the channel when they run. The stream is
 * held weakly, so once it is gone the lookups answer false and the actions do nothing.
 */
#include "ui/controls/TalkbackButton.h"

#include "ui/controls/DisabledReasonTooltip.h"
#include "ui/controls/HoldToTalkGesture.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include "streams/StreamManagerModel.h"
#include "talkback/TalkbackViewModel.h"

#include <QPainter>
#include <optional>
#include <QPainterPath>

namespace mivo::ui {

// The tests run in order of precedence: unusable wins over active, and active over pending.
// Enabled, within the first 16, active and pending together give the accent face with a white
// label; the same state with `enabled` false gives the disabled face and the faint grey label.
TalkbackButtonLook talkbackButtonLook(bool enabled, bool withinFirst16, bool active, bool pending)
{
    TalkbackButtonLook look;
    const bool usable = enabled && withinFirst16;
    if (!usable) {
        look.face = Theme::color(QString::fromLatin1(colors::buttonBgDisabled));
    } else if (active) {
        look.face = Theme::accent();
    } else if (pending) {
        look.face = QColor(255, 149, 0);
        look.face.setAlphaF(0.6);
    } else {
        look.face = Theme::color(QString::fromLatin1(colors::buttonBg2));
    }
    if (!usable) {
        look.label = Theme::systemGray();
        look.label.setAlphaF(0.2);
    } else {
        look.label = active || pending ? QColor(Qt::white) : Theme::primaryLabel();
    }
    return look;
}

// The model is kept by reference and must outlive the button.
TalkbackButton::TalkbackButton(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, TalkbackButtonType type,
                               QWidget* parent)
    : QAbstractButton(parent), stream_(stream), model_(model), type_(type)
{
    setObjectName(QStringLiteral("TalkbackButton"));
    setText(QStringLiteral("Talk"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto& talkback = TalkbackViewModel::shared();
    // Takes whatever value an observable passes and ignores it, because paintEvent reads the whole
    // state again.
    auto redraw = [this](const auto&...) { update(); };
    subscriptions_.push_back(talkback.activeChannelIDs.observe(whileAlive(this, redraw)));
    subscriptions_.push_back(talkback.pendingLatchedStreamIDs.observe(whileAlive(this, redraw)));
    subscriptions_.push_back(talkback.channelByStreamID.observe(whileAlive(this, redraw)));
    // The order of this list decides which outputs are among the first 16, so a change to it can
    // alter the look without any talkback change.
    subscriptions_.push_back(model.streams.observe(whileAlive(this, redraw)));
    // Only the latch form listens to clicks; in the hold form a click would act a second time on
    // top of the gesture.
    if (type == TalkbackButtonType::latch)
        connect(this, &QAbstractButton::clicked, this, &TalkbackButton::clickedLatch);
    else
        layHoldGesture();
}

// Left to the base destructor, a child would be deleted only after stream_ and the other members
// are gone, and the gesture's callbacks read those. In the latch form hold_ is null and the delete
// does nothing.
TalkbackButton::~TalkbackButton()
{
    // The gesture ends what it holds while the button can still name its channel.
    delete hold_;
}

// Builds the gesture from two sets of callbacks: actions, which change the talkback model, and
// inputs, which report the button's state when asked. They capture `this`, so the gesture must not
// outlive the button.
void TalkbackButton::layHoldGesture()
{
    // The output's channel as it is at each press and release.
    auto channel = [this]() -> std::optional<TalkbackChannelID> {
        const auto stream = stream_.lock();
        if (!stream)
            return std::nullopt;
        const auto& channels = TalkbackViewModel::shared().channelByStreamID.get();
        const auto it = channels.find(stream->id);
        return it == channels.end() ? std::nullopt : std::optional<TalkbackChannelID>(it->second);
    };
    // Turns a model method that takes a channel into a callback without arguments. The channel is
    // looked up when the callback runs, so one assigned after construction is found, and nothing
    // is called while there is none.
    auto onChannel = [channel](void (TalkbackViewModel::*action)(const TalkbackChannelID&)) {
        return [channel, action] {
            if (const auto c = channel())
                (TalkbackViewModel::shared().*action)(*c);
        };
    };
    HoldToTalkGesture::Actions actions;
    actions.onTalkStart = onChannel(&TalkbackViewModel::selectChannel);
    actions.onTalkEnd = onChannel(&TalkbackViewModel::deselectChannel);
    actions.onLatch = onChannel(&TalkbackViewModel::latchChannel);
    actions.onUnlatch = onChannel(&TalkbackViewModel::unlatchAndDeselectChannel);
    // Goes by stream, not channel, so it also works before the output has a channel.
    actions.onPendingLatch = [this] {
        if (const auto stream = stream_.lock())
            TalkbackViewModel::shared().togglePendingLatch(*stream);
    };
    auto inputs = [this, channel] {
        HoldToTalkGesture::Inputs in;
        in.isActive = isActive();
        const auto c = channel();
        // Latched is reported only together with active: a channel in the latched set that is not
        // active counts as not latched.
        in.isLatched = in.isActive && c && TalkbackViewModel::shared().latchedChannelIDs.get().contains(*c);
        in.isDisabled = !isEnabled() || !isWithinFirst16();
        in.canActivate = canActivate_;
        return in;
    };
    hold_ = new HoldToTalkGestureView(this, std::move(inputs), std::move(actions));
}

// The button is created without a parent and handed to the tooltip along with `parent`. The stream
// is copied for the button first, because the second call moves it away.
DisabledReasonTooltip* TalkbackButton::make(std::shared_ptr<MISOStream> stream, StreamManagerModel& model,
                                            TalkbackButtonType type, QWidget* parent)
{
    auto* button = new TalkbackButton(stream, model, type);
    return DisabledReasonTooltip::forOutput(button, std::move(stream), parent);
}

// Goes from stream id to channel, then looks for that channel among the active ones; an output
// without a channel is inactive.
bool TalkbackButton::isActive() const
{
    const auto stream = stream_.lock();
    if (!stream)
        return false;
    auto& talkback = TalkbackViewModel::shared();
    const auto& channels = talkback.channelByStreamID.get();
    const auto it = channels.find(stream->id);
    return it != channels.end() && talkback.activeChannelIDs.get().contains(it->second);
}

// Pending latches are keyed by stream id, so this can be true while the output has no channel.
bool TalkbackButton::isPending() const
{
    const auto stream = stream_.lock();
    return stream && TalkbackViewModel::shared().pendingLatchedStreamIDs.get().contains(stream->id);
}

// Positions count from 0: index 15 is the last that passes and 16 the first that fails. A stream
// missing from the list fails too.
bool TalkbackButton::isWithinFirst16() const
{
    const auto stream = stream_.lock();
    const auto& streams = model_.streams.get();
    const auto it = std::find(streams.begin(), streams.end(), stream);
    return stream && it != streams.end() && it - streams.begin() < 16;
}

TalkbackButtonLook TalkbackButton::look() const
{
    return talkbackButtonLook(isEnabled(), isWithinFirst16(), isActive(), isPending());
}

// The position is checked again here because being beyond the first 16 only changes the look and
// does not disable the button, so clicks still arrive.
void TalkbackButton::clickedLatch()
{
    const auto stream = stream_.lock();
    if (!stream || !isEnabled() || !isWithinFirst16())
        return;
    auto& talkback = TalkbackViewModel::shared();
    if (isActive() || isPending())
        talkback.unlatch(*stream);
    else
        talkback.latch(*stream);
}

QSize TalkbackButton::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // Padding, symbol, gap, text, padding: a text 24 px wide gives 59.
    return {8 + 15 + 4 + textWidth + 8, kHeight};
}

// A square narrower than kNarrowWidth, so a layout can shrink the button to its symbol.
QSize TalkbackButton::minimumSizeHint() const { return {kHeight, kHeight}; }

void TalkbackButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TalkbackButtonLook l = look();
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(face, l.face);
    const int s = 15;
    const QPixmap glyph = symbolPixmap(QStringLiteral("headset.fill"), s, l.label);
    if (!showsText()) {
        p.drawPixmap(QPointF((width() - s) / 2.0, (height() - s) / 2.0), glyph);
        return;
    }
    // Taking the front is valid because showsText() was true, and paintedTexts then returns one
    // entry.
    const PaintedText label = paintedTexts().front();
    p.drawPixmap(QPointF(label.rect.left() - 4 - s, (height() - s) / 2.0), glyph);
    drawPaintedText(p, label);
}

std::vector<PaintedText> TalkbackButton::paintedTexts() const
{
    if (!showsText())
        return {};
    // The symbol (15 px), 4 px, then the text, centred together.
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // At width 80 with a 24 px text, the group of 43 px starts at 18.5 and the text at 37.5.
    const double left = (width() - (15 + 4 + textWidth)) / 2.0;
    PaintedText t;
    t.text = t.whole = text();
    t.font = font();
    t.color = look().label;
    t.rect = QRectF(left + 15 + 4, 0, textWidth + 2, height());
    t.flags = Qt::AlignVCenter | Qt::AlignLeft;
    return {t};
}

} // namespace mivo::ui
