/*
 * Draws simulated camera and share pictures once, then turns them into numbered I420 frames by
 * copying small parts. makeVideo() and makeShare() paint RGB images, convert them through toI420()
 * and store the background, the moving part and the digit tiles; compose() then updates frame_ in
 * place. Positions follow from the frame number alone, so frames may be skipped, while the last
 * drawn position is kept to clean up behind the moving part. Sizes and positions handed to blit()
 * must be even, because each chroma sample covers 2 x 2 pixels.
 */
#include "mivosdk/sim/media/SimPicture.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace mivosdk::sim {

namespace {

// Rounds to the nearest even number, at least 2: 7 gives 8.
int even(double v) { return std::max(2, int(std::lround(v / 2.0)) * 2); }
// Rounds down to an even number, at least 0: 7.9 gives 6 and -3 gives 0.
int evenDown(double v) { return std::max(0, int(std::floor(v / 2.0)) * 2); }

// Text needs the font database, which only a GUI application has; without
// one (a console tool) the pictures carry no text.
bool canDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// Each channel is scaled, truncated, raised by add and clamped: 255 with f 0.28 and add 12 gives
// 71 + 12 = 83.
QColor scaled(QRgb c, double f, int add = 0)
{
    auto ch = [&](int v) { return std::clamp(int(v * f) + add, 0, 255); };
    return QColor(ch(qRed(c)), ch(qGreen(c)), ch(qBlue(c)));
}

// BT.601 limited range; chroma from the average of each 2 x 2 block.
void toI420(const QImage& src, SimI420& out)
{
    const QImage img = src.convertToFormat(QImage::Format_RGB32);
    out.allocate(img.width(), img.height());
    const int w = out.width, h = out.height;
    for (int r = 0; r < h; ++r) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(r));
        std::uint8_t* y = out.y() + std::size_t(r) * std::size_t(w);
        for (int c = 0; c < w; ++c) {
            const int R = qRed(line[c]), G = qGreen(line[c]), B = qBlue(line[c]);
            // White gives (220 * 255 + 128) >> 8 = 219, plus 16 is 235, and black gives 16, so
            // luma fits a byte without a clamp.
            y[c] = std::uint8_t(((66 * R + 129 * G + 25 * B + 128) >> 8) + 16);
        }
    }
    for (int r = 0; r < h / 2; ++r) {
        const auto* l0 = reinterpret_cast<const QRgb*>(img.constScanLine(2 * r));
        const auto* l1 = reinterpret_cast<const QRgb*>(img.constScanLine(2 * r + 1));
        std::uint8_t* u = out.u() + std::size_t(r) * std::size_t(w / 2);
        std::uint8_t* v = out.v() + std::size_t(r) * std::size_t(w / 2);
        for (int c = 0; c < w / 2; ++c) {
            const QRgb p[4] = {l0[2 * c], l0[2 * c + 1], l1[2 * c], l1[2 * c + 1]};
            int R = 0, G = 0, B = 0;
            for (QRgb q : p) {
                R += qRed(q);
                G += qGreen(q);
                B += qBlue(q);
            }
            R = (R + 2) / 4;
            G = (G + 2) / 4;
            B = (B + 2) / 4;
            // The three weights sum to zero here and in the next line, so a grey block lands on
            // the neutral 128.
            u[c] = std::uint8_t(std::clamp(((-38 * R - 74 * G + 112 * B + 128) >> 8) + 128, 0, 255));
            v[c] = std::uint8_t(std::clamp(((112 * R - 94 * G - 18 * B + 128) >> 8) + 128, 0, 255));
        }
    }
}

// Copies a w x h rectangle (even position and size) of all three planes.
void blit(SimI420& dst, int dx, int dy, const SimI420& src, int sx, int sy, int w, int h)
{
    // Nothing is clipped: the caller must keep the rectangle inside both images, or the copies run
    // past a plane.
    for (int r = 0; r < h; ++r)
        std::memcpy(dst.y() + std::size_t(dy + r) * std::size_t(dst.width) + std::size_t(dx),
                    src.y() + std::size_t(sy + r) * std::size_t(src.width) + std::size_t(sx), std::size_t(w));
    const int cdw = dst.width / 2, csw = src.width / 2;
    for (int r = 0; r < h / 2; ++r) {
        const std::size_t d = std::size_t(dy / 2 + r) * std::size_t(cdw) + std::size_t(dx / 2);
        const std::size_t s = std::size_t(sy / 2 + r) * std::size_t(csw) + std::size_t(sx / 2);
        std::memcpy(dst.u() + d, src.u() + s, std::size_t(w / 2));
        std::memcpy(dst.v() + d, src.v() + s, std::size_t(w / 2));
    }
}

