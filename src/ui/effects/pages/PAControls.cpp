/*
 * Provides the building blocks of the settings pages: labelled sliders, a gradient slider,
 * toggles, a segmented picker, and the reset, info and guide buttons. The controls work through
 * callbacks: a user action calls the setter, and refresh() calls the getter and updates what is
 * shown. Where a display animation is current, refresh() lets a slider glide to the new value
 * while the model already holds it. Moves made by the code must not look like edits, so the
 * standard slider is guarded by a flag, and the toggle and picker listen only to clicks.
 */
#include "ui/effects/pages/PAControls.h"

#include "ui/shell/SharedViews.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mivo::ui {

// The number is set as a pixel size, so 12 gives text 12 pixels high in Qt's logical pixels, not
// 12 points.
QFont paLabelFont(int pointSize)
{
    QFont f;
    f.setPixelSize(pointSize);
    f.setWeight(QFont::Medium);
    return f;
}

QColor paSecondaryText() { return QColor(255, 255, 255, 140); }
QColor paTertiaryText() { return QColor(255, 255, 255, 64); }

QLabel* paControlLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(paLabelFont(12));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, paSecondaryText());
    label->setPalette(pal);
    return label;
}

namespace {

// Glides `animation` from `from` to `to` when a display animation is marked; false otherwise.
bool glideIfAnimated(QVariantAnimation& animation, double from, double to)
{
    const auto spec = PADisplayAnimation::current();
    // Returning false tells the caller to jump to the new value itself. That covers no current
    // animation, no distance to travel, and values that are not finite, which cannot be
    // interpolated.
    if (!spec || from == to || !std::isfinite(from) || !std::isfinite(to))
        return false;
    // One animation object serves all glides of a control, so the previous run ends before its
    // duration and end points are replaced.
    animation.stop();
    animation.setDuration(spec->milliseconds);
    animation.setEasingCurve(spec->curve);
    animation.setStartValue(from);
    animation.setEndValue(to);
    animation.start();
    return true;
}

} // namespace

// ---- PAResetButton ----

PAResetButton::PAResetButton(std::function<void()> reset, QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("paReset"));
    setAutoRaise(true);
    setIcon(symbolIcon(QStringLiteral("arrow.counterclockwise"), paTertiaryText(), 11));
    setIconSize(QSize(11, 11));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; background: transparent; }"));
    // Runs the reset through PADisplayAnimation::run with the reset's own spec instead of calling
    // it directly. The refresh code asks PADisplayAnimation::current() for such a spec to decide
    // between a glide and a jump.
    connect(this, &QToolButton::clicked, this,
            [reset = std::move(reset)] { PADisplayAnimation::run(PADisplayAnimation::resetSpec(), reset); });
    // Starts hidden; the owning control calls setModified() in its first refresh.
    hide();
}

// ---- PAInfoIcon ----

PAInfoIcon::PAInfoIcon(QString text, QWidget* parent) : QLabel(parent), text_(std::move(text))
{
    setObjectName(QStringLiteral("paInfo"));
    setPixmap(symbolPixmap(QStringLiteral("info.circle"), 11, paTertiaryText()));
    setFixedSize(13, 13);
    setAlignment(Qt::AlignCenter);
}

// The popover's parent is the window, not this icon, so it would outlive the icon if it were not
// deleted here.
PAInfoIcon::~PAInfoIcon()
{
    if (popover_)
        popover_->deleteLater();
}

void PAInfoIcon::enterEvent(QEnterEvent* e)
{
    QLabel::enterEvent(e);
    hovering_ = true;
    // A popover that is still open is kept, so a repeated enter event does not stack a second one.
    if (popover_)
        return;
    auto* pop = new QFrame(window(), Qt::ToolTip | Qt::FramelessWindowHint);
    pop->setObjectName(QStringLiteral("paInfoPopover"));
    pop->setStyleSheet(QStringLiteral("#paInfoPopover { background: #2c2c2e; border: 1px solid #48484a; border-radius: 6px; }"
                                      "QLabel { color: white; }"));
    auto* layout = new QVBoxLayout(pop);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    auto* label = new QLabel(text_, pop);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    // Label width plus the two side margins equals the popover's fixed width.
    label->setFixedWidth(kPopoverWidth - 2 * kMargin);
    layout->addWidget(label);
    pop->setFixedWidth(kPopoverWidth);
    // Comes after the widths are fixed, because the height depends on where the text wraps.
    pop->adjustSize();
    // Centres the popover under the icon, 4 pixels below its bottom edge: the icon is 13 high, so
    // the top lands at y = 17 in its coordinates. They are mapped to global ones because a tooltip
    // window is placed on the screen.
    const QPoint below = mapToGlobal(QPoint(width() / 2 - kPopoverWidth / 2, height() + 4));
    pop->move(below);
    pop->show();
    popover_ = pop;
}

