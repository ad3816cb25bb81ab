#include "audio/outputs/AudioManager.h"

#include "streams/StreamManagerModel.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "core/settings/BackgroundWriter.h"
#include "mivosdk/MivoSDK.h"
#include "participants/SdkAccess.h"

#include <algorithm>
#include <cmath>

namespace mivo {

void audioRoutingChanged()
{
    if (MISOAudioManager::hasShared() && isMainThread())
        MISOAudioManager::shared().publishRouting();
}

MISOAudioManager::MISOAudioManager() : MISOAudioManager(MISOLibAudioBackend::makeDefault()) {}

namespace {

// The paths of the meeting's raw audio as the media core lists them.
media::EndpointDescriptor describe(AudioPath path)
{
    static const char* const names[kAudioPathCount] = {"Meeting mix", "Participants", "Unassigned participants",
                                                       "Unique speaker", "Screen share", "Interpretation"};
    return {"meeting-audio", media::Medium::Audio, media::Role::Source, names[std::size_t(path)]};
}

} // namespace

MISOAudioManager::MISOAudioManager(std::shared_ptr<MISOLibAudioBackend> backend)
    : backend_(std::move(backend)), media_(media::MediaCore::sharedPtr()), rescans_(std::make_unique<BackgroundWriter>())
{
    finder_ = std::make_shared<MISOLibAudioDeviceFinder>(backend_);
    finder_->setDelegate(this);
    for (Buffer* b : {&mixed_, &single_, &share_, &interpretation_}) {
        b->record.data = b->data.get();
        b->record.rightData = b->rightData.get();
    }
    for (std::size_t p = 0; p < kAudioPathCount; ++p)
        ports_[p] = media_->addAudioSource(describe(AudioPath(p)));
    routeOwner_ = media_->newOwner();
    voices_.emplace();
    auto& center = NotificationCenter::shared();
    std::weak_ptr<bool> alive = alive_;
    observers_.push_back(center.addObserver(QString::fromLatin1(MOSCRecordingStatusStartedNotification),
                                            [this, alive](const Notification&) {
                                                if (alive.lock())
                                                    recordingStarted();
                                            }));
    observers_.push_back(center.addObserver(QString::fromLatin1(MOSCMeetingEndNotification),
                                            [this, alive](const Notification&) {
                                                if (alive.lock())
                                                    meetingEnded();
                                            }));
    setAudioDeviceLister(std::make_shared<MISOAudioDeviceLister>(backend_));
    dropReport_.start(std::chrono::seconds(1), true, [this] {
        const std::uint64_t now = oversize_.load(std::memory_order_relaxed);
        if (now == oversizeReported_)
            return;
        logMessage(4, QStringLiteral("data too big: %1 audio packets over 50000 bytes dropped").arg(now - oversizeReported_));
        oversizeReported_ = now;
    });
}

MISOAudioManager::~MISOAudioManager()
{
    finder_->setDelegate(nullptr);
    retry_.stop();
    dropReport_.stop();
    if (audioIsStarted_)
        if (auto* h = helper()) {
            h->setDelegate(nullptr);
            h->unSubscribe();
        }
    alive_.reset();
    rescans_.reset(); // joins a rescan in flight; its result is dropped
    reconnects_.reset();
    // The sources first: once they are gone no packet reaches a sink.
    for (const auto& port : ports_)
        media_->remove(port->id());
}

void MISOAudioManager::setAudioDeviceLister(std::shared_ptr<MISOAudioDeviceLister> lister)
{
    if (!lister || lister == lister_)
        return;
    lister_ = std::move(lister);
    lister_->setBackend(backend_);
    std::weak_ptr<bool> alive = alive_;
    lister_->onLoaded = [this, alive] {
        if (alive.lock())
            devicesChanged();
    };
    observers_.push_back(lister_->devices.observe([this](const auto&, const auto&) { publishRouting(); }));
    publishRouting();
    devicesChanged();
}

void MISOAudioManager::setStreamModel(std::shared_ptr<StreamManagerModel> model)
{
    streams_ = std::move(model);
    stateObserver_.reset();
    if (streams_)
        stateObserver_ = streams_->state.observe([this](MISOStreamManagerState now, MISOStreamManagerState before) {
            if (before == MISOStreamManagerState::RUNNING && now != MISOStreamManagerState::RUNNING)
                stopAudio();
        });
    observeStreams();
    publishRouting();
}

void MISOAudioManager::followActiveSpeaker(Observable<std::uint32_t>& activeSpeakerUserID)
{
    setActiveSpeakerUserID(activeSpeakerUserID.get());
    speakerObserver_ = activeSpeakerUserID.observe([this](std::uint32_t id, std::uint32_t) { setActiveSpeakerUserID(id); });
}

void MISOAudioManager::observeStreams()
{
    streamObservers_.clear();
    if (!streams_)
        return;
    auto republish = [this](const auto&, const auto&) { publishRouting(); };
    // A new list or a new participant brings new things to watch (listeners
    // may be dropped while they are being told).
    auto rewatch = [this](const auto&, const auto&) {
        observeStreams();
        publishRouting();
    };
    streamObservers_.push_back(streams_->streams.observe(rewatch));
    for (const auto& s : streams_->streams.get()) {
        streamObservers_.push_back(s->enabled.observe(republish));
        streamObservers_.push_back(s->audioMode.observe(republish));
        streamObservers_.push_back(s->mode.observe(republish));
        streamObservers_.push_back(s->participant.observe(rewatch));
        // Another output object: its embedded audio is another sink, with
        // the output's own gain and delay on its route.
        streamObservers_.push_back(s->outputStreamChanges.observe(rewatch));
        if (const auto& out = s->outputStream()) {
            streamObservers_.push_back(out->model().audioGainReduction.observe(republish));
            streamObservers_.push_back(out->model().audioDelayTime.observe(republish));
        }
        // A participant back under a new id keeps their outputs.
        if (const auto& p = s->participant.get())
            streamObservers_.push_back(p->mivoID.observe(republish));
    }
}

// ---- routing ----

void MISOAudioManager::publishRouting()
{
    AudioRoutingState state;
    std::vector<MISOStreamPtr> streams = streams_ ? streams_->streams.get() : std::vector<MISOStreamPtr>{};
    for (const auto& s : streams) {
        AudioRoutingState::Stream r;
        r.enabled = s->enabled.get();
        r.audioMode = s->audioModeInt();
        const auto mode = s->mode.get();
        r.shareType = mode == MISOStreamInputMode::ScreenShare || mode == MISOStreamInputMode::ActiveScreenshare;
        r.participantInputMode = mode == MISOStreamInputMode::Participant;
        r.participantID = s->participant.get() ? s->participant.get()->mivoID.get() : 0;
        // The output's embedded audio (made on first use, by an output that carries audio).
        if (r.enabled && r.audioMode != 0 && s->outputStream()) {
            const MISOLibStreamOutput& out = *s->outputStream();
            r.sink = s->outputStream()->embeddedAudio().endpoint();
            r.gain = MISOLibAudioChannelGainHelper::linearFactor(out.model().audioGainReduction.get());
            const double ms = out.model().audioDelayTime.get();
            r.delay = std::chrono::duration_cast<rt::MediaDuration>(
                std::chrono::duration<double, std::milli>(std::isfinite(ms) ? std::clamp(ms, 0.0, 5000.0) : 0.0));
        }
        state.streams.push_back(std::move(r));
    }
    if (lister_)
        for (const auto& device : lister_->devices.get())
            for (const auto& node : device->renderNodes())
                state.nodes.push_back({node->sink(), node->mode, node->underlyingMode(), node->mivoID, node->userID(),
                                       node->languageName});
    if (const auto me = participants::sdk::myself())
        state.localUserID = me->userID;
    AudioRoutingPlan plan = planAudioRoutes(state);
    watchRenderedParticipants();
    // The voices first: a route the new table adds finds the sets it needs.
    voices_.publish(std::make_shared<const AudioVoices>(std::move(plan.voices)));
    media::RoutePlan routes;
    for (const auto& r : plan.routes)
        routes.audio.push_back({ports_[std::size_t(r.path)]->id(), r.sink, r.settings, r.key});
    const auto applied = media_->apply(routeOwner_, routes);
    if (applied.ok())
        return;
    // A device that cannot play one route keeps the others playing.
    for (const auto& refused : applied.refused)
        logMessage(2, QStringLiteral("[AudioDevices] audio route (key %1) refused: %2")
                          .arg(QString::number(refused.key), QString::fromLatin1(media::routeRefusalText(refused.why))));
    media_->apply(routeOwner_, media::withoutRefused(std::move(routes), applied.refused));
}


void MISOAudioManager::watchRenderedParticipants()
{
    participantWatches_.clear();
    if (!lister_)
        return;
    std::vector<MOSCParticipantPtr> watched;
    for (const auto& device : lister_->devices.get())
        for (const auto& node : device->renderNodes())
            if (auto p = node->participant.lock(); p && std::find(watched.begin(), watched.end(), p) == watched.end())
                watched.push_back(std::move(p));
    for (const auto& p : watched) {
        // A rejoin keeps the record (same persistent id) under a new SDK id.
        participantWatches_.push_back(p->mivoID.observe(
            [this, record = std::weak_ptr<MOSCParticipant>(p)](std::int64_t now, std::int64_t before) {
                const auto participant = record.lock();
                if (!participant || !lister_)
                    return;
                for (const auto& device : lister_->devices.get())
                    device->participantRejoined(*participant, before, now);
            }));
    }
}

std::vector<std::int64_t> MISOAudioManager::renderedParticipantIDs() const
{
    std::vector<std::int64_t> ids;
    if (lister_)
        for (const auto& device : lister_->devices.get())
            for (const auto& node : device->renderNodes())
                if (node->mode != MISOAudioChannelMode::off && node->userID() > 0)
                    ids.push_back(node->userID());
    return ids;
}

std::pair<float, float> MISOAudioManager::mixedLevels() const
{
    // The mix source's gauges in the core's registry.
    const rt::MediaStats& figures = ports_[std::size_t(AudioPath::Mix)]->stats();
    return {float(figures.gauge(rt::Gauge::LevelLeftMilli)) / 1000.0f,
            float(figures.gauge(rt::Gauge::LevelRightMilli)) / 1000.0f};
}

// ---- raw audio subscription ----

MivoSDKAudioRawDataHelper* MISOAudioManager::helper() const
{
    auto* controller = MivoSDK::sharedSDK().getRawDataController();
    MivoSDKAudioRawDataHelper* h = nullptr;
    if (!controller || controller->getAudioRawDataHelper(&h) != MivoSDKError_Success)
        return nullptr;
    return h;
}

int MISOAudioManager::subscribe()
{
    auto* h = helper();
    if (!h)
        return MivoSDKError_Uninitialize;
    h->setDelegate(this);
    h->setAudioWithInterpreters(true);
    return h->subscribe();
}

void MISOAudioManager::startAudio()
{
    if (audioIsStarted_) {
        logMessage(4, QStringLiteral("startAudio called while already subscribed - ignoring"));
        return;
    }
    if (retry_.isActive())
        return; // the retry that is due answers this call too
    publishRouting(); // the local user's id is known once in a meeting
    const int error = subscribe();
    if (error == MivoSDKError_Success) {
        audioIsStarted_ = true;
        logMessage(3, QStringLiteral("subscribed to audio"));
        return;
    }
    logMessage(4, QStringLiteral("failed to subscribe to audio with error %1 - trying with delay").arg(error));
    audioIsStarted_ = false;
    retry_.start(std::chrono::seconds(1), false, [this] {
        const int again = subscribe();
        if (again != MivoSDKError_Success) {
            logMessage(2, QStringLiteral("failed to subscribe to audio with error %1").arg(again));
            if (auto* h = helper())
                h->setDelegate(nullptr);
            return;
        }
        logMessage(3, QStringLiteral("subscribed to audio"));
        audioIsStarted_ = true;
    });
}

void MISOAudioManager::stopAudio()
{
    // A retry still waiting would subscribe again after the stop.
    retry_.stop();
    if (!audioIsStarted_)
        return;
    audioIsStarted_ = false;
    if (auto* h = helper()) {
        h->setDelegate(nullptr);
        h->unSubscribe();
    }
}

void MISOAudioManager::meetingEnded()
{
    runOnMainThreadOrNow([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock())
            return;
        for (const auto& device : lister_->devices.get())
            for (const auto& node : device->outputNodes())
                if (node->mode() == MISOAudioChannelMode::participant)
                    node->setParticipant(nullptr);
    });
}

