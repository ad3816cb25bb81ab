/*
 * Works out one stream's tally colour and paints it as an outline or a capsule. A change of the
 * stream's flags, its output object or the tally settings leads to refresh(), which starts a fade
 * only when the colour differs. Each step of the fade stores the drawn colour, repaints the view
 * and signals it, and the widgets paint from that drawn colour alone.
 */
#include "ui/outputs/TallyViews.h"

#include "ui/outputs/OutputTally.h"
#include "ui/shell/ViewGuard.h"

#include "streams/MISOStream.h"
#include "streams/OutputEngine.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace mivo::ui {

// The follower is a child of the view it repaints, so the view deletes it and the plain `view_`
// pointer needs no owner.
TallyFollower::TallyFollower(std::shared_ptr<MISOStream> stream, QWidget* view)
    : QObject(view), stream_(stream), view_(view)
{
    fade_ = new QVariantAnimation(this);
    fade_->setDuration(150);
    fade_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        drawn_ = v.value<QColor>();
        view_->update();
        emit drawnColorChanged();
    });
    if (stream) {
        // Takes whatever arguments an observable passes and ignores them, so one callback serves
        // all three; refresh() reads the current values itself.
        auto again = whileAlive(view, [this](const auto&...) { refresh(); });
        subscriptions_.push_back(stream->tallyOnProgram.observe(again));
        subscriptions_.push_back(stream->tallyOnPreview.observe(again));
        subscriptions_.push_back(stream->outputStreamChanges.observe(again));
    }
    TallySettings::onChange(this, [this] { refresh(); });
    refresh();
    drawn_ = color_.value_or(QColor(Qt::transparent));
}

// A stream that is gone, or has no output object, gives no colour.
void TallyFollower::refresh()
{
    const auto stream = stream_.lock();
    std::optional<QColor> next;
    if (stream && stream->outputStream())
        next = tallyColor(TallySettings::read(), outputengine::carriesTally(*stream),
                          stream->tallyOnProgram.get(), stream->tallyOnPreview.get());
    // An unchanged result leaves a running fade alone instead of starting it again.
    if (next == color_)
        return;
    color_ = next;
    QColor target = next.value_or(QColor(Qt::transparent));
    // Fading out keeps the hue and lowers only the alpha: opaque red goes to (255, 0, 0, 0), not
    // through darker reds to transparent black.
    if (!next) {
        target = drawn_;
        target.setAlpha(0);
    }
    // start() does nothing on a running animation, so the old fade has to stop first.
    fade_->stop();
    // From nothing, the fade starts at the target's own hue with alpha 0; otherwise it starts at
    // the colour drawn now, so a fade cut short goes on without a jump.
    fade_->setStartValue(drawn_.alpha() == 0 ? QColor(target.red(), target.green(), target.blue(), 0) : drawn_);
    fade_->setEndValue(target);
    fade_->start();
}

TallyBorder::TallyBorder(std::shared_ptr<MISOStream> stream, double cornerRadius, QWidget* parent)
    : QWidget(parent), follower_(new TallyFollower(std::move(stream), this)), radius_(cornerRadius)
{
    setObjectName(QStringLiteral("TallyBorder"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Hidden while it draws nothing: it lies over the whole picture, and a
    // shown border is painted again with every new picture.
    const auto follow = [this] { setVisible(follower_->drawnColor().alpha() > 0); };
    connect(follower_, &TallyFollower::drawnColorChanged, this, follow);
    // The follower was built before the connection above, so the first visibility is set by hand.
    follow();
}

void TallyBorder::paintEvent(QPaintEvent*)
{
    const QColor c = follower_->drawnColor();
    if (c.alpha() == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(c, kLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Centred on the edge: the outer half is clipped by the tile's corners.
    p.drawRoundedRect(QRectF(rect()).adjusted(kLineWidth / 2, kLineWidth / 2, -kLineWidth / 2, -kLineWidth / 2),
                      radius_, radius_);
}

TallyLeftEdge::TallyLeftEdge(std::shared_ptr<MISOStream> stream, QWidget* parent)
    : QWidget(parent), follower_(new TallyFollower(std::move(stream), this))
{
    setObjectName(QStringLiteral("TallyLeftEdge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TallyLeftEdge::paintEvent(QPaintEvent*)
{
    const QColor c = follower_->drawnColor();
    if (c.alpha() == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // 4 wide and centred, with 1 point free above and below: 18 tall in a height of 20. The radius
    // of 2 is half the width, which makes the ends round.
    const QRectF capsule((width() - 4) / 2.0, 1, 4, height() - 2);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(capsule, 2, 2);
}

} // namespace mivo::ui
