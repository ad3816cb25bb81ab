/*
 * Implements shared painted widgets and drawing helpers that work mostly from stored state:
 * setters change the fields and ask for a repaint, and paintEvent draws from them. Fades run
 * through clock animations whose callbacks write an opacity or mix value and call update. Wrapped
 * text keeps one layout that measuring and painting share, remembered by width, so a change of
 * content or wrapping must invalidate it. Symbols and rounded corners come from cached pixmaps.
 * The caption overlay follows its parent's size through an event filter and looks up the position
 * of each anchor when it paints.
 */
#include "BrowserControls.h"

#include "BrowserTheme.h"
#include "CachedPicture.h"

#include "ui/shell/FocusRing.h"
#include "ui/shell/Symbols.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextLine>

#include <algorithm>
#include <cmath>
#include <utility>

namespace mivo::oscbrowser {

// ---------------------------------------------------------------- WrappingText

WrappingText::WrappingText(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// A new revision gives the cached picture a new key in paintEvent; update alone would leave the
// key as it was.
void WrappingText::changed()
{
    ++revision_;
    update();
}

void WrappingText::setRuns(std::vector<StyledRun> runs)
{
    runs_ = std::move(runs);
    // -2 is the mark for "not laid out": callers here pass -1 for no limit or a real width, so the
    // next layoutAt has to work again.
    laidOutWidth_ = -2;
    updateGeometry();
    changed();
}

QString WrappingText::text() const
{
    QString t;
    for (const auto& r : runs_)
        t += r.text;
    return t;
}

// Opacity affects the picture but not the measurements, so the layout stays valid and no new
// geometry is requested.
void WrappingText::setTextOpacity(double opacity)
{
    if (opacity_ == opacity)
        return;
    opacity_ = opacity;
    changed();
}

// The size policy has to agree with hasHeightForWidth. The layout is reset as well because the
// wrap mode is not part of what layoutAt compares, just the width.
void WrappingText::setSingleLine(bool on)
{
    singleLine_ = on;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(!on);
    setSizePolicy(policy);
    laidOutWidth_ = -2;
    updateGeometry();
    changed();
}

// Keeps its result in layout_, and a second call with the same width reuses it. Measuring at
// another width replaces the layout, so whoever draws or reads layout_ must call this first with
// the width it needs.
double WrappingText::layoutAt(double width) const
{
    if (laidOutWidth_ == width)
        return layout_.boundingRect().height();
    laidOutWidth_ = width;
    layout_.clearLayout();
    layout_.setText(text());
    // The first run's font is the base font; without runs the widget's own font serves.
    layout_.setFont(runs_.empty() ? font() : runs_.front().font);
    QList<QTextLayout::FormatRange> formats;
    // Running offset into the joined text. Runs "ab" and "cde" give the ranges 0 with length 2 and
    // 2 with length 3, which match because text() joins the runs in the same order.
    int at = 0;
    for (const auto& r : runs_) {
        QTextCharFormat f;
        f.setFont(r.font);
        f.setForeground(r.color);
        formats.push_back({at, int(r.text.size()), f});
        at += int(r.text.size());
    }
    layout_.setFormats(formats);
    QTextOption option;
    option.setWrapMode(width < 0 || singleLine_ ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_.setTextOption(option);
    layout_.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = layout_.createLine();
        if (!line.isValid())
            break;
        if (width >= 0 && !singleLine_)
            line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout_.endLayout();
    return y;
}

QSize WrappingText::sizeHint() const
{
    // This call has to come before the width is read below, since it puts the unwrapped layout
    // into layout_.
    const double h = layoutAt(-1);
    return QSize(int(std::ceil(layout_.boundingRect().width())), int(std::ceil(h)));
}

// Wrapping text may shrink to 24 wide, or less if the text itself is narrower, because words can
// be broken anywhere. A single line keeps its full width as it cannot wrap.
QSize WrappingText::minimumSizeHint() const
{
    if (singleLine_)
        return sizeHint();
    return QSize(std::min(sizeHint().width(), 24), sizeHint().height());
}

int WrappingText::heightForWidth(int width) const { return int(std::ceil(layoutAt(width))); }

// The text is laid out again for the current width, as a size query may have left another layout
// behind. It is centred vertically; text taller than the widget starts at the top instead of above
// it.
void WrappingText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    picture_.paint(painter, *this, QString::number(revision_), [this](QPainter& p) {
        p.setOpacity(opacity_);
        const double h = layoutAt(singleLine_ ? -1 : width());
        layout_.draw(&p, QPointF(0, std::max(0.0, (height() - h) / 2)));
    });
}

// Drops the picture while the widget is out of sight; the next paint has to draw it again.
void WrappingText::hideEvent(QHideEvent* e)
{
    picture_.clear();
    QWidget::hideEvent(e);
}

// ---------------------------------------------------------------- symbols

QPixmap cachedSymbol(const QString& name, int size, const QColor& color, qreal dpr)
{
    return ui::cachedSymbolPixmap(name, size, color, dpr);
}

// ---------------------------------------------------------------- rounded rectangles

namespace {

// The four corners of a rounded rectangle of `radius`, antialiased on `under`,
// as one picture 2 radius square.
QPixmap roundedCorners(const QColor& fill, const QColor& border, const QColor& under, int radius, qreal dpr)
{
    // The key holds everything that affects the pixels, alpha included. Leaving out a part would
    // hand one shape the corners of another.
    const QString key = QStringLiteral("oscbrowser-corners-%1-%2-%3-%4-%5")
                            .arg(QString::number(fill.rgba()), QString::number(border.rgba()),
                                 QString::number(under.rgba()), QString::number(radius), QString::number(dpr));
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    const int side = 2 * radius;
    pm = QPixmap(QSize(side, side) * dpr);
    pm.setDevicePixelRatio(dpr);
    // The pixels outside the arc take the background colour, so the corners can be drawn as opaque
    // squares.
    pm.fill(under);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r(0, 0, side, side);
    QPainterPath outer;
    outer.addRoundedRect(r, radius, radius);
    QPainterPath inner;
    // Inset by 1 with a radius smaller by 1, so the ring between the two paths is an even border 1
    // wide.
    inner.addRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    p.fillPath(outer.subtracted(inner), border);
    p.fillPath(inner, fill);
    // The painter has to finish before the pixmap goes into the cache.
    p.end();
    QPixmapCache::insert(key, pm);
    return pm;
}

} // namespace

void paintOpaqueRoundedRect(QPainter& p, const QRect& r, int radius, const QColor& fill, const QColor& border,
                            const QColor& under)
{
    const QColor line = BrowserTheme::flattened(border, under);
    const QColor inside = BrowserTheme::flattened(fill, under);
    const int k = radius;
    // When two corners do not fit side by side or one above the other, or there is no radius, the
    // area is filled plainly, without border or rounding.
    if (k <= 0 || r.width() < 2 * k || r.height() < 2 * k) {
        p.fillRect(r, inside);
        return;
    }
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPixmap corners = roundedCorners(inside, line, under, k, dpr);
    // The source rectangles count the pixmap's real pixels, the targets logical units: radius 6 at
    // a ratio of 2 reads 12 by 12 pixels for a 6 by 6 corner.
    const double s = k * dpr; // one corner, in the picture's pixels
    // QRect's right and bottom are the last column and row inside, hence the + 1 where a corner is
    // placed from them.
    const int left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
    p.drawPixmap(QRect(left, top, k, k), corners, QRectF(0, 0, s, s));
    p.drawPixmap(QRect(right - k + 1, top, k, k), corners, QRectF(s, 0, s, s));
    p.drawPixmap(QRect(left, bottom - k + 1, k, k), corners, QRectF(0, s, s, s));
    p.drawPixmap(QRect(right - k + 1, bottom - k + 1, k, k), corners, QRectF(s, s, s, s));
    const int w = r.width(), h = r.height();
    p.fillRect(QRect(left + k, top, w - 2 * k, 1), line);
    p.fillRect(QRect(left + k, bottom, w - 2 * k, 1), line);
    p.fillRect(QRect(left, top + k, 1, h - 2 * k), line);
    p.fillRect(QRect(right, top + k, 1, h - 2 * k), line);
    // Three fills cover the inside without touching corners or border. For 40 by 20 with radius 6
    // they are 28 by 5 at the top, 38 by 8 in the middle and 28 by 5 at the bottom.
    p.fillRect(QRect(left + k, top + 1, w - 2 * k, k - 1), inside);
    p.fillRect(QRect(left + 1, top + k, w - 2, h - 2 * k), inside);
    p.fillRect(QRect(left + k, bottom - k + 1, w - 2 * k, k - 1), inside);
}

// ---------------------------------------------------------------- labels

void setLabelColor(QLabel* label, const QColor& color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    label->setPalette(pal);
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wrap)
{
    auto* label = new PictureLabel(text, parent);
    // Plain text keeps markup characters in the text visible; QLabel would otherwise guess whether
    // it is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wrap);
    setLabelColor(label, color);
    return label;
}

// ---------------------------------------------------------------- SymbolView

SymbolView::SymbolView(const QString& name, int glyphSize, const QColor& color, QSize frame, QWidget* parent)
    : QWidget(parent), name_(name), glyph_(glyphSize), color_(color), frame_(frame)
{
    setFixedSize(frame);
}

// Glyph size and frame stay as constructed, so no new layout is needed.
void SymbolView::setSymbol(const QString& name, const QColor& color)
{
    name_ = name;
    color_ = color;
    update();
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPixmap pm = cachedSymbol(name_, glyph_, color_, devicePixelRatioF());
    p.drawPixmap(QPointF((width() - glyph_) / 2.0, (height() - glyph_) / 2.0), pm);
}

// ---------------------------------------------------------------- SymbolButton

SymbolButton::SymbolButton(const QString& symbol, int glyphSize, QSize frame, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), color_(BrowserTheme::primaryText()), glyph_(glyphSize), frame_(frame)
{
    setFixedSize(frame);
    setCursor(Qt::ArrowCursor);
    // Reached with Tab, but a click does not take the focus from where it was.
    setFocusPolicy(Qt::TabFocus);
}

// The outgoing symbol is the last one set, even if its own fade was still under way.
void SymbolButton::setSymbol(const QString& symbol, const QColor& color, double seconds)
{
    if (symbol == symbol_ && color == color_)
        return;
    fromSymbol_ = std::exchange(symbol_, symbol);
    fromColor_ = std::exchange(color_, color);
    symbolFade_.start(seconds, [this](double mix) {
        mix_ = mix;
        update();
    });
}

void SymbolButton::setFill(const QColor& fill, double radius)
{
    fill_ = fill;
    radius_ = radius;
    update();
}

void SymbolButton::setOpacity(double opacity)
{
    if (opacity_ == opacity)
        return;
    opacity_ = opacity;
    update();
}

// Reversing a fade starts from the current opacity: from 0.4 towards 1, half the progress gives
// 0.7. The early return also compares the opacity, because setOpacity can move it without changing
// shown_.
void SymbolButton::fadeTo(bool shown, double seconds)
{
    const double target = shown ? 1 : 0;
    if (shown == shown_ && (opacityFade_.isRunning() || opacity_ == target))
        return; // already there, or on its way
    shown_ = shown;
    // Set before the animation starts, so clicks are let through to what lies below while the
    // button is still fading out.
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    // Faded out, it is no stop for Tab either.
    setFocusPolicy(shown ? Qt::TabFocus : Qt::NoFocus);
    const double from = opacity_;
    opacityFade_.start(seconds, [this, from, target](double progress) { setOpacity(from + (target - from) * progress); });
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    if (opacity_ <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);
    if (fill_.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }
    const QPointF at((width() - glyph_) / 2.0, (height() - glyph_) / 2.0);
    // Cross-fade, with both symbols scaled by the button's own opacity: at opacity 0.8 and mix
    // 0.25 the old one is drawn at 0.6 and the new one at 0.2.
    if (mix_ < 1 && !fromSymbol_.isEmpty()) {
        p.setOpacity(opacity_ * (1 - mix_));
        p.drawPixmap(at, cachedSymbol(fromSymbol_, glyph_, fromColor_, devicePixelRatioF()));
        p.setOpacity(opacity_ * mix_);
    }
    p.drawPixmap(at, cachedSymbol(symbol_, glyph_, color_, devicePixelRatioF()));
    // The focus mark is drawn at full strength, even in the middle of a fade.
    p.setOpacity(1);
    ui::paintFocusMark(p, *this, rect(), std::max(radius_, 4.0));
}

// ---------------------------------------------------------------- FadingSnapshot

FadingSnapshot::FadingSnapshot(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// done may be empty. It is called from the animation's last step, after the opacity has reached 0;
// the snapshot does not remove itself, so that is left to done.
void FadingSnapshot::fade(double seconds, std::function<void()> done)
{
    animation_.start(seconds, [this, done = std::move(done)](double progress) {
        opacity_ = 1 - progress;
        update();
        if (progress >= 1 && done)
            done();
    });
}

void FadingSnapshot::paintEvent(QPaintEvent*)
{
    if (opacity_ <= 0)
        return;
    QPainter p(this);
    p.setOpacity(opacity_);
    p.drawPixmap(rect(), picture_);
}

// ---------------------------------------------------------------- ToggleSwitch

ToggleSwitch::ToggleSwitch(const QColor& tint, QWidget* parent) : QAbstractButton(parent), tint_(tint)
{
    setCheckable(true);
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::TabFocus);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.5);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? tint_ : QColor::fromRgbF(1, 1, 1, 0.16f));
    p.drawRoundedRect(track, r, r);
    // At the fixed 30 by 18 the track is 29 by 17 and the knob 14 across, with a margin of 1.5
    // around it. Its left edge is at 2 when off and at 14 when on.
    const double d = track.height() - 3;
    const double x = isChecked() ? track.right() - 1.5 - d : track.left() + 1.5;
    p.setBrush(QColor(240, 240, 240));
    p.drawEllipse(QRectF(x, track.top() + 1.5, d, d));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(BrowserTheme::withOpacity(BrowserTheme::blue(), 0.6), 1.5));
        p.drawRoundedRect(track, r, r);
    }
}

