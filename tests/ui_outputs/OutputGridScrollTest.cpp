// The Video tab's grid at the vertical scroll bar's threshold. A card is
// taller when it is wider (its picture keeps 16:9), so the grid's content
// can be too tall for the area at the full width and short enough once the
// scroll bar takes its width: the grid must then settle on one shape, at
// once and whatever size it came from, with every card reachable, rather
// than recurse on its own geometry until the stack runs out or swap its
// scroll bar for ever. Swept over the area's height across that threshold,
// at the widths of a 1350 and a 1920 window, for 1 to 16 outputs, with the
// shipped card and with cards whose height follows their width more steeply
// (one of them also holds its minimum height at its current picture, as the
// card's meters do).

#include "OutputsViewsTestSupport.h"

#include "ui/outputs/AddVideoOutputButton.h"
#include "ui/outputs/OutputCard.h"
#include "ui/outputs/VideoOutputGrid.h"
#include "ui/shell/ScrollFit.h"

#include <QApplication>
#include <QScrollBar>

#include <cstdint>
#include <map>
#include <optional>

using namespace mivo;
using namespace mivo::test;
using namespace mivo::ui;

namespace {

// Watches how deep on the stack each event is delivered, below the frame
// that made the guard. Past `kLimit` it keeps resize and layout events from
// going deeper, so that a layout that recurses unwinds and the test fails
// instead of the process overflowing its stack.
class StackGuard : public QObject {
public:
    static constexpr std::size_t kLimit = 1024 * 1024;

    StackGuard() : base_(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)))
    {
        qApp->installEventFilter(this);
    }
    ~StackGuard() override { qApp->removeEventFilter(this); }
    std::size_t deepest() const { return deepest_; }
    bool tripped() const { return tripped_; }

    bool eventFilter(QObject*, QEvent* event) override
    {
        const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        const std::size_t depth = base_ > here ? base_ - here : 0;
        deepest_ = std::max(deepest_, depth);
        if (depth > kLimit && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
            tripped_ = true;
            return true;
        }
        return false;
    }

private:
    std::uintptr_t base_;
    std::size_t deepest_ = 0;
    bool tripped_ = false;
};

// A card as tall as a title strip and a picture at its width (`aspect` is
// the picture's height over its width). A pinned card also holds its
// minimum height at the picture it has now, set from its resize.
class PictureCard : public QWidget {
public:
    PictureCard(double aspect, bool pinned, QWidget* parent) : QWidget(parent), aspect_(aspect), pinned_(pinned)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return 60 + extra_ + int(width * aspect_); }
    // A longer status line, say.
    void grow(int points)
    {
        extra_ += points;
        updateGeometry();
    }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (pinned_)
            setMinimumHeight(heightForWidth(width()));
    }

private:
    double aspect_;
    bool pinned_;
    int extra_ = 0;
};

enum class Card { output, picture, pinned };

class PictureCards : public BasicOutputViews {
public:
    PictureCards(double aspect, bool pinned) : aspect_(aspect), pinned_(pinned) {}
    QWidget* makeCard(const OutputViewContext&, QWidget* parent) override
    {
        return new PictureCard(aspect_, pinned_, parent);
    }

private:
    double aspect_;
    bool pinned_;
};

