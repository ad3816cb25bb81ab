/*
 * Edits three channel values as one block, with mini sliders whose integer steps stand for
 * fractions of the range. Values travel both ways: a move by the user writes through the row's
 * binding, and refresh() reads the binding back and places the handle. The writing_ flag marks
 * handle moves made by the code, so they do not come back as edits. The block keeps its own
 * bindings beside those of its rows, for the shared reset and the modified test.
 */
#include "ui/effects/pages/PAColorGrading.h"

#include <QHBoxLayout>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mivo::ui {

PAChannelRow::PAChannelRow(const QString& letter, PADoubleBinding value, double lower, double upper, QColor color,
                           QWidget* parent)
    : QWidget(parent), value_(std::move(value)), lower_(lower), upper_(upper)
{
    setObjectName(QStringLiteral("paChannel:") + letter);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* label = new QLabel(letter, this);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setBold(true);
    mono.setPixelSize(11);
    label->setFont(mono);
    label->setFixedWidth(14);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QColor letterColor = color;
    letterColor.setAlphaF(0.7f);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(letterColor.name(QColor::HexArgb)));
    row->addWidget(label);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, kSteps);
    slider_->setFixedHeight(14);
    QColor tint = color;
    tint.setAlphaF(0.5f);
    slider_->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 3px; background: rgba(255,255,255,40);"
                                          " border-radius: 1px; }"
                                          "QSlider::sub-page:horizontal { background: %1; border-radius: 1px; }"
                                          "QSlider::handle:horizontal { background: white; width: 10px; margin: -4px 0;"
                                          " border-radius: 5px; }")
                               .arg(tint.name(QColor::HexArgb)));
    row->addWidget(slider_, 1);
    // Maps a step linearly onto the range: with -0.2 to 0.2, step 7500 of 10000 writes 0.1.
    connect(slider_, &QSlider::valueChanged, this, [this](int step) {
        if (writing_)
            return;
        // The user's move takes over from a running glide, which would otherwise keep pulling the
        // handle to its own end value.
        glide_.stop();
        value_.set(lower_ + (upper_ - lower_) * step / double(kSteps));
    });
    // The glide moves only the handle. The model already holds the final value, so writing the
    // values in between would overwrite it.
    connect(&glide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        writing_ = true;
        slider_->setValue(int(std::lround((v.toDouble() - lower_) / (upper_ - lower_) * kSteps)));
        writing_ = false;
    });
    refresh();
}

void PAChannelRow::refresh()
{
    const double v = value_.get();
    // Clamping places an out-of-range value at the nearer end without changing the model: 0.3 in
    // -0.2 to 0.2 gives step 10000. A value that is not finite gives step 0, as it cannot be
    // rounded to a step.
    const int step =
        std::isfinite(v) ? int(std::lround(std::clamp((v - lower_) / (upper_ - lower_), 0.0, 1.0) * kSteps)) : 0;
    if (step == slider_->value())
        return;
    const auto spec = PADisplayAnimation::current();
    if (spec) {
        glide_.stop();
        glide_.setDuration(spec->milliseconds);
        glide_.setEasingCurve(spec->curve);
        // The glide starts from the value at the handle's present step, so it continues from what
        // is on screen.
        glide_.setStartValue(lower_ + (upper_ - lower_) * slider_->value() / double(kSteps));
        glide_.setEndValue(std::clamp(v, lower_, upper_));
        glide_.start();
        return;
    }
    writing_ = true;
    slider_->setValue(step);
    writing_ = false;
}

PAColorGradingControl::PAColorGradingControl(const QString& label, PADoubleBinding red, PADoubleBinding green,
                                             PADoubleBinding blue, double lower, double upper, double defaultValue,
                                             QWidget* parent)
    : QWidget(parent), values_{red, green, blue}, defaultValue_(defaultValue)
{
    setObjectName(QStringLiteral("paGrading:") + label);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    auto* title = paControlLabel(label, this);
    header->addWidget(title);
    // The reset writes the default through all three bindings and leaves the display alone; the
    // button and handles follow at the next refresh().
    reset_ = new PAResetButton(
        [this] {
            for (auto& v : values_)
                v.set(defaultValue_);
        },
        this);
    header->addWidget(reset_);
    header->addStretch(1);
    column->addLayout(header);
    const QString letters[] = {QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B")};
    const QColor colors[] = {QColor(255, 59, 48), QColor(52, 199, 89), QColor(0, 122, 255)};
    for (std::size_t i = 0; i < 3; ++i) {
        // The rows' object names, such as "paChannel:R", repeat in every grading block, so a
        // lookup by name has to start from the block.
        rows_[i] = new PAChannelRow(letters[i], values_[i], lower, upper, colors[i], this);
        column->addWidget(rows_[i]);
    }
    // Has to come after the loop, since refresh() uses every row; it also sets the reset button's
    // first state.
    refresh();
}

// One channel away from the default is enough to mark the whole block.
bool PAColorGradingControl::isModified() const
{
    return std::any_of(values_.begin(), values_.end(), [this](const auto& v) { return paIsModified(v.get(), defaultValue_); });
}

void PAColorGradingControl::refresh()
{
    reset_->setModified(isModified());
    for (auto* r : rows_)
        r->refresh();
}

} // namespace mivo::ui
