/*
 * Turns video frames into scope data on a worker thread of its own. There is one Work slot:
 * `analyze` claims it through `isProcessing_`, copies the frame and crop into it and raises
 * `ticket_`; `run` wakes on the ticket, crops and shrinks the copy, converts it to RGBA, has
 * `computeScopes` count it, posts the result to the main thread and clears the flag. The slot has
 * no lock, so whoever holds the claim or the ticket is alone in touching it.
 */
#include "video/scopes/ProcAmpScopeAnalyzer.h"

#include "misolib/FrameOps.h"

#include "core/MainThread.h"

#include <algorithm>
#include <cmath>

namespace mivo {

QString rawValue(ProcAmpScopeType type)
{
    switch (type) {
    case ProcAmpScopeType::histogram: return QStringLiteral("histogram");
    case ProcAmpScopeType::vectorscope: return QStringLiteral("vectorscope");
    case ProcAmpScopeType::waveform: return QStringLiteral("waveform");
    }
    // Reached only by a value outside the three cases.
    return {};
}

std::optional<ProcAmpScopeType> procAmpScopeTypeFromRawValue(const QString& text)
{
    // Goes through `rawValue`, so both directions share one list of texts; the match is exact, and
    // "Histogram" gives nothing.
    for (ProcAmpScopeType t : kAllProcAmpScopeTypes)
        if (rawValue(t) == text)
            return t;
    return std::nullopt;
}

struct ProcAmpScopeAnalyzer::Work {
    I420Buffer input; // the frame copied by `analyze`
    ProcAmpScopeCropParams crop;
    I420Buffer analysis; // at most 320 × 180
    std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(std::size_t(analysisWidth) * analysisHeight * 4);
};

ProcAmpScopeAnalyzer::ProcAmpScopeAnalyzer() : work_(std::make_unique<Work>())
{
    // Reserved at the largest sizes used later: `analyze` limits the copy to these bounds, and
    // `analysisSize` fits the picture into the analysis bounds.
    work_->input.reserve(kMaxCopyWidth, kMaxCopyHeight);
    work_->analysis.reserve(analysisWidth, analysisHeight);
    // Started last, because `run` uses the work and its buffers.
    thread_ = std::jthread([this](std::stop_token st) { run(st); });
}

ProcAmpScopeAnalyzer::~ProcAmpScopeAnalyzer()
{
    thread_.request_stop();
    // The worker sleeps until the ticket changes, so a stop request alone would leave it asleep
    // and the join would hang. The request comes first so that the woken worker sees it.
    ticket_.fetch_add(1, std::memory_order_release);
    ticket_.notify_all();
    // Waits for a running analysis to end; after this no new result is posted, and clearing the
    // flag behind `alive_` turns away those still queued.
    thread_.join();
    *alive_ = false;
}

// The worker reads `gate_` without a lock, so set it before the first frame is handed over; the
// ticket then publishes it.
void ProcAmpScopeAnalyzer::setAnalysisGateForTesting(std::function<void()> gate) { gate_ = std::move(gate); }

QSize ProcAmpScopeAnalyzer::analysisSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    // The tighter side decides: 640 × 480 gives min(0.375, 0.5) and so 240 × 180. A very flat
    // picture can truncate to zero, as 1280 × 2 does to 320 × 0, and `run` skips it.
    const double k = std::min(double(analysisHeight) / height, double(analysisWidth) / width);
    return {int(k * width), int(k * height)};
}

bool ProcAmpScopeAnalyzer::isNoCrop(const ProcAmpScopeCropParams& c)
{
    return std::abs(c.scale - 1) < 0.001f && std::abs(c.panX) < 0.001f && std::abs(c.panY) < 0.001f &&
           std::abs(c.rotation) < 0.001f;
}

