/*
 * Shows one level as a slider, a percentage and a reset button, and writes back what the operator
 * sets. A move or a reset writes through the source and then calls refresh, which reads the level
 * again and updates all three parts, so the display follows what the source kept. Changes from
 * elsewhere reach the same refresh through the source's watch function. Moves made by the program
 * also raise the slider's valueChanged, and moved() filters these out before anything is written.
 */
#include "ui/talkback/LevelSlider.h"

#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>

namespace mivo::ui {

// Both ends count as in range. On the ducking scale 0.7 stays 0.7, while 1.2, -0.1 and NaN all
// become 0.4.
float shownLevel(float level, const LevelScale& scale)
{
    return std::isfinite(level) && level >= 0.0f && level <= scale.high ? level : scale.fallback;
}

// On the ducking scale 0.4 reads 40%; on the noise suppression scale 72.6 reads 72%.
QString levelPercentText(float level, const LevelScale& scale)
{
    // In double, with a hair of slack, so that a float such as 0.29f (just
    // under 0.29) still reads 29 while 0.999 reads 99.
    const double percent = double(shownLevel(level, scale)) * double(scale.percentScale);
    return QString::number(qint64(std::trunc(percent + 1e-4))) + QLatin1Char('%');
}

// For a default of 0.4, 0.4005 counts as unmodified and 0.402 as modified. A level out of range is
// compared as the default, so it counts as unmodified too.
bool isLevelModified(float level, const LevelScale& scale)
{
    return std::fabs(shownLevel(level, scale) - scale.fallback) > kAtDefaultTolerance;
}

LevelSource observableLevel(Observable<float>& property)
{
    // `changed` is the slider's refresh; the slider holds the binding.
    struct Holder {
        std::unique_ptr<ObservableBinding<float>> binding;
        std::function<void()> changed;
    };
    auto holder = std::make_shared<Holder>();
    // The callbacks hold a plain pointer, because a shared one inside the binding would make the
    // holder keep itself alive. They are therefore valid only while keepAlive is held.
    holder->binding = std::make_unique<ObservableBinding<float>>(property, [h = holder.get()](const float&, const SetterIdentity&) {
        if (h->changed)
            h->changed();
    });
    LevelSource source;
    source.keepAlive = holder;
    source.read = [h = holder.get()] { return h->binding->get(); };
    source.write = [h = holder.get()](float v) { h->binding->set(v); };
    // Keeps a single listener, so a second call replaces the first. The returned list is empty
    // because the binding itself does the listening.
    source.watch = [h = holder.get()](std::function<void()> changed) {
        h->changed = std::move(changed);
        return std::vector<Subscription>{};
    };
    return source;
}

LevelSlider::LevelSlider(LevelScale scale, LevelSource source, QString resetTip, int percentWidth, QWidget* parent)
    : QWidget(parent), scale_(scale), source_(std::move(source))
{
    setObjectName(QStringLiteral("LevelSlider"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("levelSlider"));
    slider_->setRange(0, kSteps);
    slider_->setMinimumWidth(120);
    row->addWidget(slider_, 1);
    reset_ = new QToolButton(this);
    reset_->setObjectName(QStringLiteral("levelReset"));
    reset_->setAutoRaise(true);
    reset_->setToolTip(resetTip);
    reset_->setIconSize(QSize(11, 11));
    reset_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"));
    row->addWidget(reset_);
    percent_ = new QLabel(this);
    percent_->setObjectName(QStringLiteral("levelPercent"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(QFont().pointSizeF() * 0.85);
    percent_->setFont(mono);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    percent_->setMinimumWidth(percentWidth);
    QPalette pal = percent_->palette();
    pal.setColor(QPalette::WindowText, Theme::secondaryLabel());
    percent_->setPalette(pal);
    row->addWidget(percent_);

    resetAnimation_ = new QVariantAnimation(this);
    resetAnimation_->setDuration(kResetMilliseconds);
    resetAnimation_->setEasingCurve(QEasingCurve::OutQuad);
    // Animation steps go through showPosition, so they move the slider without writing levels.
    connect(resetAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { showPosition(v.toInt()); });
    connect(slider_, &QSlider::valueChanged, this, [this](int v) { moved(v); });
    // The operator's hand on the slider ends the way back where it is.
    connect(slider_, &QSlider::sliderPressed, resetAnimation_, &QVariantAnimation::stop);
    connect(reset_, &QToolButton::clicked, this, [this] { reset(); });
    if (source_.watch)
        watches_ = source_.watch(whileAlive(this, [this] { refresh(); }));
    refresh();
}

LevelSlider::~LevelSlider() = default;

// Rounds to the nearest of the 1000 steps: 0.4 of 1.0 gives 400 and 50 of 100 gives 500. A level
// between two steps is not altered by being shown.
int LevelSlider::positionOf(float level) const
{
    return int(std::lround(double(shownLevel(level, scale_)) / double(scale_.high) * kSteps));
}

void LevelSlider::showPosition(int position)
{
    // setValue emits valueChanged before it returns, so the flag needs to cover just this call.
    showing_ = true;
    slider_->setValue(position);
    showing_ = false;
}

// The old position must be taken first, since refresh jumps the slider to the default. From 900 on
// the ducking scale, the level and percentage become 0.4 and 40% at once; the slider is put back
// to 900 and then travels to 400.
void LevelSlider::reset()
{
    // The level is the default at once; only the slider takes its time.
    const int from = slider_->value();
    source_.write(scale_.fallback);
    refresh();
    if (from == shownPosition_)
        return;
    showPosition(from);
    resetAnimation_->setStartValue(from);
    resetAnimation_->setEndValue(shownPosition_);
    resetAnimation_->start();
}

void LevelSlider::refresh()
{
    // A level from elsewhere is shown at once, ending any way back.
    resetAnimation_->stop();
    const float level = source_.read();
    shownPosition_ = positionOf(level);
    showPosition(shownPosition_);
    percent_->setText(levelPercentText(level, scale_));
    const bool modified = isLevelModified(level, scale_);
    reset_->setEnabled(resetUsable_ && modified);
    QColor icon = Theme::secondaryLabel();
    if (!modified)
        icon.setAlphaF(0.35); // the quaternary shade
    reset_->setIcon(symbolIcon(QStringLiteral("arrow.counterclockwise"), icon, 11));
}

// Position 250 writes 0.25 on the ducking scale and 25 on the noise suppression scale.
void LevelSlider::moved(int position)
{
    if (showing_ || position == shownPosition_)
        return; // the slider showing the level, not the operator
    shownPosition_ = position;
    source_.write(float(double(position) / kSteps * double(scale_.high)));
    // Called directly because watch is meant for changes by others and need not report this write.
    refresh();
}

void LevelSlider::setSliderUsable(bool usable) { slider_->setEnabled(usable); }

void LevelSlider::setResetUsable(bool usable)
{
    // refresh combines this flag with the modified state; it also ends a reset animation still
    // under way.
    resetUsable_ = usable;
    refresh();
}

} // namespace mivo::ui
