/*
 * Builds an output's working parts, wires them to one another and to the model, and passes the
 * public calls on to the part that does the work. A received frame goes to the lane with the
 * current crop pose; a changed setting goes through a model subscription to the embedded audio, a
 * picture rebuild or a restart of the run. The name texts are kept here, under a mutex. The parts
 * hold references to one another, so the order in which they are made and let go matters.
 */
#include "misolib/StreamOutput.h"

#include "misolib/OutputArchive.h"
#include "misolib/OutputDefaults.h"
#include "misolib/OutputLane.h"
#include "misolib/OutputSink.h"

namespace mivo {

// ---- construction ----

MISOLibStreamOutputPtr MISOLibStreamOutput::create() { return initWithName(QString()); }

MISOLibStreamOutputPtr MISOLibStreamOutput::initWithName(const QString& name)
{
    MISOLibStreamOutputPtr out =
        make(QString::fromLatin1(kGenericKind), QString(), std::make_unique<MISOLibNoDestination>());
    // The name is in place before the run starts, so whatever asks for `name()` from then on gets
    // it.
    out->name_ = name;
    out->run_->ensureRunning();
    return out;
}

MISOLibStreamOutputPtr MISOLibStreamOutput::make(QString kindId, QString deviceName,
                                                 std::unique_ptr<MISOLibOutputDestination> destination)
{
    // The constructor is protected, so `std::make_shared` cannot reach it. Taking ownership here
    // is also what fills `weak_from_this()`; until then the parts' hosts lock it and get null.
    return MISOLibStreamOutputPtr(new MISOLibStreamOutput(std::move(kindId), std::move(deviceName), std::move(destination)));
}

MISOLibStreamOutput::MISOLibStreamOutput(QString kindId, QString deviceName,
                                         std::unique_ptr<MISOLibOutputDestination> destination)
    : kindId_(std::move(kindId)), deviceName_(std::move(deviceName)),
      model_(std::make_unique<MISOLibStreamModel>(MISOLibOutputDefaults::newOutputResolution())),
      props_(MISOLibOutputDefaults::current()->properties), destination_(std::move(destination))
{
    // A plain pointer, since the output owns its destination. `outputPtr()` makes a shared one
    // from it, which works only once `make` has taken ownership, so not from within this
    // constructor.
    destination_->output_ = this;
    // Endpoints are named after the output, as the core's figures show them.
    auto endpointName = [this](const char* what) {
        // The first text that is not empty wins: own name, device name, kind. An unnamed output
        // without a device is thus shown as "generic" before the dot, where `name()` would be
        // empty.
        const QString n = name_.isEmpty() ? (deviceName_.isEmpty() ? kindId_ : deviceName_) : name_;
        return (n + QStringLiteral(" \u00b7 ") + QString::fromUtf8(what)).toStdString();
    };
    // The second callback uses `picture_`, which is made further down. It looks the pointer up
    // when called, so it must not run before this constructor has got that far.
    routes_ = std::make_unique<MISOLibOutputRoutes>(endpointName, [this] { return destination_->acceptsAudio(); },
                                                    [this] { picture_->rebuild(); });
    routes_->lane().setProperties(props_);
    preview_ = std::make_unique<MISOLibOutputPreview>(
        *routes_, MISOLibOutputPreview::Host{endpointName, [this] { return model_->resolution.get(); },
                                             [this] { picture_->rebuildPreview(); },
                                             [this] { picture_->scheduleRebuild(); },
                                             [this] { run_->waitForRetirement(); }});
    // Made after the routes and the preview because it takes references to both; the run comes
    // last because it refers to all three.
    picture_ = std::make_unique<MISOLibOutputPicture>(
        *routes_, *preview_, *model_, props_,
        MISOLibOutputPicture::Host{[this] { return name(); }, [this] { return weak_from_this().lock(); }});
    run_ = std::make_unique<MISOLibOutputRun>(
        kindId_.toStdString(), *destination_, *model_, *routes_, *preview_, *picture_, props_,
        MISOLibOutputRun::Host{[this] { return name(); }, [this] { return weak_from_this().lock(); }});

    // The model's picture choices reach the chain through a rebuild; a new
    // format restarts a running output.
    subscriptions_.push_back(model_->resolution.observe([this](const MISOLibStreamResolution&,
                                                               const MISOLibStreamResolution&) {
        // Only a running lane is stopped and started; a format set on a stopped output does not
        // start it.
        if (run_->laneRunning()) {
            run_->stop();
            run_->ensureRunning();
        }
    }));
    // Gain and delay go straight to the embedded audio, without a picture rebuild.
    subscriptions_.push_back(
        model_->audioGainReduction.observe([this](int v, int) { embeddedAudio().setGainReduction(v); }));
    subscriptions_.push_back(model_->audioDelayTime.observe([this](double v, double) { embeddedAudio().setDelayTime(v); }));
    // Shared by the four settings that shape the loss picture. The tallies and `frameProcessTime`
    // have no subscription here, so they ask for no rebuild.
    auto rebuild = [this](const auto&, const auto&) { picture_->scheduleRebuild(); };
    subscriptions_.push_back(model_->videoLossMode.observe(rebuild));
    subscriptions_.push_back(model_->videoLossUrl.observe(rebuild));
    subscriptions_.push_back(model_->videoLossCGImage.observe(rebuild));
    subscriptions_.push_back(model_->displayNameOnOutput.observe(rebuild));
}

MISOLibStreamOutput::~MISOLibStreamOutput()
{
    run_.reset(); // stopped, its service timer with it
    // These callbacks reach into the run, the picture and the audio behind the routes, so they
    // must be gone before the routes are.
    subscriptions_.clear();
    // Detaches the view while the routes still exist, since the preview works on a reference to
    // them.
    preview_->setProcAmpLivePreviewView(nullptr);
    routes_.reset(); // nothing routes here any more
    preview_.reset();
}

// The destination's way back to its output (defined here, beside the output).
MISOLibStreamOutputPtr MISOLibOutputDestination::outputPtr() const { return output_->shared_from_this(); }

// ---- identity ----

QString MISOLibStreamOutput::name() const
{
    std::lock_guard lock(mutex_);
    return name_.isEmpty() ? deviceName_ : name_;
}

void MISOLibStreamOutput::setName(const QString& name)
{
    {
        std::lock_guard lock(mutex_);
        if (name_ == name)
            return;
        name_ = name;
    }
    // The lock has ended by now. The parts' hosts call `name()`, which takes the same mutex, and a
    // `std::mutex` must not be locked twice by one thread.
    routes_->rename();
    if (model_->displayNameOnOutput.get())
        picture_->scheduleRebuild();
}

QString MISOLibStreamOutput::deviceName() const
{
    std::lock_guard lock(mutex_);
    return deviceName_;
}

void MISOLibStreamOutput::setDeviceName(const QString& name)
{
    std::lock_guard lock(mutex_);
    deviceName_ = name;
}

QString MISOLibStreamOutput::pickerTooltip() const
{
    std::lock_guard lock(mutex_);
    return pickerTooltip_;
}

void MISOLibStreamOutput::setPickerTooltip(const QString& tooltip)
{
    std::lock_guard lock(mutex_);
    pickerTooltip_ = tooltip;
}

// ---- state ----

bool MISOLibStreamOutput::amRunning() const { return run_->amRunning(); }
QString MISOLibStreamOutput::sendProblem() const { return run_->sendProblem(); }

float MISOLibStreamOutput::sentFPS() const { return routes_->lane().sentFPS(); }

MISOLibOutputStats MISOLibStreamOutput::stats() const
{
    return collectOutputStats(routes_->lane(), run_->destination(), embeddedAudio().counters(),
                              preview_->tapPictures());
}

void MISOLibStreamOutput::onYUV420RawDataReceived(std::uint64_t length, int height, int width,
                                                  const std::uint8_t* yBuffer, const std::uint8_t* uBuffer,
                                                  const std::uint8_t* vBuffer, int rotation, std::int64_t timestamp)
{
    // The pose is read on the calling thread at hand-over, so a crop moved afterwards is first
    // passed along with the next frame. Mind the argument order: height comes before width.
    routes_->lane().handOver(length, height, width, yBuffer, uBuffer, vBuffer, rotation, timestamp,
                             routes_->pose().pose());
}


void MISOLibStreamOutput::forceVideoLossMode() { routes_->lane().forceVideoLoss(); }

void MISOLibStreamOutput::clearFreezeFrame() { routes_->lane().clearFreezeFrame(); }

void MISOLibStreamOutput::restartStream() { run_->restart(); }

void MISOLibStreamOutput::destroy()
{
    // The destination is told first, before the run takes the output down.
    destination_->destroyed();
    run_->destroy();
}

void MISOLibStreamOutput::retire() { run_->retire(); }

std::vector<media::EndpointId> MISOLibStreamOutput::chainSources() const { return run_->chainSources(); }

bool MISOLibStreamOutput::isDestroyed() const { return run_->isDestroyed(); }

void MISOLibStreamOutput::serviceNow() { run_->service(); }

// ---- the picture values ----

MISOLibPictureSettings MISOLibStreamOutput::picture(MISOLibPictureTarget target) const
{
    return picture_->values(target);
}

void MISOLibStreamOutput::setPicture(const MISOLibPictureSettings& picture, MISOLibPictureTarget target)
{
    picture_->setValues(picture, target);
}

std::uint64_t MISOLibStreamOutput::colorTableRebuilds() const { return picture_->colorTableRebuilds(); }

// ---- archive ----

QByteArray MISOLibStreamOutput::archive() const { return archiveOutput(*this, destination_->archivePart()); }

// Base64 text is plain ASCII, so the Latin-1 conversion loses nothing.
QString MISOLibStreamOutput::archiveBase64() const { return QString::fromLatin1(archive().toBase64()); }

} // namespace mivo
