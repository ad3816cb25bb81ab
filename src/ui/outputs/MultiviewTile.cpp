/*
 * Stacks a live picture, an overlay of controls and a tally border, and fades the overlay in and
 * out. Hovering and the "Show Overlays" setting both feed `overlayShown`, and `updateOverlay`
 * turns that into mouse transparency, opacity and visibility. The end of a fade leads to
 * `hideFadedOverlay`, which may put off the hiding through `eventFilter` while a popup is open.
 * Changes of the stream's output, name and mode reach the tile through subscriptions.
 */
#include "ui/outputs/MultiviewTile.h"

#include "ui/outputs/MISOStreamVideoView.h"
#include "ui/outputs/OutputStyles.h"
#include "ui/outputs/TallyViews.h"
#include "ui/shell/ViewGuard.h"

#include "streams/MISOStream.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace mivo::ui {

// Builds the border and overlay first, then subscribes, and only then creates the picture and sets
// the initial state, with a duration of 0 so that a new tile does not start with a fade. Without a
// stream the name stays blank and nothing is observed.
MultiviewTile::MultiviewTile(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, bool showOverlays,
                             QWidget* parent)
    : QWidget(parent), stream_(std::move(stream)), showOverlays_(showOverlays)
{
    setObjectName(QStringLiteral("MultiviewTile"));
    setMultiview(this);
    setMouseTracking(true);
    border_ = new TallyBorder(stream_, kCornerRadius, this);

    overlay_ = new QWidget(this);
    overlay_->setObjectName(QStringLiteral("tileOverlay"));
    auto* column = new QVBoxLayout(overlay_);
    column->setContentsMargins(kOverlayPadding, kOverlayPadding, kOverlayPadding, kOverlayPadding);
    column->setSpacing(4);
    OutputViewContext context{stream_, model, OutputPlacement::tile, renaming_};
    auto& factory = OutputViews::factory();

    auto* top = new QHBoxLayout;
    name_ = new QLabel(overlay_);
    name_->setObjectName(QStringLiteral("tileName"));
    QFont caption = name_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setWeight(QFont::Medium);
    name_->setFont(caption);
    name_->setStyleSheet(QStringLiteral("QLabel#tileName { color: white; background: rgba(0, 0, 0, 153); "
                                        "border-radius: 4px; padding: 3px 6px; }"));
    name_->setText(stream_ ? stream_->name.get() : QString());
    top->addWidget(name_);
    top->addStretch(1);
    // The factory may return null for a control, so each result is tested before it goes into a
    // layout.
    if (QWidget* effects = factory.makeControl(OutputControl::effectsButton, context, overlay_))
        top->addWidget(effects);
    column->addLayout(top);

    auto* meters = new QHBoxLayout;
    meters->addStretch(1);
    if (QWidget* m = factory.makeControl(OutputControl::meters, context, overlay_))
        meters->addWidget(m);
    column->addLayout(meters);
    column->addStretch(1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(4);
    // The two pickers share the row, so that their choices read whole.
    for (OutputControl c : {OutputControl::modePicker, OutputControl::selectionPicker})
        if (QWidget* w = factory.makeControl(c, context, overlay_))
            bottom->addWidget(w, 1);
    participantControls_ = factory.makeControl(OutputControl::participantControls, context, overlay_);
    if (participantControls_)
        bottom->addWidget(participantControls_);
    column->addLayout(bottom);

    opacity_ = new QGraphicsOpacityEffect(overlay_);
    overlay_->setGraphicsEffect(opacity_);
    fade_ = new QPropertyAnimation(opacity_, "opacity", this);
    fade_->setEasingCurve(QEasingCurve::InOutQuad);
    // `finished` comes when a fade runs to its end in either direction, not when `stop` cuts it
    // short; after a fade-in the handler returns at once because the overlay is meant to be shown.
    connect(fade_, &QPropertyAnimation::finished, this, [this] { hideFadedOverlay(); });

    if (stream_) {
        subscriptions_.push_back(stream_->name.observe(
            whileAlive(this, [this](const QString& n, const QString&) { name_->setText(n); })));
        subscriptions_.push_back(stream_->outputStreamChanges.observe(
            whileAlive(this, [this](const auto&...) { rebuildPicture(); })));
        subscriptions_.push_back(stream_->mode.observe(
            whileAlive(this, [this](const auto&...) { updateParticipantControls(); })));
    }
    rebuildPicture();
    updateParticipantControls();
    updateOverlay(0);
}

// `subscriptions_` is declared last and so is destroyed first, while `stream_` and the child
// widgets still exist.
MultiviewTile::~MultiviewTile() = default;

void MultiviewTile::rebuildPicture()
{
    // The first call deletes a null pointer, which does nothing. Later calls must redo everything
    // by hand: no resize event follows to set the geometry, a new child would lie on top of its
    // siblings without `lower`, and a child added to a visible parent stays hidden without `show`.
    delete picture_;
    picture_ = new MISOStreamVideoView(stream_ ? stream_->outputStream() : nullptr, this);
    picture_->setOpaqueOnWindowBackground(true);
    picture_->setGeometry(rect());
    picture_->lower();
    picture_->show();
}

void MultiviewTile::updateParticipantControls()
{
    if (participantControls_ && stream_)
        participantControls_->setVisible(stream_->selectionIsParticipant());
}

void MultiviewTile::hideFadedOverlay()
{
    // This can also run from the timer set in `eventFilter`, by which time the pointer may have
    // returned or a new fade may have started, so the state is checked afresh.
    if (overlayShown() || fade_->state() == QAbstractAnimation::Running || !overlay_->isVisible())
        return;
    if (QWidget* menu = QApplication::activePopupWidget()) {
        // Waits for this popup to hide. If another popup is active by then, the next call waits
        // for that one in the same way.
        menu->installEventFilter(this);
        return;
    }
    overlay_->hide();
}

bool MultiviewTile::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Hide && watched->isWidgetType()) {
        // The menu the faded overlay waited for has closed: it is no longer
        // the active popup once this event has been handled.
        watched->removeEventFilter(this);
        // Tied to `this`, so the call is dropped if the tile is destroyed first.
        QTimer::singleShot(0, this, [this] { hideFadedOverlay(); });
    }
    return QWidget::eventFilter(watched, e);
}