void MISOAudioManager::appWillTerminate()
{
    printLine("awt");
    retry_.stop();
    audioIsStarted_ = false;
    if (auto* h = helper()) {
        h->setDelegate(nullptr);
        h->unSubscribe();
    }
    lister_->appWillTerminate();
}

// ---- device operations ----

void MISOAudioManager::addDevices(std::vector<MISOLibAudioDevicePtr> devices, std::function<void()> completion)
{
    runOnMainThread([this, alive = std::weak_ptr<bool>(alive_), devices = std::move(devices),
                     completion = std::move(completion)] {
        if (!alive.lock())
            return;
        auto list = lister_->devices.get();
        for (const auto& d : devices) {
            auto chosen = MISOAudioDevice::create(backend_);
            chosen->setDevice(d);
            list.push_back(std::move(chosen));
        }
        lister_->devices = std::move(list);
        if (completion)
            completion();
    });
}

void MISOAudioManager::addDevice(MISOLibAudioDevicePtr device) { addDevices({std::move(device)}); }

void MISOAudioManager::removeDevice(const MISOAudioDevicePtr& device)
{
    printLine("****** NEED TO DEINIT DEVICE... ******");
    lister_->removeDevice(device);
}

void MISOAudioManager::devicesChanged()
{
    runOnMainThreadOrNow([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock())
            startRescan();
    });
}

