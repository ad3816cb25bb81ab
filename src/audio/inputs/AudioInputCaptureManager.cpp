#include "audio/inputs/AudioInputCaptureManager.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include <algorithm>

namespace mivo::audioin {

namespace {
QString quoted(const QString& name)
{
    return QStringLiteral("'") + name + QStringLiteral("'");
}
} // namespace

AudioInputCaptureManager::AudioInputCaptureManager(std::shared_ptr<MISOLibAudioBackend> backend,
                                                   std::shared_ptr<media::MediaCore> core, const rt::MediaClock* clock)
    : backend_(std::move(backend)), core_(std::move(core)), clock_(clock)
{
    // The backend tells on its own thread; the reconciling runs on the main thread.
    std::weak_ptr<bool> alive = alive_;
    backend_->setInputsChangedHandler([this, alive] {
        runOnMainThread([this, alive] {
            if (alive.lock())
                reconcile(QStringLiteral("input list changed"));
        });
    });
}

AudioInputCaptureManager::~AudioInputCaptureManager()
{
    backend_->setInputsChangedHandler({});
    alive_.reset();
    while (!running_.empty())
        stop(running_.begin()->first);
}

MISOLibAudioDevicePtr AudioInputCaptureManager::findSource(const AudioInputDevice& record,
                                                           const std::vector<MISOLibAudioDevicePtr>& inputs) const
{
    const AudioDeviceIdentifier& id = record.cachedAudioDeviceID.get();
    const auto* c = id.as<AudioDeviceIdentifier::CoreAudio>();
    if (!c)
        return nullptr;
    // By name first; the number alone only for an identifier stored without one.
    for (const auto& d : inputs)
        if (id.sameSoundServerSource(d->audioDeviceID(), d->uid()))
            return d;
    return nullptr;
}

void AudioInputCaptureManager::startCapture(const AudioInputDevice::Ptr& record)
{
    if (std::find(wanted_.begin(), wanted_.end(), record) == wanted_.end())
        wanted_.push_back(record);
    start(record, backend_->inputDevices());
}

bool AudioInputCaptureManager::start(const AudioInputDevice::Ptr& record, const std::vector<MISOLibAudioDevicePtr>& inputs)
{
    if (running_.count(record->cachedAudioDeviceID.get()))
        return false;
    if (!record->cachedAudioDeviceID.get().as<AudioDeviceIdentifier::CoreAudio>()) {
        logMessage(2, QStringLiteral("AudioInputCapture: %1 inputs are not available yet").arg(roleText(record->deviceRole.get())));
        return false;
    }
    const MISOLibAudioDevicePtr source = findSource(*record, inputs);
    if (!source) {
        record->device = nullptr;
        logMessage(3, QStringLiteral("AudioInputCapture: skipping disconnected device ") + quoted(record->cachedName.get()));
        return false;
    }
    // The server may have renumbered the source: the record takes the new number.
    const auto id = AudioDeviceIdentifier::coreAudio(source->audioDeviceID(), source->uid());
    record->cachedAudioDeviceID = id;
    record->device = source;
    const std::int64_t channels = boundedChannelCount(source->inputChannelCount());

    auto r = std::make_unique<Running>();
    r->record = record;
    r->port = std::make_shared<AudioInputPort>(core_, id, record->cachedName.get().toStdString(), media::PersistentDevice,
                                               clock_);
    std::weak_ptr<bool> alive = alive_;
    r->drain = std::make_unique<MediaEventDrain>(
        [this, alive, id](const media::MediaEvent& e) {
            if (alive.lock())
                onEvent(id, e);
        },
        QStringLiteral("Audio input"));
    r->port->setEvents(r->drain->queue());
    const QString name = record->cachedName.get();
    r->refusals = std::make_unique<DropReport>([running = r.get(), name](std::uint64_t n) {
        logMessage(2, QStringLiteral("AudioInputCapture: refused %1 buffer(s) from %2 (%3)")
                          .arg(n)
                          .arg(quoted(name), QString::fromLatin1(AudioInputPort::refusalText(running->lastRefusal))));
    });
    r->capture = backend_->openCapture(*source, *r->port);
    if (!r->capture) {
        logMessage(1, QStringLiteral("AudioInputCapture: failed to start for ") + quoted(source->name()));
        return false;
    }
    // The entry is made here, when the input starts; buffers change it
    // through the main thread only.
    channelCounts_[id] = channels;
    if (record->cachedInputChannelCount.get() != std::uint32_t(channels))
        record->cachedInputChannelCount = std::uint32_t(channels);
    if (record->channelVisibility.get().size() != std::size_t(channels)) {
        auto visible = record->channelVisibility.get();
        visible.resize(std::size_t(channels), true);
        record->channelVisibility = visible;
    }
    running_[id] = std::move(r);
    logMessage(3, QStringLiteral("AudioInputCapture: started for %1 (physical: %2 ch [stream config], AU: %2 ch)")
                      .arg(quoted(source->name()))
                      .arg(channels));
    return true;
}

void AudioInputCaptureManager::stop(const AudioDeviceIdentifier& id)
{
    auto it = running_.find(id);
    if (it == running_.end())
        return;
    std::unique_ptr<Running> r = std::move(it->second);
    running_.erase(it);
    r->capture.reset(); // from here on the port is not called
    r->drain->drainNow();
    r->port.reset();    // leaves the core
    r->drain.reset();
}

void AudioInputCaptureManager::stopCapture(const AudioInputDevice::Ptr& record)
{
    std::erase(wanted_, record);
    const AudioDeviceIdentifier id = record->cachedAudioDeviceID.get();
    if (!running_.count(id))
        return;
    stop(id);
    channelCounts_.erase(id);
    logMessage(3, QStringLiteral("AudioInputCapture: stopped for ") + quoted(record->cachedName.get()));
}

void AudioInputCaptureManager::reconcile(const QString& reason)
{
    const auto inputs = backend_->inputDevices();
    for (const auto& record : std::vector<AudioInputDevice::Ptr>(wanted_)) {
        const AudioDeviceIdentifier id = record->cachedAudioDeviceID.get();
        const auto source = findSource(*record, inputs);
        const bool running = running_.count(id) > 0;
        const bool same = source && id == AudioDeviceIdentifier::coreAudio(source->audioDeviceID(), source->uid());
        if (running && !same) {
            // Gone, or reloaded under a new number (its old stream has ended).
            stop(id);
            record->device = nullptr;
            logMessage(3, QStringLiteral("AudioInputCapture: %1 is no longer present (%2)").arg(quoted(record->cachedName.get()), reason));
        }
        if (source && !running_.count(record->cachedAudioDeviceID.get()) && start(record, inputs))
            logMessage(3, QStringLiteral("AudioInputCapture: reconnected %1 (%2)").arg(quoted(record->cachedName.get()), reason));
    }
}

void AudioInputCaptureManager::prepareForSleep()
{
    for (const auto& record : wanted_)
        if (running_.count(record->cachedAudioDeviceID.get())) {
            logMessage(3, QStringLiteral("AudioInputCapture: releasing %1 before sleep").arg(quoted(record->cachedName.get())));
            stop(record->cachedAudioDeviceID.get());
        }
}

std::int64_t AudioInputCaptureManager::channelCount(const AudioDeviceIdentifier& id) const
{
    auto it = channelCounts_.find(id);
    return it == channelCounts_.end() ? 0 : it->second;
}

float AudioInputCaptureManager::level(const AudioDeviceIdentifier& id, int channel) const
{
    auto it = running_.find(id);
    return it == running_.end() ? 0.0f : it->second->port->level(channel);
}

AudioInputPort* AudioInputCaptureManager::port(const AudioDeviceIdentifier& id) const
{
    auto it = running_.find(id);
    return it == running_.end() ? nullptr : it->second->port.get();
}

void AudioInputCaptureManager::drainEvents()
{
    for (auto& [id, r] : running_)
        r->drain->drainNow();
}

void AudioInputCaptureManager::onEvent(const AudioDeviceIdentifier& id, const media::MediaEvent& e)
{
    auto it = running_.find(id);
    if (it == running_.end())
        return;
    Running& r = *it->second;
    if (e.kind == media::MediaEventKind::FormatChanged) {
        const std::int64_t channels = e.value;
        channelCounts_[id] = channels;
        if (r.record->cachedInputChannelCount.get() != std::uint32_t(channels))
            r.record->cachedInputChannelCount = std::uint32_t(channels);
    } else if (e.kind == media::MediaEventKind::BufferRefused) {
        r.port->refusalSeen();
        r.lastRefusal = AudioInputPort::Refusal(std::clamp<std::int64_t>(e.value, 0, std::int64_t(AudioInputPort::Refusal::Count) - 1));
        const std::uint64_t total = r.port->refusedTotal();
        r.refusals->dropped(total - r.refusalsSeen);
        r.refusalsSeen = total;
    }
}

} // namespace mivo::audioin
