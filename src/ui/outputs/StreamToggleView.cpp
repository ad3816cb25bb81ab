/*
 * Draws a switch by hand and keeps its checked state equal to the stream's enabled flag in both
 * directions. A click toggles the button, which writes the flag; a change of the flag made
 * elsewhere sets the button. The stream is held weakly, so the switch does not keep it alive.
 */
#include "ui/outputs/StreamToggleView.h"

#include "ui/shell/FocusRing.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include "streams/MISOStream.h"

#include <QPainter>

namespace mivo::ui {

namespace {
// A standard switch is 38 × 22; this one is drawn at 75 %.
constexpr double kScale = 0.75;
// 28.5 × 16.5, which leaves 0.75 free on each side of the 30 × 18 frame.
constexpr double kTrackWidth = 38 * kScale;
constexpr double kTrackHeight = 22 * kScale;
} // namespace

QColor StreamToggleView::tint() { return mix(Theme::color(QStringLiteral("fill-global-success")), Qt::black, 0.4); }

StreamToggleView::StreamToggleView(std::shared_ptr<MISOStream> stream, QWidget* parent)
    : QAbstractButton(parent), stream_(stream)
{
    setObjectName(QStringLiteral("StreamToggleView"));
    setAccessibleName(QStringLiteral("Video Output is enabled"));
    setToolTip(QStringLiteral("Video Output is enabled"));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    if (stream) {
        // Set before `toggled` is connected, so taking over the first state writes nothing back to
        // the stream.
        setChecked(stream->enabled.get());
        enabled_ = stream->enabled.observe(whileAlive(this, [this](bool on, bool) {
            if (isChecked() != on)
                setChecked(on);
        }));
    }
    // Both directions compare before they set, which ends the round trip between button and flag.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (const auto s = stream_.lock(); s && s->enabled.get() != on)
            s->enabled = on;
    });
}

StreamToggleView::~StreamToggleView() = default;

void StreamToggleView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track((width() - kTrackWidth) / 2, (height() - kTrackHeight) / 2, kTrackWidth, kTrackHeight);
    const double r = kTrackHeight / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? tint() : QColor(255, 255, 255, 40));
    p.drawRoundedRect(track, r, r);
    // A knob of 13.5 with a gap of 1.5 all round: its left edge is at 2.25 when off and 14.25 when
    // on.
    const double knob = kTrackHeight - 3;
    const double x = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
    p.setBrush(QColor(236, 236, 236));
    p.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
    // The frame holds the track: the ring runs along its edge.
    paintFocusMark(p, *this, rect(), height() / 2.0);
}

} // namespace mivo::ui