void makeDigits(QRgb bg, int height, SimI420& digits, int* digitW, int* digitH)
{
    // At height 720 this is 43 pixels; without a font the tile then becomes 30 wide and 56 high.
    const int px = std::max(6, int(height * 0.06));
    QFont font;
    font.setPixelSize(px);
    font.setBold(true);
    int w = even(px * 0.7);
    if (canDrawText())
        w = even(QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) + 1);
    const int h = even(px * 1.3);
    QImage img(10 * w, h, QImage::Format_RGB32);
    // Tiles are opaque and carry the picture's own background, so a new digit fully replaces the
    // old one when copied over it.
    img.fill(bg);
    if (canDrawText()) {
        QPainter p(&img);
        p.setFont(font);
        p.setPen(QColor(235, 235, 235));
        for (int d = 0; d < 10; ++d)
            p.drawText(QRect(d * w, 0, w, h), Qt::AlignCenter, QString::number(d));
    }
    toI420(img, digits);
    *digitW = w;
    *digitH = h;
}

} // namespace

void SimI420::allocate(int w, int h)
{
    width = w;
    height = h;
    // One luma byte per pixel plus two quarter-size chroma planes: 1280 x 720 takes 1382400 bytes.
    bytes.assign(std::size_t(w) * std::size_t(h) * 3 / 2, 0);
}

bool simPictureSize(MivoSDKResolution code, bool share, int* width, int* height)
{
    // The resolution code itself is the index, so this order must match the enum's values. Each
    // height times 16 divides by 9 exactly, as 360 gives 640.
    static constexpr int kHeights[] = {90, 180, 360, 720, 1080};
    int h;
    if (code == MivoSDKResolution_NoUse)
        h = share ? 1080 : 720;
    else if (code <= MivoSDKResolution_1080P)
        h = kHeights[code];
    else
        return false;
    *height = h;
    *width = h * 16 / 9;
    return true;
}

std::unique_ptr<SimPicture> SimPicture::makeVideo(int width, int height, const QString& name, QRgb colour, std::uint32_t phase)
{
    std::unique_ptr<SimPicture> pic(new SimPicture);
    pic->kind_ = Kind::Video;
    const int W = even(width), H = even(height);
    // The background, the sprite's margin and the digit tiles share this colour; otherwise the
    // copied parts would show as rectangles.
    const QRgb bg = scaled(colour, 0.28, 12).rgb();

    QImage back(W, H, QImage::Format_RGB32);
    back.fill(bg);
    if (canDrawText() && !name.isEmpty()) {
        QPainter p(&back);
        QFont font;
        font.setPixelSize(std::max(6, int(H * 0.075)));
        p.setFont(font);
        p.setPen(QColor(240, 240, 240));
        p.drawText(QRect(0, int(H * 0.80), W, int(H * 0.14)), Qt::AlignCenter, name);
    }
    toI420(back, pic->background_);
    pic->frame_ = pic->background_;

    // The head: an upright ellipse in the participant's colour with eyes and a mouth.
    const int D = even(H * 0.40);
    const double R = D / 2.0, rx = R * 0.82;
    // The widest step between two frames is 0.12 * W * 2 pi / 240, about 0.00314 * W, and the 2
    // pixels cover rounding to even positions. At W = 1280 the step is about 4 pixels and the
    // margin is 5 + 2 = 7, rounded to 8. A wider or faster path in compose() needs a larger
    // margin.
    pic->margin_ = even(std::ceil(0.0033 * W) + 2);
    const int S = D + 2 * pic->margin_;
    QImage sprite(S, S, QImage::Format_RGB32);
    sprite.fill(bg);
    {
        // The block ends the painter before toI420() reads the image.
        QPainter p(&sprite);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QPointF c(S / 2.0, S / 2.0);
        p.setBrush(QColor(colour));
        p.drawEllipse(c, rx, R);
        p.setBrush(QColor(250, 250, 250));
        p.drawEllipse(c + QPointF(-0.34 * R, -0.18 * R), 0.14 * R, 0.11 * R);
        p.drawEllipse(c + QPointF(0.34 * R, -0.18 * R), 0.14 * R, 0.11 * R);
        p.setBrush(QColor(20, 20, 30));
        p.drawEllipse(c + QPointF(-0.34 * R, -0.18 * R), 0.06 * R, 0.06 * R);
        p.drawEllipse(c + QPointF(0.34 * R, -0.18 * R), 0.06 * R, 0.06 * R);
        p.drawRoundedRect(QRectF(c.x() - 0.28 * R, c.y() + 0.38 * R, 0.56 * R, 0.12 * R), 0.05 * R, 0.05 * R);
    }
    toI420(sprite, pic->sprite_);
    // The reported face box is the ellipse without the margin: at 1280 x 720 the sprite is 304
    // wide, and the box starts 34 pixels in and is 236 wide.
    pic->faceInsetX_ = int(std::lround(S / 2.0 - rx));
    pic->faceInsetY_ = pic->margin_;
    pic->faceW_ = int(std::lround(2 * rx));
    pic->faceH_ = D;

    pic->pathCx_ = W / 2;
    pic->pathCy_ = int(H * 0.42);
    pic->pathAx_ = int(W * 0.12);
    // The sway must keep the face off the name, since the margin would wipe the text. At 1280 x
    // 720 the sprite's lower edge reaches at most 302 + 36 + 152 = 490, and the name's box starts
    // at 576.
    pic->pathAy_ = int(H * 0.05);
    // A fraction of one full swing: 1250 gives 0.25, a quarter turn ahead of 1000.
    pic->phase_ = double(phase % 1000) / 1000.0;

    makeDigits(bg, H, pic->digits_, &pic->digitW_, &pic->digitH_);
    pic->counterX_ = evenDown(W * 0.03);
    pic->counterY_ = evenDown(H * 0.03);
    return pic;
}

