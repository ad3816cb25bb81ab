#pragma once
// The processing chain of an output: ordered stages that turn the newest
// frame into the picture the output sends, run by the output's lane once per
// cycle.
//
//   Source       the frame as it was handed over
//   Crop         turned, cropped and scaled to the output's size
//   Color        picture correction
//   Overlays     image overlays and the name tag, in their layer order
//   ShareCursor  a share's mouse cursor
//   Program      video loss and freeze: what goes out
//
// A stage that changes nothing (a crop of the whole frame at its own size,
// no colour, no overlay or cursor) writes no picture: it hands on the one
// it was given, down to the pooled frame the lane copied in.
//
// What the stages draw with (colour values, the overlay layer, the cursor
// sprite, the loss picture) is made on the main thread and published as one
// immutable settings value; the lane loads it once per cycle.
//
// Taps. Each stage has a source endpoint in the media core, made the first
// time someone asks for it (`stageSource`). Any video sink routed from it is
// handed the picture after that stage; a stage whose source nobody routes
// costs one look at an atomic per cycle. The Program stage's source always
// exists: the output's destination, its recorder and its frame handler are
// routed from it.

#include "misolib/StillPicture.h"
#include "misolib/ColorTables.h"
#include "misolib/Frame.h"
#include "misolib/FrameOps.h"
#include "misolib/HorizontalFilter.h"
#include "misolib/PictureSettings.h"
#include "misolib/PropertiesModel.h"
#include "misolib/StreamModel.h"

#include "core/media/MediaCore.h"
#include "core/rt/FramePool.h"
#include "core/rt/MediaClock.h"
#include "core/rt/Snapshot.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>

namespace mivo {

enum class MISOLibStage : int { Source = 0, Crop, Color, Overlays, ShareCursor, Program, Count };
inline constexpr int kMISOLibStageCount = int(MISOLibStage::Count);
// "source", "crop", ...: the stage's part of its endpoint's name.
const char* stageName(MISOLibStage stage);

// What the main thread prepares for the chain; replaced as a whole.
struct MISOLibChainSettings {
    int lossMode = MISOLibVideoLossModeBlack;
    // The colour tables; none while the values leave the picture alone.
    std::shared_ptr<const ColorTables> color;
    std::shared_ptr<const MISOLibStillPicture> lossPicture;
    std::shared_ptr<const I420ALayer> overlays;
    std::shared_ptr<const I420ALayer> cursor;
};

// A share cursor position that any thread moves.
struct MISOLibCursorState {
    std::atomic<float> x{0.0f}, y{0.0f};
    std::atomic<bool> visible{false};
};

class MISOLibProcessingChain {
public:
    // `name` prefixes the stage endpoints' names ("Output 1 · crop").
    MISOLibProcessingChain(media::MediaCore& core, std::string name);
    ~MISOLibProcessingChain(); // removes its endpoints (the lane has stopped)
    MISOLibProcessingChain(const MISOLibProcessingChain&) = delete;
    MISOLibProcessingChain& operator=(const MISOLibProcessingChain&) = delete;

    // ---- main thread ----
    // Buffers for pictures of this size; the lane is not running.
    void prepare(int width, int height, ColorMatrix matrix);
    void publish(std::shared_ptr<const MISOLibChainSettings> settings)
    {
        settings_.publish(std::move(settings));
        settingsPublished_.fetch_add(1, std::memory_order_release);
    }
    std::shared_ptr<const MISOLibChainSettings> settings() const { return settings_.load(); }
    // The source endpoint of a stage, made on first use.
    media::EndpointId stageSource(MISOLibStage stage);
    // The scope feed, made on first use: once per cycle, the newest frame
    // upright and whole (before its crop), reduced to fit the output's size
    // and 640 × 360, without correction. While nothing is routed from it
    // the lane does no work for it.
    media::EndpointId scopeFeedSource();
    static constexpr int kScopeFeedMaxWidth = 640;
    static constexpr int kScopeFeedMaxHeight = 360;
    media::EndpointId programSource() const { return ports_[int(MISOLibStage::Program)]->id(); }
    void rename(const std::string& name);
    // The sources of the chain's stages and scope feed made so far (their
    // routes go when the output is replaced).
    void appendSources(std::vector<media::EndpointId>& out) const;
    int width() const { return width_; }
    int height() const { return height_; }
    ColorMatrix matrix() const { return matrix_; }