// What the operator sees of the grid's geometry.
struct Shape {
    QSize viewport, content;
    bool bar = false;
    int range = 0;
    bool operator==(const Shape&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Shape& s)
{
    return os << "viewport " << s.viewport.width() << "x" << s.viewport.height() << ", content " << s.content.width()
              << "x" << s.content.height() << ", bar " << (s.bar ? "shown" : "hidden") << ", range " << s.range;
}

Shape shapeOf(const VideoOutputGrid& grid)
{
    return {grid.viewport()->size(), grid.widget()->size(), grid.verticalScrollBar()->isVisible(),
            grid.verticalScrollBar()->maximum()};
}

// Serves queued work until the grid has kept one shape for three rounds.
std::optional<Shape> settle(const VideoOutputGrid& grid)
{
    Shape last = shapeOf(grid);
    int same = 0;
    for (int round = 0; round < 40 && same < 3; ++round) {
        QApplication::processEvents();
        const Shape now = shapeOf(grid);
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return same >= 3 ? std::optional<Shape>(last) : std::nullopt;
}

class OutputGridScrollTest : public OutputsViewFixture {
protected:
    void TearDown() override
    {
        OutputViews::install(nullptr);
        OutputsViewFixture::TearDown();
    }

    // Every card (and the add cell) can be read whole: within the content,
    // which fills the viewport's width and scrolls to its bottom; without a
    // bar the content fits; the add cell is as tall as the tallest card.
    void expectEveryCellReachable(const VideoOutputGrid& grid, const Shape& shape)
    {
        EXPECT_EQ(shape.content.width(), shape.viewport.width()) << shape;
        EXPECT_EQ(shape.range, std::max(0, shape.content.height() - shape.viewport.height())) << shape;
        if (!shape.bar)
            EXPECT_LE(shape.content.height(), shape.viewport.height()) << "cut off without a bar: " << shape;
        int tallest = 0;
        for (const MISOStreamPtr& s : model->streams.get()) {
            const QRect r = grid.card(s->id)->geometry();
            EXPECT_LE(r.bottom(), shape.content.height() - 1) << "a card below the content: " << shape;
            EXPECT_LE(r.right(), shape.content.width() - 1) << "a card past the content: " << shape;
            tallest = std::max(tallest, r.height());
        }
        if (grid.addTile())
            EXPECT_EQ(grid.addTile()->height(), tallest) << "the add cell is as tall as the tallest card";
    }
};

} // namespace

TEST(VerticalScrollFit, ChoosesFromTheFullWidthAndKeepsTheBarWhileTheContentNeedsIt)
{
    // A card strip and a 16:9 picture: 602 high at 1000, 594 beside a 14-point bar.
    const auto height = [](int width) { return 40 + width * 9 / 16; };
    struct Case {
        QSize area;
        int minimumWidth;
        bool bar;
        QSize content;
    };
    const Case cases[] = {
        {{1000, 700}, 0, false, {1000, 700}},   // room to spare: the content fills the area
        {{1000, 602}, 0, false, {1000, 602}},   // fits exactly
        {{1000, 601}, 0, true, {986, 601}},     // too tall at the full width, would fit beside the bar: the bar stays
        {{1000, 594}, 0, true, {986, 594}},
        {{1000, 500}, 0, true, {986, 594}},     // scrolls
        {{1000, 800}, 1200, false, {1200, 800}}, // narrower than the content's least width: cut at the side
        {{1000, 700}, 1200, true, {1200, 715}},
        {{0, 0}, 0, true, {0, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area.width() << " x " << c.area.height() << ", least " << c.minimumWidth);
        const VerticalScrollFit fit = fitVertically(c.area, 14, c.minimumWidth, height);
        EXPECT_EQ(fit.scrollBar, c.bar);
        EXPECT_EQ(fit.content, c.content);
    }
}

TEST_F(OutputGridScrollTest, SettlesAtOnceOnOneShapeAcrossTheScrollBarsThreshold)
{
    struct Case {
        Card card;
        int outputs;
        int width; // the grid in a 1350 or a 1920 window
    };
    const Case cases[] = {
        {Card::output, 1, 1326},  {Card::output, 4, 1896},  {Card::output, 8, 1326},  {Card::output, 16, 1896},
        {Card::picture, 4, 1896}, {Card::picture, 7, 1326}, {Card::pinned, 3, 1326}, {Card::pinned, 8, 1896},
        {Card::pinned, 12, 1326},
    };
    StackGuard guard;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "card " << int(c.card) << ", " << c.outputs << " outputs, width "
                                        << c.width);
        const bool pinned = c.card == Card::pinned;
        if (c.card == Card::output)
            OutputViews::install(std::make_shared<OutputCardViews>());
        else
            OutputViews::install(std::make_shared<PictureCards>(pinned ? 0.75 : 1.0, pinned));
        model->updateStreamCountTo(0);
        addOutputs(c.outputs);
        VideoOutputGrid grid(*model);
        grid.resize(c.width, 400);
        grid.show();
        ASSERT_TRUE(settle(grid));

        // The content's height at the full width and beside the scroll bar.
        const int bar = grid.verticalScrollBar()->sizeHint().width();
        const int wide = grid.widget()->heightForWidth(c.width);
        const int narrow = grid.widget()->heightForWidth(c.width - bar);
        ASSERT_GT(wide, 0);
        const int low = std::min(wide, narrow) - 2, high = std::max(wide, narrow) + 2;

        std::map<int, Shape> up;
        for (const bool upwards : {true, false}) {
            for (int step = 0; step <= high - low; ++step) {
                const int height = upwards ? low + step : high - step;
                SCOPED_TRACE(testing::Message() << "height " << height << (upwards ? " going up" : " going down"));
                grid.resize(c.width, height);
                const std::optional<Shape> shape = settle(grid);
                ASSERT_FALSE(guard.tripped()) << "the grid recursed on its own geometry";
                ASSERT_TRUE(shape) << "the grid never settles: " << shapeOf(grid);
                if (upwards)
                    up[height] = *shape;
                else
                    EXPECT_EQ(*shape, up[height]) << "the same size gives the same grid whichever size it came from";
                if (wide <= height)
                    EXPECT_FALSE(shape->bar) << "a bar where the cards fit: " << *shape;
                expectEveryCellReachable(grid, *shape);
            }
        }
    }
    RecordProperty("deepestEventBytes", int(guard.deepest()));
}

