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
    const double y = verticallyCentred ? at.y() + (fm.ascent() - fm.descent()) / 2 : at.y() - fm.descent();
    p.drawText(QPointF(x, y), text);
}


// Opacity per pixel to premultiplied colour, composed over what `out` holds.
void composeOver(QImage& out, const std::vector<float>& alpha, const QColor& color)
{
    const int w = out.width(), h = out.height();
    const float r = float(color.redF()), g = float(color.greenF()), b = float(color.blueF());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const float* a = &alpha[std::size_t(y) * std::size_t(w)];
        for (int x = 0; x < w; ++x) {
            if (a[x] <= 0)
                continue;
            const QRgb d = row[x];
            const float k = 1 - a[x];
            const auto mix = [&](int dst, float src) { return int(std::lround(src * a[x] * 255 + float(dst) * k)); };
            row[x] = qRgba(mix(qRed(d), r), mix(qGreen(d), g), mix(qBlue(d), b), int(std::lround(a[x] * 255 + float(qAlpha(d)) * k)));
        }
    }
}

QImage canvasImage(QSizeF size)
{
    QImage img(std::max(1, int(std::ceil(size.width()))), std::max(1, int(std::ceil(size.height()))),
               QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

} // namespace

// The vectorscope's dots. Every dot multiplies the light left through a
// pixel by (1 − 0.15 × its share of the pixel).
QImage vectorscopeDots(const ProcAmpScopeData& data, QSizeF size)
{
    QImage img = canvasImage(size);
    const int w = img.width(), h = img.height();
    std::vector<float> through(std::size_t(w) * std::size_t(h), 1.0f);
    for (const auto& [cb, cr] : data.vectorscopePoints) {
        const QPointF at = vectorscopePosition(cb, cr, size) - QPointF(0.5, 0.5); // pixel centres
        const double fx = std::floor(at.x()), fy = std::floor(at.y());
        const double dx = at.x() - fx, dy = at.y() - fy;
        const int x0 = int(fx), y0 = int(fy);
        const double share[2][2] = {{(1 - dx) * (1 - dy), dx * (1 - dy)}, {(1 - dx) * dy, dx * dy}};
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int x = x0 + i, y = y0 + j;
                if (x >= 0 && y >= 0 && x < w && y < h)
                    through[std::size_t(y) * std::size_t(w) + std::size_t(x)] *= float(1 - 0.15 * share[j][i]);
            }
    }
    for (float& t : through)
        t = 1 - t;
    composeOver(img, through, Qt::green);
    return img;
}

// The waveform's traces: per channel three shapes (faint, medium, dense),
// each the union of its 1-point cells, filled in that order; channels R, G, B.
QImage waveformTraces(const ProcAmpScopeData& data, QSizeF size)
{
    QImage img = canvasImage(size);
    const std::size_t n = data.waveformR.size();
    if (n == 0)
        return img;
    const int w = img.width(), h = img.height();
    const double W = size.width(), H = size.height();
    const double cw = std::max(1.0, (W - 22) / double(n));
    const std::size_t pixels = std::size_t(w) * std::size_t(h);
    std::array<std::vector<float>, 3> cover; // faint, medium, dense: the share of each pixel under the shape
    std::vector<float> alpha(pixels);
    const std::pair<const std::vector<std::vector<float>>*, QColor> channels[] = {
        {&data.waveformR, Qt::red}, {&data.waveformG, Qt::green}, {&data.waveformB, Qt::blue}};
    constexpr float kOpacity[3] = {0.12f, 0.28f, 0.5f};
    for (const auto& [columns, color] : channels) {
        for (auto& c : cover)
            c.assign(pixels, 0.0f);
        for (std::size_t j = 0; j < columns->size(); ++j) {
            const double x0 = 22 + double(j) * cw, x1 = x0 + cw;
            if (x0 >= w)
                break; // past the right edge: clipped
            const int px0 = std::max(0, int(std::floor(x0))), px1 = std::min(w - 1, int(std::ceil(x1)) - 1);
            const auto& bins = (*columns)[j];
            for (std::size_t i = 0; i < bins.size(); ++i) {
                const float v = bins[i];
                if (!(v > 0.01f))
                    continue;
                auto& shape = cover[v > 0.35f ? 2 : v > 0.08f ? 1 : 0];
                const double y0 = H - (double(i) / 255) * H - 0.5, y1 = y0 + 1;
                for (int py = int(std::floor(y0)); py < int(std::ceil(y1)); ++py) {
                    if (py < 0 || py >= h)
                        continue;
                    const double vy = std::min(y1, double(py + 1)) - std::max(y0, double(py));
                    for (int px = px0; px <= px1; ++px) {
                        const double hx = std::min(x1, double(px + 1)) - std::max(x0, double(px));
                        float& c = shape[std::size_t(py) * std::size_t(w) + std::size_t(px)];
                        c = std::min(1.0f, c + float(hx * vy)); // cells of one shape join
                    }
                }
            }
        }
        for (std::size_t q = 0; q < pixels; ++q)
            alpha[q] = 1 - (1 - kOpacity[0] * cover[0][q]) * (1 - kOpacity[1] * cover[1][q]) * (1 - kOpacity[2] * cover[2][q]);
        composeOver(img, alpha, color);
    }
    return img;
}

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
    return {};
}