// Hovering keeps the overlay up even when the setting is switched off, and the setting keeps it up
// after the pointer leaves.
bool MultiviewTile::overlayShown() const { return hovered_ || showOverlays_; }

void MultiviewTile::setShowOverlays(bool show)
{
    if (show == showOverlays_)
        return;
    showOverlays_ = show;
    updateOverlay(300);
}

void MultiviewTile::updateOverlay(int durationMs)
{
    const bool shown = overlayShown();
    // Unclickable while invisible: clicks reach the picture below. Once faded
    // out it is hidden as well: the meters' bars paint as opaque, and the
    // window then leaves their place unpainted by what lies beneath them,
    // whatever the overlay's opacity; hidden, nothing in it is polled or
    // painted again with each new picture either.
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    // A running fade is stopped before its direction changes; the new one starts from the current
    // opacity, so a pointer returning at 0.4 fades from 0.4 to 1 without a jump.
    fade_->stop();
    // Has to be shown before fading in, as an earlier fade-out may have hidden it. When fading out
    // it stays visible until `hideFadedOverlay` runs.
    if (shown)
        overlay_->show();
    const double target = shown ? 1.0 : 0.0;
    if (durationMs <= 0) {
        opacity_->setOpacity(target);
        overlay_->setVisible(shown);
        return;
    }
    fade_->setDuration(durationMs);
    fade_->setStartValue(opacity_->opacity());
    fade_->setEndValue(target);
    fade_->start();
}

// The children are in no layout of the tile, so each one gets its full size here. The border is
// raised last to lie above the overlay, which was created after it.
void MultiviewTile::resizeEvent(QResizeEvent*)
{
    if (picture_)
        picture_->setGeometry(rect());
    overlay_->setGeometry(rect());
    border_->setGeometry(rect());
    border_->raise();
}

void MultiviewTile::enterEvent(QEnterEvent* e)
{
    hovered_ = true;
    updateOverlay(150);
    QWidget::enterEvent(e);
}

void MultiviewTile::leaveEvent(QEvent* e)
{
    hovered_ = false;
    updateOverlay(150);
    QWidget::leaveEvent(e);
}

} // namespace mivo::ui
