/*
 * Turns a stream's participant, camera, frame heights and send problem into one state, and that
 * state into an icon, a colour and a line of text, for callers that paint a status themselves and
 * for a widget. The free functions keep nothing between calls and build on each other: inputs,
 * state, look, text, then measuring and painting. The widget remembers the last state and the last
 * receive text. Changes of participant, camera and resolution refresh its state at once, while
 * frame height and receive text are polled on a shared timer during the time it is shown.
 */
#include "ui/outputs/StreamStatus.h"

#include "ui/outputs/VideoOutputsController.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/ViewGuard.h"

#include "participants/Participant.h"
#include "streams/MISOStream.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>

namespace mivo::ui {

namespace {
constexpr int kIconSize = 12;
constexpr int kGap = 4;

// A caption, smaller than the body text beside it: the widest receive line
// then fits a card beside its participant controls at 1350 points.
QFont statusFont(const QFont& base)
{
    // A font sized in pixels reports a point size of -1, so its pixel size is scaled instead: 13
    // pixels become int(11.05) = 11. The floor of 1 is there because Qt refuses a pixel size of
    // zero.
    QFont f = base;
    if (base.pointSizeF() > 0)
        f.setPointSizeF(base.pointSizeF() * 0.85);
    else
        f.setPixelSize(std::max(1, int(base.pixelSize() * 0.85)));
    return f;
}
} // namespace

// The first matching test wins, so the order ranks the causes: a failing destination hides a
// missing picture, and a camera that is off hides missing frames. The heights are compared only
// once both are known to be at least 1.
StreamState streamStateFor(const StreamStateInputs& in)
{
    // Frames arriving mean nothing when the destination cannot take them.
    if (in.destinationFails)
        return StreamState::cannotSend;
    if (!in.hasParticipant || !in.participantVideoOn)
        return StreamState::noVideo;
    const int h = in.receivedHeight, H = in.outputHeight;
    if (h < 1 || H < 1)
        return StreamState::noFrames;
    if (h >= H)
        return StreamState::receiving;
    // The meeting sends at most 1080 lines: that is all a UHD output can get.
    if (h == 1080 && H > 1080)
        return StreamState::receiving;
    // Reached by 720 lines for a 1080 output, and by 720 for a 2160 one; 1080 for 2160 has already
    // counted as receiving.
    return StreamState::belowOutputSize;
}

StreamStateInputs streamStateInputs(const MISOStream& stream)
{
    StreamStateInputs in;
    const auto& participant = stream.participant.get();
    in.hasParticipant = participant != nullptr;
    in.participantVideoOn = participant && participant->videoIsOn.get();
    in.receivedHeight = stream.currentHeight();
    in.outputHeight = stream.resolution.get().height;
    // Any text in the send problem counts as failure; streamStatusDetail later shows that same
    // text as the reason.
    in.destinationFails = !stream.sendProblem().isEmpty();
    return in;
}

QString streamStatusDetail(const MISOStream& stream, StreamState state)
{
    switch (state) {
    case StreamState::noVideo: return QString();
    case StreamState::cannotSend: return QStringLiteral("Not sending: ") + stream.sendProblem();
    default: return stream.recieveStatus();
    }
}

StreamStateLook streamStateLook(StreamState state)
{
    switch (state) {
    case StreamState::noVideo:
        return {QStringLiteral("xmark.circle.fill"), QColor(142, 142, 147), false};
    case StreamState::receiving:
        return {QStringLiteral("checkmark.circle.fill"), QColor(52, 199, 89), true};
    case StreamState::belowOutputSize:
        return {QStringLiteral("exclamationmark.triangle.fill"), QColor(255, 159, 10), true};
    case StreamState::noFrames:
        return {QStringLiteral("xmark.circle.fill"), QColor(255, 69, 58), true};
    case StreamState::cannotSend:
        return {QStringLiteral("exclamationmark.triangle.fill"), QColor(255, 69, 58), true};
    }
    // The switch has no default label, so a compiler can warn when a new state lacks a look; this
    // return only serves a value outside the enum.
    return {};
}

QString streamStatusText(StreamState state, const QString& receiveStatus)
{
    return streamStateLook(state).showsStatus ? receiveStatus : QStringLiteral("No incoming video");
}

// Settles font, colour, place and wrapping without painting, so a caller can inspect the same line
// that paintStreamStatus draws. The icon and gap take 16 pixels: a rect 200 wide leaves 184 for
// text. `whole` keeps the full line even when `text` is shortened.
PaintedText streamStatusPaintedText(const QRect& rect, StreamState state, const QString& receiveStatus,
                                    const QFont& base)
{
    PaintedText t;
    t.font = statusFont(base);
    t.color = streamStateLook(state).color;
    t.rect = QRectF(rect.left() + kIconSize + kGap, rect.top(), rect.width() - kIconSize - kGap, rect.height());
    t.whole = streamStatusText(state, receiveStatus);
    t.text = t.whole;
    t.flags = Qt::AlignVCenter | Qt::AlignLeft;
    const QFontMetrics fm(t.font);
    const int room = int(t.rect.width());
    // One line when it fits; wrapped when the place is tall enough; else
    // cut at the end (the views carry the whole line in their tooltip).
    if (fm.horizontalAdvance(t.whole) <= room)
        return t;
    // The 10000-high box stands for unlimited height, so the result is what the wrapped words
    // really need at this width.
    if (fm.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, t.whole).height() <= t.rect.height())
        t.flags |= Qt::TextWordWrap;
    else
        t.text = fm.elidedText(t.whole, Qt::ElideRight, room);
    return t;
}

