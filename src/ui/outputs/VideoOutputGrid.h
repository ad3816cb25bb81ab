#pragma once
// The "Grid" arrangement: one card per output (made through OutputViews) in
// four flexible columns, top-aligned, in a vertical scroll view, followed by
// the add-output tile while fewer than 16 outputs exist. The add tile is as
// tall as the tallest card at the columns' width, measured again whenever
// the grid changes size. While the participant controls say so
// (`VideoOutputsController::disableGridScroll`) the grid does not scroll.

#include "core/Observable.h"

#include <QScrollArea>
#include <QUuid>

#include <map>
#include <memory>

class QGridLayout;

namespace mivo {
class StreamManagerModel;
}

namespace mivo::ui {

class AddVideoOutputButton;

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
    double cardHeight() const { return cardHeight_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Card;
    void rebuild();
    void updateCardHeight();
    StreamManagerModel& model_;
    QWidget* content_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::map<QUuid, std::unique_ptr<Card>> cards_;
    AddVideoOutputButton* addTile_ = nullptr;
    double cardHeight_ = 0;
    bool measurePending_ = false;
    Subscription streams_;
};

} // namespace mivo::ui
