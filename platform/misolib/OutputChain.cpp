/*
 * Runs one output's picture through its stages on the lane and delivers the result to whatever is
 * routed from each stage. The main thread calls prepare first, publishes settings and makes ports
 * on demand. In each cycle the lane hands a new frame to acceptFrame, or calls refreshScopeFeed
 * when there is none, and then calls present. acceptFrame leaves its result in current_, which
 * present draws over, replaces on loss, and sends. A view may point into the caller's frame, so
 * stages compare plane addresses to learn whose memory they hold before they write.
 */
#include "misolib/OutputChain.h"

#include <map>

namespace mivo {

namespace {

// One black picture per size for every chain (main thread): the loss
// picture of outputs without overlays, and what a chain shows before its
// first frame. Gone with the last chain of that size.
std::shared_ptr<const MISOLibStillPicture> blackPicture(int width, int height)
{
    // Weak references: the map keeps no picture alive, so a caller must hold the returned pointer,
    // and an expired slot is refilled below.
    static std::map<std::pair<int, int>, std::weak_ptr<const MISOLibStillPicture>> pictures;
    auto& slot = pictures[{width, height}];
    if (auto p = slot.lock())
        return p;
    auto p = std::make_shared<MISOLibStillPicture>(width, height);
    slot = p;
    return p;
}

} // namespace

const char* stageName(MISOLibStage stage)
{
    switch (stage) {
    case MISOLibStage::Source:
        return "source";
    case MISOLibStage::Crop:
        return "crop";
    case MISOLibStage::Color:
        return "colour";
    case MISOLibStage::Overlays:
        return "overlays";
    case MISOLibStage::ShareCursor:
        return "share cursor";
    // Count is no stage; it and any value outside the enum fall through to "program".
    case MISOLibStage::Program:
    case MISOLibStage::Count:
        break;
    }
    return "program";
}

MISOLibProcessingChain::MISOLibProcessingChain(media::MediaCore& core, std::string name)
    : core_(core), name_(std::move(name))
{
    // acceptFrame and present dereference the loaded settings without a check, so a default value
    // has to be in place before the lane runs.
    settings_.publish(std::make_shared<const MISOLibChainSettings>());
    // Made up front, because programSource, programRouted and present use this port directly.
    stageSource(MISOLibStage::Program);
}

MISOLibProcessingChain::~MISOLibProcessingChain()
{
    for (auto& p : ports_)
        if (p)
            core_.remove(p->id());
    if (scopePort_)
        core_.remove(scopePort_->id());
}

void MISOLibProcessingChain::appendSources(std::vector<media::EndpointId>& out) const
{
    for (const auto& p : ports_)
        if (p)
            out.push_back(p->id());
    if (scopePort_)
        out.push_back(scopePort_->id());
}

media::EndpointId MISOLibProcessingChain::scopeFeedSource()
{
    if (!scopePort_) {
        scopePort_ = core_.addVideoSource({"output-scope-feed", media::Medium::Video, media::Role::Source,
                                           name_ + " \u00b7 scope feed", media::Tap});
        if (!scopePort_)
            return {};
        // Stored only once the port is complete; the release pairs with the lane's acquire loads.
        // scopePort_ keeps the port alive behind this raw pointer.
        scopeFeed_.store(scopePort_.get(), std::memory_order_release);
    }
    return scopePort_->id();
}

media::EndpointId MISOLibProcessingChain::stageSource(MISOLibStage stage)
{
    auto& port = ports_[int(stage)];
    if (!port) {
        port = core_.addVideoSource({"output-stage", media::Medium::Video, media::Role::Source,
                                     name_ + " \u00b7 " + stageName(stage), media::Tap});
        // On failure the slot stays empty, so the next call for this stage tries again.
        if (!port)
            return {};
        tapPorts_[int(stage)].store(port.get(), std::memory_order_release);
    }
    return port->id();
}

void MISOLibProcessingChain::rename(const std::string& name)
{
    // Ports made later take their prefix from name_, so it changes even when no port exists yet.
    name_ = name;
    for (int i = 0; i < kMISOLibStageCount; ++i)
        if (ports_[i])
            core_.rename(ports_[i]->id(), name_ + " \u00b7 " + stageName(MISOLibStage(i)));
    if (scopePort_)
        core_.rename(scopePort_->id(), name_ + " \u00b7 scope feed");
}

void MISOLibProcessingChain::prepare(int width, int height, ColorMatrix matrix)
{
    width_ = width;
    height_ = height;
    matrix_ = matrix;
    // The stages' own pictures are drawn into before they are read: an
    // output whose stages change nothing never touches them.
    base_.reserve(width, height, false);
    base_.setSize(width, height);
    composed_.reserve(width, height, false);
    composed_.setSize(width, height);
    black_ = blackPicture(width, height);
    // Until a first frame is accepted the chain shows black, and with haveBase_ false a freeze
    // does too.
    current_ = black_->view();
    haveBase_ = false;
    fresh_ = true;
    haveReduced_ = false;
}

void MISOLibProcessingChain::makeTurnRoom(int width, int height)
{
    // The exchange comes first so that a pending request is cleared in any case. Once room exists,
    // each later call reserves for the size it is given, asked for or not.
    if (wantTurned_.exchange(false, std::memory_order_relaxed) || turned_.capacity() > 0)
        turned_.reserve(width, height);
}

void MISOLibProcessingChain::tap(MISOLibStage stage, const I420View& picture, rt::MediaTimePoint at,
                                 std::int64_t index)
{
    media::VideoSourcePort* port = tapPorts_[int(stage)].load(std::memory_order_acquire);
    if (!port)
        return;
    media::VideoFrame f;
    f.picture = picture;
    f.at = at;
    f.index = index;
    port->deliver(f);
}

// Rotation 0 returns the caller's own memory; other results live in turned_ and last until the
// next turn. At 90 or 270 the sides swap: a 1920 × 1080 frame needs a 1080 × 1920 picture. The
// lane does not allocate here: without room it raises wantTurned_ and gives up this frame.
I420View MISOLibProcessingChain::upright(const I420View& frame, int rotation, FrameResult& result)
{
    if (rotation == 0)
        return frame;
    const bool sideways = rotation == 90 || rotation == 270;
    const bool turned = turned_.setSize(sideways ? frame.height : frame.width, sideways ? frame.width : frame.height) &&
                        turnPicture(frame, rotation, turned_.view());
    if (!turned) {
        result.noRoom = !turned_.fits(frame.height, frame.width);
        if (result.noRoom) // the main thread makes room for the next ones
            wantTurned_.store(true, std::memory_order_relaxed);
        return {};
    }
    made_.fetch_add(1, std::memory_order_relaxed);
    return turned_.constView();
}

void MISOLibProcessingChain::keepOwnPicture()
{
    const I420View own = base_.constView();
    // These three belong to the chain and outlive the lane's frame. Any other address is the
    // caller's memory, which is copied into base_ before it can go.
    if (current_.y == own.y || current_.y == turned_.constView().y || current_.y == black_->view().y)
        return;
    copyPicture(current_, base_.view());
    made_.fetch_add(1, std::memory_order_relaxed);
    current_ = own;
}

void MISOLibProcessingChain::reduceForScopes(const I420View& src)
{
    const auto* feed = scopeFeed_.load(std::memory_order_acquire);
    if (!feed || !feed->routed() || src.empty())
        return;
    // The whole upright frame, fitted into the output's size and 640 × 360.
    const double k = std::min({1.0, double(std::min(width_, kScopeFeedMaxWidth)) / src.width,
                               double(std::min(height_, kScopeFeedMaxHeight)) / src.height});
    haveReduced_ = reduced_.setSize(std::max(2, int(src.width * k)), std::max(2, int(src.height * k)));
    if (haveReduced_)
        scalePicture(src, reduced_.view());
}

void MISOLibProcessingChain::refreshScopeFeed(const I420View& frame, int rotation)
{
    const auto* feed = scopeFeed_.load(std::memory_order_acquire);
    if (haveReduced_ || !feed || !feed->routed())
        return;
    // The result is dropped, but a missing room for turning is still requested through
    // wantTurned_.
    FrameResult ignored;
    reduceForScopes(upright(frame, rotation, ignored));
}

MISOLibProcessingChain::FrameResult MISOLibProcessingChain::acceptFrame(const I420View& frame, int rotation,
                                                                       const CropPose& pose, rt::MediaTimePoint at,
                                                                       std::int64_t index)
{
    FrameResult result;
    // Colour is applied only here, so newly published colour values show once acceptFrame runs
    // again, while overlays and the cursor change with the next present.
    const auto s = settings_.load();
    fresh_ = true;
    // This tap gets the frame before it is turned; the later stages see it upright.
    tap(MISOLibStage::Source, frame, at, index);
    const I420View src = upright(frame, rotation, result);
    if (src.empty()) {
        // The previous picture stays current, so present goes on showing it.
        keepOwnPicture();
        return result;
    }
    reduceForScopes(src);
    // A crop that changes nothing hands the frame on as it came: no copy.
    I420View picture = src;
    if (!cropChangesNothing(src.width, src.height, pose, width_, height_)) {
        renderCrop(src, pose, base_.view(), rowFilters_.get());
        picture = base_.constView();
        made_.fetch_add(1, std::memory_order_relaxed);
    }
    tap(MISOLibStage::Crop, picture, at, index);
    if (s->color) {
        // The tables are applied in place. A picture that is still the caller's frame or turned_
        // is copied first, or the correction would alter the source itself.
        if (picture.y != base_.constView().y) { // the colour stage's own picture
            copyPicture(picture, base_.view());
            made_.fetch_add(1, std::memory_order_relaxed);
        }
        applyColorTables(*s->color, base_.view());
        picture = base_.constView();
    }
    tap(MISOLibStage::Color, picture, at, index);
    current_ = picture;
    haveBase_ = true;
    result.used = true;
    return result;
}

int MISOLibProcessingChain::present(bool loss, const MISOLibCursorState& cursor, const MISOLibPropertiesView& props,
                                    rt::MediaTimePoint at, std::int64_t index, const rt::FrameRef* frame,
                                    const I420View& small)
{
    // Read before the settings, the reverse of the order in publish. A publish between the two
    // reads then pairs new settings with the old count, and the next cycle merely sends one
    // picture not marked as a repeat. The other way round, old settings could carry the new count
    // and the change would go out marked as a repeat.
    const std::uint64_t published = settingsPublished_.load(std::memory_order_acquire);
    const auto s = settings_.load();
    I420View view;
    bool transparent = false;
    bool cursorDrawn = false;
    auto compose = [&] {
        const bool drawCursor = !loss && s->cursor && cursor.visible.load(std::memory_order_relaxed) &&
                                props.drawsShareCursor();
        cursorDrawn = drawCursor;
        const bool tapped = tapPorts_[int(MISOLibStage::Overlays)].load(std::memory_order_relaxed) ||
                            tapPorts_[int(MISOLibStage::ShareCursor)].load(std::memory_order_relaxed);
        if (!s->overlays && !drawCursor && !tapped) {
            view = current_;
            return;
        }
        // Blending writes in place, so it works on a copy and current_ stays clean for the next
        // cycle. A tap on either stage forces the copy even with nothing to draw.
        copyPicture(current_, composed_.view());
        made_.fetch_add(1, std::memory_order_relaxed);
        if (s->overlays)
            blendLayer(*s->overlays, composed_.view());
        tap(MISOLibStage::Overlays, composed_.constView(), at, index);
        // The position is a fraction of the output's size: x = 0.5 at width 1920 gives 960. It is
        // drawn after the overlay tap, which therefore shows no cursor.
        if (drawCursor)
            blendSprite(*s->cursor, int(cursor.x.load(std::memory_order_relaxed) * float(width_)),
                        int(cursor.y.load(std::memory_order_relaxed) * float(height_)), composed_.view());
        tap(MISOLibStage::ShareCursor, composed_.constView(), at, index);
        view = composed_.constView();
    };
    if (!loss) {
        compose();
    } else if (s->lossMode == MISOLibVideoLossModeFreeze && haveBase_) {
        compose();
    } else if (s->lossMode == MISOLibVideoLossModeImage && s->lossPicture && s->lossPicture->width() == width_ &&
               s->lossPicture->height() == height_) {
        view = s->lossPicture->view();
    } else {
        // Also reached by a freeze with no frame to hold and by a loss picture missing or of
        // another size; those go out as plain black, without the transparent flag.
        view = black_->view();
        transparent = s->lossMode == MISOLibVideoLossModeTransparent;
    }

    if (auto* feed = scopeFeed_.load(std::memory_order_acquire)) {
        if (!feed->routed()) {
            haveReduced_ = false; // a feed routed again later starts from a new frame
        } else if (haveReduced_) {
            media::VideoFrame f;
            f.picture = reduced_.constView();
            f.at = at;
            f.index = index;
            feed->deliver(f);
        }
    }

    // Nothing new since the last Program picture: no frame, the same
    // settings and loss state, and no pointer that may have moved.
    const ProgramMade made{published, view.y, loss};
    // The address alone proves nothing, since base_ and composed_ are reused from cycle to cycle:
    // fresh_ covers new frames and the count covers new overlays. The cursor moves without a
    // publish, so a picture with one is never a repeat.
    const bool repeat = !fresh_ && !cursorDrawn && made.settings == lastProgram_.settings &&
                        made.picture == lastProgram_.picture && made.loss == lastProgram_.loss;
    fresh_ = false;
    lastProgram_ = made;

    media::VideoFrame program;
    program.picture = view;
    program.at = at;
    program.index = index;
    program.flags = (loss ? media::FrameInLoss : 0u) | (transparent ? media::FrameTransparent : 0u) |
                    (repeat ? media::FrameRepeat : 0u);
    // Equal addresses mean no stage wrote a new picture, so the pooled frame can go out itself. A
    // drawn or scaled picture gets no buffer.
    if (frame && *frame && view.y == frame->dataY()) {
        program.buffer = frame;
        program.reduced = small;
    }
    else if (view.y == black_->view().y && black_->frame())
        program.buffer = &black_->frame();
    else if (s->lossPicture && view.y == s->lossPicture->view().y && s->lossPicture->frame())
        program.buffer = &s->lossPicture->frame();
    return ports_[int(MISOLibStage::Program)]->deliver(program);
}

} // namespace mivo
