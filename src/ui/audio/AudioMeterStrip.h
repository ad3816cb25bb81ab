#pragma once
// Paints every level meter of one device table in one paint event. A meter
// cell attached to a strip keeps its place in its row's layout and its value,
// but paints nothing itself: the strip lies over the table's rows, shaped
// (by its mask) to exactly the cells' rectangles and opaque there, and
// repaints only the stretch of a bar that moved. So a tick that moves every
// bar costs one paint per table rather than one per channel, and Qt never
// walks the rows' widgets to draw it. Clicks pass through.

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <vector>

namespace mivo::ui {

class AudioTableMeterCell;

class AudioMeterStrip : public QWidget {
    Q_OBJECT
public:
    // Covers `host` (the table's rows area) from above.
    explicit AudioMeterStrip(QWidget* host);

    void attach(AudioTableMeterCell* cell);
    // Called by a cell as it goes (its rows may still be delivering events).
    void detach(AudioTableMeterCell* cell);
    // `span` (in the cell's coordinates) of `cell` changed.
    void cellChanged(const AudioTableMeterCell* cell, const QRect& span);
    // Where the strip draws `cell` (in its own coordinates); empty when it does not.
    QRect placeOf(const AudioTableMeterCell* cell) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Follows the cells: the strip's size, its shape and its place on top.
    void refit();
    // Watches the cell's row and slot, whose moves move it.
    void watchAncestors(AudioTableMeterCell* cell);

    struct Placed {
        QPointer<AudioTableMeterCell> cell;
        QRect place;
    };
    QWidget* host_;
    std::vector<Placed> cells_;
    QRegion shape_;
    bool refitting_ = false;
    bool repaintPending_ = false;
};

} // namespace mivo::ui