namespace {

// What a rescan knows of one chosen device, taken on the main thread.
// Devices are held weakly: a device removed meanwhile must die on the main thread.
struct Seen {
    std::weak_ptr<MISOAudioDevice> device;
    MISOLibAudioDevicePtr bound;
    std::optional<QString> cachedUID;
    std::optional<QString> cachedName;
    std::uint32_t cachedID = 0;
    QString name;
};

// Texts handed to the rescan's worker are its own copies: no string data
// is shared with the main thread, which goes on changing the devices' names.
QString detached(const QString& s) { return QString(s.constData(), s.size()); }
std::optional<QString> detached(const std::optional<QString>& s)
{
    return s ? std::optional<QString>(detached(*s)) : std::nullopt;
}

struct Decision {
    std::weak_ptr<MISOAudioDevice> device;
    MISOLibAudioDevicePtr bind; // null: goes offline
    QString cachedName;
};

// Binds chosen devices to present ones by the server's stable name, then by
// description; the server's number only tells apart devices of one
// description (it is renumbered at every server start, so alone it could
// bind a device to another). A device found again never takes a present
// device that another chosen device has.
std::vector<Decision> match(const std::vector<Seen>& seen, const std::vector<MISOLibAudioDevicePtr>& present)
{
    std::vector<Decision> out;
    std::vector<const MISOLibAudioDevice*> taken;
    const auto isTaken = [&](const MISOLibAudioDevicePtr& p) {
        return std::find(taken.begin(), taken.end(), p.get()) != taken.end();
    };
    // Bound devices keep theirs while it is there (by number and name); one
    // whose number now names another device, or none, is looked for again.
    std::vector<const Seen*> unbound;
    for (const auto& d : seen) {
        if (!d.bound) {
            unbound.push_back(&d);
            continue;
        }
        MISOLibAudioDevicePtr same;
        for (const auto& p : present)
            if (*p == *d.bound)
                same = p;
        if (same) {
            taken.push_back(same.get());
            continue;
        }
        out.push_back({d.device, nullptr, d.cachedName.value_or(QString())});
        unbound.push_back(&d);
    }
    for (const Seen* d : unbound) {
        printLine(QStringLiteral("inspectig device with name %1").arg(d->name).toUtf8().constData());
        const QString uid = d->cachedUID ? *d->cachedUID : (d->bound ? d->bound->uid() : QString());
        MISOLibAudioDevicePtr m;
        if (!uid.isEmpty())
            for (const auto& p : present)
                if (!m && !isTaken(p) && p->uid() == uid)
                    m = p;
        if (!m && d->cachedName) {
            MISOLibAudioDevicePtr first;
            for (const auto& p : present) {
                if (isTaken(p) || p->name() != *d->cachedName)
                    continue;
                if (!first)
                    first = p;
                if (p->audioDeviceID() == d->cachedID && !m)
                    m = p;
            }
            if (!m)
                m = first;
        }
        if (!m)
            continue;
        taken.push_back(m.get());
        // A rebinding replaces the going-offline decision made above.
        std::erase_if(out, [&](const Decision& x) { return x.device.lock() == d->device.lock(); });
        out.push_back({d->device, m, d->cachedName.value_or(QString())});
    }
    return out;
}

} // namespace

