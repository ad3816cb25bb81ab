#include "ui/effects/scopes/ProcAmpScopePicture.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mivo::ui {

namespace {

constexpr double kKr = 0.2126, kKb = 0.0722; // BT.709, as the analyser counts
constexpr double kCornerRadius = 4;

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

void drawScopeLabels(QPainter& p, const std::vector<ScopeLabel>& labels)
{
    for (const ScopeLabel& l : labels)
        drawPaintedText(p, scopePaintedText(l));
}

// `img` as a transparent picture of `size`, reusing its memory when the size is unchanged.
void resetImage(QImage& img, QSize size)
{
    size = size.expandedTo(QSize(1, 1));
    if (img.size() != size)
        img = QImage(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
}

// Source-over of premultiplied `a8`-opaque colour (r, g, b) onto `d`.
inline QRgb blendOver(QRgb d, int r, int g, int b, int a8)
{
    const int k = 255 - a8;
    const auto mix = [&](int dst, int src) { return (src * a8 + dst * k + 127) / 255; };
    return qRgba(mix(qRed(d), r), mix(qGreen(d), g), mix(qBlue(d), b), a8 + (qAlpha(d) * k + 127) / 255);
}

// The graticules and scale texts (everything drawn under the data).
void paintHistogramScale(QPainter& p, QSizeF size)
{
    const double W = size.width(), H = size.height();
    p.setPen(QPen(withAlpha(Qt::white, 0.04), 0.5));
    for (int k : {0, 64, 128, 192, 255})
        p.drawLine(QPointF(W * k / 256, 0), QPointF(W * k / 256, H));
    drawScopeLabels(p, histogramScaleLabels(size));
}

void paintVectorscopeScale(QPainter& p, QSizeF size)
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
    for (const auto& t : procAmpScopeTargets()) {
        const QPointF at = vectorscopePosition(t.cb, t.cr, size);
        p.setPen(QPen(withAlpha(t.color, 0.4), 0.5));
        p.drawRect(QRectF(at.x() - 3, at.y() - 3, 6, 6));
    }
    drawScopeLabels(p, vectorscopeScaleLabels(size));
}

void paintWaveformScale(QPainter& p, QSizeF size)
{
    const double W = size.width(), H = size.height();
    p.setPen(QPen(withAlpha(Qt::white, 0.06), 0.5));
    for (int level : kWaveformLevels) {
        const double y = H - double(level) / 100 * H;
        p.drawLine(QPointF(22, y), QPointF(W, y));
    }
    drawScopeLabels(p, waveformScaleLabels(size));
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

std::vector<ScopeLabel> vectorscopeScaleLabels(QSizeF size)
{
    const double W = size.width(), H = size.height();
    const double cx = W / 2, cy = H / 2, r = 0.9 * std::min(W / 2, H / 2);
    std::vector<ScopeLabel> labels;
    // `text` centred on `at` vertically, placed by `anchor` horizontally.
    const auto place = [&](const QString& text, const QFont& font, QColor color, QPointF at, Anchor anchor) {
        const QFontMetricsF fm(font);
        const double w = fm.horizontalAdvance(text), h = fm.ascent() + fm.descent();
        double x = at.x();
        if (anchor == Anchor::center)
            x -= w / 2;
        else if (anchor == Anchor::trailing)
            x -= w;
        // Whole inside the panel, even on a small scope.
        x = std::clamp(x, 1.0, std::max(1.0, W - w - 1));
        const double y = std::clamp(at.y() - h / 2, 1.0, std::max(1.0, H - h - 1));
        labels.push_back({text, font, color, QRectF(x, y, w, h)});
    };
    for (const auto& t : procAmpScopeTargets()) {
        const QPointF at = vectorscopePosition(t.cb, t.cr, size);
        const QPointF out = at - QPointF(cx, cy);
        const double len = std::hypot(out.x(), out.y());
        place(QString::fromLatin1(t.label), scopeFont(7, QFont::Medium), withAlpha(t.color, 0.55),
              len > 0 ? at + out * (10 / len) : at, Anchor::center);
    }
    const QFont axis = scopeFont(7, QFont::Normal);
    // Above its axis: below it, at the axis' right end, sits the blue target's "B".
    place(QStringLiteral("Cb"), axis, withAlpha(Qt::white, 0.18), QPointF(cx + r - 2, cy - 12), Anchor::trailing);
    place(QStringLiteral("Cr"), axis, withAlpha(Qt::white, 0.18), QPointF(cx + 8, cy - r + 2), Anchor::leading);
    return labels;
}

std::vector<ScopeLabel> waveformScaleLabels(QSizeF size)
{
    const double H = size.height();
    const QFont font = scopeFont(7, QFont::Normal);
    const QFontMetricsF fm(font);
    const double h = fm.ascent() + fm.descent();
    std::vector<ScopeLabel> labels;
    for (int level : kWaveformLevels) {
        const QString text = QString::number(level);
        const double w = fm.horizontalAdvance(text);
        // Beside its line, but kept whole inside the panel: the lines of 0
        // and 100 are its edges, where a centred label would lose half.
        const double y = std::clamp(H - double(level) / 100 * H - h / 2, 1.0, std::max(1.0, H - h - 1));
        labels.push_back({text, font, withAlpha(Qt::white, 0.22), QRectF(19 - w, y, w, h)});
    }
    return labels;
}

std::vector<ScopeLabel> histogramScaleLabels(QSizeF size)
{
    const double W = size.width(), H = size.height();
    const QFont font = scopeFont(7, QFont::Normal);
    const QFontMetricsF fm(font);
    const double h = fm.ascent() + fm.descent();
    std::vector<ScopeLabel> labels;
    // Each level's text ending 2 points over the bottom, under its line.
    const auto at = [&](const QString& text, double x, Anchor anchor) {
        const double w = fm.horizontalAdvance(text);
        if (anchor == Anchor::center)
            x -= w / 2;
        else if (anchor == Anchor::trailing)
            x -= w;
        labels.push_back({text, font, withAlpha(Qt::white, 0.18), QRectF(x, H - 2 - h, w, h)});
    };
    at(QStringLiteral("0"), 0, Anchor::leading);
    at(QStringLiteral("128"), W * 128 / 256, Anchor::center);
    at(QStringLiteral("255"), W * 255 / 256, Anchor::trailing);
    return labels;
}

std::vector<ScopeLabel> procAmpScopeScaleLabels(ProcAmpScopeType type, QSizeF size)
{
    switch (type) {
    case ProcAmpScopeType::histogram:
        return histogramScaleLabels(size);
    case ProcAmpScopeType::vectorscope:
        return vectorscopeScaleLabels(size);
    case ProcAmpScopeType::waveform:
        return waveformScaleLabels(size);
    }
    return {};
}

ScopeLabel procAmpScopeTitleLabel(ProcAmpScopeType type)
{
    const QFont font = scopeFont(9, QFont::Medium);
    const QFontMetricsF fm(font);
    const QString title = procAmpScopeTitle(type);
    return {title, font, withAlpha(Qt::white, 0.4),
            QRectF(4, 4, fm.horizontalAdvance(title) + 2, fm.ascent() + fm.descent() + 2)};
}

PaintedText scopePaintedText(const ScopeLabel& label)
{
    PaintedText t;
    t.text = label.text;
    t.font = label.font;
    t.color = label.color;
    t.rect = label.rect;
    t.flags = Qt::AlignLeft | Qt::AlignTop;
    return t;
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

QPointF vectorscopePosition(double cb, double cr, QSizeF size)
{
    const double cx = size.width() / 2, cy = size.height() / 2;
    const double r = 0.9 * std::min(size.width() / 2, size.height() / 2);
    return {cx + r * cb / 0.55, cy - r * cr / 0.55};
}

void ProcAmpScopePicture::prepare(QSizeF size, qreal dpr)
{
    if (size == size_ && dpr == dpr_ && !picture_.isNull())
        return;
    size_ = size;
    dpr_ = dpr;
    const QSize px = (size * dpr).toSize().expandedTo(QSize(1, 1));
    resetImage(panel_, px);
    panel_.setDevicePixelRatio(dpr);
    {
        QPainter p(&panel_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0.05f, 0.05f, 0.05f));
        p.drawRoundedRect(QRectF(QPointF(0, 0), size), kCornerRadius, kCornerRadius);
    }
    background_ = panel_.copy();
    background_.setDevicePixelRatio(dpr);
    {
        QPainter p(&background_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop); // inside the panel only
        switch (type_) {
        case ProcAmpScopeType::histogram:
            paintHistogramScale(p, size);
            break;
        case ProcAmpScopeType::vectorscope:
            paintVectorscopeScale(p, size);
            break;
        case ProcAmpScopeType::waveform:
            paintWaveformScale(p, size);
            break;
        }
    }
    // The title is kept as a picture of its own, drawn over the data at its place.
    ScopeLabel title = procAmpScopeTitleLabel(type_);
    const QPointF place = title.rect.topLeft();
    title.rect.moveTopLeft(QPointF(0, 0));
    resetImage(title_, (title.rect.size() * dpr).toSize());
    title_.setDevicePixelRatio(dpr);
    {
        QPainter p(&title_);
        p.setRenderHint(QPainter::Antialiasing);
        drawScopeLabels(p, {title});
    }
    titlePlace_ = place;
    picture_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
    picture_.setDevicePixelRatio(dpr);
}

const QImage& ProcAmpScopePicture::render(const ProcAmpScopeData& data, QSizeF size, qreal dpr)
{
    prepare(size, dpr);
    // An empty waveform (before any analysis) shows only its panel.
    const bool bare = type_ == ProcAmpScopeType::waveform && data.waveformR.empty();
    const QImage& base = bare ? panel_ : background_;
    std::memcpy(picture_.bits(), base.constBits(), std::size_t(base.sizeInBytes()));
    QPainter p(&picture_);
    if (!bare) {
        drawData(p, data);
        restoreCorners();
    }
    p.drawImage(titlePlace_, title_);
    return picture_;
}

void ProcAmpScopePicture::drawData(QPainter& p, const ProcAmpScopeData& data)
{
    const QRectF area(QPointF(0, 0), size_);
    switch (type_) {
    case ProcAmpScopeType::histogram:
        p.drawImage(area, histogramCurves(data));
        break;
    case ProcAmpScopeType::vectorscope:
        // Each point is a dot of diameter 1 at 0.15 opacity; where points fall
        // together the colour builds up. Splatted into one picture (its area
        // shared bilinearly among the four pixels it covers) and drawn once.
        p.drawImage(area, vectorscopeDots(data));
        break;
    case ProcAmpScopeType::waveform: {
        // Drawn stretched, so that column j covers 22 + j·cw … 22 + (j + 1)·cw
        // and level i one point at H − (i/255)·H − 0.5.
        const double n = double(data.waveformR.size());
        const double cw = std::max(1.0, (size_.width() - 22) / n);
        const double step = size_.height() / 255; // between levels; level 255 is centred on y = 0
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(22, -step / 2, cw * n, step * 256), waveformGrid(data));
        break;
    }
    }
}

void ProcAmpScopePicture::restoreCorners()
{
    const QImage& base = background_;
    const int r = int(std::ceil(kCornerRadius * dpr_)) + 1;
    const int w = picture_.width(), h = picture_.height();
    const int cw = std::min(r, w), ch = std::min(r, h);
    for (int y : {0, h - ch})
        for (int x : {0, w - cw})
            for (int row = y; row < y + ch; ++row)
                std::memcpy(picture_.scanLine(row) + std::size_t(x) * 4, base.constScanLine(row) + std::size_t(x) * 4,
                            std::size_t(cw) * 4);
}

// The histogram's four filled curves (R, G, B at 0.4, luma in white at
// 0.15), each the area under its line through (W·i/256, H − 0.95·H·v[i]),
// closed to (0, H) and (W, H). Filled column by column: exact for an area
// under a line, the top pixel covered by its share. Below the curves' top
// pixels a column's colour only changes where another curve begins, so it
// is worked out there and copied down in between.
const QImage& ProcAmpScopePicture::histogramCurves(const ProcAmpScopeData& data)
{
    resetImage(layer_, QSize(int(std::ceil(size_.width())), int(std::ceil(size_.height()))));
    const int w = layer_.width(), h = layer_.height();
    const double W = size_.width(), H = size_.height();
    struct Curve {
        const std::vector<float>* bins;
        QColor color;
        float opacity;
    };
    const Curve curves[] = {{&data.histogramR, Qt::red, 0.4f},
                            {&data.histogramG, Qt::green, 0.4f},
                            {&data.histogramB, Qt::blue, 0.4f},
                            {&data.histogramL, Qt::white, 0.15f}};
    uchar* bits = layer_.bits();
    const qsizetype bpl = layer_.bytesPerLine();
    for (int px = 0; px < w; ++px) {
        const double x = px + 0.5, t = x * 256 / W;
        double top[4];
        int first[4];
        int start = h;
        for (int c = 0; c < 4; ++c) {
            const std::size_t n = std::min<std::size_t>(curves[c].bins->size(), 256);
            if (n == 0) {
                first[c] = h + 1; // drawn nowhere
                top[c] = h + 1;
                continue;
            }
            const auto yAt = [&](std::size_t i) { return H - 0.95 * H * double((*curves[c].bins)[i]); };
            const std::size_t i = std::size_t(std::clamp(t, 0.0, double(n - 1)));
            double y;
            if (t >= double(n - 1)) { // the last point, then straight down to (W, H)
                const double xl = W * double(n - 1) / 256, f = W > xl ? std::clamp((x - xl) / (W - xl), 0.0, 1.0) : 1.0;
                y = yAt(n - 1) + (H - yAt(n - 1)) * f;
            } else {
                y = yAt(i) + (yAt(i + 1) - yAt(i)) * (t - double(i));
            }
            top[c] = std::clamp(y, 0.0, H);
            first[c] = int(std::floor(top[c]));
            start = std::min(start, std::max(first[c], 0));
        }
        QRgb current = 0;
        for (int py = start; py < h; ++py) {
            bool changes = py == start;
            for (int c = 0; c < 4; ++c)
                changes = changes || py == first[c] || py == first[c] + 1;
            if (changes) {
                current = 0;
                for (int c = 0; c < 4; ++c) {
                    if (py < first[c])
                        continue;
                    const float opacity = curves[c].opacity;
                    const int a8 = py == first[c] ? int(opacity * (py + 1 - top[c]) * 255 + 0.5) : int(opacity * 255 + 0.5f);
                    if (a8 > 0)
                        current = blendOver(current, curves[c].color.red(), curves[c].color.green(),
                                            curves[c].color.blue(), a8);
                }
            }
            reinterpret_cast<QRgb*>(bits + py * bpl)[px] = current;
        }
    }
    return layer_;
}

// The vectorscope's dots. Every dot multiplies the light left through a
// pixel by (1 − 0.15 × its share of the pixel).
const QImage& ProcAmpScopePicture::vectorscopeDots(const ProcAmpScopeData& data)
{
    resetImage(layer_, QSize(int(std::ceil(size_.width())), int(std::ceil(size_.height()))));
    const int w = layer_.width(), h = layer_.height();
    through_.resize(std::size_t(w) * std::size_t(h), 1.0f);
    touched_.clear();
    for (const auto& [cb, cr] : data.vectorscopePoints) {
        const QPointF at = vectorscopePosition(cb, cr, size_) - QPointF(0.5, 0.5); // pixel centres
        const double fx = std::floor(at.x()), fy = std::floor(at.y());
        const double dx = at.x() - fx, dy = at.y() - fy;
        const int x0 = int(fx), y0 = int(fy);
        const double share[2][2] = {{(1 - dx) * (1 - dy), dx * (1 - dy)}, {(1 - dx) * dy, dx * dy}};
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int x = x0 + i, y = y0 + j;
                if (x < 0 || y < 0 || x >= w || y >= h)
                    continue;
                const std::size_t q = std::size_t(y) * std::size_t(w) + std::size_t(x);
                float& t = through_[q];
                if (t == 1.0f)
                    touched_.push_back(q);
                t *= float(1 - 0.15 * share[j][i]);
            }
    }
    // Green (0, 255, 0) at the built-up opacity over transparent, premultiplied;
    // the light buffer is left all 1 for the next redraw.
    auto* pixels = reinterpret_cast<QRgb*>(layer_.bits());
    const qsizetype stride = layer_.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (std::size_t q : touched_) {
        const int a8 = int((1 - through_[q]) * 255.0f + 0.5f);
        pixels[qsizetype(q / std::size_t(w)) * stride + qsizetype(q % std::size_t(w))] = qRgba(0, a8, 0, a8);
        through_[q] = 1.0f;
    }
    return layer_;
}