// ---------------------------------------------------------------- CaptionOverlay

CaptionOverlay::CaptionOverlay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    raise();
}

// Follows the parent's size and goes back on top, as a layout change may come with new siblings
// above it. The event is watched, not consumed.
bool CaptionOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

// Removing the anchor's old caption first keeps one entry per anchor. This takes the place of
// QWidget::show for callers of this class, as hide below does for QWidget::hide.
void CaptionOverlay::show(QWidget* anchor, const QString& text, const QString& symbol)
{
    hide(anchor);
    captions_.push_back({anchor, text, symbol});
    raise();
    update();
}

void CaptionOverlay::hide(QWidget* anchor)
{
    const auto before = captions_.size();
    // Entries whose anchor widget has been destroyed go too; their QPointer has become null.
    std::erase_if(captions_, [anchor](const Caption& c) { return !c.anchor || c.anchor == anchor; });
    if (captions_.size() != before)
        update();
}

QString CaptionOverlay::captionOf(const QWidget* anchor) const
{
    for (const auto& c : captions_)
        if (c.anchor == anchor)
            return c.text;
    return {};
}

// A symbol adds 13 to the width, 9 for the glyph and a gap of 4, the same amounts paintEvent uses.
QSize CaptionOverlay::captionSize(const Caption& c) const
{
    const QFontMetrics fm(BrowserTheme::font(9));
    int w = fm.horizontalAdvance(c.text);
    if (!c.symbol.isEmpty())
        w += 9 + 4;
    return QSize(w, std::max(fm.height(), c.symbol.isEmpty() ? 0 : 9));
}