// At the threshold, what changes the cards' height without a resize (a card
// that grows, an output added or removed) brings the bar or takes it away
// in one settled step, the same as when the window comes to that size.
TEST_F(OutputGridScrollTest, ACardThatGrowsOrAnOutputAddedAtTheThresholdBringsTheBarOnce)
{
    OutputViews::install(std::make_shared<PictureCards>(9.0 / 16.0, false));
    addOutputs(5);
    StackGuard guard;
    VideoOutputGrid grid(*model);
    const int width = 1326;
    const int wide = grid.widget()->heightForWidth(width);
    grid.resize(width, wide); // just fits without a bar
    grid.show();
    std::optional<Shape> shape = settle(grid);
    ASSERT_TRUE(shape);
    EXPECT_FALSE(shape->bar) << *shape;
    expectEveryCellReachable(grid, *shape);

    auto* card = dynamic_cast<PictureCard*>(grid.card(stream(4)->id));
    ASSERT_NE(card, nullptr);
    card->grow(3);
    shape = settle(grid);
    ASSERT_TRUE(shape) << "never settles: " << shapeOf(grid);
    EXPECT_TRUE(shape->bar) << "3 points too tall: " << *shape;
    expectEveryCellReachable(grid, *shape);
    grid.resize(width, 2 * wide);
    ASSERT_TRUE(settle(grid));
    grid.resize(width, wide);
    EXPECT_EQ(settle(grid), shape) << "as when the window comes back to this size";

    card->grow(-3);
    shape = settle(grid);
    ASSERT_TRUE(shape);
    EXPECT_FALSE(shape->bar) << "back to the size that fits: " << *shape;
    expectEveryCellReachable(grid, *shape);

    // A ninth cell (the add cell moves to a third row), then back.
    addOutputs(3);
    shape = settle(grid);
    ASSERT_TRUE(shape);
    EXPECT_TRUE(shape->bar) << *shape;
    expectEveryCellReachable(grid, *shape);
    model->updateStreamCountTo(5);
    shape = settle(grid);
    ASSERT_TRUE(shape);
    EXPECT_FALSE(shape->bar) << *shape;
    expectEveryCellReachable(grid, *shape);
    EXPECT_FALSE(guard.tripped());
}