// The waveform's traces on the data's own grid (one pixel per column and
// level): per channel three shapes (faint, medium, dense), drawn in that
// order, channels R, G, B. A cell's colour depends only on the shape each
// channel puts there (or none), so the 64 possible colours are blended once
// and each cell picks its own.
const QImage& ProcAmpScopePicture::waveformGrid(const ProcAmpScopeData& data)
{
    const int cols = int(data.waveformR.size());
    resetImage(grid_, QSize(cols, 256));
    constexpr int kOpacity[3] = {31, 71, 128}; // 0.12, 0.28 and 0.5 of 255
    const QColor colours[3] = {Qt::red, Qt::green, Qt::blue};
    std::array<QRgb, 64> mixed{};
    for (int code = 0; code < 64; ++code) {
        QRgb d = 0;
        for (int c = 0; c < 3; ++c)
            if (const int shape = (code >> (4 - 2 * c)) & 3)
                d = blendOver(d, colours[c].red(), colours[c].green(), colours[c].blue(), kOpacity[shape - 1]);
        mixed[std::size_t(code)] = d;
    }
    const auto shapeOf = [](float v) { return v > 0.35f ? 3 : v > 0.08f ? 2 : v > 0.01f ? 1 : 0; };
    static const std::vector<float> none;
    const auto column = [&](const std::vector<std::vector<float>>& channel, int j) -> const std::vector<float>& {
        return std::size_t(j) < channel.size() ? channel[std::size_t(j)] : none;
    };
    uchar* gridBits = grid_.bits();
    const qsizetype gridBpl = grid_.bytesPerLine();
    for (int j = 0; j < cols; ++j) {
        const std::vector<float>* bins[3] = {&column(data.waveformR, j), &column(data.waveformG, j),
                                             &column(data.waveformB, j)};
        for (int i = 0; i < 256; ++i) {
            int code = 0;
            for (int c = 0; c < 3; ++c)
                code = code << 2 | (std::size_t(i) < bins[c]->size() ? shapeOf((*bins[c])[std::size_t(i)]) : 0);
            if (code)
                reinterpret_cast<QRgb*>(gridBits + (255 - i) * gridBpl)[j] = mixed[std::size_t(code)];
        }
    }
    return grid_;
}

void paintProcAmpScope(QPainter& p, ProcAmpScopeType type, const ProcAmpScopeData& data, QSizeF size)
{
    ProcAmpScopePicture picture(type);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    p.drawImage(QPointF(0, 0), picture.render(data, size, dpr));
}

} // namespace mivo::ui
