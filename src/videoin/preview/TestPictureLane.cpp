/*
 * Draws a moving test picture on a worker thread and passes it to the main thread without copying
 * pixels. A turn of run() loads the published buffer set, has prepare() redraw the fixed parts if
 * the name's generation moved, has compose() fill the back picture, then publishes its index;
 * picture() wraps the newest finished pixels. A new size is a whole new set, so the two threads
 * may work on different sets for a while, each holding its own through a shared_ptr. The name
 * travels apart from the sets, under a lock and with a generation counter.
 */
#include "videoin/preview/TestPictureLane.h"

#include "misolib/TripleBuffer.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstring>

namespace mivo::videoin {

// The pictures of one size: three for the triple buffer, and what the lane
// draws once into them all (the background and the digits).
struct TestPictureBuffers {
    explicit TestPictureBuffers(QSize size) : size(size)
    {
        for (QImage& p : pictures) {
            p = QImage(size, QImage::Format_RGB32);
            p.fill(Qt::black);
        }
        // Left unfilled: prepare() paints all of it before the first compose(), since its seven
        // bars together span the full width and height.
        background = QImage(size, QImage::Format_RGB32);
    }
    // The lane writes and the main thread reads the pixels through these
    // (never through a copy of the image, which would share and detach).
    const uchar* pixels(int i) const { return pictures[std::size_t(i)].constBits(); }
    // For the back picture only. The front one may be on screen at that moment.
    uchar* writable(int i) const { return const_cast<uchar*>(pixels(i)); }
    int bytesPerLine() const { return int(pictures[0].bytesPerLine()); }

