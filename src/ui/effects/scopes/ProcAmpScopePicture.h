#pragma once
// The drawing of the effects window's three scopes: an RGB and luma
// histogram, a vectorscope and an RGB waveform, each on a dark rounded
// panel with its title.
//
// A scope is redrawn whenever the analyser publishes (up to once per video
// frame), so `ProcAmpScopePicture` keeps what does not change with the
// data (the rounded panel, graticule, scale texts and title) as pictures
// made again only when the size changes, and per redraw draws only the
// data over a copy of them, into memory it keeps.
//
// The vectorscope's targets sit where the analyser (BT.709) plots the
// primaries and secondaries, so a saturated red picture lands on "R".

#include "video/scopes/ProcAmpScopeData.h"
#include "ui/shell/PaintedTexts.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <vector>

class QPainter;

namespace mivo::ui {

struct ProcAmpScopeTarget {
    const char* label;
    double cb, cr;
    QColor color;
};
// "R", "G", "B", "Yl", "Cy", "Mg" at their BT.709 chroma.
const std::array<ProcAmpScopeTarget, 6>& procAmpScopeTargets();
// Where the vectorscope draws a chroma pair.
QPointF vectorscopePosition(double cb, double cr, QSizeF size);
QString procAmpScopeTitle(ProcAmpScopeType type);
// A text of a scope's scale and the box it is drawn in.
struct ScopeLabel {
    QString text;
    QFont font;
    QColor color;
    QRectF rect;
};
// The vectorscope's target letters and axis names in a scope of `size`.
std::vector<ScopeLabel> vectorscopeScaleLabels(QSizeF size);
// The waveform's levels, bottom to top, and their labels in a scope of `size`.
inline constexpr int kWaveformLevels[] = {0, 25, 50, 75, 100};
std::vector<ScopeLabel> waveformScaleLabels(QSizeF size);
// The histogram's levels "0", "128" and "255" along its bottom.
std::vector<ScopeLabel> histogramScaleLabels(QSizeF size);
// The scale texts of a scope of `type` and `size`, and its title.
std::vector<ScopeLabel> procAmpScopeScaleLabels(ProcAmpScopeType type, QSizeF size);
ScopeLabel procAmpScopeTitleLabel(ProcAmpScopeType type);
// A scope text as it is painted: left and top in its box.
PaintedText scopePaintedText(const ScopeLabel& label);

class ProcAmpScopePicture {
public:
    explicit ProcAmpScopePicture(ProcAmpScopeType type) : type_(type) {}

    // The scope of `data` filling `size` points at `dpr` pixels a point:
    // transparent outside the panel's rounded corners.
    const QImage& render(const ProcAmpScopeData& data, QSizeF size, qreal dpr);
    // The last picture rendered, and what it was rendered for.
    const QImage& image() const { return picture_; }
    QSizeF size() const { return size_; }
    qreal dpr() const { return dpr_; }

private:
    void prepare(QSizeF size, qreal dpr);
    void drawData(QPainter& p, const ProcAmpScopeData& data);
    const QImage& histogramCurves(const ProcAmpScopeData& data);
    const QImage& vectorscopeDots(const ProcAmpScopeData& data);
    const QImage& waveformGrid(const ProcAmpScopeData& data);
    // Puts the panel's corner squares back, so that data drawn there stays inside the rounding.
    void restoreCorners();

    ProcAmpScopeType type_;
    QSizeF size_;
    qreal dpr_ = 0;
    QImage panel_;      // the bare rounded panel
    QImage background_; // the panel with graticule and scale texts
    QImage title_;      // drawn over the data
    QPointF titlePlace_;
    QImage picture_;
    QImage layer_;                // the data at the canvas' point size (histogram, vectorscope)
    QImage grid_;                 // the waveform on the data's own grid
    std::vector<float> through_;  // the vectorscope's light left per pixel, 1 where untouched
    std::vector<std::size_t> touched_;
};

// Draws one scope (frame, canvas and title) into a W × H area at the painter's origin.
void paintProcAmpScope(QPainter& p, ProcAmpScopeType type, const ProcAmpScopeData& data, QSizeF size);

} // namespace mivo::ui
