#pragma once
// The words of the media routing core: endpoint handles and descriptors,
// what a frame and an audio block are, and the settings a route carries.
// Qt-free, so the output library and the audio device layer use them too.

#include "core/media/Picture.h"
#include "core/rt/FramePool.h"
#include "core/rt/MediaClock.h"
#include "core/rt/RtStats.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mivo::media {

enum class Medium : std::uint8_t { Video, Audio };
enum class Role : std::uint8_t { Source, Sink };

// What an endpoint can do. Kinds are told apart by these, never by class.
enum Capability : std::uint32_t {
    AcceptsAudio = 1u << 0,     // a video sink that also carries embedded audio
    HardwareCard = 1u << 1,     // a card in this machine (SDI and the like)
    PersistentDevice = 1u << 2, // a device with an identity that survives unplugging
    CanStall = 1u << 3,         // works on its own thread behind a bounded queue (encoder, network, file)
    Network = 1u << 4,          // sends or receives over the network
    Display = 1u << 5,          // a screen of this machine
    StandIn = 1u << 6,          // simulated: the runtime or hardware is not on this machine
    Named = 1u << 7,            // any number may exist, each under its own name
    Tap = 1u << 8,              // a consumer beside the program (preview, meter, scope)
    Synthetic = 1u << 9,        // made by the program itself (colour bars, tests)
    Stage = 1u << 10,           // a sink that hands what it took on through a source port of its own
};

// A small handle: slot index and generation. A removed endpoint's handle
// never names a later one. 0 is no endpoint.
struct EndpointId {
    std::uint32_t value = 0;

    static constexpr std::uint32_t kIndexBits = 16;
    static constexpr std::uint32_t kMaxIndex = (1u << kIndexBits) - 1;

    static constexpr EndpointId make(std::uint32_t index, std::uint32_t generation)
    {
        return EndpointId{(generation << kIndexBits) | (index & kMaxIndex)};
    }
    constexpr std::uint32_t index() const { return value & kMaxIndex; }
    constexpr std::uint32_t generation() const { return value >> kIndexBits; }
    constexpr bool valid() const { return value != 0; }
    explicit constexpr operator bool() const { return valid(); }
    constexpr bool operator==(const EndpointId&) const = default;
    constexpr auto operator<=>(const EndpointId&) const = default;
};

struct EndpointDescriptor {
    std::string kind; // "participant-video", "output-lane", "srt-sender", ...
    Medium medium = Medium::Video;
    Role role = Role::Source;
    std::string name; // shown to people (UTF-8)
    std::uint32_t capabilities = 0;

    bool has(std::uint32_t capability) const { return (capabilities & capability) == capability; }
};

// Flags of a video frame.
enum FrameFlag : std::uint32_t {
    FrameInLoss = 1u << 0,      // the loss picture, not a source frame
    FrameTransparent = 1u << 1, // the loss picture is meant to be see-through
    // The source sends a frame only when its picture changes (a screen
    // share): a pause in its frames is no video loss.
    FrameSparse = 1u << 2,
    // Full-range (0-255) samples; without it the picture is limited range (16-235).
    FrameFullRange = 1u << 3,
    // The same picture as the previous frame from this source (a lane
    // showing its last frame again, nothing changed): a sink that keeps a
    // derived picture of the last one need not make it again.
    FrameRepeat = 1u << 4,
};

// A face the source found in the picture, in fractions of the upright
// frame's width and height (0..1).
struct FaceRegion {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// Where a shared screen's pointer is, in fractions of the picture (0..1).
// A source that has one sends it with each frame and whenever it moves.
struct ShareCursor {
    float x = 0;
    float y = 0;
    bool visible = false;

