#pragma once
// Lift, gamma or gain as one block: a title with one reset for the three
// channels, and three mini sliders tinted red, green and blue. The channels
// are independent; the reset writes the default into all three.

#include "ui/effects/pages/PAControls.h"

#include <QWidget>

#include <array>

class QSlider;

namespace mivo::ui {

class PAChannelRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSteps = 10000;
    PAChannelRow(const QString& letter, PADoubleBinding value, double lower, double upper, QColor color,
                 QWidget* parent = nullptr);
    void refresh();
    QSlider* slider() const { return slider_; }

private:
    PADoubleBinding value_;
    double lower_, upper_;
    QSlider* slider_ = nullptr;
    QVariantAnimation glide_;
    bool writing_ = false;
};

class PAColorGradingControl : public QWidget {
    Q_OBJECT
public:
    PAColorGradingControl(const QString& label, PADoubleBinding red, PADoubleBinding green, PADoubleBinding blue,
                          double lower, double upper, double defaultValue, QWidget* parent = nullptr);
    bool isModified() const;
    void refresh();
    PAResetButton* resetButton() const { return reset_; }
    PAChannelRow* channel(int i) const { return rows_[std::size_t(i)]; }

private:
    std::array<PADoubleBinding, 3> values_;
    double defaultValue_;
    PAResetButton* reset_ = nullptr;
    std::array<PAChannelRow*, 3> rows_{};
};

} // namespace mivo::ui
