// The command flow layout: rows, wrapping, spacing and the reported size.

#include "ui/oscbrowser/CommandFlowLayout.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace mivo::oscbrowser;

namespace {

QWidget* child(QWidget* parent, int w, int h)
{
    auto* c = new QWidget(parent);
    c->setFixedSize(w, h);
    return c;
}

} // namespace

TEST(FlowLayoutTest, RowsWrapAndStack)
{
    QWidget host;
    auto* flow = new CommandFlowLayout(9, 7, &host);
    EXPECT_EQ(flow->sizeThatFits(std::nullopt), QSizeF(0, 0));
    EXPECT_EQ(flow->sizeThatFits(120.0), QSizeF(120, 0));
    QWidget* a = child(&host, 50, 20);
    QWidget* b = child(&host, 60, 26);
    QWidget* c = child(&host, 70, 26);
    flow->addWidget(a);
    flow->addWidget(b);
    flow->addWidget(c);
    // No width: one row, the ideal widths and the spacings between them.
    EXPECT_EQ(flow->sizeThatFits(std::nullopt), QSizeF(50 + 9 + 60 + 9 + 70, 26));
    // Exactly filling the width does not wrap; the reported width is the proposal.
    EXPECT_EQ(flow->sizeThatFits(119.0), QSizeF(119, 26 + 7 + 26)); // 26 + 7 + 26 = 59
    EXPECT_EQ(flow->sizeThatFits(400.0), QSizeF(400, 26));
    flow->setGeometry(QRect(0, 0, 119, 59));
    EXPECT_EQ(a->geometry(), QRect(0, 0, 50, 20)); // a shorter child keeps its top on the row's top
    EXPECT_EQ(b->geometry(), QRect(59, 0, 60, 26));
    EXPECT_EQ(c->geometry(), QRect(0, 33, 70, 26));
    // Width 0 with a positive spacing: every child on a row of its own.
    EXPECT_EQ(flow->makeRows(0).size(), 3u);
    // A child wider than the width takes a row of its own, and the next starts another.
    QWidget* wide = child(&host, 300, 10);
    flow->insertWidget(1, wide);
    const auto rows = flow->makeRows(200);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].items.size(), 1u);
    EXPECT_EQ(rows[1].width, 300);
    EXPECT_EQ(flow->heightForWidth(200), 20 + 7 + 10 + 7 + 26);
}
