#pragma once
// Adds one output: a large plus tile that ends the grid, or a labelled
// "Add Output" button under the table. Disabled at the most outputs (16);
// a click asks the stream manager for one more output.

#include "core/Observable.h"

#include <QAbstractButton>

namespace mivo {
class StreamManagerModel;
}

namespace mivo::ui {

enum class AddVideoOutputButtonType { grid = 0, normal = 1 };

class AddVideoOutputButton : public QAbstractButton {
    Q_OBJECT
public:
    AddVideoOutputButton(StreamManagerModel& model, AddVideoOutputButtonType type, QWidget* parent = nullptr);
    AddVideoOutputButtonType type() const { return type_; }
    bool hovered() const { return onHover_; }
    QSize sizeHint() const override;
    // The action: one output more.
    void addOutput();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void refresh();
    StreamManagerModel& model_;
    AddVideoOutputButtonType type_;
    bool onHover_ = false;
    Subscription streams_;
};

} // namespace mivo::ui