void PAInfoIcon::leaveEvent(QEvent* e)
{
    QLabel::leaveEvent(e);
    hovering_ = false;
    if (popover_)
        popover_->deleteLater();
    // Cleared at once, as the deletion itself waits for the event loop; the next enter event then
    // builds a new popover.
    popover_ = nullptr;
}

// ---- PAGradientSlider ----

PAGradientSlider::PAGradientSlider(PADoubleBinding value, double lower, double upper, QGradientStops gradient,
                                   double trackHeight, double thumbSize, QWidget* parent)
    : QWidget(parent), value_(std::move(value)), lower_(lower), upper_(upper), gradient_(std::move(gradient)),
      trackHeight_(trackHeight), thumbSize_(thumbSize)
{
    setObjectName(QStringLiteral("paGradientSlider"));
    setFixedHeight(20);
    setMinimumWidth(int(thumbSize_) + 8);
    // displayed_ is the value the thumb is drawn at. It can lag behind the binding during a glide,
    // and painting and hit testing follow it.
    displayed_ = value_.get();
    connect(&glide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        displayed_ = v.toDouble();
        update();
    });
}

void PAGradientSlider::refresh()
{
    const double now = value_.get();
    // An equal value alone is not enough to stop here: a running glide may just be passing through
    // it on the way to an older target.
    if (now == displayed_ && glide_.state() != QAbstractAnimation::Running)
        return;
    // During a drag the thumb must stay under the pointer, so the glide is not even tried and the
    // value is taken over directly.
    if (dragging_ || !glideIfAnimated(glide_, displayed_, now)) {
        glide_.stop();
        displayed_ = now;
    }
    update();
}

// The thumb's left edge travels over the width minus the thumb, so it stays inside the widget at
// both ends. An empty range puts it at the left.
QRectF PAGradientSlider::thumbRect() const
{
    const double span = upper_ - lower_;
    const double f = span > 0 ? std::clamp((displayed_ - lower_) / span, 0.0, 1.0) : 0.0;
    const double left = (width() - thumbSize_) * f;
    return QRectF(left, (height() - thumbSize_) / 2.0, thumbSize_, thumbSize_);
}

// The inverse of thumbRect(), measured at the thumb's centre. With a width of 216 and a thumb of
// 16, x = 108 gives (108 - 8) / 200 = 0.5, which is 6500 in a range of 3000 to 10000. Positions
// beyond the ends clamp to the limits.
double PAGradientSlider::valueForX(double x) const
{
    const double usable = width() - thumbSize_;
    if (usable <= 0 || !(upper_ > lower_))
        return value_.get(); // too narrow to map a pointer: nothing moves
    const double f = std::clamp((x - thumbSize_ / 2.0) / usable, 0.0, 1.0);
    return lower_ + (upper_ - lower_) * f;
}

void PAGradientSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, (height() - trackHeight_) / 2.0, width(), trackHeight_);
    QLinearGradient g(track.topLeft(), track.topRight());
    g.setStops(gradient_);
    QPainterPath capsule;
    capsule.addRoundedRect(track, trackHeight_ / 2.0, trackHeight_ / 2.0);
    p.fillPath(capsule, g);
    // Set after the track is filled, so disabling fades the thumb and its shadow but leaves the
    // gradient at full strength.
    if (!isEnabled())
        p.setOpacity(0.5);
    // The thumb's soft shadow: black at 25 %, blurred about 2 points, 1 point down.
    const QRectF thumb = thumbRect();
    p.setPen(Qt::NoPen);
    // Draws the larger, fainter ellipse first: i = 2 grows the thumb by 1.6 on each side at alpha
    // 32, then i = 1 by 0.8 at alpha 64. The overlap darkens towards the thumb.
    for (int i = 2; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 32 * (3 - i)));
        p.drawEllipse(thumb.translated(0, 1).adjusted(-i * 0.8, -i * 0.8, i * 0.8, i * 0.8));
    }
    p.setBrush(Qt::white);
    p.drawEllipse(thumb);
}

void PAGradientSlider::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !thumbRect().contains(e->position())) {
        e->ignore(); // the track is no target
        return;
    }
    dragging_ = true;
    glide_.stop();
    // The value comes from the pointer, not from an offset within the thumb, so pressing beside
    // the centre moves the centre to the pointer.
    value_.set(valueForX(e->position().x()));
    refresh();
}

void PAGradientSlider::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return;
    value_.set(valueForX(e->position().x()));
    // Updates the thumb at once, without waiting for the owner to refresh.
    refresh();
}

void PAGradientSlider::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

// ---- PAGuideVisibilityButton ----