    bool operator==(const ShareCursor&) const = default;
};

// One picture on its way from a source to a sink. The planes (and the
// faces) are valid during the delivery only: a sink that keeps them copies,
// or, when the picture lies in a pooled buffer (`buffer`), keeps a handle
// of its own (`buffer->share()`) and only reads it.
struct VideoFrame {
    I420View picture;
    int rotation = 0;                // degrees clockwise the picture still has to turn (0, 90, 180, 270)
    std::int64_t timestamp = 0;      // the source's own time stamp
    rt::MediaTimePoint at{};         // when it arrived or was made (media clock)
    std::int64_t index = 0;          // the source's frame number
    std::uint32_t flags = 0;
    ShareCursor cursor;              // a share's pointer (hidden for other sources)
    const FaceRegion* faces = nullptr;
    int faceCount = 0;
    const rt::FrameRef* buffer = nullptr; // the pooled buffer `picture` lies in, if it does
    // The same picture at a smaller size (nearest samples), when one was
    // made on the way while the frame was in the cache; empty otherwise.
    // Valid during the delivery, as `picture` is; a sink that wants a small
    // picture of that size starts from it.
    I420View reduced;
};

// What every sink may take for granted about a frame the core hands it: a
// picture of a size between 1 and kMaxFrameDimension with all three planes,
// rows at least as long as the picture is wide, and a turn of a whole
// number of right angles. A source port refuses any other frame (counted as
// malformed on the source) before a sink sees it, so sinks do not check again.
inline bool wellFormed(const VideoFrame& f) noexcept
{
    const I420View& p = f.picture;
    return packedI420Size(p.width, p.height) != 0 && p.y && p.u && p.v && p.strideY >= p.width &&
           p.strideU >= chromaSize(p.width) && p.strideV >= chromaSize(p.width) && f.rotation >= 0 &&
           f.rotation % 90 == 0;
}

// One block of interleaved signed 16-bit samples, valid during the delivery.
struct AudioBlock {
    const std::int16_t* samples = nullptr;
    std::uint32_t frames = 0;   // samples per channel
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::int64_t timestamp = 0; // the source's own time stamp
    rt::MediaTimePoint at{};    // when it arrived (media clock)
    // Which part of a many-voiced source this is (a participant's id, a
    // language's number); routes with a key take only their own.
    std::int64_t key = 0;
};

// A crop pose that any thread may move (a face tracker on the frame thread,
// the operator on the main thread); a video route that names one applies
// it instead of its own, and a tap routed with it (the face tracker) moves
// it. Implemented by the owner of the crop (an output); the core passes it on.
class LivePose {
public:
    virtual ~LivePose() = default;
    virtual CropPose pose() const noexcept = 0;
    virtual void set(const CropPose& pose) noexcept = 0;
};

// For a sink fed by one kind of input at a time, chosen among several (the
// meeting microphone, the virtual camera): the kind this route carries and
// the kind the route's owner has made active, in the sink's own codes. They
// live on the route so that the sink cannot hold a copy that disagrees with
// what reaches it; a route whose kinds differ stays in force and the sink
// drops what it brings under its own reason. Other sinks leave both at 0.
struct SourceChoice {
    std::uint64_t feed = 0;
    std::uint64_t active = 0;

    constexpr bool carriesActive() const noexcept { return feed == active; }
    bool operator==(const SourceChoice&) const = default;
};

struct VideoRouteSettings {
    CropPose crop;            // applied by the sink to this source's pictures
    LivePose* live = nullptr; // when set, its pose instead of `crop` (kept alive by `liveOwner`)
    std::shared_ptr<const void> liveOwner;
    SourceChoice choice{};

    CropPose currentPose() const noexcept { return live ? live->pose() : crop; }
    bool operator==(const VideoRouteSettings&) const = default;
};

// How a route plays a source into its sink. A sink applies all of it or
// refuses the route (`AudioSink::acceptsRoute`).
struct AudioRouteSettings {
    float gain = 1.0f;               // linear factor
    // Which side of a stereo source a single channel plays: -1 the left
    // side alone, 0 both sides mixed, +1 the right side alone; between,
    // the two sides weighted.
    float pan = 0.0f;
    rt::MediaDuration delay{0};      // played this much later
    bool mix = false;                // one voice of the sink's mix, not its only feed
    SourceChoice choice{};

    bool operator==(const AudioRouteSettings&) const = default;
};

// What a sink did with one delivery.
enum class Delivery : std::uint8_t {
    Taken,
    QueueFull,
    PoolExhausted,
    Superseded,
    Late,
    SinkBacklog,
    Malformed,
    NotRunning,
    Busy,
    Oversize,
};

} // namespace mivo::media
