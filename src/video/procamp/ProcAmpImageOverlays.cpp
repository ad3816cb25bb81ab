// Image overlays between the model and the library: the layer order, the
// library array built from the items, seeding from the output and the
// check for uncommitted overlay changes.

#include "video/procamp/ProcAmpSettings.h"

#include <algorithm>

namespace mivo {

namespace {

// The position of the first entry that `match` accepts, or −1.
template <class Match>
int positionOf(const std::vector<OverlayLayer>& order, Match match)
{
    const auto it = std::find_if(order.begin(), order.end(), match);
    return it == order.end() ? -1 : int(it - order.begin());
}

} // namespace

// The name tag's index in the stack, where 0 is the back. The order [image, name tag, image] gives
// 1; an order without a name tag gives 0 as well.
int ProcAmpSettings::nameTagZIndexFromLayerOrder() const
{
    return std::max(0, positionOf(overlayLayerOrder.get(), [](const OverlayLayer& l) { return l.isNameTag(); }));
}

// The result follows the item list, not the stack; the stacking travels in each entry's z-index.
// With the order [A, name tag, B], A is sent with 0 and B with 2, whichever comes first in the
// list.
std::vector<MISOCustomImageOverlay> ProcAmpSettings::buildBridgedOverlayArray() const
{
    std::vector<MISOCustomImageOverlay> out;
    const auto& order = overlayLayerOrder.get();
    for (const CustomImageOverlayItem& item : customImageOverlays.get()) {
        const int z = positionOf(order, [&](const OverlayLayer& l) { return l.isCustomImage(item.id); });
        if (z < 0)
            continue; // not in the stack: never sent
        // Hides only the copy that is sent; the item keeps its own isVisible. With no overlay
        // being edited the optional is empty and equals no id.
        const bool editing = editingOverlayID.get() == item.id;
        // An item for which the library returns no object is left out, so the result can be
        // shorter than the list.
        if (auto o = MISOCustomImageOverlay::initWithURL(item.url.toString(), item.isVisible && !editing,
                                                         narrowToFloat(item.positionX), narrowToFloat(item.positionY),
                                                         narrowToFloat(item.scale), narrowToFloat(item.rotation),
                                                         narrowToFloat(item.opacity), z))
            out.push_back(std::move(*o));
    }
    return out;
}

// Replaces both the item list and the stack. The items get fresh ids, so ids kept from before the
// seeding no longer match anything.
void ProcAmpSettings::seedCustomImageOverlays(const MISOLibStreamOutput& output)
{
    const MISOLibPictureSettings committed = output.picture();
    const std::vector<MISOCustomImageOverlay>& library = committed.customImageOverlays;
    if (library.empty()) {
        customImageOverlays = {};
        overlayLayerOrder = {OverlayLayer::nameTag()};
        return;
    }
    // The committed z-indexes only decide the order here. A name tag at 3 and an image at 1 become
    // the stack [image, name tag], with positions 1 and 0.
    std::vector<std::pair<int, OverlayLayer>> pairs{{committed.nameTagZIndex, OverlayLayer::nameTag()}};
    std::vector<CustomImageOverlayItem> items;
    for (const MISOCustomImageOverlay& o : library) {
        // Supplies the new id and the aspect ratio read from the file; the fields below then take
        // the library's values over the defaults.
        CustomImageOverlayItem item = CustomImageOverlayItem::make(QUrl(o.imageURL()));
        item.isVisible = o.visible();
        item.positionX = o.positionX();
        item.positionY = o.positionY();
        item.scale = o.scale();
        item.rotation = o.rotation();
        item.opacity = o.opacity();
        // The layer must carry this item's id, since buildBridgedOverlayArray finds an item's
        // z-index by it.
        pairs.emplace_back(o.zIndex(), OverlayLayer::customImage(item.id));
        items.push_back(std::move(item));
    }
    // Until the order is assigned too, the new ids are not in the stack and a push would send no
    // images. reseed keeps timed pushes off during that gap.
    customImageOverlays = std::move(items);
    // Equal z-indexes keep the name tag first and the images in library order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<OverlayLayer> order;
    for (const auto& [z, layer] : pairs)
        order.push_back(layer);
    overlayLayerOrder = std::move(order);
}

// Compares the array that a commit would write with the committed one, after the cheaper checks of
// count and name tag position.
bool ProcAmpSettings::customImageOverlaysChanged(const MISOLibStreamOutput& output) const
{
    const MISOLibPictureSettings picture = output.picture();
    const std::vector<MISOCustomImageOverlay>& committed = picture.customImageOverlays;
    const std::size_t items = customImageOverlays.get().size();
    if (committed.size() != items)
        return true;
    if (picture.nameTagZIndex != nameTagZIndexFromLayerOrder())
        return true;
    const std::vector<MISOCustomImageOverlay> built = buildBridgedOverlayArray();
    // An item that is not in the stack, or that the library did not accept, counts as a change.
    if (built.size() != items)
        return true;
    for (std::size_t i = 0; i < built.size(); ++i) {
        const MISOCustomImageOverlay& a = built[i];
        const MISOCustomImageOverlay& b = committed[i];
        // Entries are paired by their place in the list and compared without tolerance, as both
        // sides are library objects. An image being edited is built hidden, so it differs from a
        // visible committed one.
        if (QUrl(a.imageURL()) != QUrl(b.imageURL()) || a.visible() != b.visible() || a.positionX() != b.positionX() ||
            a.positionY() != b.positionY() || a.scale() != b.scale() || a.rotation() != b.rotation() ||
            a.opacity() != b.opacity() || a.zIndex() != b.zIndex())
            return true;
    }
    return false;
}

void ProcAmpSettings::resetCustomImageOverlayDefaults()
{
    // Each item's reset is a change of the list of its own.
    for (std::size_t i = 0; i < customImageOverlays.get().size(); ++i) {
        // The list is replaced as a whole, so each pass copies the current one, with the earlier
        // resets in it. Three images send three change signals. Id, file and place in the stack
        // stay.
        auto items = customImageOverlays.get();
        CustomImageOverlayItem& item = items[i];
        item.isVisible = true;
        item.positionX = 0.5;
        item.positionY = 0.5;
        item.scale = 1;
        item.rotation = 0;
        item.opacity = 1;
        customImageOverlays = std::move(items);
    }
}

void ProcAmpSettings::removeAllImageOverlays()
{
    // The image layers must go as well, or the name tag's z-index would still count images that no
    // longer exist.
    customImageOverlays = {};
    std::vector<OverlayLayer> order;
    for (const OverlayLayer& l : overlayLayerOrder.get())
        if (l.isNameTag())
            order.push_back(l);
    overlayLayerOrder = std::move(order);
}

} // namespace mivo
