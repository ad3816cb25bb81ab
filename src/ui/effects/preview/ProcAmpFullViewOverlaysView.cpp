/*
 * Draws the name tag and the picture overlays of the full-view preview and keeps redraws small.
 * The constructor counts settings changes and image-list changes separately; partialArea()
 * compares the two counts, and the item list kept by rendered(), to choose between a full and a
 * partial redraw. draw() turns the painter once by the crop rotation and then walks the layer
 * order, so places are worked out in the unturned crop box. imageBounds() repeats the size and
 * place that draw() gives an item, so the two must change together.
 */
#include "ui/effects/preview/ProcAmpFullViewOverlaysView.h"

#include "ui/effects/preview/ProcAmpCropRegionOverlay.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace mivo::ui {

namespace {

QFont tagFont(const ProcAmpSettings& s, double pixels)
{
    QFont f(rawValue(s.nameTagFont.get()));
    f.setPixelSize(std::max(1, int(std::lround(pixels))));
    return f;
}

Qt::Alignment textAlignment(PANameTagTextAlignment a)
{
    switch (a) {
    case PANameTagTextAlignment::left:
        return Qt::AlignLeft;
    case PANameTagTextAlignment::right:
        return Qt::AlignRight;
    // Leaving the switch lets centre share the final return with a value outside the enumeration.
    case PANameTagTextAlignment::center:
        break;
    }
    return Qt::AlignHCenter;
}

QSizeF textSize(const QFont& font, const QString& text)
{
    if (text.isEmpty())
        return {};
    // The huge box keeps long text from wrapping while it is measured; line breaks in the text
    // still add lines.
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, text).size();
}

} // namespace

QString resolvedPreviewName(const ProcAmpSettings& s)
{
    if (s.overlayNameMode.get() == PANameTagNameMode::manual && !s.overlayName.get().isEmpty())
        return s.overlayName.get();
    return s.previewFallbackOverlayName.get();
}

PANameTagLayout layoutNameTag(const ProcAmpSettings& s, const QRectF& b)
{
    PANameTagLayout l;
    l.name = resolvedPreviewName(s);
    l.subtitle = s.overlaySubtitle.get();
    // With no text the size stays empty, which draw() takes as nothing to show.
    if (l.name.isEmpty() && l.subtitle.isEmpty())
        return l;
    // A box 960 wide gives k = 0.5; a tag size of 40 then gives f = 20, a subtitle of 14 below a
    // name, padding of 12 and 6, and a spacing of 1.
    const double k = b.width() / 1920;
    const double f = k * s.nameTagSize.get();
    l.nameSize = f;
    // A subtitle on its own takes the full name size; below a name it shrinks to 70 %, but not
    // under 8 output pixels.
    l.subtitleSize = l.name.isEmpty() ? f : std::max(0.7 * f, 8 * k);
    l.padH = std::max(0.6 * f, 6 * k);
    l.padV = std::max(0.3 * f, 3 * k);
    l.spacing = !l.name.isEmpty() && !l.subtitle.isEmpty() ? 2 * k : 0;
    const QSizeF n = textSize(tagFont(s, l.nameSize), l.name), st = textSize(tagFont(s, l.subtitleSize), l.subtitle);
    l.size = QSizeF(std::max(n.width(), st.width()) + 2 * l.padH, n.height() + st.height() + l.spacing + 2 * l.padV);
    double x = b.center().x();
    if (s.nameTagPlacement.get() == PANameTagPlacement::left)
        x = b.left() + 48 * k;
    else if (s.nameTagPlacement.get() == PANameTagPlacement::right)
        x = b.right() - 48 * k;
    // A larger tag position lifts the tag from the bottom edge. With the bottom at 540, k = 0.5, a
    // position of 100, f = 20 and padV = 6, the centre lies at 540 − 50 − 26 = 464.
    l.centre = QPointF(x, b.bottom() - k * s.nameTagPosition.get() - (f + l.padV));
    return l;
}

