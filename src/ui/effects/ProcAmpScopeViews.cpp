/*
 * Paints the histogram, vectorscope and waveform from ready-made scope data. A view stores the
 * data and repaints; paintProcAmpScope then draws grid, labels and traces of the chosen type into
 * an off-screen canvas, adds the title and fills the rounded frame with the result. The dense
 * parts are computed pixel by pixel into images of their own, which are laid over the grid. Those
 * images are sized in points, not device pixels, so their loops do not grow with the display's
 * scale.
 */
#include "ProcAmpScopeViews.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace mivo::ui {

namespace {

constexpr double kKr = 0.2126, kKb = 0.0722; // BT.709, as the analyser counts

// (Cb, Cr) of an RGB colour with components 0 or 1.
std::pair<double, double> chroma709(double r, double g, double b)
{
    // Green's weight is what the other two leave of 1, 0.7152. The divisors below bring Cb and Cr
    // into -0.5 to 0.5: pure red has y = 0.2126, so Cb is -0.2126 / 1.8556, about -0.115, and Cr
    // is 0.7874 / 1.5748 = 0.5.
    const double y = kKr * r + (1 - kKr - kKb) * g + kKb * b;
    return {(b - y) / (2 * (1 - kKb)), (r - y) / (2 * (1 - kKr))};
}

QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

QFont scopeFont(int pixelSize, QFont::Weight weight)
{
    QFont f;
    // Pixels rather than typographic points, so the label size does not depend on the screen's
    // resolution setting.
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

enum class Anchor { leading, center, trailing };

// Text with its baseline-bottom at `at`, placed by `anchor` horizontally.
void drawAnchored(QPainter& p, const QString& text, QPointF at, Anchor anchor, bool verticallyCentred = false)
{
    const QFontMetricsF fm(p.font());
    const double w = fm.horizontalAdvance(text);
    double x = at.x();
    if (anchor == Anchor::center)
        x -= w / 2;
    else if (anchor == Anchor::trailing)
        x -= w;
    // drawText wants the baseline. When centred, it is lowered by half of ascent minus descent:
    // with 7 and 2 it lies 2.5 below the point, so the text reaches 4.5 above and 4.5 below.
    // Otherwise the baseline is raised by the descent, and the text's lower edge rests on the
    // point.
    const double y = verticallyCentred ? at.y() + (fm.ascent() - fm.descent()) / 2 : at.y() - fm.descent();
    p.drawText(QPointF(x, y), text);
}


// Rounded up so that a fractional last column or row still has a pixel (120.3 gives 121), and at
// least 1 by 1, because an empty size would give a null image that cannot be written or painted
// on.
QImage canvasImage(QSizeF size)
{
    QImage img(std::max(1, int(std::ceil(size.width()))), std::max(1, int(std::ceil(size.height()))),
               QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

} // namespace

// The histogram's four filled curves (R, G, B at 0.4, luma in white at
// 0.15), each the area under its line through (W·i/256, H − 0.95·H·v[i]),
// closed to (0, H) and (W, H). Filled column by column: exact for an area
// under a line, the top pixel covered by its share.
QImage histogramCurves(const ProcAmpScopeData& data, QSizeF size)
{
    QImage img = canvasImage(size);
    const int w = img.width(), h = img.height();
    const double W = size.width(), H = size.height();
    const std::tuple<const std::vector<float>*, QColor, float> curves[] = {{&data.histogramR, Qt::red, 0.4f},
                                                                          {&data.histogramG, Qt::green, 0.4f},
                                                                          {&data.histogramB, Qt::blue, 0.4f},
                                                                          {&data.histogramL, Qt::white, 0.15f}};
    for (const auto& [bins, color, opacity] : curves) {
        // Bins past 256 are ignored and a shorter curve ends at its last bin. An empty one must be
        // skipped, since n - 1 is unsigned and would wrap around.
        const std::size_t n = std::min<std::size_t>(bins->size(), 256);
        if (n == 0)
            continue;
        // With a height of 100, a value of 0 lies at the bottom and 1 lies at y = 5.
        const auto yAt = [&](std::size_t i) { return H - 0.95 * H * double((*bins)[i]); };
        const int r = color.red(), g = color.green(), b = color.blue();
        const int full = int(opacity * 255 + 0.5f);
        uchar* bits = img.bits();
        const qsizetype bpl = img.bytesPerLine();
        for (int px = 0; px < w; ++px) {
            // Sampled at the pixel's centre, with t counted in bins: at W = 512, pixel 10 has x =
            // 10.5 and t = 5.25, a quarter of the way from bin 5 to bin 6.
            const double x = px + 0.5, t = x * 256 / W;
            const std::size_t i = std::size_t(std::clamp(t, 0.0, double(n - 1)));
            double top;
            if (t >= double(n - 1)) { // the last point, then straight down to (W, H)
                // f grows from 0 at the last bin to 1 at the right edge. With 256 bins and W = 256
                // the last bin is at 255, so the final pixel's centre, 255.5, gives 0.5.
                const double xl = W * double(n - 1) / 256, f = W > xl ? std::clamp((x - xl) / (W - xl), 0.0, 1.0) : 1.0;
                top = yAt(n - 1) + (H - yAt(n - 1)) * f;
            } else {
                top = yAt(i) + (yAt(i + 1) - yAt(i)) * (t - double(i));
            }
            // A value of 1.2 would put the top above the image; the clamp keeps the row index in
            // range.
            top = std::clamp(top, 0.0, H);
            const int first = int(std::floor(top));
            for (int py = std::max(first, 0); py < h; ++py) {
                // Only the top row is partly covered: a top of 12.3 covers 0.7 of row 12, which at
                // opacity 0.4 gives alpha 71, against 102 for the rows below.
                const int a8 = py == first ? int(opacity * (py + 1 - top) * 255 + 0.5) : full;
                if (a8 <= 0)
                    continue;
                QRgb& d = reinterpret_cast<QRgb*>(bits + py * bpl)[px];
                const int k = 255 - a8;
                // Source-over blending on premultiplied pixels: the new colour times its alpha
                // plus what still shows of the old one, with 127 added to round to the nearest.
                // The result depends on the order of the curves, as later ones lie on top.
                const auto mix = [&](int dst, int src) { return (src * a8 + dst * k + 127) / 255; };
                d = qRgba(mix(qRed(d), r), mix(qGreen(d), g), mix(qBlue(d), b), a8 + (qAlpha(d) * k + 127) / 255);
            }
        }
    }
    return img;
}

// The vectorscope's dots. Every dot multiplies the light left through a
// pixel by (1 − 0.15 × its share of the pixel).
QImage vectorscopeDots(const ProcAmpScopeData& data, QSizeF size)
{
    QImage img = canvasImage(size);
    const int w = img.width(), h = img.height();
    // The light still passing each pixel: 1 means untouched, and each dot lowers it.
    std::vector<float> through(std::size_t(w) * std::size_t(h), 1.0f);
    // Indexes of the pixels that dots fell on, so the last pass need not visit the whole image.
    std::vector<std::size_t> touched;
    touched.reserve(data.vectorscopePoints.size() * 4);
    for (const auto& [cb, cr] : data.vectorscopePoints) {
        const QPointF at = vectorscopePosition(cb, cr, size) - QPointF(0.5, 0.5); // pixel centres
        const double fx = std::floor(at.x()), fy = std::floor(at.y());
        const double dx = at.x() - fx, dy = at.y() - fy;
        const int x0 = int(fx), y0 = int(fy);
        // Each pixel's share is its overlap with the dot's unit square. With dx = 0.25 and dy = 0
        // the left pixel takes 0.75, the right one 0.25 and the lower row nothing; the four shares
        // add up to 1.
        const double share[2][2] = {{(1 - dx) * (1 - dy), dx * (1 - dy)}, {(1 - dx) * dy, dx * dy}};
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int x = x0 + i, y = y0 + j;
                // Checked per pixel, so a dot across the border keeps the part that lies inside.
                if (x < 0 || y < 0 || x >= w || y >= h)
                    continue;
                float& t = through[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                // A share of 0 leaves the pixel at 1, so it may be listed again. That is harmless,
                // because the last pass writes a value computed from `through` instead of adding
                // to the pixel.
                if (t == 1.0f)
                    touched.push_back(std::size_t(y) * std::size_t(w) + std::size_t(x));
                t *= float(1 - 0.15 * share[j][i]);
            }
    }
    // Green (0, 255, 0) at the built-up opacity over transparent, premultiplied.
    auto* pixels = reinterpret_cast<QRgb*>(img.bits());
    const qsizetype stride = img.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (std::size_t q : touched) {
        // Two dots centred on one pixel leave 0.85 × 0.85 = 0.7225 of the light, so the opacity is
        // 0.2775 and the alpha 71. Green equals the alpha because the format is premultiplied.
        const int a8 = int((1 - through[q]) * 255.0f + 0.5f);
        pixels[qsizetype(q / std::size_t(w)) * stride + qsizetype(q % std::size_t(w))] = qRgba(0, a8, 0, a8);
    }
    return img;
}

// The waveform's traces: per channel three shapes (faint, medium, dense),
// filled in that order; channels R, G, B. Made on the data's own grid (one
// pixel per column and level) and drawn stretched, so that column j covers
// 22 + j·cw … 22 + (j + 1)·cw and level i one point at H − (i/255)·H − 0.5.
QImage waveformTraces(const ProcAmpScopeData& data, QSizeF size)
{
    QImage img = canvasImage(size);
    // The red channel sets the column count for all three: longer channels are cut to it, shorter
    // ones leave their last columns without a trace.
    const std::size_t n = data.waveformR.size();
    if (n == 0)
        return img;
    const int cols = int(n);
    QImage grid(cols, 256, QImage::Format_ARGB32_Premultiplied);
    grid.fill(Qt::transparent);
    const std::pair<const std::vector<std::vector<float>>*, QColor> channels[] = {
        {&data.waveformR, Qt::red}, {&data.waveformG, Qt::green}, {&data.waveformB, Qt::blue}};
    constexpr int kOpacity[3] = {31, 71, 128}; // 0.12, 0.28 and 0.5 of 255
    uchar* gridBits = grid.bits();
    const qsizetype gridBpl = grid.bytesPerLine();
    for (const auto& [columns, color] : channels) {
        const int r = color.red(), g = color.green(), b = color.blue();
        for (int j = 0; j < cols && std::size_t(j) < columns->size(); ++j) {
            const auto& bins = (*columns)[std::size_t(j)];
            for (int i = 0; i < 256 && std::size_t(i) < bins.size(); ++i) {
                const float v = bins[std::size_t(i)];
                // Written as a negated comparison so that a NaN is skipped as well.
                if (!(v > 0.01f))
                    continue;
                // Each level takes one of the three opacities, never a sum of them. A value of 0.2
                // gives 71, and 0.35 itself is still in the middle class because the limits are
                // exclusive.
                const int a8 = kOpacity[v > 0.35f ? 2 : v > 0.08f ? 1 : 0];
                // Level 255 belongs in the top row, so rows count down from it. Where channels
                // share a cell, the later one is blended over the earlier.
                QRgb& d = reinterpret_cast<QRgb*>(gridBits + (255 - i) * gridBpl)[j];
                const int k = 255 - a8;
                const auto mix = [&](int dst, int src) { return (src * a8 + dst * k + 127) / 255; };
                d = qRgba(mix(qRed(d), r), mix(qGreen(d), g), mix(qBlue(d), b), a8 + (qAlpha(d) * k + 127) / 255);
            }
        }
    }
    const double W = size.width(), H = size.height();
    // The left 22 points are kept for the level labels. At W = 222, 100 columns are 2 points wide
    // each; 300 columns stay at the minimum of 1 point, and the last 100 fall outside the image.
    const double cw = std::max(1.0, (W - 22) / double(n));
    const double step = H / 255; // between levels; level 255 (the grid's top row) is centred on y = 0
    QPainter p(&img);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Starting half a step above the image puts the centre of the bottom row, level 0, exactly on
    // y = H.
    p.drawImage(QRectF(22, -step / 2, cw * double(n), step * 256), grid);
    return img;
}

// Built on the first call and kept. The positions come from the BT.709 weights above, so each box
// marks where its full-strength colour would plot.
const std::array<ProcAmpScopeTarget, 6>& procAmpScopeTargets()
{
    static const std::array<ProcAmpScopeTarget, 6> targets = [] {
        const auto at = [](const char* label, double r, double g, double b, QColor c) {
            const auto [cb, cr] = chroma709(r, g, b);
            return ProcAmpScopeTarget{label, cb, cr, c};
        };
        return std::array<ProcAmpScopeTarget, 6>{
            at("R", 1, 0, 0, Qt::red),     at("G", 0, 1, 0, Qt::green),   at("B", 0, 0, 1, Qt::blue),
            at("Yl", 1, 1, 0, Qt::yellow), at("Cy", 0, 1, 1, Qt::cyan), at("Mg", 1, 0, 1, QColor::fromRgbF(1, 0, 1))};
    }();
    return targets;
}

QString procAmpScopeTitle(ProcAmpScopeType type)
{
    switch (type) {
    case ProcAmpScopeType::histogram:
        return QStringLiteral("Histogram");
    case ProcAmpScopeType::vectorscope:
        return QStringLiteral("Vectorscope");
    case ProcAmpScopeType::waveform:
        return QStringLiteral("Waveform");
    }
    // Reached only for a value outside the enumeration.
    return {};
}

void paintHistogram(QPainter& p, const ProcAmpScopeData& data, QSizeF size)
{
    const double W = size.width(), H = size.height();
    p.setPen(QPen(withAlpha(Qt::white, 0.04), 0.5));
    // Uses the same 256-wide scale as the curves, so the line for 128 meets bin 128 and the one
    // for 255 stops W / 256 short of the right edge.
    for (int k : {0, 64, 128, 192, 255})
        p.drawLine(QPointF(W * k / 256, 0), QPointF(W * k / 256, H));
    p.setFont(scopeFont(7, QFont::Normal));
    p.setPen(withAlpha(Qt::white, 0.18));
    drawAnchored(p, QStringLiteral("0"), QPointF(0, H - 2), Anchor::leading);
    drawAnchored(p, QStringLiteral("128"), QPointF(W * 128 / 256, H - 2), Anchor::center);
    drawAnchored(p, QStringLiteral("255"), QPointF(W * 255 / 256, H - 2), Anchor::trailing);
    p.drawImage(QPointF(0, 0), histogramCurves(data, size));
}

// The smaller half of the size sets the radius, which keeps the scope round. In 200 by 100 the
// radius is 45, and a Cb of 0.5 lies 45 × 0.5 / 0.55, about 40.9, right of the centre. Cr is
// subtracted because y grows downward.
QPointF vectorscopePosition(double cb, double cr, QSizeF size)
{
    const double cx = size.width() / 2, cy = size.height() / 2;
    const double r = 0.9 * std::min(size.width() / 2, size.height() / 2);
    return {cx + r * cb / 0.55, cy - r * cr / 0.55};
}

void paintVectorscope(QPainter& p, const ProcAmpScopeData& data, QSizeF size)
{
    const double W = size.width(), H = size.height();
    // This radius repeats the formula in vectorscopePosition; change both together, or the circle
    // and the dots no longer agree.
    const double cx = W / 2, cy = H / 2, r = 0.9 * std::min(W / 2, H / 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(Qt::white, 0.1), 1));
    p.drawEllipse(QPointF(cx, cy), r, r);
    p.setPen(QPen(withAlpha(Qt::white, 0.06), 0.5));
    p.drawLine(QPointF(cx - r, cy), QPointF(cx + r, cy));
    p.drawLine(QPointF(cx, cy - r), QPointF(cx, cy + r));
    constexpr double skin = 123.0 * M_PI / 180.0;
    p.setPen(QPen(withAlpha(QColor::fromRgbF(0.8f, 0.6f, 0.4f), 0.3), 0.5));
    // The angle runs counter-clockwise from the positive Cb axis, so at 123 degrees the line goes
    // up and to the left.
    p.drawLine(QPointF(cx, cy), QPointF(cx + r * std::cos(skin), cy - r * std::sin(skin)));
    p.setFont(scopeFont(7, QFont::Medium));
    for (const auto& t : procAmpScopeTargets()) {
        const QPointF at = vectorscopePosition(t.cb, t.cr, size);
        p.setPen(QPen(withAlpha(t.color, 0.4), 0.5));
        p.drawRect(QRectF(at.x() - 3, at.y() - 3, 6, 6));
        const QPointF out = at - QPointF(cx, cy);
        const double len = std::hypot(out.x(), out.y());
        // Moves the label 10 points further out along the line from the centre. A target at the
        // centre has no direction, and the test avoids dividing by zero.
        const QPointF labelAt = len > 0 ? at + out * (10 / len) : at;
        p.setPen(withAlpha(t.color, 0.55));
        drawAnchored(p, QString::fromLatin1(t.label), labelAt, Anchor::center, true);
    }
    p.setFont(scopeFont(7, QFont::Normal));
    p.setPen(withAlpha(Qt::white, 0.18));
    drawAnchored(p, QStringLiteral("Cb"), QPointF(cx + r - 2, cy + 10), Anchor::trailing, true);
    drawAnchored(p, QStringLiteral("Cr"), QPointF(cx + 8, cy - r + 2), Anchor::leading, true);
    // Each point is a dot of diameter 1 at 0.15 opacity; where points fall
    // together the colour builds up. Splatted into one picture (its area
    // shared bilinearly among the four pixels it covers) and drawn once.
    p.drawImage(QPointF(0, 0), vectorscopeDots(data, size));
}

void paintWaveform(QPainter& p, const ProcAmpScopeData& data, QSizeF size)
{
    const std::size_t n = data.waveformR.size();
    // Without columns not even the level lines are drawn; the frame then shows only its background
    // and title.
    if (n == 0)
        return;
    const double W = size.width(), H = size.height();
    p.setFont(scopeFont(7, QFont::Normal));
    for (long long level : {0LL, 25LL, 50LL, 75LL, 100LL}) {
        // Level 0 is at the bottom: at a height of 68, level 25 lies at y = 51.
        const double y = H - double(level) / 100 * H;
        p.setPen(QPen(withAlpha(Qt::white, 0.06), 0.5));
        p.drawLine(QPointF(22, y), QPointF(W, y));
        p.setPen(withAlpha(Qt::white, 0.22));
        // Labels end at 19, 3 points before the lines and traces begin at 22.
        drawAnchored(p, QString::asprintf("%lld", level), QPointF(19, y), Anchor::trailing, true);
    }
    p.drawImage(QPointF(0, 0), waveformTraces(data, size));
}

void paintProcAmpScope(QPainter& p, ProcAmpScopeType type, const ProcAmpScopeData& data, QSizeF size)
{
    // The scope is drawn unclipped into a picture of its own, which then
    // fills the rounded frame as one textured shape (clipping every drawing
    // to a rounded path would cost more than the drawing).
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // At a ratio of 2, a size of 120 by 68 makes 240 by 136 pixels, while all drawing stays in
    // points. The minimum of 1 by 1 gives the painter a valid image even for an empty size.
    QImage canvas((size * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(QColor::fromRgbF(0.05f, 0.05f, 0.05f));
    {
        // This painter lives in a block of its own so that it has finished before the canvas
        // becomes a brush.
        QPainter c(&canvas);
        c.setRenderHint(QPainter::Antialiasing);
        switch (type) {
        case ProcAmpScopeType::histogram:
            paintHistogram(c, data, size);
            break;
        case ProcAmpScopeType::vectorscope:
            paintVectorscope(c, data, size);
            break;
        case ProcAmpScopeType::waveform:
            paintWaveform(c, data, size);
            break;
        }
        // The title comes last and so lies over the traces. Adding the ascent puts the top of the
        // text 4 points below the edge.
        c.setFont(scopeFont(9, QFont::Medium));
        c.setPen(withAlpha(Qt::white, 0.4));
        const QFontMetricsF fm(c.font());
        c.drawText(QPointF(4, 4 + fm.ascent()), procAmpScopeTitle(type));
    }
    // Saving and restoring gives the caller back its pen, brush, brush origin and render hints.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(canvas));
    // Lines the picture up with the frame's corner, whatever brush origin the caller had set.
    p.setBrushOrigin(0, 0);
    p.drawRoundedRect(QRectF(QPointF(0, 0), size), 4, 4);
    p.restore();
}

ProcAmpScopeView::ProcAmpScopeView(ProcAmpScopeType type, QWidget* parent) : QWidget(parent), type_(type)
{
    // The object name is built from the visible title, so changing a title also changes the name
    // by which the widget can be found.
    setObjectName(QStringLiteral("procAmpScope:") + procAmpScopeTitle(type));
    setMinimumSize(120, 68);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Only schedules a repaint, so several calls before the next paint show just the latest data.
void ProcAmpScopeView::setData(const ProcAmpScopeData& data)
{
    data_ = data;
    update();
}

// Nothing is cached between paints: a resize or an exposed area computes the whole scope again
// from the stored data.
void ProcAmpScopeView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintProcAmpScope(p, type_, data_, size());
}

} // namespace mivo::ui
