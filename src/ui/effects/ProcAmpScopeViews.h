#pragma once
// The three scope views of the effects window, drawn from the analyser's
// published data: an RGB and luma histogram, a vectorscope and an RGB
// waveform, each on a dark rounded panel with its title. They hold only the
// data last given and redraw when it changes (the analyser publishes a few
// times a second), never per video frame.
//
// The vectorscope's targets sit where the analyser (BT.709) plots the
// primaries and secondaries, so a saturated red picture lands on "R".

#include "video/scopes/ProcAmpScopeData.h"

#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace mivo::ui {

struct ProcAmpScopeTarget {
    const char* label;
    double cb, cr;
    QColor color;
};
// "R", "G", "B", "Yl", "Cy", "Mg" at their BT.709 chroma.
const std::array<ProcAmpScopeTarget, 6>& procAmpScopeTargets();

// Draws one scope (frame, canvas and title) into a W × H area at the painter's origin.
void paintProcAmpScope(QPainter& p, ProcAmpScopeType type, const ProcAmpScopeData& data, QSizeF size);
// The canvases alone.
void paintHistogram(QPainter& p, const ProcAmpScopeData& data, QSizeF size);
void paintVectorscope(QPainter& p, const ProcAmpScopeData& data, QSizeF size);
void paintWaveform(QPainter& p, const ProcAmpScopeData& data, QSizeF size);
// The histogram's curves, the vectorscope's dots and the waveform's traces as pictures of the
// canvas size (transparent elsewhere), drawn in one piece each.
QImage histogramCurves(const ProcAmpScopeData& data, QSizeF size);
QImage vectorscopeDots(const ProcAmpScopeData& data, QSizeF size);
QImage waveformTraces(const ProcAmpScopeData& data, QSizeF size);
// Where the vectorscope draws a chroma pair.
QPointF vectorscopePosition(double cb, double cr, QSizeF size);
QString procAmpScopeTitle(ProcAmpScopeType type);

class ProcAmpScopeView : public QWidget {
    Q_OBJECT
public:
    ProcAmpScopeView(ProcAmpScopeType type, QWidget* parent = nullptr);
    ProcAmpScopeType type() const { return type_; }
    void setData(const ProcAmpScopeData& data);
    const ProcAmpScopeData& data() const { return data_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ProcAmpScopeType type_;
    ProcAmpScopeData data_;
};

} // namespace mivo::ui
