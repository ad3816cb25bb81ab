// The list's rows and positions without cards: markers, estimates until a
// card is measured, heights kept per command, width and layout, and which
// rows a visible band reaches.

#include "BrowserTestSupport.h"

#include "ui/oscbrowser/model/CommandListLayout.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::oscbrowser;

TEST(ListLayoutTest, RowsPositionsAndMeasuredHeights)
{
    auto engine = std::make_shared<test::RecordingEngine>();
    CommandBrowserViewModel vm(engine, test::catalogue("a,Incoming Command,,,,,,0,,Cat,,\n"
                                                       "b,Incoming Command,,,,,,0,,Cat,,\n"
                                                       "c,Outgoing Command,,,,,,0,,Out,,\n"));
    CommandListLayout layout;
    layout.setGroups(vm.displayGroups.get(), vm);
    layout.setCardGeometry(800, false);
    using K = ListRow::Kind;
    std::vector<K> kinds;
    for (const auto& r : layout.rows())
        kinds.push_back(r.kind);
    EXPECT_EQ(kinds, (std::vector<K>{K::groupMarker, K::categoryMarker, K::card, K::card, K::groupMarker,
                                     K::categoryMarker, K::card, K::endMarker}));
    // The first category's marker lies one marker and one spacing below the start.
    EXPECT_EQ(layout.rowTop(1), 8);
    EXPECT_EQ(layout.rowTop(2), 16);
    EXPECT_EQ(layout.rowHeight(2), CommandListLayout::kEstimatedCardHeight);
    const double before = layout.contentHeight();
    EXPECT_EQ(before, 5 * 1 + 3 * 110 + 7 * 7 + 24);

    const std::int64_t a = layout.rows()[2].commandId;
    EXPECT_TRUE(layout.setMeasuredHeight(a, 90));
    EXPECT_FALSE(layout.setMeasuredHeight(a, 90));
    EXPECT_EQ(layout.rowTop(3), 16 + 90 + 7);
    EXPECT_EQ(layout.contentHeight(), before - 20);
    // Another width: the last known height stands in until the card is measured there.
    layout.setCardGeometry(500, true);
    EXPECT_FALSE(layout.measuredHeight(a));
    EXPECT_EQ(layout.rowHeight(2), 90);
    EXPECT_EQ(layout.rowHeight(3), CommandListLayout::kEstimatedCompactCardHeight);
    layout.setMeasuredHeight(a, 140);
    layout.setCardGeometry(800, false);
    EXPECT_EQ(layout.rowHeight(2), 90);

    EXPECT_EQ(layout.rowsBetween(0, 10), (std::pair<std::size_t, std::size_t>{0, 2}));
    EXPECT_EQ(layout.rowsBetween(20, 120), (std::pair<std::size_t, std::size_t>{2, 4}));
    EXPECT_EQ(layout.rowOf(MainScrollTarget::forCategory(MacroCategory::outputs, "Out")), 5u);
    EXPECT_EQ(layout.rowOf(MainScrollTarget::forCommand(a)), 2u);
    EXPECT_FALSE(layout.rowOf(MainScrollTarget::forCommand(999)));
}
