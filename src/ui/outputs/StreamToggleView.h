#pragma once
// The switch that enables or disables an output: green, mixed 40 % toward
// black in the dark look, drawn at 75 % of a standard switch inside a
// 30 × 18 frame. It is never disabled: it works whatever the engine state
// and while the output records (the stream's setter pauses or resumes the
// recording).

#include "core/Observable.h"

#include <QAbstractButton>

#include <memory>

namespace mivo {
class MISOStream;
}

namespace mivo::ui {

class StreamToggleView : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kFrameWidth = 30;
    static constexpr int kFrameHeight = 18;

    explicit StreamToggleView(std::shared_ptr<MISOStream> stream, QWidget* parent = nullptr);
    ~StreamToggleView() override;
    QSize sizeHint() const override { return {kFrameWidth, kFrameHeight}; }
    // The tint of the switch when on.
    static QColor tint();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::weak_ptr<MISOStream> stream_;
    Subscription enabled_;
};

} // namespace mivo::ui
