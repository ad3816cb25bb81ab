#pragma once
// Places its children left to right in rows like words in a paragraph: a
// child that would overflow the width starts a new row, each child keeps
// its top on its row's top, and rows stack down from the left edge. A child
// wider than the whole width is measured again at that width (a wrapping
// text then wraps); if it is still wider it takes a row of its own. Nothing
// is cached: every measuring and placing builds the rows afresh.

#include <QLayout>
#include <QList>

#include <limits>
#include <optional>
#include <vector>

namespace mivo::oscbrowser {

class CommandFlowLayout : public QLayout {
public:
    CommandFlowLayout(double horizontalSpacing, double verticalSpacing, QWidget* parent = nullptr);
    ~CommandFlowLayout() override;

    struct Item {
        QLayoutItem* subview;
        QSizeF size;
    };
    struct Row {
        std::vector<Item> items;
        double width = 0;
        double height = 0;
    };

    double horizontalSpacingValue() const { return horizontal_; }
    double verticalSpacingValue() const { return vertical_; }

    // The size wanted for a proposed width (none: every child on one row).
    QSizeF sizeThatFits(std::optional<double> proposedWidth) const;
    std::vector<Row> makeRows(double maximumWidth) const;

    void addItem(QLayoutItem* item) override;
    void insertWidget(int index, QWidget* widget);
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QSizeF measure(QLayoutItem* item, double maximumWidth) const;
    double horizontal_;
    double vertical_;
    QList<QLayoutItem*> items_;
};

} // namespace mivo::oscbrowser
