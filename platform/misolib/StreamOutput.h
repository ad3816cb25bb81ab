#pragma once
// Output objects: where an ISO stream's pictures go.
//
// Its destination (OutputDestination.h) tells its kind: a plain output has
// none (its lane runs, counts what it makes and drops it); the kinds'
// descriptors make outputs with a screen, an SRT channel, an NDI sender or
// an SDI device channel as destination.
//
// The object is the main thread's settings and archive side of an output
// and a thin face over its working parts, each in a file of its own:
//   OutputDestination  where the pictures go, and what that can do
//   OutputRoutes   the output in the media core: the lane, the chain and
//                  the sinks routed from its stages (`routes()`)
//   OutputPreview  the effects preview, taps and the live picture for
//                  views (`preview()`)
//   OutputPicture  the picture values and the chains' settings made
//                  from them (with OutputLook)
//   OutputRun      starting, stopping and retiring; the service timer
//                  (`run()`)
//   OutputLane     the intake (a sink of the media core) and the lane thread
//   OutputChain    the processing stages and their settings snapshot
//   OutputSink     the destination, a sink routed from the Program stage
//   OutputTap      preview taps, the file recorder and the frame handler,
//                  sinks routed from a stage
//   EmbeddedAudioSink  the embedded audio (`embeddedAudio()`)
//
// Threads. `onYUV420RawDataReceived` may be called from any thread, as may a
// routed source's delivery (and the embedded audio's, EmbeddedAudioSink.h):
// they copy what they are given into pooled memory and return, without a
// lock shared with the main thread, without allocating and without waiting.
// Everything else is for the main thread.
//
// Lifetime. A frame thread that calls into an output holds a reference to
// it for the call. Release the last reference on the main thread: an
// output that a frame thread may still hold is retired to the release pool,
// never dropped on that thread.

#include "misolib/AudioTypes.h"
#include "misolib/Frame.h"
#include "misolib/FrameOps.h"
#include "misolib/OutputChain.h"
#include "misolib/OutputDestination.h"
#include "misolib/OutputPicture.h"
#include "misolib/OutputPreview.h"
#include "misolib/OutputRoutes.h"
#include "misolib/OutputRun.h"
#include "misolib/OutputStats.h"
#include "misolib/PictureSettings.h"
#include "misolib/Resolution.h"
#include "misolib/StreamModel.h"

#include "core/Clock.h"
#include "core/media/MediaCore.h"
#include "core/rt/MediaClock.h"
#include "core/rt/Snapshot.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace mivo {

class MISOLibStreamOutput;
class OutputSink;
class MISOLibLivePose;
class MISOLibDestinationSink;
class MISOLibOutputPicture;
class MISOLibOutputRun;
using MISOLibStreamOutputPtr = std::shared_ptr<MISOLibStreamOutput>;

class MISOLibStreamOutput : public std::enable_shared_from_this<MISOLibStreamOutput> {
public:
    static constexpr const char* kGenericKind = "generic";

    // Plain construction: an output without destination.
    static MISOLibStreamOutputPtr create();
    static MISOLibStreamOutputPtr initWithName(const QString& name);
    // An output of kind `kindId` on `destination` (a kind's descriptor
    // makes them); not started: `restartStream` starts it.
    static MISOLibStreamOutputPtr make(QString kindId, QString deviceName,
                                       std::unique_ptr<MISOLibOutputDestination> destination);

    virtual ~MISOLibStreamOutput();
    MISOLibStreamOutput(const MISOLibStreamOutput&) = delete;
    MISOLibStreamOutput& operator=(const MISOLibStreamOutput&) = delete;

    // ---- identity and state ----
    const QString& kindId() const { return kindId_; }
    // The name the output is known by (named network outputs take the
    // stream's name; others report their destination's name).
    QString name() const;
    void setName(const QString& name);
    // The destination's name, as the pickers show it. Any thread.
    QString deviceName() const;
    void setDeviceName(const QString& name);
    QString pickerTooltip() const;
    void setPickerTooltip(const QString& tooltip);

    // Where the pictures go: what the destination says of itself (its
    // class name, capabilities, formats, ...: OutputDestination.h), and the
    // kind-specific calls of its class (null when it is of another class).
    MISOLibOutputDestination& destination() const { return *destination_; }
    template <class Destination>
    Destination* destinationAs() const
    {
        return dynamic_cast<Destination*>(destination_.get());
    }

    // Any thread.
    bool amRunning() const;
    float sentFPS() const;
    // Main thread: why it does not send, empty when nothing is wrong.
    QString sendProblem() const;
    MISOLibOutputStats stats() const;

