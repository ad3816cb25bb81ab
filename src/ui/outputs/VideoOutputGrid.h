#pragma once
// The "Grid" arrangement: one card per output (made through OutputViews) in
// four flexible columns, top-aligned, in a vertical scroll view, followed by
// the add-output tile while fewer than 16 outputs exist. The add tile is as
// tall as the tallest card at the columns' width. While the participant
// controls say so (`VideoOutputsController::disableGridScroll`) the grid
// does not scroll.
//
// A card is taller when it is wider (its picture keeps 16:9), so the grid
// sizes its content itself, from its own size and the content's height at a
// width (`fitVertically`, ui/shell/ScrollFit.h), and shows the scroll bar
// or not by that choice alone: the scroll view never resizes the content
// in answer to its own scroll bar, which could go round for ever.

#include "core/Observable.h"

#include <QScrollArea>
#include <QUuid>

#include <map>
#include <memory>

namespace mivo {
class StreamManagerModel;
}

namespace mivo::ui {

class AddVideoOutputButton;
class CardGridLayout;

class VideoOutputGrid : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kColumns = 4;
    explicit VideoOutputGrid(StreamManagerModel& model, QWidget* parent = nullptr);
    ~VideoOutputGrid() override;

    // The card of the output with this id, or null.
    QWidget* card(const QUuid& id) const;
    std::size_t cardCount() const { return cards_.size(); }
    // The add tile (null at 16 outputs).
    AddVideoOutputButton* addTile() const { return addTile_; }
    // The tallest card's height at the width it has.
    double cardHeight() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Card;
    void rebuild();
    // Sizes the content and chooses the scroll bar for the grid's size.
    void arrange();
    StreamManagerModel& model_;
    QWidget* content_ = nullptr;
    CardGridLayout* grid_ = nullptr;
    std::map<QUuid, std::unique_ptr<Card>> cards_;
    AddVideoOutputButton* addTile_ = nullptr;
    bool arranging_ = false;
    bool arrangeQueued_ = false;
    Subscription streams_;
};

} // namespace mivo::ui
