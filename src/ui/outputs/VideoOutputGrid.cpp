#include "ui/outputs/VideoOutputGrid.h"

#include "ui/outputs/AddVideoOutputButton.h"
#include "ui/outputs/OutputViews.h"
#include "ui/outputs/VideoOutputsController.h"
#include "ui/shell/ViewGuard.h"

#include "core/GlobalProperties.h"
#include "streams/StreamManagerModel.h"

#include <QEvent>
#include <QGridLayout>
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
    setWidgetResizable(true);
    // Tab goes from control to control (each scrolled into view); the area
    // itself is no stop, as it shows no mark of having the focus.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("gridContent"));
    grid_ = new QGridLayout(content_);
    grid_->setContentsMargins(0, 0, 0, 0);
    for (int c = 0; c < kColumns; ++c) {
        grid_->setColumnStretch(c, 1);
        grid_->setColumnMinimumWidth(c, 10);
    }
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

bool VideoOutputGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::Wheel &&
        VideoOutputsController::shared().disableGridScroll.get())
        return true;
    // The cards' height follows their width (the previews keep their
    // shape) and their status lines: the add cell is measured again, once
    // the grid has given the cards their new width.
    if (watched == content_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) &&
        !measurePending_) {
        measurePending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                measurePending_ = false;
                updateCardHeight();
            },
            Qt::QueuedConnection);
    }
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
    int index = 0;
    for (const MISOStreamPtr& s : streams) {
        auto& card = cards_[s->id];
        if (!card) {
            card = std::make_unique<Card>();
            OutputViewContext context{s, model_, OutputPlacement::card, card->renaming};
            card->widget = OutputViews::factory().makeCard(context, content_);
        }
        grid_->addWidget(card->widget, index / kColumns, index % kColumns, Qt::AlignTop);
        ++index;
    }
    const bool wantsAdd = int(streams.size()) < GlobalProperties::videoOutputsMax;
    if (wantsAdd && !addTile_)
        addTile_ = new AddVideoOutputButton(model_, AddVideoOutputButtonType::grid, content_);
    if (!wantsAdd && addTile_) {
        delete addTile_;
        addTile_ = nullptr;
    }
    if (addTile_)
        grid_->addWidget(addTile_, index / kColumns, index % kColumns, Qt::AlignTop);
    grid_->setRowStretch(index / kColumns + 1, 1);
    updateCardHeight();
}

void VideoOutputGrid::updateCardHeight()
{
    // Each card at the width the grid gives it.
    double tallest = 0;
    for (const auto& [id, card] : cards_) {
        QWidget* w = card->widget;
        const int h = w->hasHeightForWidth() ? w->heightForWidth(w->width()) : -1;
        tallest = std::max<double>(tallest, h > 0 ? h : w->sizeHint().height());
    }
    cardHeight_ = tallest;
    if (addTile_) {
        if (cardHeight_ > 0)
            addTile_->setFixedHeight(int(cardHeight_));
        else
            addTile_->setMinimumHeight(addTile_->sizeHint().height());
    }
}

} // namespace mivo::ui