void ProcAmpScopeAnalyzer::analyze(const I420View& image, ProcAmpScopeCropParams crop)
{
    // Must precede the claim: only `run` clears the flag, so returning after the claim without
    // raising the ticket would block every later frame.
    if (image.empty())
        return;
    // The exchange lets just one of several racing callers in. Its acquire pairs with the release
    // at the end of `run`, so the worker has finished with the buffers before they are
    // overwritten.
    if (isProcessing_.exchange(true, std::memory_order_acq_rel)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Only this thread touches the work until the ticket hands it over.
    int w = image.width, h = image.height;
    // 2560 × 1440 gives k = 0.5 and so 1280 × 720. The floor of 2 keeps extreme shapes from losing
    // a side: 10000 × 1 would otherwise have height 0.
    if (w > kMaxCopyWidth || h > kMaxCopyHeight) {
        const double k = std::min(double(kMaxCopyWidth) / w, double(kMaxCopyHeight) / h);
        w = std::max(2, int(w * k));
        h = std::max(2, int(h * k));
    }
    work_->input.setSize(w, h);
    scalePicture(image, work_->input.view());
    work_->crop = crop;
    // The release publishes the copied frame and crop to the worker's acquire load.
    ticket_.fetch_add(1, std::memory_order_release);
    ticket_.notify_one();
}

void ProcAmpScopeAnalyzer::run(std::stop_token stop)
{
    // Starts equal to the ticket's initial value, so a frame handed over before the first wait is
    // not missed: the ticket is then 1 and the wait returns at once.
    std::uint32_t seen = 0;
    for (;;) {
        ticket_.wait(seen, std::memory_order_acquire);
        seen = ticket_.load(std::memory_order_acquire);
        if (stop.stop_requested())
            return;
        // The claim is still held here, so frames arriving while the gate blocks are dropped.
        if (gate_)
            gate_();
        Work& w = *work_;
        const I420View input = w.input.constView();
        const QSize size = analysisSize(input.width, input.height);
        // If there is no usable size, nothing is posted or counted, but the claim is still
        // released below.
        if (size.width() > 0 && size.height() > 0 && w.analysis.setSize(size.width(), size.height())) {
            if (isNoCrop(w.crop))
                scalePicture(input, w.analysis.view());
            else
                renderCrop(input, CropPose{w.crop.scale, w.crop.panX, w.crop.panY, w.crop.rotation}, w.analysis.view());
            // Rows are packed at the current width, as `computeScopes` expects; a smaller picture
            // uses only the start of the buffer.
            pictureToRgba(w.analysis.constView(), w.rgba.data(), size.width() * 4, ColorMatrix::Rec709);
            ProcAmpScopeData result = computeScopes(w.rgba.data(), size.width(), size.height());
            // The posted call holds a raw `this`, so it carries a weak flag to test first. Test
            // and destructor both run on the main thread and cannot interleave.
            std::weak_ptr<bool> alive = alive_;
            runOnMainThread([this, alive, result = std::move(result)]() mutable {
                if (const auto a = alive.lock(); a && *a)
                    data.set(std::move(result));
            });
            done_.fetch_add(1, std::memory_order_relaxed);
        }
        isProcessing_.store(false, std::memory_order_release);
    }
}

// Counts everything in one pass over the pixels, then scales the counts. Null or empty input
// returns the default result: zero histograms, no points and no waveform columns.
ProcAmpScopeData ProcAmpScopeAnalyzer::computeScopes(const std::uint8_t* pixels, int width, int height)
{
    ProcAmpScopeData d;
    if (!pixels || width <= 0 || height <= 0)
        return d;
    std::array<std::uint32_t, 256> r{}, g{}, b{}, l{};
    // At width 320, pixel 8 falls in column 8 × 200 / 320 = 5; pictures up to 200 wide get one
    // column per pixel.
    const int columns = std::min(width, 200);
    using Column = std::array<std::uint32_t, 256>;
    const auto n = static_cast<std::size_t>(columns);
    std::vector<Column> wr(n), wg(n), wb(n);
    const std::int64_t total = std::int64_t(width) * height;
    // 320 × 180 is 57600 pixels, so every 7th is sampled, which makes 8229 points. Below 16000
    // pixels the stride is 1.
    const std::int64_t stride = std::max<std::int64_t>(1, total / 8000);
    d.vectorscopePoints.reserve(std::size_t((total + stride - 1) / stride));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + std::ptrdiff_t(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            const int R = row[4 * x], G = row[4 * x + 1], B = row[4 * x + 2];
            ++r[std::size_t(R)];
            ++g[std::size_t(G)];
            ++b[std::size_t(B)];
            // The weights add up to 256, so white gives exactly 255 and the index stays within the
            // bins.
            ++l[std::size_t((77 * R + 150 * G + 29 * B) >> 8)];
            const std::size_t col = std::size_t(std::int64_t(x) * columns / width);
            ++wr[col][std::size_t(R)];
            ++wg[col][std::size_t(G)];
            ++wb[col][std::size_t(B)];
            // Counts along the whole picture, not per row, so the samples shift from row to row:
            // at width 320 and stride 7 the second row starts at x = 2.
            if ((std::int64_t(y) * width + x) % stride == 0) {
                const double rf = R / 255.0, gf = G / 255.0, bf = B / 255.0;
                const double luma = 0.2126 * rf + 0.7152 * gf + 0.0722 * bf;
                // The divisors are twice (1 − 0.0722) and twice (1 − 0.2126), which puts pure blue
                // at Cb 0.5 and pure red at Cr 0.5.
                d.vectorscopePoints.emplace_back(float((bf - luma) / 1.8556), float((rf - luma) / 1.5748));
            }
        }
    }
    const auto maxOf = [](const std::array<std::uint32_t, 256>& a) { return *std::max_element(a.begin(), a.end()); };
    const double rgbMax = std::max<double>(1.0, std::max({maxOf(r), maxOf(g), maxOf(b)}));
    const double lMax = std::max<double>(1.0, maxOf(l));
    for (std::size_t i = 0; i < 256; ++i) {
        d.histogramR[i] = float(r[i] / rgbMax);
        d.histogramG[i] = float(g[i] / rgbMax);
        d.histogramB[i] = float(b[i] / rgbMax);
        d.histogramL[i] = float(l[i] / lMax);
    }
    // One divisor serves all columns of a channel, so columns stay comparable: with a largest bin
    // of 180, a count of 90 becomes 0.5 wherever it stands.
    const auto normalise = [&](const std::vector<std::array<std::uint32_t, 256>>& in, std::vector<std::vector<float>>& out) {
        std::uint32_t m = 1;
        for (const auto& c : in)
            m = std::max(m, maxOf(c));
        out.assign(in.size(), std::vector<float>(256));
        for (std::size_t c = 0; c < in.size(); ++c)
            for (std::size_t i = 0; i < 256; ++i)
                out[c][i] = float(double(in[c][i]) / m);
    };
    normalise(wr, d.waveformR);
    normalise(wg, d.waveformG);
    normalise(wb, d.waveformB);
    return d;
}

} // namespace mivo