    // The embedded audio: its intake (`audioLoop`), its levels for the
    // meters (`leftRMS`, `rightRMS`, `lastAudioUpdate`) and its sink in the
    // core. Any thread, as the sink says.
    MISOLibEmbeddedAudioSink& embeddedAudio() const { return routes_->embeddedAudio(); }
    // The output in the media core: its lane (endpoint, share pointer) and live crop, the
    // stages' sources, the destination's endpoint, the file recorder and
    // the frame handler routed from its stages.
    MISOLibOutputRoutes& routes() const { return *routes_; }

    MISOLibStreamModel& model() { return *model_; }
    const MISOLibStreamModel& model() const { return *model_; }

    // ---- frames: any thread ----
    void onYUV420RawDataReceived(std::uint64_t length, int height, int width, const std::uint8_t* yBuffer,
                                 const std::uint8_t* uBuffer, const std::uint8_t* vBuffer, int rotation,
                                 std::int64_t timestamp);
    // ---- main thread ----
    // Shows the loss picture at once, until the next frame.
    void forceVideoLossMode();
    // Drops the held frame (a freeze shows black afterwards).
    void clearFreezeFrame();
    // Stops and starts again with the current settings.
    void restartStream();
    // Stops and releases the destination. When it returns, no thread is
    // inside the frame or audio intake and every pooled frame is back;
    // frames are dropped (and counted) until `restartStream`.
    void destroy();
    // `destroy` for an output that is being let go (replaced or removed):
    // the intake closes and its routes go at once, while the lane's thread
    // and the destination's threads are joined on a worker, never on the
    // calling (main) thread. The worker then hands the object to the
    // release pool, so its destructor runs on the main thread.
    void retire();
    // The sources inside this object (its chains' stages, feeding its
    // destination, recorder and taps): whoever replaces the object clears
    // their routes in the publication that moves the routes into it
    // elsewhere, so `retire` needs none of its own.
    std::vector<media::EndpointId> chainSources() const;
    bool isDestroyed() const;
    // Starting and stopping the lane and the destination's sink.
    MISOLibOutputRun& run() const { return *run_; }

    // The picture values (colour, crop, name tag, image overlays) as one
    // value. The committed set is what the output renders; the preview set
    // only what the effects preview shows. Callers edit a copy and apply it
    // to a target in one call:
    //
    //   out.editPicture(MISOLibPictureTarget::preview, [&](MISOLibPictureSettings& p) { p.color.saturation = 0; });
    //
    // Values are kept as given (the colour stage renders non-finite ones as
    // their defaults and holds the others within its working range); a crop
    // is held to what the lane can draw. The committed crop is also moved
    // live from any thread (the auto-crop tracker, through the routes'
    // `livePose()`), so `picture()` reports it as it is now. Applying a set
    // that differs from the current one in its crop alone redraws nothing.
    MISOLibPictureSettings picture(MISOLibPictureTarget target = MISOLibPictureTarget::committed) const;
    void setPicture(const MISOLibPictureSettings& picture,
                    MISOLibPictureTarget target = MISOLibPictureTarget::committed);
    template <class Edit>
    void editPicture(MISOLibPictureTarget target, Edit&& edit)
    {
        MISOLibPictureSettings p = picture(target);
        edit(p);
        setPicture(p, target);
    }

    // The effects preview, taps after any stage and the live picture for views.
    MISOLibOutputPreview& preview() const { return *preview_; }
    // Colour tables made so far for the committed and the preview values.
    std::uint64_t colorTableRebuilds() const;

    // The output's archive (kind, destination, name, resolution, committed
    // picture) and its Base64 text (the stream store's "outputStream").
    QByteArray archive() const;
    QString archiveBase64() const;

    // Does now what the output's service timer does a few times a second:
    // posts loss changes, refreshes the rates, logs what its threads noted.
    void serviceNow();

protected:
    MISOLibStreamOutput(QString kindId, QString deviceName, std::unique_ptr<MISOLibOutputDestination> destination);

private:

    mutable std::mutex mutex_; // name texts
    QString kindId_;
    QString deviceName_;
    QString name_;
    QString pickerTooltip_;
    std::unique_ptr<MISOLibStreamModel> model_;
    std::vector<Subscription> subscriptions_;

    // The working parts (see the top of this file).
    MISOLibPropertiesView props_;
    std::unique_ptr<MISOLibOutputRoutes> routes_;
    std::unique_ptr<MISOLibOutputPreview> preview_;
    std::unique_ptr<MISOLibOutputPicture> picture_;
    std::unique_ptr<MISOLibOutputRun> run_;
    // Its sink may refer to it: the destructor stops the run first.
    std::unique_ptr<MISOLibOutputDestination> destination_;
};

// The destination of `output` as a `Destination`, or null. The pointer
// keeps the output alive, as a pointer to the output would.
template <class Destination>
std::shared_ptr<Destination> destinationOf(const MISOLibStreamOutputPtr& output)
{
    auto* d = output ? output->template destinationAs<Destination>() : nullptr;
    return d ? std::shared_ptr<Destination>(output, d) : nullptr;
}

} // namespace mivo
