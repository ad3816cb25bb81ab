/*
 * Implements a slider row, a colour row and a collapsible section, which hold callbacks to the
 * caller's data instead of copies of it. In the two rows a user action writes through the binding
 * and then calls refresh(), which reads the value back and updates label, reset mark and slider or
 * swatch. Their reset buttons only write the default, so the owner has to call refresh()
 * afterwards. The section asks its owner whether it is expanded and shows or hides the content box
 * accordingly.
 */
#include "ui/effects/pages/PAOverlayRows.h"

#include "ui/shell/Symbols.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace mivo::ui {

namespace {

QToolButton* symbolButton(const QString& symbol, const QColor& color, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(symbolIcon(symbol, color, 11));
    b->setIconSize(QSize(11, 11));
    b->setToolTip(tip);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px 2px; background: transparent; }"));
    return b;
}

} // namespace

// ---- PAOverlaySliderRow ----

PAOverlaySliderRow::PAOverlaySliderRow(QString label, PADoubleBinding value, double lower, double upper,
                                       double defaultValue, double displayMultiplier, QString suffix,
                                       std::function<void(bool)> onEditingChanged, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), value_(std::move(value)), lower_(lower), upper_(upper),
      default_(defaultValue), multiplier_(displayMultiplier), suffix_(std::move(suffix)),
      onEditingChanged_(std::move(onEditingChanged))
{
    setObjectName(QStringLiteral("paOverlaySliderRow:") + label_);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    header->addWidget(paControlLabel(label_, this));
    // Reads default_ when clicked and leaves the widgets alone; the label and slider catch up at
    // the next refresh().
    reset_ = new PAResetButton([this] { value_.set(default_); }, this);
    reset_->setToolTip(QStringLiteral("Reset ") + label_);
    header->addWidget(reset_);
    header->addStretch(1);
    valueLabel_ = new QLabel(this);
    QFont mono(QStringLiteral("monospace"));
    mono.setPixelSize(11);
    valueLabel_->setFont(mono);
    QPalette pal = valueLabel_->palette();
    pal.setColor(QPalette::WindowText, paTertiaryText());
    valueLabel_->setPalette(pal);
    header->addWidget(valueLabel_);
    v->addLayout(header);
    slider_ = new QSlider(Qt::Horizontal, this);
    // QSlider works in integers, so the real range is divided into kSteps parts. A range of 8 to
    // 72 gives steps of 0.0064.
    slider_->setRange(0, kSteps);
    v->addWidget(slider_);
    connect(slider_, &QSlider::valueChanged, this, [this](int step) {
        // Set while refresh() moves the slider. Without this guard the rounded slider position
        // would overwrite the exact model value.
        if (writing_)
            return;
        // Linear mapping from step to value: step 5000 in the range 8 to 72 gives 8 + 64 * 5000 /
        // 10000 = 40.
        value_.set(lower_ + (upper_ - lower_) * step / kSteps);
        refresh();
    });
    connect(slider_, &QSlider::sliderPressed, this, [this] {
        if (onEditingChanged_)
            onEditingChanged_(true);
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        if (onEditingChanged_)
            onEditingChanged_(false);
    });
    refresh();
}

QString PAOverlaySliderRow::displayText(double value, double multiplier, const QString& suffix)
{
    const double n = value * multiplier;
    // lround has no defined result for NaN or infinity, so a dash stands in for the number.
    if (!std::isfinite(n))
        return QStringLiteral("–") + suffix;
    // For example, -45.5 with multiplier 1 and suffix "°" gives "-46°".
    return QString::number(std::lround(n)) + suffix; // lround rounds halves away from zero
}

QString PAOverlaySliderRow::valueText() const { return displayText(value_.get(), multiplier_, suffix_); }

bool PAOverlaySliderRow::isModified() const { return paIsModified(value_.get(), default_); }