ProcAmpFullViewOverlaysView::ProcAmpFullViewOverlaysView(ProcAmpSettings& settings, PreviewOverlayImages& cache,
                                                         QWidget* parent)
    : PAPreviewLayer(parent), settings_(settings), cache_(cache)
{
    setObjectName(QStringLiteral("procAmpFullViewOverlays"));
    // partialArea() relies on an image-list change raising both counters equally; a change that
    // raises only this one makes them differ and forces a full redraw.
    subs_.push_back(settings_.objectWillChange.subscribe([this] {
        ++changes_;
        invalidate();
    }));
    subs_.push_back(settings_.customImageOverlays.observe([this](const auto&) { ++imageChanges_; }));
}

void ProcAmpFullViewOverlaysView::setBypass(bool on)
{
    if (on != bypass_) {
        bypass_ = on;
        // Only the general counter goes up, so the next drawing covers the whole area.
        ++changes_;
        invalidate();
    }
}

QRectF ProcAmpFullViewOverlaysView::contentBounds(QSizeF size) const
{
    if (settings_.cropPreviewMode.get() != PACropPreviewMode::fullView || bypass_)
        return {};
    // Everything is clipped to the area; overlays may reach past the crop box.
    return QRectF(QPointF(0, 0), size);
}

QRectF ProcAmpFullViewOverlaysView::imageBounds(const CustomImageOverlayItem& it, QSizeF size) const
{
    // The item being edited is drawn by the handles above, as the library
    // leaves it out of its own preview: drawn here too it would show twice
    // (doubly opaque), and every drag step would redraw this layer.
    if (!it.isVisible || settings_.editingOverlayID.get() == it.id)
        return {};
    // The position is a fraction of the crop box and marks the item's centre; the scale is a
    // fraction of the box width. In a box 960 wide, scale 0.25 and aspect 2 give 240 × 120.
    const QRectF b = unrotatedCropRect(settings_, size);
    const double w = std::max(it.scale * b.width(), 1.0);
    const double h = std::max(it.scale * b.width() / std::max(it.imageAspectRatio, 0.01), 1.0);
    const QPointF c(b.left() + it.positionX * b.width(), b.top() + it.positionY * b.height());
    // The item's own turn about its centre comes first, then the crop turn about the area's
    // centre, matching the nested transforms in draw().
    const QRectF r = paTurnedBounds(QRectF(c.x() - w / 2, c.y() - h / 2, w, h), c, -it.rotation);
    return paTurnedBounds(r, QPointF(size.width() / 2, size.height() / 2), settings_.cropRotation.get())
        .adjusted(-2, -2, 2, 2);
}

std::optional<QRectF> ProcAmpFullViewOverlaysView::partialArea(QSizeF size) const
{
    // Anything but the image items changed, or items came or went: all of it.
    const auto& items = settings_.customImageOverlays.get();
    if (changes_ != imageChanges_ || items.size() != drawnItems_.size())
        return std::nullopt;
    QRectF area;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Items are compared slot by slot, so a reordered list or a new picture in a slot also
        // redraws the whole area.
        if (items[i].id != drawnItems_[i].id || items[i].url != drawnItems_[i].url)
            return std::nullopt;
        // The old place must be cleared and the new one painted. An item with empty bounds, such
        // as the one being edited, adds nothing, so the result can be an empty area, which differs
        // from nullopt.
        if (!(items[i] == drawnItems_[i]))
            area |= imageBounds(drawnItems_[i], size) | imageBounds(items[i], size);
    }
    return area;
}

void ProcAmpFullViewOverlaysView::rendered()
{
    // The zeroed counters and the copied list are the baseline for the next partialArea(), so they
    // may be taken only once the layer has been drawn.
    changes_ = imageChanges_ = 0;
    drawnItems_ = settings_.customImageOverlays.get();
}