void paintStreamStatus(QPainter& p, const QRect& rect, StreamState state, const QString& receiveStatus,
                       const QFont& base)
{
    const StreamStateLook look = streamStateLook(state);
    const int y = rect.top() + (rect.height() - kIconSize) / 2;
    // The icon is requested at the device's own pixel ratio to stay sharp on dense screens;
    // without a device it is taken as 1.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    p.drawPixmap(QRect(rect.left(), y, kIconSize, kIconSize), cachedSymbolPixmap(look.icon, kIconSize, look.color, dpr));
    drawPaintedText(p, streamStatusPaintedText(rect, state, receiveStatus, base));
}

// Must measure with the same font, text and 16-pixel icon allowance as streamStatusPaintedText;
// otherwise a row given this height could still have its text cut. A width of 16 or less is
// measured as a room of 1 pixel, and the result never falls below the icon's height plus 2.
int streamStatusHeightForWidth(StreamState state, const QString& receiveStatus, const QFont& base, int width)
{
    const QFontMetrics fm(statusFont(base));
    const QString text = streamStatusText(state, receiveStatus);
    const int room = std::max(1, width - kIconSize - kGap);
    const int lines = fm.horizontalAdvance(text) <= room
                          ? fm.height()
                          : fm.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text).height();
    return std::max(kIconSize, lines) + 2;
}

QSize streamStatusSizeHint(StreamState state, const QString& receiveStatus, const QFont& base)
{
    const QFontMetrics fm(statusFont(base));
    return {kIconSize + kGap + fm.horizontalAdvance(streamStatusText(state, receiveStatus)) + 2,
            std::max(kIconSize, fm.height()) + 2};
}

StreamStatusView::StreamStatusView(std::shared_ptr<MISOStream> stream, QWidget* parent)
    : QWidget(parent), stream_(stream)
{
    setObjectName(QStringLiteral("StreamStatusView"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Only a weak reference to the stream is stored, so the view does not keep a removed output
    // alive; with no stream it stays at `noVideo`.
    if (stream) {
        participant_ = stream->participant.observe(whileAlive(this, [this](const auto&, const auto&) {
            followParticipant();
            refresh();
        }));
        resolution_ = stream->resolution.observe(whileAlive(this, [this](const auto&, const auto&) { refresh(); }));
        followParticipant();
    }
    refresh();
    // refresh() sets the tooltip only when the state changes, and a view that starts and stays at
    // `noVideo` sees no change, so the first tooltip is set here.
    setToolTip(text());
}

StreamStatusView::~StreamStatusView() = default;

void StreamStatusView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // What changed while hidden is read at once, then on every tick.
    tick();
    // A repeated show event finds the subscription in place and does not add a second one.
    if (!tick_)
        tick_ = VideoOutputsController::shared().captureEngineTimer.subscribe(whileAlive(this, [this] { tick(); }));
}

void StreamStatusView::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    tick_.reset();
}

void StreamStatusView::followParticipant()
{
    // The camera flag belongs to the participant, so the former participant's subscription is
    // dropped first; with no new participant, none remains.
    video_.reset();
    const auto stream = stream_.lock();
    if (stream && stream->participant.get())
        video_ = stream->participant.get()->videoIsOn.observe(
            whileAlive(this, [this](const auto&, const auto&) { refresh(); }));
}

// The state is refreshed before the text is read, because the state decides which text applies:
// the send problem or the receive status. Under `noVideo` the old text is kept unread, since the
// line shown then is fixed. Layout and painting are touched only when something differs.
void StreamStatusView::tick()
{
    const auto stream = stream_.lock();
    if (!stream)
        return;
    // The frame sizes are polled, so the state is re-derived on the tick too.
    refresh();
    if (state_ != StreamState::noVideo) {
        const QString status = streamStatusDetail(*stream, state_);
        if (status != rStatus_) {
            rStatus_ = status;
            textChanged();
        }
    }
}

void StreamStatusView::refresh()
{
    const auto stream = stream_.lock();
    const StreamState next = stream ? streamStateFor(streamStateInputs(*stream)) : StreamState::noVideo;
    if (next != state_) {
        state_ = next;
        textChanged();
    }
}

QString StreamStatusView::text() const { return streamStatusText(state_, rStatus_); }

QColor StreamStatusView::color() const { return streamStateLook(state_).color; }
QString StreamStatusView::iconName() const { return streamStateLook(state_).icon; }

QSize StreamStatusView::sizeHint() const { return streamStatusSizeHint(state_, rStatus_, font()); }

// For "No incoming video" this is the width of "incoming" plus the icon, gap and margin. The width
// of "..." is the lower bound, which also covers an empty text.
QSize StreamStatusView::minimumSizeHint() const
{
    // As narrow as its longest word: narrower than its line, it wraps.
    const QFontMetrics fm(statusFont(font()));
    int widest = fm.horizontalAdvance(QStringLiteral("..."));
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, fm.horizontalAdvance(word));
    return {kIconSize + kGap + widest + 2, std::max(kIconSize, fm.height()) + 2};
}

bool StreamStatusView::hasHeightForWidth() const { return true; }

int StreamStatusView::heightForWidth(int width) const
{
    return streamStatusHeightForWidth(state_, rStatus_, font(), width);
}

// A new text can need another number of lines, so the layout must ask for the height again as well
// as repaint.
void StreamStatusView::textChanged()
{
    setToolTip(text());
    updateGeometry();
    update();
}

std::vector<PaintedText> StreamStatusView::paintedTexts() const
{
    return {streamStatusPaintedText(rect(), state_, rStatus_, font())};
}

void StreamStatusView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintStreamStatus(p, rect(), state_, rStatus_, font());
}

} // namespace mivo::ui