void MISOAudioManager::startRescan()
{
    const std::uint64_t generation = ++generation_;
    std::vector<Seen> seen;
    for (const auto& d : lister_->devices.get())
        seen.push_back({d, d->device(), detached(d->cachedUID), detached(d->cachedName), d->cachedAudioDeviceID,
                        detached(d->name())});
    // The worker reads only this snapshot, never the devices themselves.
    // A newer request replaces one still waiting; one that already runs
    // finishes, and its result is dropped for being out of date.
    rescans_->submit([this, alive = std::weak_ptr<bool>(alive_), self = weak_from_this(), finder = finder_,
                      seen = std::move(seen), generation] {
        auto present = finder->getDeviceObjectsWithType(MISOLibAudioDeviceTypeOutput);
        auto decisions = match(seen, present);
        runOnMainThread([this, alive, self, generation, present = std::move(present), decisions = std::move(decisions)] {
            // Held for the call: a publication may let the release pool go,
            // and a manager just replaced may be in it.
            const auto holder = self.lock();
            if (!alive.lock() || generation != generation_)
                return;
            lister_->allDevices = present;
            const auto listed = lister_->devices.get();
            QStringList rebound;
            for (const auto& d : decisions) {
                const auto device = d.device.lock();
                if (!device || std::find(listed.begin(), listed.end(), device) == listed.end())
                    continue;
                if (d.bind)
                    logMessage(3, QStringLiteral("found a previously orphaned audio device - %1").arg(d.cachedName));
                else
                    logMessage(3, QStringLiteral("Audio device gone offline - %1").arg(d.cachedName));
                device->setDevice(d.bind);
                if (d.bind)
                    rebound << device->name();
            }
            applied_ = generation;
            if (!backend_->isConnected())
                soundServerLost();
            else if (std::exchange(reportRebound_, false))
                logMessage(3, QStringLiteral("[AudioDevices] Sound server back; devices rebound: %1")
                                  .arg(rebound.isEmpty() ? QStringLiteral("none") : rebound.join(QStringLiteral(", "))));
            publishRouting();
        });
    });
}