PAGuideVisibilityButton::PAGuideVisibilityButton(std::function<bool()> get, std::function<void(bool)> set,
                                                 QWidget* parent)
    : QToolButton(parent), get_(std::move(get)), set_(std::move(set))
{
    setObjectName(QStringLiteral("paGuideEye"));
    setAutoRaise(true);
    setIconSize(QSize(12, 12));
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; background: transparent; }"));
    connect(this, &QToolButton::clicked, this, [this] {
        if (enabled_)
            set_(!get_());
        refresh();
    });
    refresh();
}

// Keeps its own flag beside the widget's enabled state; the click handler and the faded symbol
// both depend on it.
void PAGuideVisibilityButton::setGuideEnabled(bool enabled)
{
    enabled_ = enabled;
    setEnabled(enabled);
    refresh();
}

void PAGuideVisibilityButton::refresh()
{
    const bool visible = get_();
    const QColor c = visible ? paSecondaryText() : paTertiaryText();
    QPixmap pm = symbolPixmap(visible ? QStringLiteral("eye") : QStringLiteral("eye.slash"), 12, c);
    if (!enabled_) { // the current state's symbol at 40 %
        QPixmap faded(pm.size());
        // The ratio has to be set before painting, so that the symbol drawn at the origin covers
        // the copy exactly on high-density screens.
        faded.setDevicePixelRatio(pm.devicePixelRatio());
        faded.fill(Qt::transparent);
        QPainter p(&faded);
        p.setOpacity(0.4);
        p.drawPixmap(0, 0, pm);
        pm = faded;
    }
    QIcon icon;
    icon.addPixmap(pm, QIcon::Normal);
    // The same picture is given for the disabled mode, or Qt would derive a greyed one and change
    // the 40 % look.
    icon.addPixmap(pm, QIcon::Disabled);
    setIcon(icon);
    setToolTip(visible ? QStringLiteral("Hide guide") : QStringLiteral("Show guide"));
}

// ---- PAControlSlider ----

PAControlSlider::PAControlSlider(PAControlSliderSpec spec, PADoubleBinding value, QWidget* parent)
    : QWidget(parent), spec_(std::move(spec)), value_(std::move(value))
{
    setObjectName(QStringLiteral("paSlider:") + spec_.label);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    auto* label = paControlLabel(spec_.label, this);
    header->addWidget(label);
    // The eye button exists only if a getter was given, so guide_ may be null and refresh() checks
    // it.
    if (spec_.guideVisibleGet) {
        guide_ = new PAGuideVisibilityButton(spec_.guideVisibleGet, spec_.guideVisibleSet, this);
        guide_->setGuideEnabled(spec_.guideToggleEnabled);
        header->addWidget(guide_);
    }
    if (!spec_.info.isEmpty()) {
        info_ = new PAInfoIcon(spec_.info, this);
        header->addWidget(info_);
    }
    // Writes the default and does not refresh; label, handle and button follow when the owner
    // calls refresh().
    reset_ = new PAResetButton([this] { value_.set(spec_.defaultValue); }, this);
    reset_->setToolTip(QStringLiteral("Reset ") + spec_.label);
    header->addWidget(reset_);
    header->addStretch(1);
    valueLabel_ = new QLabel(this);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    valueLabel_->setFont(mono);
    QPalette vpal = valueLabel_->palette();
    vpal.setColor(QPalette::WindowText, paTertiaryText());
    valueLabel_->setPalette(vpal);
    header->addWidget(valueLabel_);
    column->addLayout(header);

    // Exactly one of the two sliders is created, and the other pointer stays null. The gradient
    // slider writes through the binding by itself and redraws only itself, so the value label
    // follows at this control's next refresh().
    if (spec_.gradient) {
        gradientSlider_ = new PAGradientSlider(value_, spec_.lower, spec_.upper, *spec_.gradient, 4, 16, this);
        column->addWidget(gradientSlider_);
    } else {
        standardSlider_ = new QSlider(Qt::Horizontal, this);
        standardSlider_->setObjectName(QStringLiteral("paStandardSlider"));
        standardSlider_->setRange(0, kSteps);
        standardSlider_->setFixedHeight(16);
        connect(standardSlider_, &QSlider::valueChanged, this, [this](int step) {
            if (writing_)
                return;
            glide_.stop();
            value_.set(spec_.lower + (spec_.upper - spec_.lower) * step / double(kSteps));
            // Updates the label and the reset button. The handle already stands at the matching
            // step, so refresh() does not move it again.
            refresh();
        });
        connect(&glide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            // The flag keeps the handler above from treating a glide step as an edit, which would
            // stop the glide and write a value from halfway.
            writing_ = true;
            standardSlider_->setValue(int(std::lround((v.toDouble() - spec_.lower) / (spec_.upper - spec_.lower) * kSteps)));
            writing_ = false;
        });
        column->addWidget(standardSlider_);
    }
    setSliderDisabled(spec_.sliderDisabled);
    refresh();
}

