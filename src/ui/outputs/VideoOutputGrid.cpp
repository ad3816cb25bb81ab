#include "ui/outputs/VideoOutputGrid.h"

#include "ui/outputs/AddVideoOutputButton.h"
#include "ui/outputs/CardGridLayout.h"
#include "ui/outputs/OutputViews.h"
#include "ui/outputs/VideoOutputsController.h"
#include "ui/shell/ScrollFit.h"
#include "ui/shell/ViewGuard.h"

#include "core/GlobalProperties.h"
#include "streams/StreamManagerModel.h"

#include <QEvent>
#include <QScrollBar>

namespace mivo::ui {

// A card and the rename flag it shares with its options menu.
struct VideoOutputGrid::Card {
    Observable<bool> renaming{false};
    QWidget* widget = nullptr;
};

VideoOutputGrid::VideoOutputGrid(StreamManagerModel& model, QWidget* parent) : QScrollArea(parent), model_(model)
{
    setObjectName(QStringLiteral("VideoOutputGrid"));
    // The grid sizes its content itself (arrange): a scroll view that does
    // it by itself would follow the cards' height round its scroll bar.
    setWidgetResizable(false);
    // Tab goes from control to control (each scrolled into view); the area
    // itself is no stop, as it shows no mark of having the focus.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // until arranged
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("gridContent"));
    grid_ = new CardGridLayout(kColumns, content_);
    grid_->setContentsMargins(0, 0, 0, 0);
    setWidget(content_);
    viewport()->installEventFilter(this);
    content_->installEventFilter(this);
    streams_ = model.streams.observe(whileAlive(this, [this](const auto&, const auto&) { rebuild(); }));
    rebuild();
}

VideoOutputGrid::~VideoOutputGrid() = default;

QWidget* VideoOutputGrid::card(const QUuid& id) const
{
    const auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : it->second->widget;
}

bool VideoOutputGrid::event(QEvent* event)
{
    const bool handled = QScrollArea::event(event);
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        arrange();
    return handled;
}

bool VideoOutputGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::Wheel &&
        VideoOutputsController::shared().disableGridScroll.get())
        return true;
    // A card's height changed (its status line, a picture shown or left
    // out, a card added): the content's height at its width with it.
    if (watched == content_ && event->type() == QEvent::LayoutRequest)
        arrange();
    return QScrollArea::eventFilter(watched, event);
}

void VideoOutputGrid::rebuild()
{
    const auto& streams = model_.streams.get();
    // Cards of outputs that left go; the others stay as they are.
    for (auto it = cards_.begin(); it != cards_.end();) {
        const bool listed =
            std::any_of(streams.begin(), streams.end(), [&](const MISOStreamPtr& s) { return s->id == it->first; });
        if (listed) {
            ++it;
            continue;
        }
        delete it->second->widget;
        it = cards_.erase(it);
    }
    while (grid_->count() > 0)
        delete grid_->takeAt(0);
    for (const MISOStreamPtr& s : streams) {
        auto& card = cards_[s->id];
        if (!card) {
            card = std::make_unique<Card>();
            OutputViewContext context{s, model_, OutputPlacement::card, card->renaming};
            card->widget = OutputViews::factory().makeCard(context, content_);
        }
        grid_->addCell(card->widget);
    }
    const bool wantsAdd = int(streams.size()) < GlobalProperties::videoOutputsMax;
    if (wantsAdd && !addTile_)
        addTile_ = new AddVideoOutputButton(model_, AddVideoOutputButtonType::grid, content_);
    if (!wantsAdd && addTile_) {
        delete addTile_;
        addTile_ = nullptr;
    }
    if (addTile_)
        grid_->addCell(addTile_, true);
    arrange();
}

double VideoOutputGrid::cardHeight() const { return grid_->tallestCell(grid_->columnWidth(content_->width())); }

void VideoOutputGrid::arrange()
{
    // Nothing here resizes the grid itself, so nothing should come back in;
    // should a change of ours ever do it, the next round sees the result.
    if (arranging_) {
        if (!arrangeQueued_) {
            arrangeQueued_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    arrangeQueued_ = false;
                    arrange();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    arranging_ = true;
    // The viewport's size without a bar, whichever policy is in force.
    QSize area = maximumViewportSize();
    const int bar = verticalScrollBar()->sizeHint().width();
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        area.rwidth() += bar;
    const VerticalScrollFit fit = fitVertically(area, bar, grid_->totalMinimumSize().width(),
                                                [this](int width) { return grid_->totalHeightForWidth(width); });
    const Qt::ScrollBarPolicy policy = fit.scrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
    if (content_->size() != fit.content)
        content_->resize(fit.content);
    arranging_ = false;
}

} // namespace mivo::ui
