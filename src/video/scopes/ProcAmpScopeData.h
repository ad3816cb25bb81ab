#pragma once
// What the scope analyser hands the scope views: histograms, an RGB
// waveform and vectorscope points of one analysed frame.

#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace mivo {

enum class ProcAmpScopeType { histogram, vectorscope, waveform };
inline constexpr std::array<ProcAmpScopeType, 3> kAllProcAmpScopeTypes = {
    ProcAmpScopeType::histogram, ProcAmpScopeType::vectorscope, ProcAmpScopeType::waveform};
QString rawValue(ProcAmpScopeType type);
std::optional<ProcAmpScopeType> procAmpScopeTypeFromRawValue(const QString& text);

// The crop the analysed picture is seen through, as the output's crop.
struct ProcAmpScopeCropParams {
    float scale = 1, panX = 0, panY = 0, rotation = 0;
};

struct ProcAmpScopeData {
    // Bin i for 8-bit value i, 0 … 1. R, G and B share one divisor (the
    // largest bin of the three) so that they keep their relative heights.
    std::vector<float> histogramR = std::vector<float>(256), histogramG = std::vector<float>(256),
                       histogramB = std::vector<float>(256), histogramL = std::vector<float>(256);
    // (Cb, Cr) of sampled pixels, BT.709, each −0.5 … 0.5.
    std::vector<std::pair<float, float>> vectorscopePoints;
    // Columns from left to right, each 256 bins 0 … 1 (divided per channel by its largest bin).
    std::vector<std::vector<float>> waveformR, waveformG, waveformB;

    bool operator==(const ProcAmpScopeData&) const = default;
};

} // namespace mivo
