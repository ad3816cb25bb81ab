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

} // namespace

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
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.moveTo(0, H);
        const std::size_t n = std::min<std::size_t>(bins->size(), 256);
        for (std::size_t i = 0; i < n; ++i)
            path.lineTo(W * double(i) / 256, H - 0.95 * H * double((*bins)[i]));
        path.lineTo(W, H);
        path.closeSubpath();
        p.fillPath(path, color);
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
    // Fewer than 16,000 points: one path, filled once.
    QPainterPath dots;
    for (const auto& [cb, cr] : data.vectorscopePoints)
        dots.addEllipse(vectorscopePosition(cb, cr, size), 0.5, 0.5);
    p.setPen(Qt::NoPen);
    p.fillPath(dots, withAlpha(Qt::green, 0.15));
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
    const double cw = std::max(1.0, (W - 22) / double(n));
    const std::pair<const std::vector<std::vector<float>>*, QColor> channels[] = {
        {&data.waveformR, Qt::red}, {&data.waveformG, Qt::green}, {&data.waveformB, Qt::blue}};
    p.setPen(Qt::NoPen);
    for (const auto& [columns, color] : channels) {
        QPainterPath faint, medium, dense;
        for (std::size_t j = 0; j < columns->size(); ++j) {
            const auto& bins = (*columns)[j];
            const double x = 22 + double(j) * cw;
            for (std::size_t i = 0; i < bins.size(); ++i) {
                const float v = bins[i];
                if (!(v > 0.01f))
                    continue;
                const QRectF cell(x, H - (double(i) / 255) * H - 0.5, cw, 1);
                (v > 0.35f ? dense : v > 0.08f ? medium : faint).addRect(cell);
            }
        }
        p.fillPath(faint, withAlpha(color, 0.12));
        p.fillPath(medium, withAlpha(color, 0.28));
        p.fillPath(dense, withAlpha(color, 0.5));
    }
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