void ProcAmpFullViewOverlaysView::draw(QPainter& p, QSizeF size)
{
    if (settings_.cropPreviewMode.get() != PACropPreviewMode::fullView || bypass_)
        return;
    // The box and the clip are read before the painter is turned, so the clip is in the same area
    // coordinates as the result of imageBounds().
    const QRectF b = unrotatedCropRect(settings_, size);
    // A partial redraw is clipped to what changed: what lies wholly outside is left as it is.
    const QRectF clip = p.hasClipping() ? p.clipBoundingRect() : QRectF(QPointF(0, 0), size);
    p.save();
    // Set before the turn, so the clip edge stays upright with the area; intersecting keeps the
    // narrower clip of a partial redraw.
    p.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    p.translate(size.width() / 2, size.height() / 2);
    p.rotate(settings_.cropRotation.get());
    p.translate(-size.width() / 2, -size.height() / 2);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto& items = settings_.customImageOverlays.get();
    for (const OverlayLayer& layer : settings_.overlayLayerOrder.get()) {
        if (layer.isNameTag()) {
            if (!settings_.showNameTag.get() || (!tagBounds_.isNull() && !tagBounds_.intersects(clip)))
                continue;
            const PANameTagLayout l = layoutNameTag(settings_, b);
            if (l.size.isEmpty())
                continue;
            const QRectF tag(l.centre.x() - l.size.width() / 2, l.centre.y() - l.size.height() / 2, l.size.width(),
                             l.size.height());
            tagBounds_ = paTurnedBounds(tag, QPointF(size.width() / 2, size.height() / 2), settings_.cropRotation.get())
                             .adjusted(-2, -2, 2, 2);
            const double k = b.width() / 1920;
            p.setPen(Qt::NoPen);
            p.setBrush(settings_.nameTagBgColor.get());
            p.drawRoundedRect(tag, k * settings_.nameTagCornerRadius.get(), k * settings_.nameTagCornerRadius.get());
            const Qt::Alignment align = textAlignment(settings_.nameTagTextAlignment.get());
            // The space inside the padding. Its top moves down past the name below, which leaves
            // the rest to the subtitle.
            QRectF line = tag.adjusted(l.padH, l.padV, -l.padH, -l.padV);
            QColor color = settings_.nameTextColor.get();
            if (!l.name.isEmpty()) {
                const QFont font = tagFont(settings_, l.nameSize);
                p.setFont(font);
                p.setPen(color);
                const double h = textSize(font, l.name).height();
                p.drawText(QRectF(line.left(), line.top(), line.width(), h), align | Qt::AlignTop, l.name);
                line.setTop(line.top() + h + l.spacing);
                // A subtitle under a name gets 80 % of the name's opacity; one standing alone
                // keeps the full colour, as this block is skipped.
                color.setAlphaF(color.alphaF() * 0.8f);
            }
            if (!l.subtitle.isEmpty()) {
                p.setFont(tagFont(settings_, l.subtitleSize));
                p.setPen(color);
                p.drawText(line, align | Qt::AlignTop, l.subtitle);
            }
            continue;
        }
        // A layer whose id is not in the list is passed over. The item being edited drops out here
        // too, since its empty bounds intersect nothing.
        const auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return layer.isCustomImage(i.id); });
        if (it == items.end() || !it->isVisible || !imageBounds(*it, size).intersects(clip))
            continue;
        const QImage img = cache_.image(it->url);
        if (img.isNull())
            continue;
        // The same lower limits as in imageBounds(); a different size here could paint outside the
        // area cleared for a partial redraw.
        const double w = std::max(it->scale * b.width(), 1.0);
        const double h = std::max(it->scale * b.width() / std::max(it->imageAspectRatio, 0.01), 1.0);
        p.save();
        // The origin moves to the overlay's centre, so the target is centred on zero and turns in
        // place. Qt turns clockwise for positive angles, so the minus sign makes a positive
        // rotation counter-clockwise.
        p.translate(b.left() + it->positionX * b.width(), b.top() + it->positionY * b.height());
        p.rotate(-it->rotation);
        p.setOpacity(std::clamp(it->opacity, 0.0, 1.0));
        const QRectF target(-w / 2, -h / 2, w, h);
        // The key covers only picture and size; position, turn and opacity are set on the painter
        // outside it and leave the key unchanged.
        images_.draw(p, target, qHashMulti(0, img.cacheKey(), w, h),
                     [&](QPainter& ip) { ip.drawImage(target, img); });
        p.restore();
    }
    p.restore();
}

} // namespace mivo::ui
