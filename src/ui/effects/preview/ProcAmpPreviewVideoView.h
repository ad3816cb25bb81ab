#pragma once
// The effects window's live preview: the library's preview picture of the
// edited output, fitted at 16:9 and clipped to rounded corners, with the
// layers above it (guides, crop box, faces, full-view overlays, overlay
// handles: each a slot a later layer fills) and the "Showing Input" label
// while bypass is on.
//
// Painting: the library renders into the view's own buffer at most every
// 16 ms; this widget looks at it from a display timer that runs only while
// the widget is shown, and repaints only when a new picture arrived. No
// event is sent per frame. The view's pixel size follows the widget.
//
// With layers on, a picture is painted with the layers' combined picture
// blended over it; from its second repaint on (a drag step, an expose) the
// picture and the layers come from one kept image, and a layer change
// blends again only the area it touched. A layer drawn live (the dragged
// overlay's handles) is drawn over that at every paint.

#include "streams/MISOStream.h"
#include "streams/ProcAmpPreview.h"

#include <QLabel>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

namespace mivo::ui {

class ProcAmpPreviewLabel : public QLabel {
    Q_OBJECT
public:
    explicit ProcAmpPreviewLabel(const QString& text, QWidget* parent = nullptr);
};

class ProcAmpPreviewVideoView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDisplayIntervalMs = 16;
    // The layers above the picture, bottom to top.
    enum Layer { Guides, CropRegion, FaceROI, FullViewOverlays, ImageOverlayInteraction, LayerCount };

    explicit ProcAmpPreviewVideoView(std::shared_ptr<ProcAmpPreview> view, QWidget* parent = nullptr);

    // The picture's rectangle: the largest 16:9 box centred in the widget.
    QRect pictureRect() const;
    // Puts `w` into a layer slot, over the picture with its size.
    void setLayer(Layer layer, QWidget* w);
    QWidget* layer(Layer layer) const { return layers_[std::size_t(layer)]; }
    void setShowingInput(bool on);
    ProcAmpPreviewLabel* showingInputLabel() const { return label_; }
    // Pictures painted so far (tests, benchmarks).
    std::uint64_t paintedPictures() const { return painted_; }
    bool displayTimerActive() const { return timer_.isActive(); }
    // One look at the view, as the display timer does.
    void displayTick();
    // Called on every display tick first: other views of the window redraw with the preview.
    std::function<void()> onDisplayTick;
    // Shows `picture` until the view has a newer one.
    void showPicture(QImage picture);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    // Handed to the layers from the top down (PAPreviewPointerTarget).
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void placeChildren();
    // The picture fitted in `r`, black where it leaves bars inside `r`.
    void paintPicture(QPainter& p, const QRect& r) const;
    // Draws the layers that keep no pixmap over the picture box `r`.
    void paintLiveLayers(QPainter& p, const QRect& r) const;
    // Brings `framed_` up to date for `r`, redrawing `changed` (or all of it
    // for a new picture or size); false while the picture has not been painted
    // once yet, which is then painted straight.
    bool updateFramed(const QRect& r, const QRegion& changed);

    std::shared_ptr<ProcAmpPreview> view_;
    QTimer timer_;
    QImage picture_;
    QRect cornersFor_;
    QPainterPath corners_; // the four corner pieces outside the rounding of `cornersFor_`
    std::uint64_t seen_ = 0, painted_ = 0;
    std::array<QWidget*, LayerCount> layers_{};
    // The layers composed into one picture, and the layer generations it shows.
    // `lower_` holds the layers below the ones a drag moves (guides, crop box,
    // faces), which `composite_` starts from.
    static constexpr std::size_t kFirstMovingLayer = FullViewOverlays;
    QPixmap composite_, lower_;
    std::array<std::uint64_t, LayerCount> composed_{};
    // False with no layers; else `changed` gets the area (picture points) recomposed.
    bool composeLayers(const QRect& picture, QRegion& changed);
    // The picture with the layers over it, for `pictureSerial_` at `r`'s size.
    QImage framed_;
    std::uint64_t pictureSerial_ = 0, framedSerial_ = 0, paintedSerial_ = 0;
    ProcAmpPreviewLabel* label_ = nullptr;
    QWidget* pointerLayer_ = nullptr; // the layer that took the current press
};

} // namespace mivo::ui
