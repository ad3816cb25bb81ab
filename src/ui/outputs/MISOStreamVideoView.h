#pragma once
// The live picture of one output object, in a multiview tile, on a card or
// in the table's preview popover: the newest picture of the output's
// preview source (held through streams/OutputLivePicture.h), black behind,
// corners of 4.
//
// A view holds the source only while it can be seen: hidden (another tab or
// arrangement), in a minimised window, or while "disablePreviewView" is on,
// it lets go, and once no view of an output holds its source the output's
// lane makes no preview picture. Every view of one output shares the one
// source; the source makes pictures the size of its largest view (in device
// pixels), which the view then draws unscaled. A view shows one output
// object for its life: a new output object is a new view (the hosts key
// their views by the object).
//
// One main-thread tick (`StreamPreviewTicker`, every 16 ms, running only
// while a view holds a source) repaints the views whose source has a new
// picture; pictures never arrive as events of their own.

#include "streams/OutputLivePicture.h"

#include "core/Clock.h"
#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <set>

namespace mivo::ui {

class MISOStreamVideoView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 4;

    explicit MISOStreamVideoView(OutputLivePicture picture, QWidget* parent = nullptr);
    ~MISOStreamVideoView() override;

    // The output shown and the source held now (none while the view cannot be seen).
    const OutputLivePicture& livePicture() const { return picture_; }
    // The view's size in device pixels (what it asks its source for).
    QSize devicePixelSize() const;
    // The view lies on the window's plain background (a multiview tile
    // does): it then paints the room outside its rounded corners in the
    // window colour itself and is opaque, so nothing beneath it is painted
    // again with each picture.
    void setOpaqueOnWindowBackground(bool opaque);
    // Repaints done with a picture (tests and benchmarks).
    std::uint64_t picturesPainted() const { return painted_; }
    // The source's picture count at the last paint.
    std::uint64_t shownPicture() const { return shownCount_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class StreamPreviewTicker;
    // Takes or lets go of the source as the view can or cannot be seen.
    void updateHolding();
    bool wantsPicture() const;
    void watchWindow();
    // Where a picture of `pictureSize` (device pixels) goes: fitted and
    // centred, unscaled when it was made for this view's size.
    QRectF pictureRect(QSize pictureSize) const;

    OutputLivePicture picture_;
    QWidget* watchedWindow_ = nullptr;
    QRegion clip_;
    QRect middle_;   // the rows between the corners
    QRegion edges_;  // the rows holding the corners, rounded
    QRegion outside_; // the room outside the corners
    QSize clipSize_;
    bool opaque_ = false;
    std::uint64_t shownCount_ = 0;
    std::uint64_t painted_ = 0;
    Subscription disabled_;
};

// The tick that repaints the views holding a source.
class StreamPreviewTicker : public SharedInstance<StreamPreviewTicker> {
public:
    static constexpr Duration kInterval = std::chrono::milliseconds(16);

    // The sources' sizes are worked out again when a view comes, goes or is
    // resized, and at least this often (a window moved to a screen of
    // another pixel ratio keeps its size): not on every tick.
    static constexpr int kSizeRecheckTicks = 64;

    bool running() const { return timer_.isActive(); }
    std::size_t viewCount() const { return views_.size(); }
    // One tick now: sizes the sources when due, repaints views with a new picture.
    void tick();

private:
    friend class MISOStreamVideoView;
    void add(MISOStreamVideoView* view);
    void remove(MISOStreamVideoView* view);
    void sizesChanged() { sizesDue_ = true; }
    void sizeSources();
    std::set<MISOStreamVideoView*> views_;
    bool sizesDue_ = true;
    int ticksSinceSizes_ = 0;
    Timer timer_;
};

} // namespace mivo::ui
