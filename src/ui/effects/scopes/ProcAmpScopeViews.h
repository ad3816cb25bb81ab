#pragma once
// The three scope views of the effects window, drawn from the analyser's
// published data. They hold only the data last given (shared, not copied
// per view). Giving data does not repaint: the window asks for the redraw
// on its display tick (`redrawIfNew`), so a view redraws at most once a
// tick and only after new data, never per video frame.

#include "ui/effects/scopes/ProcAmpScopePicture.h"

#include <QWidget>

#include <cstdint>
#include <memory>

namespace mivo::ui {

class ProcAmpScopeView : public QWidget, public PaintedTexts {
    Q_OBJECT
public:
    ProcAmpScopeView(ProcAmpScopeType type, QWidget* parent = nullptr);
    ProcAmpScopeType type() const { return type_; }
    void setData(std::shared_ptr<const ProcAmpScopeData> data);
    void setData(const ProcAmpScopeData& data) { setData(std::make_shared<const ProcAmpScopeData>(data)); }
    const ProcAmpScopeData& data() const { return *data_; }
    // Schedules one repaint when data came since the last one.
    void redrawIfNew();
    // Pictures drawn so far (tests, benchmarks).
    std::uint64_t redraws() const { return redraws_; }
    std::vector<PaintedText> paintedTexts() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ProcAmpScopeType type_;
    std::shared_ptr<const ProcAmpScopeData> data_;
    ProcAmpScopePicture picture_;
    bool stale_ = true; // the picture does not show data_ yet
    std::uint64_t redraws_ = 0;
};

} // namespace mivo::ui
