/*
 * Keeps the latest scope data as a shared pointer and turns it into a cached picture on paint.
 * setData stores the pointer and sets stale_, redrawIfNew turns that flag into an update(), and
 * paintEvent renders and clears it.
 */
#include "ui/effects/scopes/ProcAmpScopeViews.h"

#include <QPainter>

namespace mivo::ui {

ProcAmpScopeView::ProcAmpScopeView(ProcAmpScopeType type, QWidget* parent)
    : QWidget(parent), type_(type), data_(std::make_shared<const ProcAmpScopeData>()), picture_(type)
{
    setObjectName(QStringLiteral("procAmpScope:") + procAmpScopeTitle(type));
    setMinimumSize(120, 68);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ProcAmpScopeView::setData(std::shared_ptr<const ProcAmpScopeData> data)
{
    // A null pointer leaves the old data in place, so data_ can be dereferenced without a check;
    // the same pointer again causes no redraw.
    if (!data || data == data_)
        return;
    data_ = std::move(data);
    stale_ = true;
}

void ProcAmpScopeView::redrawIfNew()
{
    if (stale_)
        update();
}

std::vector<PaintedText> ProcAmpScopeView::paintedTexts() const
{
    // The same labels the picture draws (an empty waveform shows only its panel and title).
    std::vector<PaintedText> out;
    if (type_ != ProcAmpScopeType::waveform || !data_->waveformR.empty())
        for (const ScopeLabel& l : procAmpScopeScaleLabels(type_, size()))
            out.push_back(scopePaintedText(l));
    out.push_back(scopePaintedText(procAmpScopeTitleLabel(type_)));
    return out;
}

void ProcAmpScopeView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Exposes and resizes without new data reuse the picture (it keeps its size).
    const QImage& picture = stale_ || picture_.size() != QSizeF(size()) || picture_.dpr() != devicePixelRatioF()
                                ? picture_.render(*data_, size(), devicePixelRatioF())
                                : picture_.image();
    // Counts only pictures made for new data, not those redone for a new size or pixel ratio
    // alone.
    if (stale_)
        ++redraws_;
    stale_ = false;
    p.drawImage(QPointF(0, 0), picture);
}

} // namespace mivo::ui