    // ---- the lane, once per cycle ----
    // A new frame: the Source, Crop and Color stages. `used` is false when
    // the frame could not be used (`noRoom`: a turned frame larger than the
    // room made for turning, which the main thread then makes).
    struct FrameResult {
        bool used = false;
        bool noRoom = false;
    };
    FrameResult acceptFrame(const I420View& frame, int rotation, const CropPose& pose, rt::MediaTimePoint at,
                            std::int64_t index);
    // No new frame: a scope feed routed since the last one gets its picture
    // from the frame the lane kept.
    void refreshScopeFeed(const I420View& frame, int rotation);
    // No new frame, and the held one is to go (a freeze shows black then).
    void clearFreeze()
    {
        haveBase_ = false;
        fresh_ = true;
    }
    // Overlays, cursor and loss over the last frame; the Program picture
    // goes to the sinks routed from it. `frame` is the pooled frame the lane
    // keeps (the last one used): a Program picture that is that frame goes
    // out with it, so that a sink may hold it instead of copying it, and
    // with `small`, a smaller copy of that frame, when one was made.
    // Returns how many took it.
    int present(bool loss, const MISOLibCursorState& cursor, const MISOLibPropertiesView& props,
                rt::MediaTimePoint at, std::int64_t index, const rt::FrameRef* frame = nullptr,
                const I420View& small = {});
    // Whether any sink is routed from the Program stage (a chain whose
    // picture nobody takes need not run).
    bool programRouted() const { return ports_[int(MISOLibStage::Program)]->routed(); }
    // The room for turning: made on the main thread when the lane asks.
    bool wantsTurnRoom() const { return wantTurned_.load(std::memory_order_relaxed); }
    void makeTurnRoom(int width, int height);
    // Whole pictures this chain has written on the road to the Program
    // stage: the turned frame, the cropped or scaled one, the colour
    // stage's, the composed one. A stage that changes nothing writes none
    // and hands on what it was given. Any thread.
    std::uint64_t picturesMade() const { return made_.load(std::memory_order_relaxed); }

private:
    void tap(MISOLibStage stage, const I420View& picture, rt::MediaTimePoint at, std::int64_t index);
    // The frame upright (turned into the room for turning when the SDK delivered it turned); empty when there is no room.
    I420View upright(const I420View& frame, int rotation, FrameResult& result);
    void reduceForScopes(const I420View& upright);
    // A frame this chain could not use: the lane may let go of the one it
    // still shows, so it keeps a copy of its own.
    void keepOwnPicture();

    media::MediaCore& core_;
    std::string name_;
    std::array<std::shared_ptr<media::VideoSourcePort>, kMISOLibStageCount> ports_;
    // Raw copies the lane reads; set before the port is first routed.
    std::array<std::atomic<media::VideoSourcePort*>, kMISOLibStageCount> tapPorts_{};
    std::shared_ptr<media::VideoSourcePort> scopePort_;
    std::atomic<media::VideoSourcePort*> scopeFeed_{nullptr};
    I420Buffer reduced_{kScopeFeedMaxWidth, kScopeFeedMaxHeight}; // the scope feed's picture
    bool haveReduced_ = false;
    Snapshot<MISOLibChainSettings> settings_;
    // Counts publishes: a count, not the settings' address, tells the lane
    // that they changed (a freed one's address may come again).
    std::atomic<std::uint64_t> settingsPublished_{0};
    int width_ = 0, height_ = 0;
    ColorMatrix matrix_ = ColorMatrix::Rec709;
    I420Buffer base_;     // the last frame, cropped, scaled and corrected, when one of those changed it
    // The crop's row samplers, made here and remade by the lane only when
    // the geometry changes.
    std::unique_ptr<ScaleRowFilters> rowFilters_ = std::make_unique<ScaleRowFilters>();
    // The last frame after the Crop and Color stages: `base_`, or the frame
    // as the lane handed it when they changed nothing (the lane keeps that
    // frame until the next one is used).
    I420View current_;
    I420Buffer composed_; // with overlays and cursor
    std::shared_ptr<const MISOLibStillPicture> black_; // shared by the chains of this size
    I420Buffer turned_;   // a source the SDK delivered turned (made on first need)
    bool haveBase_ = false;
    // Whether the next Program picture may differ from the last one (a
    // frame came, or the size or the freeze changed), and what the last one
    // was made of: the settings, the picture sent, whether in loss. Lane only.
    bool fresh_ = true;
    struct ProgramMade {
        std::uint64_t settings = 0;
        const std::uint8_t* picture = nullptr;
        bool loss = false;
    } lastProgram_;
    std::atomic<bool> wantTurned_{false};
    std::atomic<std::uint64_t> made_{0};
};

} // namespace mivo