// Returns a null rectangle for an anchor that has no caption, is gone or is not visible, and
// paintEvent skips it. The anchor must be a descendant of the overlay's parent, as mapTo requires.
QRect CaptionOverlay::captionRect(const QWidget* anchor) const
{
    for (const auto& c : captions_) {
        if (c.anchor != anchor || !c.anchor || !c.anchor->isVisible())
            continue;
        // Placed at the part's bottom-leading corner, then moved 8 points down.
        const QPoint bottomLeft = c.anchor->mapTo(parentWidget(), QPoint(0, c.anchor->height()));
        const QSize s = captionSize(c);
        // An anchor ending at 50 with a caption 12 high gives a top of 46 and a lower edge of 58,
        // which is 8 below the anchor.
        return QRect(QPoint(bottomLeft.x(), bottomLeft.y() - s.height() + 8), s);
    }
    return {};
}

void CaptionOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(BrowserTheme::font(9));
    for (const auto& c : captions_) {
        const QRect r = captionRect(c.anchor);
        if (r.isNull())
            continue;
        int x = r.left();
        if (!c.symbol.isEmpty()) {
            p.drawPixmap(QPointF(x, r.center().y() - 4.5),
                         cachedSymbol(c.symbol, 9, BrowserTheme::secondaryText(), devicePixelRatioF()));
            x += 9 + 4;
        }
        p.setPen(BrowserTheme::secondaryText());
        // The + 1 makes up for QRect's inclusive right edge, so the text gets all the width that
        // was measured for it.
        p.drawText(QRect(x, r.top(), r.right() - x + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, c.text);
    }
}

} // namespace mivo::oscbrowser
