#pragma once
// The drawing aids of the effects preview: framing guides and one
// aspect-ratio mask. Nothing of them reaches an output.

#include <array>

namespace mivo {

enum class GuideOverlay { thirdsGrid, centerLines, crosshair, personSilhouette, safeAreas };
enum class AspectRatioOverlay { none, fourThree, oneOne, nineSixteen };

inline constexpr std::array<GuideOverlay, 5> kAllGuideOverlays = {
    GuideOverlay::thirdsGrid, GuideOverlay::centerLines, GuideOverlay::crosshair, GuideOverlay::personSilhouette,
    GuideOverlay::safeAreas};
inline constexpr std::array<AspectRatioOverlay, 4> kAllAspectRatioOverlays = {
    AspectRatioOverlay::none, AspectRatioOverlay::fourThree, AspectRatioOverlay::oneOne, AspectRatioOverlay::nineSixteen};

} // namespace mivo
