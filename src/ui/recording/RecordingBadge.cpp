/*
 * Turns the recording manager's record of active and failed streams into a small capsule for one
 * stream. A change of either runs refresh, which picks the text, starts or stops the pulse and
 * updates the layout; the animation then only changes the dot's opacity and repaints. The stream
 * is held weakly, so the badge does not keep an output alive, and once it is gone the next refresh
 * leaves the badge empty.
 */
#include "ui/recording/RecordingBadge.h"

#include "recording/RecordingManager.h"
#include "streams/MISOStream.h"
#include "ui/shell/ViewGuard.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace mivo::ui {

RecordingBadge::RecordingBadge(std::shared_ptr<MISOStream> stream, RecordingManager& manager, QWidget* parent)
    : QWidget(parent), stream_(stream), manager_(manager)
{
    setObjectName(QStringLiteral("recordingBadge"));
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(1.0);
    // Opacity goes from 1 to 0.35 at 600 ms and back to 1 at 1200 ms; equal ends let the endless
    // loop join without a jump.
    animation_->setKeyValueAt(0.5, 0.35);
    animation_->setEndValue(1.0);
    animation_->setDuration(1200);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        pulse_ = v.toDouble();
        update();
    });
    auto again = whileAlive(this, [this](const auto&...) { refresh(); });
    subscriptions_.push_back(manager.activeStreamIDs.observe(again));
    subscriptions_.push_back(manager.failedStreams.observe(again));
    refresh();
}

RecordingBadge::~RecordingBadge() = default;

QString RecordingBadge::text() const { return text_; }

QFont RecordingBadge::textFont() const
{
    QFont f = font();
    f.setPointSizeF(9);
    f.setWeight(QFont::DemiBold);
    return f;
}

QSize RecordingBadge::sizeHint() const
{
    if (text_.isEmpty())
        return {0, 0};
    const QFontMetrics metrics(textFont());
    // Left margin 4, dot 8, gap 2, text, right margin 4: a text 30 wide gives 48. paintEvent uses
    // the same numbers, so change both together.
    return {4 + 8 + 2 + metrics.horizontalAdvance(text_) + 4, std::max(8, metrics.height()) + 4};
}

void RecordingBadge::refresh()
{
    const auto stream = stream_.lock();
    QString text;
    QString failure;
    if (stream) {
        const auto failed = manager_.failedStreams.get().constFind(stream->id);
        // A failure stops the recording: the output keeps showing it until
        // the next start, so the operator sees which output and why.
        if (failed != manager_.failedStreams.get().constEnd()) {
            text = QStringLiteral("ERR");
            failure = QStringLiteral("Recording stopped: ") + *failed;
        } else if (manager_.activeStreamIDs.get().contains(stream->id)) {
            text = QStringLiteral("REC");
        }
    }
    setToolTip(failure);
    setAccessibleName(text);
    setAccessibleDescription(failure);
    // Only a new text touches visibility, the pulse and the layout; the tooltip is set above
    // regardless, as the reason can change while the text stays ERR.
    if (text != text_) {
        text_ = text;
        setVisible(!text_.isEmpty());
        if (text_.isEmpty())
            animation_->stop();
        else if (animation_->state() != QAbstractAnimation::Running)
            animation_->start();
        updateGeometry();
    }
    update();
}

void RecordingBadge::paintEvent(QPaintEvent*)
{
    if (text_.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor red(255, 59, 48);
    // Half a pixel in, so the 1 wide outline stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(QPen(red, 1));
    p.drawPath(capsule);
    QColor dot = red;
    dot.setAlphaF(pulse_);
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(QRectF(4, (height() - 8) / 2.0, 8, 8));
    p.setFont(textFont());
    p.setPen(red);
    p.drawText(QRectF(14, 0, width() - 18, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

} // namespace mivo::ui