void paintHistogram(QPainter& p, const ProcAmpScopeData& data, QSizeF size)
{
    const double W = size.width(), H = size.height();
    p.setPen(QPen(withAlpha(Qt::white, 0.04), 0.5));
    for (int k : {0, 64, 128, 192, 255})
        p.drawLine(QPointF(W * k / 256, 0), QPointF(W * k / 256, H));
    p.setFont(scopeFont(7, QFont::Normal));
    p.setPen(withAlpha(Qt::white, 0.18));
    drawAnchored(p, QStringLiteral("0"), QPointF(0, H - 2), Anchor::leading);
    drawAnchored(p, QStringLiteral("128"), QPointF(W * 128 / 256, H - 2), Anchor::center);
    drawAnchored(p, QStringLiteral("255"), QPointF(W * 255 / 256, H - 2), Anchor::trailing);
    const std::pair<const std::vector<float>*, QColor> curves[] = {{&data.histogramR, withAlpha(Qt::red, 0.4)},
                                                                   {&data.histogramG, withAlpha(Qt::green, 0.4)},
                                                                   {&data.histogramB, withAlpha(Qt::blue, 0.4)},
                                                                   {&data.histogramL, withAlpha(Qt::white, 0.15)}};
    p.setPen(Qt::NoPen);
    for (const auto& [bins, color] : curves) {
        QPolygonF shape;
        shape.reserve(258);
        shape << QPointF(0, H);
        const std::size_t n = std::min<std::size_t>(bins->size(), 256);
        for (std::size_t i = 0; i < n; ++i)
            shape << QPointF(W * double(i) / 256, H - 0.95 * H * double((*bins)[i]));
        shape << QPointF(W, H);
        p.setBrush(color);
        p.drawPolygon(shape, Qt::WindingFill);
    }
}

QPointF vectorscopePosition(double cb, double cr, QSizeF size)
{
    const double cx = size.width() / 2, cy = size.height() / 2;
    const double r = 0.9 * std::min(size.width() / 2, size.height() / 2);
    return {cx + r * cb / 0.55, cy - r * cr / 0.55};
}

void paintVectorscope(QPainter& p, const ProcAmpScopeData& data, QSizeF size)
{
    const double W = size.width(), H = size.height();
    const double cx = W / 2, cy = H / 2, r = 0.9 * std::min(W / 2, H / 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(Qt::white, 0.1), 1));
    p.drawEllipse(QPointF(cx, cy), r, r);
    p.setPen(QPen(withAlpha(Qt::white, 0.06), 0.5));
    p.drawLine(QPointF(cx - r, cy), QPointF(cx + r, cy));
    p.drawLine(QPointF(cx, cy - r), QPointF(cx, cy + r));
    constexpr double skin = 123.0 * M_PI / 180.0;
    p.setPen(QPen(withAlpha(QColor::fromRgbF(0.8f, 0.6f, 0.4f), 0.3), 0.5));
    p.drawLine(QPointF(cx, cy), QPointF(cx + r * std::cos(skin), cy - r * std::sin(skin)));
    p.setFont(scopeFont(7, QFont::Medium));
    for (const auto& t : procAmpScopeTargets()) {
        const QPointF at = vectorscopePosition(t.cb, t.cr, size);
        p.setPen(QPen(withAlpha(t.color, 0.4), 0.5));
        p.drawRect(QRectF(at.x() - 3, at.y() - 3, 6, 6));
        const QPointF out = at - QPointF(cx, cy);
        const double len = std::hypot(out.x(), out.y());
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
    if (n == 0)
        return;
    const double W = size.width(), H = size.height();
    p.setFont(scopeFont(7, QFont::Normal));
    for (long long level : {0LL, 25LL, 50LL, 75LL, 100LL}) {
        const double y = H - double(level) / 100 * H;
        p.setPen(QPen(withAlpha(Qt::white, 0.06), 0.5));
        p.drawLine(QPointF(22, y), QPointF(W, y));
        p.setPen(withAlpha(Qt::white, 0.22));
        drawAnchored(p, QString::asprintf("%lld", level), QPointF(19, y), Anchor::trailing, true);
    }
    p.drawImage(QPointF(0, 0), waveformTraces(data, size));
}

void paintProcAmpScope(QPainter& p, ProcAmpScopeType type, const ProcAmpScopeData& data, QSizeF size)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(QPointF(0, 0), size), 4, 4);
    p.setClipPath(frame, Qt::IntersectClip);
    p.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgbF(0.05f, 0.05f, 0.05f));
    switch (type) {
    case ProcAmpScopeType::histogram:
        paintHistogram(p, data, size);
        break;
    case ProcAmpScopeType::vectorscope:
        paintVectorscope(p, data, size);
        break;
    case ProcAmpScopeType::waveform:
        paintWaveform(p, data, size);
        break;
    }
    p.setFont(scopeFont(9, QFont::Medium));
    p.setPen(withAlpha(Qt::white, 0.4));
    const QFontMetricsF fm(p.font());
    p.drawText(QPointF(4, 4 + fm.ascent()), procAmpScopeTitle(type));
    p.restore();
}

ProcAmpScopeView::ProcAmpScopeView(ProcAmpScopeType type, QWidget* parent) : QWidget(parent), type_(type)
{
    setObjectName(QStringLiteral("procAmpScope:") + procAmpScopeTitle(type));
    setMinimumSize(120, 68);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ProcAmpScopeView::setData(const ProcAmpScopeData& data)
{
    data_ = data;
    update();
}

void ProcAmpScopeView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintProcAmpScope(p, type_, data_, size());
}

} // namespace mivo::ui