std::unique_ptr<SimPicture> SimPicture::makeShare(int width, int height, const QString& sharerName, QRgb colour)
{
    std::unique_ptr<SimPicture> pic(new SimPicture);
    pic->kind_ = Kind::Share;
    const int W = even(width), H = even(height);
    const QRgb desk = qRgb(38, 44, 56);

    QImage back(W, H, QImage::Format_RGB32);
    back.fill(desk);
    {
        // Plain fills by hand: the painter hands large fills to a thread pool.
        auto fill = [&](double x, double y, double w, double h, QRgb c) {
            // Both ends are clamped to the image, so a rectangle that sticks out is cut and the
            // row writes stay in bounds.
            const int x0 = std::clamp(int(x), 0, W), x1 = std::clamp(int(x + w), 0, W);
            const int y0 = std::clamp(int(y), 0, H), y1 = std::clamp(int(y + h), 0, H);
            for (int r = y0; r < y1; ++r)
                std::fill_n(reinterpret_cast<QRgb*>(back.scanLine(r)) + x0, x1 - x0, c);
        };
        auto window = [&](double x, double y, double w, double h, QRgb body) {
            fill(x, y, w, h, body);
            fill(x, y, w, h * 0.08, colour);
            for (int i = 0; i < 8; ++i)
                fill(x + w * 0.06, y + h * (0.16 + 0.09 * i), w * (0.5 + 0.05 * (i % 4)), h * 0.035, qRgb(150, 155, 165));
        };
        window(W * 0.05, H * 0.07, W * 0.55, H * 0.62, qRgb(226, 228, 232));
        // Drawn second, so it covers the first window where they overlap.
        window(W * 0.48, H * 0.34, W * 0.46, H * 0.56, qRgb(250, 250, 250));
        if (canDrawText()) {
            QPainter p(&back);
            QFont font;
            font.setPixelSize(std::max(6, int(H * 0.045)));
            p.setFont(font);
            p.setPen(QColor(245, 245, 245));
            p.drawText(QRectF(W * 0.06, H * 0.07, W * 0.5, H * 0.05), Qt::AlignVCenter | Qt::AlignLeft,
                       sharerName + QStringLiteral("'s screen"));
        }
    }
    toI420(back, pic->background_);
    pic->frame_ = pic->background_;

    // The pointer: an arrow with a dark outline.
    const int s = std::max(1, H / 540);
    // The arrow is designed on a 13 x 20 grid and enlarged by whole steps: height 720 keeps it at
    // that size, 1080 doubles it to 26 x 40.
    pic->cursorW_ = 13 * s;
    pic->cursorH_ = 20 * s;
    // Rasterised by hand (the painter strokes wide pens on a thread pool):
    // inside the polygon is the fill, inside but within `s` of the edge the outline.
    const int px[] = {0, 0, 4, 7, 9, 6, 11}, py[] = {0, 16, 12, 18, 17, 11, 11};
    auto inside = [&](int c, int r) {
        // Cells beyond the mask count as outside, so arrow pixels on the mask's border become
        // outline.
        if (c < 0 || r < 0 || c >= pic->cursorW_ || r >= pic->cursorH_)
            return false;
        const double x = (c + 0.5) / s, y = (r + 0.5) / s;
        // Flips at each polygon edge to the right of the pixel's centre, so an odd number means
        // inside. At s = 1, cell (1, 5) has its centre at (1.5, 5.5) and meets only the slanted
        // edge at x = 5.5, so it is inside.
        bool in = false;
        for (int i = 0, j = 6; i < 7; j = i++)
            if ((py[i] > y) != (py[j] > y) && x < double(px[j] - px[i]) * (y - py[i]) / double(py[j] - py[i]) + px[i])
                in = !in;
        return in;
    };
    pic->cursorMask_.assign(std::size_t(pic->cursorW_) * std::size_t(pic->cursorH_), 0);
    for (int r = 0; r < pic->cursorH_; ++r)
        for (int c = 0; c < pic->cursorW_; ++c) {
            if (!inside(c, r))
                continue;
            bool edge = false;
            for (int dr = -s; dr <= s && !edge; ++dr)
                for (int dc = -s; dc <= s && !edge; ++dc)
                    edge = !inside(c + dc, r + dr);
            pic->cursorMask_[std::size_t(r * pic->cursorW_ + c)] = edge ? 1 : 2;
        }

    makeDigits(desk, H, pic->digits_, &pic->digitW_, &pic->digitH_);
    pic->counterX_ = evenDown(W * 0.03);
    // Centres the counter at 93% of the height: at 720 it starts at row 640 and ends at 696, on
    // the bare desk below the first window.
    pic->counterY_ = evenDown(H * 0.93 - pic->digitH_ / 2.0);
    return pic;
}