    const QSize size;
    std::array<QImage, 3> pictures;
    // Mutable, like the members below, because a set is published as a pointer to const while both
    // threads still move its index.
    mutable TripleIndex index;
    // Lane only.
    mutable QImage background;
    mutable QImage digits;          // "0123456789", one cell each
    mutable int digitWidth = 0;
    mutable QRect counter;          // where the digits go
    // Below the first name generation, which is 1, so prepare() draws a new set even if no name
    // was ever given.
    mutable std::uint64_t preparedGeneration = 0;
};

TestPictureLane::TestPictureLane(rt::MediaClock& clock) : clock_(clock)
{
    // Published before any thread exists, so the lane finds a set on its first turn.
    buffers_.publish(std::make_shared<const TestPictureBuffers>(kFirstSize));
}

TestPictureLane::~TestPictureLane() { stop(); }

void TestPictureLane::setName(const QString& name)
{
    std::lock_guard lock(nameLock_);
    if (name == name_)
        return;
    name_ = name;
    nameGeneration_.fetch_add(1, std::memory_order_release);
}

void TestPictureLane::start()
{
    std::lock_guard lock(threadLock_);
    if (running_.load(std::memory_order_acquire))
        return;
    if (thread_.joinable())
        thread_.join(); // stopped already: returns at once
    running_.store(true, std::memory_order_release);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void TestPictureLane::stop()
{
    // Held across the join: a start() from another thread waits until the old lane is gone, so two
    // lanes never write into the same pictures.
    std::lock_guard lock(threadLock_);
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    thread_.join();
    running_.store(false, std::memory_order_release);
}

void TestPictureLane::setWantedSize(QSize devicePixels)
{
    if (devicePixels.isEmpty())
        return;
    // Each side is clamped on its own and the aspect ratio may change: 4000 x 10 becomes 1920 x
    // 18.
    const QSize size = devicePixels.expandedTo(kSmallest).boundedTo(kLargest);
    if (pictureSize() != size)
        buffers_.publish(std::make_shared<const TestPictureBuffers>(size));
}

QSize TestPictureLane::pictureSize() const
{
    const auto set = buffers_.load();
    return set ? set->size : QSize();
}

QImage TestPictureLane::picture()
{
    // The newest set once the lane has finished a picture in it; until
    // then the set shown before.
    if (auto current = buffers_.load(); current && current != shown_ && current->index.update()) {
        current->index.markShown();
        // Letting go of the old set may free the pixels behind a picture returned earlier.
        shown_ = std::move(current);
    } else if (shown_ && shown_->index.update()) {
        shown_->index.markShown();
    }
    if (!shown_ || !shown_->index.hasFront())
        return {};
    const TestPictureBuffers& s = *shown_;
    // This constructor neither copies nor owns the pixels; shown_ is what keeps them alive for the
    // caller.
    return QImage(s.pixels(s.index.front()), s.size.width(), s.size.height(), s.bytesPerLine(), QImage::Format_RGB32);
}

void TestPictureLane::run(std::stop_token stop)
{
    const auto cadence = rt::MediaCadence::frames(kFramesPerSecond);
    const rt::MediaTimePoint t0 = clock_.now();
    std::int64_t index = 0;
    while (!stop.stop_requested()) {
        if (const auto set = buffers_.load()) {
            prepare(*set);
            compose(*set, index + 1);
            // After compose(), so the main thread can only pick up a finished picture. The counter
            // below moves last: whoever sees a new serial() finds its picture already published.
            set->index.publish();
            madeOn_.store(std::this_thread::get_id(), std::memory_order_release);
            made_.fetch_add(1, std::memory_order_acq_rel);
        }
        if (!clock_.sleepUntil(cadence.due(t0, ++index), stop))
            break;
        // Woken late: the picture whose turn it is now, those before it skipped.
        index = std::max(index, cadence.indexAt(clock_.now() - t0));
    }
}

void TestPictureLane::prepare(const TestPictureBuffers& set)
{
    // Read before the name. If setName() comes in between, the new name is drawn under the old
    // generation and simply drawn again next turn; the other order could keep an old name for
    // good.
    const std::uint64_t generation = nameGeneration_.load(std::memory_order_acquire);
    if (set.preparedGeneration == generation)
        return;
    set.preparedGeneration = generation;
    QString name;
    {
        std::lock_guard lock(nameLock_);
        name = name_;
    }
    // The layout of a 480 x 270 picture, scaled to the set's height.
    const int w = set.size.width(), h = set.size.height();
    // Rounds to the nearest pixel: at height 540, 22 points give 44 pixels. At height 18 they give
    // 1, hence the lower bound of 6 on the font size.
    const auto at = [h](double points) { return int(points * h / 270.0 + 0.5); };
    QImage& back = set.background;
    QPainter p(&back);
    static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    // The division drops a remainder, which the last bar takes up: at width 480 six bars are 68
    // wide and the seventh 72.
    const int bar = w / 7;
    for (int i = 0; i < 7; ++i)
        p.fillRect(i * bar, 0, i == 6 ? w - 6 * bar : bar, h, bars[i]);
    p.fillRect(0, h - at(64), w, at(64), Qt::black);
    QFont font = p.font();
    font.setPixelSize(std::max(6, at(22)));
    p.setFont(font);
    p.setPen(Qt::white);
    // The margin follows the height, so in a narrow, tall picture both margins can exceed the
    // width; the text then gets one pixel instead of a negative width.
    const int left = at(12), textWidth = std::max(1, w - 2 * left);
    p.drawText(QRect(left, h - at(62), textWidth, at(30)), Qt::AlignLeft | Qt::AlignVCenter, name);
    const QString label = QStringLiteral("Test picture  ");
    const QRect line(left, h - at(32), textWidth, at(30));
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, label);
    p.end();

    // The digits in cells as high as the counter's line, drawn as the label is.
    const QFontMetrics metrics(font);
    // The widest digit sets the cell, so the counter's digits keep their places as the number
    // changes.
    int cell = 1;
    for (char c = '0'; c <= '9'; ++c)
        cell = std::max(cell, metrics.horizontalAdvance(QLatin1Char(c)));
    set.digitWidth = cell;
    set.digits = QImage(cell * 10, std::max(1, line.height()), QImage::Format_RGB32);
    set.digits.fill(Qt::black);
    QPainter d(&set.digits);
    d.setFont(font);
    d.setPen(Qt::white);
    for (int i = 0; i < 10; ++i)
        d.drawText(QRect(i * cell, 0, cell, set.digits.height()), Qt::AlignLeft | Qt::AlignVCenter, QString::number(i));
    d.end();
    const int counterLeft = line.left() + metrics.horizontalAdvance(label);
    // Empty when the label already reaches the right edge; compose() then draws no digits.
    set.counter = QRect(counterLeft, line.top(), std::max(0, w - counterLeft), set.digits.height());
}

void TestPictureLane::compose(const TestPictureBuffers& set, std::int64_t frame)
{
    const int bpl = set.bytesPerLine();
    uchar* out = set.writable(set.index.back());
    // One copy for all rows, which works because background and pictures share size and format and
    // so the same bytes per line. It also wipes the digits this buffer held before.
    std::memcpy(out, set.background.constBits(), std::size_t(bpl) * std::size_t(set.size.height()));
    char text[24];
    int count = 0;
    // Stores the digits lowest first: 407 becomes 7, 0, 4, and the loop below reads them from the
    // end. Zero still yields one digit, and 24 places exceed the 20 a 64-bit number can need.
    for (std::uint64_t n = std::uint64_t(std::max<std::int64_t>(frame, 0));; n /= 10) {
        text[count++] = char('0' + n % 10);
        if (n < 10)
            break;
    }
    const QRect& c = set.counter;
    const int rows = std::min(c.height(), set.size.height() - c.top());
    for (int i = 0; i < count; ++i) {
        const int x = c.left() + i * set.digitWidth;
        // QRect::right() is the last column inside, hence the + 1. A digit crossing the edge is
        // cut, and the first one wholly beyond it ends the loop.
        const int width = std::min(set.digitWidth, c.right() + 1 - x);
        if (width <= 0 || rows <= 0)
            break;
        const int digit = text[count - 1 - i] - '0';
        for (int y = 0; y < rows; ++y)
            std::memcpy(out + std::size_t(c.top() + y) * std::size_t(bpl) + std::size_t(x) * 4,
                        set.digits.constScanLine(y) + std::size_t(digit * set.digitWidth) * 4, std::size_t(width) * 4);
    }
}

} // namespace mivo::videoin