void PAOverlaySliderRow::refresh()
{
    const double v = value_.get();
    valueLabel_->setText(valueText());
    reset_->setModified(isModified());
    // The handle is left alone while the user holds it. An empty range would divide by zero, and a
    // value that is not finite has no position; in both cases the slider keeps its place while the
    // label and reset mark are still updated.
    if (!slider_->isSliderDown() && upper_ > lower_ && std::isfinite(v)) {
        writing_ = true;
        // A value of 10 in 0 to 60 lands on step 1667, which would read back as 10.002; writing_
        // keeps that out of the model. A value beyond the range pins the handle to the end while
        // the label still shows the real number.
        slider_->setValue(int(std::lround(std::clamp((v - lower_) / (upper_ - lower_), 0.0, 1.0) * kSteps)));
        writing_ = false;
    }
}

// ---- PAOverlayColorRow ----

PAOverlayColorRow::Picker& PAOverlayColorRow::picker()
{
    // Created on the first call and returned by reference, so assigning to it replaces the dialog
    // for every colour row.
    static Picker p = [](QWidget* parent, const QColor& current, const QString& title) -> std::optional<QColor> {
        const QColor c = QColorDialog::getColor(current, parent, title, QColorDialog::ShowAlphaChannel);
        // getColor() reports a cancelled dialog as an invalid colour.
        if (!c.isValid())
            return std::nullopt;
        return c;
    };
    return p;
}

PAOverlayColorRow::PAOverlayColorRow(QString label, PAColorBinding color, std::optional<QColor> defaultColor,
                                     QWidget* parent)
    : QWidget(parent), color_(std::move(color)), default_(defaultColor)
{
    setObjectName(QStringLiteral("paOverlayColorRow:") + label);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(paControlLabel(label, this));
    reset_ = new PAResetButton(
        [this] {
            if (default_)
                color_.set(*default_);
        },
        this);
    reset_->setToolTip(QStringLiteral("Reset ") + label);
    h->addWidget(reset_);
    h->addStretch(1);
    well_ = new QToolButton(this);
    well_->setFixedSize(38, 22);
    h->addWidget(well_);
    // The label is copied into the callback because it serves as the dialog's title long after the
    // constructor's parameter is gone.
    connect(well_, &QToolButton::clicked, this, [this, label] {
        if (auto chosen = picker()(this, color_.get(), label)) {
            color_.set(chosen->toRgb()); // stored as sRGB components
            refresh();
        }
    });
    refresh();
}

bool PAOverlayColorRow::isModified() const
{
    if (!default_)
        return false;
    // Both are converted to RGB first, so colours given in different models, such as HSV and RGB,
    // compare by the same components.
    const QColor a = color_.get().toRgb(), b = default_->toRgb();
    if (!a.isValid() || !b.isValid())
        return false;
    // The tolerance absorbs rounding: two steps of an 8-bit channel differ by about 0.0078 and
    // count as equal, three by about 0.0118 and count as modified.
    return std::abs(a.redF() - b.redF()) > 0.01 || std::abs(a.greenF() - b.greenF()) > 0.01 ||
           std::abs(a.blueF() - b.blueF()) > 0.01 || std::abs(a.alphaF() - b.alphaF()) > 0.01;
}

void PAOverlayColorRow::refresh()
{
    reset_->setModified(isModified());
    const QColor c = color_.get();
    // A checkerboard shows through the colour's opacity.
    QPixmap swatch(34, 18);
    swatch.fill(Qt::white);
    QPainter p(&swatch);
    // Six-pixel cells give 3 rows and 6 columns; the last column starts at 30 and is cut to 4
    // pixels by the swatch's edge.
    for (int y = 0; y < 18; y += 6)
        for (int x = 0; x < 34; x += 6)
            if ((x / 6 + y / 6) % 2)
                p.fillRect(x, y, 6, 6, QColor(200, 200, 200));
    // Painted over the board with normal blending, so an opaque colour hides it and a fully
    // transparent one leaves it as it was.
    p.fillRect(swatch.rect(), c);
    // Painting must end before the pixmap is handed to the icon.
    p.end();
    well_->setIcon(QIcon(swatch));
    well_->setIconSize(swatch.size());
}