void MISOAudioManager::soundServerLost()
{
    if (reconnecting_)
        return;
    reconnecting_ = true;
    logMessage(2, QStringLiteral("[AudioDevices] Sound server lost; the output devices are silent until it is back"));
    // Every stream of the old connection is closed before a new one is made.
    for (const auto& d : lister_->devices.get())
        if (d->device())
            d->setDevice(nullptr);
    backoff_ = kReconnectFirstDelay;
    reconnect_.start(backoff_, false, [this] { attemptReconnect(); });
}

void MISOAudioManager::attemptReconnect()
{
    ++reconnectAttempts_;
    // Connecting may wait for the server: on a worker, never here.
    if (!reconnects_)
        reconnects_ = std::make_unique<BackgroundWriter>();
    reconnects_->submit([this, alive = std::weak_ptr<bool>(alive_), backend = backend_] {
        const bool ok = backend->reconnect();
        runOnMainThread([this, alive, ok] {
            if (!alive.lock() || !reconnecting_)
                return;
            if (!ok) {
                backoff_ = std::min(backoff_ * 2, kReconnectLongestDelay);
                reconnect_.start(backoff_, false, [this] { attemptReconnect(); });
                return;
            }
            reconnecting_ = false;
            reportRebound_ = true;
            startRescan(); // binds the devices again, by name, with their routes
        });
    });
}

} // namespace mivo
