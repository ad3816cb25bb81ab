/*
 * Polls one output's left and right audio levels and moves up to two gauges with them. On each
 * audio tick the widget locks its weak stream pointer, gathers the levels and clock times into
 * plain inputs, and works out the next values from those it shows now. The gauges are touched only
 * when the result differs. The calculation keeps no state of its own: the last values live in the
 * widget, and the tick subscription exists only between a show and a hide event.
 */
#include "ui/outputs/EmbeddedAudioIndicators.h"

#include "ui/outputs/VideoOutputsController.h"

#include "streams/MISOStream.h"

#include <QBoxLayout>

namespace mivo::ui {

MeterValues meterTick(const MeterValues& current, const MeterInputs& in)
{
    if (in.silenced)
        return {};
    // Zero means no audio ever came, so the age test is skipped. With a last update at 10.0, a
    // clock of 11.0 is still fresh and 11.2 is stale. Stale levels only set the target to 0, so
    // the bars step down instead of emptying at once as silenced ones do.
    const bool stale = in.lastAudioUpdate > 0 && in.now - in.lastAudioUpdate > kMeterStaleSeconds;
    const double left = stale ? 0.0 : meterTarget(in.left);
    const double right = stale ? 0.0 : meterTarget(in.right);
    return {meterStep(current.left, left, kMeterFullScale), meterStep(current.right, right, kMeterFullScale)};
}

MeterInputs meterInputs(const MISOStream& stream)
{
    MeterInputs in;
    const auto& out = stream.outputStream();
    const MISOAudioMode mode = stream.audioMode.get();
    // The null test must stay first: the later terms dereference `out`.
    in.silenced = !out || mode == MISOAudioMode::Off || !out->destination().acceptsAudio() ||
                  (mode == MISOAudioMode::ISO && stream.selectionIsParticipant() && !stream.participant.get());
    // `out` may be null here. The levels left at 0 don't matter, since `meterTick` tests
    // `silenced` before reading them.
    if (in.silenced)
        return in;
    const auto& audio = out->embeddedAudio();
    in.now = audio.mediaClockSeconds();
    in.lastAudioUpdate = audio.lastAudioUpdate();
    in.left = audio.leftRMS();
    in.right = audio.rightRMS();
    return in;
}

EmbeddedAudioIndicators::EmbeddedAudioIndicators(std::shared_ptr<MISOStream> stream, GaugeOrientation orientation,
                                                 AudioMeterDisplay display, QWidget* parent)
    : QWidget(parent), stream_(stream)
{
    setObjectName(QStringLiteral("EmbeddedAudioIndicators"));
    // The two layouts are unrelated pointer types, so one branch is cast to the common base for
    // the conditional to compile.
    auto* layout = orientation == GaugeOrientation::vertical ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                                              : new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    // A side that isn't wanted gets no gauge and its pointer stays null, which `tick` checks.
    if (display != AudioMeterDisplay::right) {
        left_ = new LevelGauge(orientation, kMeterFullScale, this);
        left_->setObjectName(QStringLiteral("leftMeter"));
        layout->addWidget(left_);
    }
    if (display != AudioMeterDisplay::left) {
        right_ = new LevelGauge(orientation, kMeterFullScale, this);
        right_->setObjectName(QStringLiteral("rightMeter"));
        layout->addWidget(right_);
    }
    if (orientation == GaugeOrientation::vertical)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

EmbeddedAudioIndicators::~EmbeddedAudioIndicators() = default;

void EmbeddedAudioIndicators::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A meter shown again starts from empty.
    if (!tick_)
        tick_ = VideoOutputsController::shared().audioStatusTimer.subscribe([this] { tick(); });
}

void EmbeddedAudioIndicators::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Dropping the subscription ends the ticks and leaves `tick_` empty, so the next show event
    // subscribes again.
    tick_.reset();
}

void EmbeddedAudioIndicators::tick()
{
    const auto s = stream_.lock();
    // Once the stream is gone the values go straight to zero, without a gradual fall.
    const MeterValues next = s ? meterTick(values_, meterInputs(*s)) : MeterValues{};
    if (next == values_)
        return;
    values_ = next;
    if (left_)
        left_->setValue(values_.left);
    if (right_)
        right_->setValue(values_.right);
}

} // namespace mivo::ui