QString PAControlSlider::valueText() const { return paValueText(value_.get(), spec_.lower, spec_.upper, spec_.format); }

bool PAControlSlider::isModified() const { return paIsModified(value_.get(), spec_.defaultValue); }

// Disables the slider and its reset; the guide button keeps its own enabled state.
void PAControlSlider::setSliderDisabled(bool disabled)
{
    spec_.sliderDisabled = disabled;
    reset_->setEnabled(!disabled);
    if (gradientSlider_)
        gradientSlider_->setEnabled(!disabled);
    if (standardSlider_)
        standardSlider_->setEnabled(!disabled);
}

void PAControlSlider::refresh()
{
    const double v = value_.get();
    // The text shows the model's value at once, even while the handle is still gliding towards it.
    valueLabel_->setText(valueText());
    reset_->setModified(isModified());
    if (guide_)
        guide_->refresh();
    if (gradientSlider_) {
        gradientSlider_->refresh();
        return;
    }
    // With -2 to 2, a value of 0.5 gives step 6250. One step is 0.0004 there, so 0.5001 gives the
    // same step: the handle stays, while the label above has already read the exact value.
    const int step = std::isfinite(v) ? int(std::lround(std::clamp((v - spec_.lower) / (spec_.upper - spec_.lower), 0.0, 1.0) * kSteps))
                                      : 0;
    if (step == standardSlider_->value())
        return;
    // Turns the handle's present step back into a value, so the glide starts where the handle
    // stands.
    const double shown = spec_.lower + (spec_.upper - spec_.lower) * standardSlider_->value() / double(kSteps);
    if (glideIfAnimated(glide_, shown, std::clamp(v, spec_.lower, spec_.upper)))
        return;
    // Without the flag, this jump would write the rounded or clamped value back over the exact one
    // in the model.
    writing_ = true;
    standardSlider_->setValue(step);
    writing_ = false;
}

// ---- PAControlToggle ----

PAControlToggle::PAControlToggle(QString label, std::function<bool()> get, std::function<void(bool)> set, QString info,
                                 QWidget* parent)
    : QWidget(parent), get_(std::move(get))
{
    setObjectName(QStringLiteral("paToggle:") + label);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* text = paControlLabel(label, this);
    row->addWidget(text);
    if (!info.isEmpty())
        row->addWidget(new PAInfoIcon(std::move(info), this));
    row->addStretch(1);
    toggle_ = new QCheckBox(this);
    toggle_->setObjectName(QStringLiteral("paSwitch"));
    row->addWidget(toggle_);
    // Uses clicked, which setChecked() does not emit, so refresh() can set the box without calling
    // the setter.
    connect(toggle_, &QCheckBox::clicked, this, [set = std::move(set)](bool on) { set(on); });
    refresh();
}

void PAControlToggle::refresh() { toggle_->setChecked(get_()); }

// ---- PAResponsivenessPicker ----

PAResponsivenessPicker::PAResponsivenessPicker(std::function<PAAutoCropResponsiveness()> get,
                                               std::function<void(PAAutoCropResponsiveness)> set, QWidget* parent)
    : QWidget(parent), get_(std::move(get))
{
    setObjectName(QStringLiteral("paResponsiveness"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->addWidget(paControlLabel(QStringLiteral("Responsiveness"), this));
    row->addWidget(new PAInfoIcon(kInfo, this));
    row->addStretch(1);
    column->addLayout(row);
    auto* segments = new QWidget(this);
    segments->setFixedWidth(180);
    auto* seg = new QHBoxLayout(segments);
    seg->setContentsMargins(0, 0, 0, 0);
    seg->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    const QString titles[] = {QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High")};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(titles[i], segments);
        b->setCheckable(true);
        b->setStyleSheet(segmentStyleSheet(i == 0, i == 2));
        seg->addWidget(b);
        // The button's id is its index here, and it picks the entry of kAllAutoCropResponsiveness
        // on a click. refresh() looks it up by the enum's integer value, so titles, list and enum
        // must keep the same order.
        group_->addButton(b, i);
    }
    column->addWidget(segments, 0, Qt::AlignHCenter);
    connect(group_, &QButtonGroup::idClicked, this,
            [set = std::move(set)](int id) { set(kAllAutoCropResponsiveness[std::size_t(id)]); });
    refresh();
}

void PAResponsivenessPicker::refresh()
{
    // A value without a button gives null, and the current selection then stays as it is.
    if (auto* b = group_->button(int(get_())))
        b->setChecked(true);
}

} // namespace mivo::ui
