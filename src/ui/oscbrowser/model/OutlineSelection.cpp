/*
 * Tracks which outline entry is current, fed by user picks and by scrolling. A pick pins its
 * anchor, so the scrolling that follows cannot move the selection until a quiet period or a hard
 * cap ends the pin. The free functions judge from measured heading offsets whether the list is at
 * its end and which heading is active.
 */
#include "OutlineSelection.h"

#include <algorithm>

namespace mivo::oscbrowser {

MainScrollTarget MainScrollTarget::forAnchor(const BrowserOutlineAnchor& a)
{
    return a.kind == BrowserOutlineAnchor::Kind::macro ? forMacro(a.macro) : forCategory(a.macro, a.name);
}

void OutlineSelection::pin(const BrowserOutlineAnchor& a)
{
    // The flags go first, so code reacting to the anchor finds them up to date.
    lastChangeWasUserPick = true;
    isPinned = true;
    anchor = a;
    setCurrentMacro(a.macro);
    scheduleRelease(true);
}

void OutlineSelection::updateFromScroll(const BrowserOutlineAnchor& a)
{
    if (isPinned.get()) {
        // Further scrolling extends the quiet period but not the hard cap, which therefore bounds
        // the pin.
        scheduleRelease(false);
        return;
    }
    if (anchor.get() == a)
        return;
    lastChangeWasUserPick = false;
    anchor = a;
    setCurrentMacro(a.macro);
}

void OutlineSelection::setCurrentMacro(MacroCategory m)
{
    if (currentMacro.get() != m)
        currentMacro = m;
}

void OutlineSelection::scheduleRelease(bool startingHardCap)
{
    releaseTimer_.start(kQuietTime, false, [this] { clearPin(); });
    if (startingHardCap)
        hardCapTimer_.start(kHardCap, false, [this] { clearPin(); });
}

void OutlineSelection::clearPin()
{
    isPinned = false;
    releaseTimer_.stop();
    hardCapTimer_.stop();
}

bool isAtBottom(const CategoryOffsets& offsets, const ScrollGeometry& g)
{
    // The negated comparisons also reject NaN measurements.
    if (!(g.viewportHeight > 0) || !(g.contentBottomY > 0) ||
        !(g.contentBottomY <= g.viewportHeight + OutlineSelection::kBottomTolerance) || offsets.empty())
        return false;
    // Content that fits without scrolling is not "at bottom"; some heading must have moved up.
    const auto smallest = std::min_element(offsets.begin(), offsets.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
    return smallest->second < OutlineSelection::kScrolledTest;
}

std::optional<BrowserOutlineAnchor> activeOutlineAnchor(const CategoryOffsets& offsets, double threshold, bool atBottom)
{
    if (offsets.empty())
        return std::nullopt;
    const std::pair<BrowserOutlineAnchor, double>* best = nullptr;
    // Headings near the end may never reach the threshold, so the lowest one wins.
    if (atBottom) {
        for (const auto& e : offsets)
            if (!best || e.second > best->second)
                best = &e;
        return best->first;
    }
    // With offsets -300, 20 and 400 and threshold 50, 20 wins; with threshold -400 none qualifies
    // and the topmost, -300, is taken below.
    for (const auto& e : offsets)
        if (e.second <= threshold && (!best || e.second > best->second))
            best = &e;
    if (best)
        return best->first;
    for (const auto& e : offsets)
        if (!best || e.second < best->second)
            best = &e;
    return best->first;
}

} // namespace mivo::oscbrowser
