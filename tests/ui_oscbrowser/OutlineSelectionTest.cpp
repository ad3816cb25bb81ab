// Outline selection on the program's clock: picks pin the highlight, the
// quiet time and the hard cap release it; scroll reports follow the list;
// and the rule that turns category positions into the active entry.

#include "ui/oscbrowser/model/OutlineSelection.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace mivo;
using namespace mivo::oscbrowser;

namespace {

class OutlineSelectionTest : public test::CoreFixture {
protected:
    // Reports a scroll position every 50 ms for `duration`; returns when the pin ended (or none).
    std::optional<Duration> reportFor(Duration duration, Duration since = {})
    {
        std::optional<Duration> released;
        for (Duration t = since; t < duration; t += 50ms) {
            selection.updateFromScroll(category);
            advance(50ms);
            if (!released && !selection.isPinned.get())
                released = t + 50ms;
        }
        return released;
    }
    OutlineSelection selection;
    const BrowserOutlineAnchor picked = BrowserOutlineAnchor::forCategory(MacroCategory::outputs, "Audio");
    const BrowserOutlineAnchor category = BrowserOutlineAnchor::forCategory(MacroCategory::globalCommands, "OSC");
};

} // namespace

TEST_F(OutlineSelectionTest, ReportsDuringAPinHoldItUntilTheQuietTimeOrTheHardCap)
{
    selection.pin(picked);
    EXPECT_TRUE(selection.isPinned.get());
    EXPECT_TRUE(selection.lastChangeWasUserPick.get());
    EXPECT_EQ(selection.currentMacro.get(), MacroCategory::outputs);
    // 1.5 s of reports: released 0.18 s after the last one (at 1.45 s).
    reportFor(1500ms);
    EXPECT_TRUE(selection.isPinned.get());
    advance(120ms);
    EXPECT_TRUE(selection.isPinned.get());
    advance(20ms);
    EXPECT_FALSE(selection.isPinned.get());
    EXPECT_EQ(selection.anchor.get(), picked); // the highlight stays until the next report
    selection.updateFromScroll(category);
    EXPECT_EQ(selection.anchor.get(), category);
    EXPECT_FALSE(selection.lastChangeWasUserPick.get());
    EXPECT_EQ(selection.currentMacro.get(), MacroCategory::globalCommands);

    // 3 s of reports: the hard cap ends the pin 2.0 s after the pick.
    selection.pin(picked);
    const auto released = reportFor(3000ms);
    ASSERT_TRUE(released);
    EXPECT_EQ(*released, 2000ms);
    EXPECT_FALSE(selection.releasePending());
    EXPECT_FALSE(selection.hardCapPending());
}

TEST_F(OutlineSelectionTest, APickWithoutScrollingAndARepick)
{
    selection.pin(picked);
    advance(170ms);
    EXPECT_TRUE(selection.isPinned.get());
    advance(10ms);
    EXPECT_FALSE(selection.isPinned.get());

    // A second pick 1.9 s after the first restarts the hard cap.
    selection.pin(picked);
    reportFor(1900ms);
    selection.pin(BrowserOutlineAnchor::forMacro(MacroCategory::userCommands));
    EXPECT_EQ(selection.currentMacro.get(), MacroCategory::userCommands);
    const auto released = reportFor(2500ms);
    ASSERT_TRUE(released);
    EXPECT_EQ(*released, 2000ms);
}

TEST_F(OutlineSelectionTest, ScrollReportsNotifyOnlyOnChange)
{
    int anchors = 0, macros = 0;
    auto a = selection.anchor.observe([&](const auto&, const auto&) { ++anchors; });
    auto m = selection.currentMacro.observe([&](const auto&, const auto&) { ++macros; });
    selection.updateFromScroll(category);
    selection.updateFromScroll(category);
    selection.updateFromScroll(BrowserOutlineAnchor::forCategory(MacroCategory::globalCommands, "Pins"));
    EXPECT_EQ(anchors, 2);
    EXPECT_EQ(macros, 1); // a category change within one group keeps the group
}

TEST(ActiveOutlineAnchorTest, PositionsToTheActiveEntry)
{
    auto a = [](const char* n) { return BrowserOutlineAnchor::forCategory(MacroCategory::outputs, n); };
    const double line = 44 + 16;
    // At rest at the top: the first category's marker lies 8 points below the header.
    EXPECT_EQ(activeOutlineAnchor({{a("A"), 52}, {a("B"), 300}}, line, false), a("A"));
    // The lowest category that has reached the line.
    EXPECT_EQ(activeOutlineAnchor({{a("A"), -400}, {a("B"), -20}, {a("C"), 60}, {a("D"), 400}}, line, false), a("C"));
    // None has: the first one below the line.
    EXPECT_EQ(activeOutlineAnchor({{a("C"), 200}, {a("B"), 90}}, line, false), a("B"));
    // At the bottom: the last laid out, whether or not it reached the line.
    EXPECT_EQ(activeOutlineAnchor({{a("A"), -30}, {a("B"), 500}}, line, true), a("B"));
    EXPECT_FALSE(activeOutlineAnchor({}, line, true));

    ScrollGeometry g{600, 590, 44};
    EXPECT_TRUE(isAtBottom({{a("A"), -30}}, g));
    EXPECT_FALSE(isAtBottom({{a("A"), 0}}, g));     // content shorter than the view: nothing scrolled
    EXPECT_FALSE(isAtBottom({}, g));
    g.contentBottomY = 602;
    EXPECT_FALSE(isAtBottom({{a("A"), -30}}, g));
    g.contentBottomY = 601;
    EXPECT_TRUE(isAtBottom({{a("A"), -30}}, g));
    g.viewportHeight = 0;
    EXPECT_FALSE(isAtBottom({{a("A"), -30}}, g));
}