void SimPicture::drawCounter(std::int64_t n)
{
    // Six digits are shown, with leading zeros: 42 reads 000042, 1234567 reads 234567, and a
    // negative number reads as zeros.
    std::int64_t v = n < 0 ? 0 : n % 1000000;
    for (int i = 5; i >= 0; --i) {
        const int d = int(v % 10);
        v /= 10;
        blit(frame_, counterX_ + i * digitW_, counterY_, digits_, d * digitW_, 0, digitW_, digitH_);
    }
}

void SimPicture::compose(std::int64_t n)
{
    constexpr double kTau = 2 * std::numbers::pi;
    const int W = frame_.width, H = frame_.height;
    if (kind_ == Kind::Video) {
        const int S = sprite_.width;
        const double t = double(n);
        // The sine moves the face's centre, and S / 2 turns that into the sprite's corner. With
        // periods of 240 and 330 frames the path repeats after 2640 frames.
        int x = evenDown(pathCx_ + pathAx_ * std::sin(kTau * (t / 240.0 + phase_)) - S / 2.0);
        int y = evenDown(pathCy_ + pathAy_ * std::sin(kTau * (t / 330.0 + 0.37 + phase_)) - S / 2.0);
        // Masking the lowest bit keeps the upper bound even, so clamping cannot give blit() an odd
        // position.
        x = std::clamp(x, 0, std::max(0, (W - S) & ~1));
        y = std::clamp(y, 0, std::max(0, (H - S) & ~1));
        // The margin erases a small step; a jump needs the old place restored.
        if (lastX_ >= 0 && (std::abs(x - lastX_) > margin_ || std::abs(y - lastY_) > margin_))
            blit(frame_, lastX_, lastY_, background_, lastX_, lastY_, S, S);
        blit(frame_, x, y, sprite_, 0, 0, S, S);
        lastX_ = x;
        lastY_ = y;
        // Drawn after the face, so the digits stay on top if the two overlap.
        drawCounter(n);
        face_.left = float(x + faceInsetX_) / float(W);
        face_.top = float(y + faceInsetY_) / float(H);
        face_.right = float(x + faceInsetX_ + faceW_) / float(W);
        face_.bottom = float(y + faceInsetY_ + faceH_) / float(H);
        return;
    }
    // Share: restore under the old pointer, then counter, then the pointer on top.
    if (cursorX_ >= 0)
        for (int r = 0; r < cursorH_; ++r)
            std::memcpy(frame_.y() + std::size_t(cursorY_ + r) * std::size_t(W) + std::size_t(cursorX_),
                        background_.y() + std::size_t(cursorY_ + r) * std::size_t(W) + std::size_t(cursorX_),
                        std::size_t(cursorW_));
    // The restore above copies bare background and may have wiped digits under the old pointer, so
    // the counter has to follow it.
    drawCounter(n);
    const double t = double(n);
    int x = int(W / 2.0 + W * 0.38 * std::sin(kTau * t / 210.0));
    int y = int(H / 2.0 + H * 0.33 * std::sin(kTau * t / 150.0 + 1.0));
    // The whole mask must stay inside the frame, because neither the drawing below nor the next
    // call's restore clips.
    x = std::clamp(x, 0, W - cursorW_);
    y = std::clamp(y, 0, H - cursorH_);
    // The pointer changes luma only, so it may sit at odd positions and the restore can leave both
    // chroma planes alone.
    for (int r = 0; r < cursorH_; ++r) {
        std::uint8_t* row = frame_.y() + std::size_t(y + r) * std::size_t(W) + std::size_t(x);
        const std::uint8_t* m = cursorMask_.data() + std::size_t(r) * std::size_t(cursorW_);
        for (int c = 0; c < cursorW_; ++c)
            if (m[c])
                row[c] = m[c] == 2 ? 235 : 16;
    }
    cursorX_ = x;
    cursorY_ = y;
}

} // namespace mivosdk::sim