// ---- PAOverlaySection ----

PAOverlaySection::PAOverlaySection(PAOverlaySectionSpec spec, QWidget* content, QWidget* parent)
    : QWidget(parent), spec_(std::move(spec))
{
    setObjectName(QStringLiteral("paOverlaySection:") + spec_.title);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto* header = new QHBoxLayout;
    auto* disclosure = new QPushButton(this);
    disclosure->setFlat(true);
    disclosure->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0px; }"));
    QFont f = disclosure->font();
    f.setWeight(QFont::DemiBold);
    disclosure->setFont(f);
    disclosure_ = disclosure;
    connect(disclosure_, &QAbstractButton::clicked, this, [this] { toggle(); });
    header->addWidget(disclosure_);
    missing_ = new QLabel(this);
    missing_->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 11, QColor(Qt::yellow)));
    missing_->setToolTip(QStringLiteral("Image not found at ") + spec_.fileMissingPath.value_or(spec_.title));
    header->addWidget(missing_);
    // One callback is enough to create both arrows, so the first and last layers keep the same
    // header layout as the others.
    if (spec_.moveUp || spec_.moveDown) {
        up_ = symbolButton(QStringLiteral("chevron.up"), spec_.moveUp ? paSecondaryText() : paTertiaryText(),
                           QStringLiteral("Move layer up"), this);
        down_ = symbolButton(QStringLiteral("chevron.down"), spec_.moveDown ? paSecondaryText() : paTertiaryText(),
                             QStringLiteral("Move layer down"), this);
        up_->setEnabled(bool(spec_.moveUp));
        down_->setEnabled(bool(spec_.moveDown));
        // Calls the callback without testing it: an arrow with no callback is disabled above and
        // cannot be clicked.
        connect(up_, &QToolButton::clicked, this, [this] { spec_.moveUp(); });
        connect(down_, &QToolButton::clicked, this, [this] { spec_.moveDown(); });
        header->addWidget(up_);
        header->addWidget(down_);
    }
    header->addStretch(1);
    if (spec_.removeImageOverlay) {
        remove_ = symbolButton(QStringLiteral("trash"), paSecondaryText(), QStringLiteral("Remove overlay"), this);
        connect(remove_, &QToolButton::clicked, this, [this] { spec_.removeImageOverlay(); });
        header->addWidget(remove_);
    }
    v->addLayout(header);
    box_ = new QWidget(this);
    box_->setObjectName(QStringLiteral("paOverlaySectionBox"));
    box_->setAttribute(Qt::WA_StyledBackground);
    // The selector names the box itself, so the frame is not inherited by the widgets inside it.
    box_->setStyleSheet(QStringLiteral("#paOverlaySectionBox { background: rgba(255,255,255,8);"
                                       " border: 1px solid rgba(255,255,255,15); border-radius: 8px; }"));
    auto* b = new QVBoxLayout(box_);
    b->setContentsMargins(12, 12, 12, 12);
    // The layout reparents the content to the box, so the section owns it from here on.
    b->addWidget(content);
    v->addWidget(box_);
    refresh();
}

// The state belongs to the owner: the new value is handed over and refresh() asks for it again, so
// the display follows what was actually stored.
void PAOverlaySection::toggle()
{
    spec_.setExpanded(!spec_.isExpanded());
    refresh();
}

void PAOverlaySection::refresh()
{
    const bool expanded = spec_.isExpanded();
    const QColor titleColor = spec_.fileMissing ? paSecondaryText() : QColor(Qt::white);
    disclosure_->setIcon(symbolIcon(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                    titleColor, 12));
    disclosure_->setText(QStringLiteral(" ") + spec_.title);
    QPalette pal = disclosure_->palette();
    pal.setColor(QPalette::ButtonText, titleColor);
    disclosure_->setPalette(pal);
    // fileMissing is fixed when the section is built, so a file that appears or disappears later
    // needs a new section.
    missing_->setVisible(spec_.fileMissing && !expanded);
    box_->setVisible(expanded);
}

} // namespace mivo::ui
