#pragma once
// An indeterminate progress spinner: twelve spokes, one lit after another,
// turning only while it is visible.

#include <QTimer>
#include <QWidget>

namespace mivo::ui {

class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int side = 32, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int side_;
    int step_ = 0;
    QTimer timer_;
};

} // namespace mivo::ui
