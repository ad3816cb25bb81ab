#pragma once
// Labels of rows that sit in different boxes (the sections of a form) but
// must read as one column: each is kept as wide as the widest, so their
// controls start at one left edge. A caption whose text or warning icon
// changes widens or narrows the whole column with it.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace mivo::ui {

class LabelColumn : public QObject {
    Q_OBJECT
public:
    explicit LabelColumn(QObject* parent = nullptr) : QObject(parent) {}
    // `label` joins the column; `row`, the widget laid out around it, tells
    // when the label's wanted width may have changed.
    void add(QWidget* label, QWidget* row);
    // The column's width now.
    int width() const { return width_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();

    std::vector<QPointer<QWidget>> labels_;
    int width_ = 0;
    bool pending_ = false;
};

} // namespace mivo::ui
