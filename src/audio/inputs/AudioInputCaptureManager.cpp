/*
 * Runs one capture per chosen audio input and keeps it in step with what the sound server, the NDI
 * finder and the card bridges currently list. wanted_ holds the records that should run and
 * running_ what does run, keyed by the identifier each was opened under; the gap between them is
 * what reconcile closes. A start goes through the branch for its kind of source, which builds a
 * Running with open, connects it and enters it in running_. A stop takes the entry out first and
 * then ends the source before its port. Delivery threads touch only a port or the published card
 * list, and what they report comes back through onEvent.
 */
#include "audio/inputs/AudioInputCaptureManager.h"

#include "audio/inputs/VideoInputSources.h"
#include "core/Logging.h"
#include "core/MainThread.h"
#include "misolib/SDIOutputs.h"
#include "videoin/AJAInputBridge.h"
#include "videoin/BMDInputBridge.h"

#include <algorithm>

namespace mivo::audioin {

namespace {
QString quoted(const QString& name)
{
    return QStringLiteral("'") + name + QStringLiteral("'");
}

// How the log names a card input: "SDI <persistent id>" or "AJA channel <n>".
QString cardInputName(const AudioDeviceIdentifier& id)
{
    if (const auto* aja = id.as<AudioDeviceIdentifier::AJA>())
        return QStringLiteral("AJA channel ") + QString::number(aja->channelIndex);
    return QStringLiteral("SDI ") + id.describe();
}
} // namespace

namespace {
// Shared by each manager that is given no clock. The manager keeps only a bare pointer, so the
// clock has to outlive it, hence the static.
rt::MediaClock& systemMediaClock()
{
    static rt::SystemMediaClock clock;
    return clock;
}
} // namespace

AudioInputCaptureManager::AudioInputCaptureManager()
    : AudioInputCaptureManager(MISOLibAudioBackend::makeDefault(), media::MediaCore::sharedPtr())
{
}

// A clock passed in is not owned and must outlive the manager. The cleaning is built from the
// member core_, since the parameter has been moved from by then; this relies on core_ being
// declared before cleaning_.
AudioInputCaptureManager::AudioInputCaptureManager(std::shared_ptr<MISOLibAudioBackend> backend,
                                                   std::shared_ptr<media::MediaCore> core, rt::MediaClock* clock)
    : backend_(std::move(backend)), core_(std::move(core)), clock_(clock ? clock : &systemMediaClock()),
      cleaning_(std::make_unique<audioproc::CaptureCleaning>(core_))
{
    ndiWatch_ = NotificationCenter::shared().addObserver(
        QString::fromLatin1(MISOLibNDISourceListDidChangeNotification),
        [this](const Notification&) { reconcile(QStringLiteral("NDI source list changed")); });
    // The backend tells on its own thread; the reconciling runs on the main thread.
    std::weak_ptr<bool> alive = alive_;
    // Queued, so that the card inputs have taken the change (a pulled card's
    // capture ended) before the running inputs are looked at.
    cardWatch_ = NotificationCenter::shared().addObserver(
        QString::fromLatin1(MISOLibSDIDevicesChangedNotification), [this, alive](const Notification&) {
            runOnMainThread([this, alive] {
                // The queued work can run after the manager is gone. The destructor resets alive_,
                // so the lock fails and `this` is not touched.
                if (alive.lock())
                    cardsChanged();
            });
        });
    backend_->setInputsChangedHandler([this, alive] {
        runOnMainThread([this, alive] {
            if (!alive.lock())
                return;
            // The inputs model re-binds its records first (by name, moving
            // their routing to a renumbered source's new identifier); the
            // captures follow the records.
            NotificationCenter::shared().post(QString::fromLatin1(inputListDidChangeNotification));
            // Asked a second time because an observer of the notification just posted may have
            // destroyed the manager.
            if (alive.lock())
                reconcile(QStringLiteral("input list changed"));
        });
    });
}

// The order matters: first the backend's handler is taken away and alive_ dropped, so that queued
// work and drained events turn into nothing, then the card callbacks are cleared, then the inputs
// are stopped. cleaning_ goes last because stop still detaches each port from it.
AudioInputCaptureManager::~AudioInputCaptureManager()
{
    backend_->setInputsChangedHandler({});
    alive_.reset();
    if (cardCallbacksInstalled_) {
        // A bridge may already be gone at this point, so it is asked for only if it exists.
        if (MISOBMDInputBridge::hasShared())
            MISOBMDInputBridge::shared().setInputAudioCallback({});
        if (MISOAJAInputBridge::hasShared())
            MISOAJAInputBridge::shared().setInputAudioCallback({});
    }
    // stop takes its entry out of the map, so each round begins anew from the first one; an
    // iterator kept across the call would be invalid.
    while (!running_.empty())
        stop(running_.begin()->first);
    cleaning_.reset();
}

// Answers only for sound-server identifiers; an NDI or card record gives null, as does a source
// that is not in the list.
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

// The record becomes wanted whether or not the start succeeds. That is what lets a later reconcile
// open a source that is absent now. The search keeps a record started twice from being listed, and
// so retried, twice.
void AudioInputCaptureManager::startCapture(const AudioInputDevice::Ptr& record)
{
    if (std::find(wanted_.begin(), wanted_.end(), record) == wanted_.end())
        wanted_.push_back(record);
    start(record, backend_->inputDevices());
}

// Gives false both for an input that already runs and for one that could not be opened, so the
// caller learns only whether this call started it. `inputs` is read by the sound-server branch
// alone; the other kinds may be given an empty list.
bool AudioInputCaptureManager::start(const AudioInputDevice::Ptr& record, const std::vector<MISOLibAudioDevicePtr>& inputs)
{
    if (running_.count(record->cachedAudioDeviceID.get()))
        return false;
    const AudioDeviceIdentifier& id = record->cachedAudioDeviceID.get();
    bool started = false;
    if (id.as<AudioDeviceIdentifier::CoreAudio>())
        started = startSoundServer(record, inputs);
    else if (id.as<AudioDeviceIdentifier::NDI>())
        started = startNDI(record);
    else
        started = startCard(record);
    // Posted after the branch has put the input into running_, so observers already find its port.
    if (started)
        NotificationCenter::shared().post(QString::fromLatin1(runningInputsDidChangeNotification));
    return started;
}

std::optional<AudioDeviceIdentifier> AudioInputCaptureManager::runningKey(const AudioInputDevice::Ptr& record) const
{
    // Keyed by the identifier the capture started under, which the inputs
    // model may have changed since (a renumbered source).
    for (const auto& [id, r] : running_)
        if (r->record == record)
            return id;
    return std::nullopt;
}

// Builds the parts the three kinds of source share, without entering them in running_. The caller
// connects its source and makes the entry only on success; when it returns early, the unique_ptr
// takes the port and the drain down again.
std::unique_ptr<AudioInputCaptureManager::Running> AudioInputCaptureManager::open(const AudioInputDevice::Ptr& record,
                                                                                  const AudioDeviceIdentifier& id,
                                                                                  std::uint32_t capabilities)
{
    auto r = std::make_unique<Running>();
    r->record = record;
    r->port = std::make_shared<AudioInputPort>(core_, id, record->cachedName.get().toStdString(), capabilities, clock_);
    std::weak_ptr<bool> alive = alive_;
    // The drain keeps a copy of the identifier the input is entered under, so onEvent finds it
    // even if the record's own identifier changes later.
    r->drain = std::make_unique<MediaEventDrain>(
        [this, alive, id](const media::MediaEvent& e) {
            if (alive.lock())
                onEvent(id, e);
        },
        QStringLiteral("Audio input"));
    // Set before the caller opens any source, so that events of the very first buffers have a
    // queue to go to.
    r->port->setEvents(r->drain->queue());
    const QString name = record->cachedName.get();
    // The bare pointer stays good when the result is moved into running_: the unique_ptr moves,
    // the Running itself does not. The report is a member of that Running and goes with it.
    r->refusals = std::make_unique<DropReport>([running = r.get(), name](std::uint64_t n) {
        logMessage(2, QStringLiteral("AudioInputCapture: refused %1 buffer(s) from %2 (%3)")
                          .arg(QString::number(n), quoted(name),
                               QString::fromLatin1(AudioInputPort::refusalText(running->lastRefusal))));
    });
    return r;
}

bool AudioInputCaptureManager::startSoundServer(const AudioInputDevice::Ptr& record,
                                                const std::vector<MISOLibAudioDevicePtr>& inputs)
{
    const MISOLibAudioDevicePtr source = findSource(*record, inputs);
    if (!source) {
        record->device = nullptr;
        logMessage(3, QStringLiteral("AudioInputCapture: skipping disconnected device ") + quoted(record->cachedName.get()));
        return false;
    }
    // The server may have renumbered the source: the record takes the new number.
    const auto id = AudioDeviceIdentifier::coreAudio(source->audioDeviceID(), source->uid());
    // Written before the capture is opened, so the record and the key in running_ carry the same
    // identifier. The record keeps the new number even if opening then fails.
    record->cachedAudioDeviceID = id;
    record->device = source;
    const std::int64_t channels = boundedChannelCount(source->inputChannelCount());

    auto r = open(record, id, media::PersistentDevice);
    // The capture gets a plain reference to the port, so the port must outlive it. stop sees to
    // that by its order, and an early return by the order of the members in Running, which are
    // destroyed last to first.
    r->capture = backend_->openCapture(*source, *r->port);
    if (!r->capture) {
        logMessage(1, QStringLiteral("AudioInputCapture: failed to start for ") + quoted(source->name()));
        return false;
    }
    // The entry is made here, when the input starts; buffers change it
    // through the main thread only.
    channelCounts_[id] = channels;
    // Called after channelCounts_ has the new figure, so an observer of the notification that asks
    // channelCount gets the same number as the notification carries.
    noteChannelCount(record, channels);
    // Channels the user has already shown or hidden keep their setting, and added ones start
    // visible: a record with {true, false} on a source of 4 channels becomes {true, false, true,
    // true}. With fewer channels the list is cut at the end.
    if (record->channelVisibility.get().size() != std::size_t(channels)) {
        auto visible = record->channelVisibility.get();
        visible.resize(std::size_t(channels), true);
        record->channelVisibility = visible;
    }
    // Attached before the next line, which moves `r` away and leaves it null.
    cleaning_->attach(*r->port);
    running_[id] = std::move(r);
    logMessage(3, QStringLiteral("AudioInputCapture: started for %1 (physical: %2 ch [stream config], AU: %2 ch)")
                      .arg(quoted(source->name()), QString::number(channels)));
    return true;
}

// Finds the source by its exact full name among those the finder lists now. One that is not listed
// gives false and stays wanted, so the next change of the list tries it again.
bool AudioInputCaptureManager::startNDI(const AudioInputDevice::Ptr& record)
{
    const AudioDeviceIdentifier id = record->cachedAudioDeviceID.get();
    const QString& name = id.as<AudioDeviceIdentifier::NDI>()->fullName;
    const auto sources = MISOLibNDISourceFinder::sharedFinder().sources();
    const auto found = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s->fullName == name; });
    if (found == sources.end()) {
        repeated_.tell(2, QStringLiteral("AudioInputCapture: NDI source not yet discovered (%1 source(s) known) "
                                         "— will retry when the NDI source list changes")
                              .arg(sources.size()));
        return false;
    }
    record->ndiSource = *found;
    auto r = open(record, id, media::Network | media::StandIn | media::Named);
    r->receiver = MISOLibNDIInput::make(*found, MISOLibNDIInput::Format{}, clock_->now());
    if (!r->receiver)
        return false;
    // An audio input: the receiver makes no picture.
    r->receiver->setWantsVideo(false);
    r->receiver->setWantsPreview(false);
    // The callback holds a bare port pointer. It holds good because the Running owns both and stop
    // ends the receiver before it lets go of the port.
    r->receiver->setAudioCallback([port = r->port.get()](const QString&, const std::int16_t* samples, std::uint32_t bytes,
                                                         int rate, int channels) { port->captured(samples, bytes, rate, channels); });
    // The count to begin with, taken from the receiver's format; a FormatChanged event replaces it
    // through onEvent.
    channelCounts_[id] = r->receiver->format().audioChannels;
    r->receiver->start(*clock_);
    cleaning_->attach(*r->port);
    running_[id] = std::move(r);
    logMessage(3, QStringLiteral("AudioInputCapture: started for NDI ") + name);
    return true;
}

// Sets the callback on both bridges once, whichever kind of card comes first. The callbacks keep
// the shared list, not `this`, so a call in progress does not reach into the manager. Until a
// first list is published there may be none to load, hence the test in each callback.
void AudioInputCaptureManager::installCardCallbacks()
{
    if (cardCallbacksInstalled_)
        return;
    cardCallbacksInstalled_ = true;
    // Delivery threads: one load of the published list per packet.
    MISOBMDInputBridge::sharedBridge().setInputAudioCallback(
        [ports = cardPorts_](std::int64_t id, const std::int16_t* s, std::uint32_t bytes, int rate, int channels) {
            if (const auto list = ports->load())
                for (const auto& c : *list)
                    if (c.bmdID != 0 && c.bmdID == id)
                        c.port->captured(s, bytes, rate, channels);
        });
    MISOAJAInputBridge::sharedBridge().setInputAudioCallback(
        [ports = cardPorts_](const QVariant& id, int channel, const std::int16_t* s, std::uint32_t bytes, int rate,
                              int channels) {
            if (const auto list = ports->load())
                for (const auto& c : *list)
                    if (c.ajaChannel == channel && c.ajaID == id)
                        c.port->captured(s, bytes, rate, channels);
        });
}

// Builds the whole list anew from running_, so it has to be called after the entry was added or
// taken out. Only inputs with a release function, the card inputs, are in it.
void AudioInputCaptureManager::publishCardPorts()
{
    auto list = std::make_shared<CardPorts>();
    for (const auto& [id, r] : running_) {
        if (!r->releaseCard)
            continue;
        CardPort c;
        c.port = r->port;
        if (const auto* sdi = id.as<AudioDeviceIdentifier::SDI>())
            c.bmdID = sdi->persistentID;
        else if (const auto* aja = id.as<AudioDeviceIdentifier::AJA>()) {
            c.ajaID = AJAPersistentIDToken::object(aja->persistentIDToken);
            c.ajaChannel = int(aja->channelIndex);
        }
        list->push_back(std::move(c));
    }
    // The list is replaced as a whole, never changed in place: a delivery thread reads either the
    // old one or the new one, and the old one keeps its ports alive while it is read.
    cardPorts_->publish(std::move(list));
}

// For an identifier that is neither SDI nor AJA the answer is false and `known` is left as it was,
// so callers set it beforehand.
bool AudioInputCaptureManager::cardDiscovered(const AudioDeviceIdentifier& id, std::size_t* known)
{
    const auto& sources = VideoInputSources::shared();
    if (const auto* sdi = id.as<AudioDeviceIdentifier::SDI>()) {
        const auto list = sources.sdiInputs();
        if (known)
            *known = list.size();
        return std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.persistentID == sdi->persistentID; });
    }
    if (const auto* aja = id.as<AudioDeviceIdentifier::AJA>()) {
        const auto list = sources.ajaChannels();
        if (known)
            *known = list.size();
        return std::any_of(list.begin(), list.end(), [&](const auto& c) {
            return c.channelIndex == aja->channelIndex && AJAPersistentIDToken::string(c.persistentID) == aja->persistentIDToken;
        });
    }
    return false;
}

// Connects first and builds the port afterwards, so a failed connect leaves nothing to undo. Audio
// that arrives between the connect and publishCardPorts finds no entry in the list and is dropped.
bool AudioInputCaptureManager::startCard(const AudioInputDevice::Ptr& record)
{
    const AudioDeviceIdentifier id = record->cachedAudioDeviceID.get();
    installCardCallbacks();
    // Why a connect failed, with whether the card is listed at all.
    const auto connectFailed = [&](const QString& what, const char* maker) {
        std::size_t known = 0;
        const bool discovered = cardDiscovered(id, &known);
        repeated_.tell(2, QStringLiteral("AudioInputCapture: %1 audio connect FAILED (discovered=%2, %3 device(s) known) "
                                         "— will retry when the %4 source list changes")
                              .arg(what, discovered ? QStringLiteral("true") : QStringLiteral("false"),
                                   QString::number(known), QString::fromLatin1(maker)));
    };
    const QString what = cardInputName(id);
    // What undoes the connect, run later by stop. It holds copies of the device or channel rather
    // than the record, whose identifier may have changed by then, and it asks whether the bridge
    // still exists.
    std::function<void()> release;
    QString started = what;
    if (const auto* sdi = id.as<AudioDeviceIdentifier::SDI>()) {
        const std::int64_t device = sdi->persistentID;
        if (!MISOBMDInputBridge::sharedBridge().connectToDeviceWithPersistentID(device, kMISOMediaTypeAudio)) {
            connectFailed(what, "BMD");
            return false;
        }
        release = [device] {
            if (MISOBMDInputBridge::hasShared())
                MISOBMDInputBridge::shared().disconnectAudioDevice(device);
        };
    } else if (const auto* aja = id.as<AudioDeviceIdentifier::AJA>()) {
        const QVariant card = AJAPersistentIDToken::object(aja->persistentIDToken);
        const int channel = int(aja->channelIndex);
        if (!card.isValid()) {
            // A stored token no card can have: never connected, and never listed, so never retried.
            repeated_.tell(2, QStringLiteral("AudioInputCapture: %1 has an unreadable persistent ID — not connecting").arg(what));
            return false;
        }
        if (!MISOAJAInputBridge::sharedBridge().connectToDeviceWithPersistentID(card, channel, kMISOMediaTypeAudio)) {
            connectFailed(what, "AJA");
            return false;
        }
        release = [card, channel] {
            if (MISOAJAInputBridge::hasShared())
                MISOAJAInputBridge::shared().disconnectAudioWithPersistentID(card, channel);
        };
        started = QStringLiteral("%1 persistentID={E}%2{/E}").arg(what, aja->persistentIDToken);
    } else {
        // start sends here whatever is neither a sound-server nor an NDI input, so an identifier
        // of no card kind ends here.
        return false;
    }
    auto r = open(record, id, media::HardwareCard | media::StandIn);
    // Must be set before publishCardPorts, which tells card inputs from the others by it.
    r->releaseCard = std::move(release);
    channelCounts_[id] = MISOLibCardInput::kEmbeddedChannels;
    noteChannelCount(record, MISOLibCardInput::kEmbeddedChannels);
    cleaning_->attach(*r->port);
    running_[id] = std::move(r);
    publishCardPorts();
    logMessage(3, QStringLiteral("AudioInputCapture: started for ") + started);
    return true;
}

// Ends a running input but leaves wanted_ and channelCounts_ alone, so reconcile can open it
// again; only stopCapture gives it up for good. An identifier that does not run is ignored.
void AudioInputCaptureManager::stop(const AudioDeviceIdentifier& id)
{
    auto it = running_.find(id);
    if (it == running_.end())
        return;
    std::unique_ptr<Running> r = std::move(it->second);
    // Taken out before anything is torn down: calls made from inside the steps below no longer
    // find the input and cannot stop it twice. `id` may refer to the key of this very entry, so it
    // must not be read from here on.
    running_.erase(it);
    cleaning_->detach(*r->port);
    if (r->releaseCard) {
        // The callbacks no longer find the port; the list they may still hold keeps it alive.
        publishCardPorts();
        r->releaseCard();
    }
    if (r->receiver)
        r->receiver->stop();
    r->capture.reset(); // from here on the port is not called
    // Empties the queue before the port goes. The input has left running_ already, so onEvent
    // finds no entry and ignores these last events.
    r->drain->drainNow();
    r->port.reset();    // leaves the core
    r->drain.reset();
    if (alive_) // not while the manager goes away
        NotificationCenter::shared().post(QString::fromLatin1(runningInputsDidChangeNotification));
}

void AudioInputCaptureManager::stopCapture(const AudioInputDevice::Ptr& record)
{
    // Done before asking whether the input runs: one still waiting for its source must stop being
    // retried too.
    std::erase(wanted_, record);
    const auto key = runningKey(record);
    if (!key)
        return;
    const AudioDeviceIdentifier id = *key;
    stop(id);
    channelCounts_.erase(id);
    logMessage(3, QStringLiteral("AudioInputCapture: stopped for ") + quoted(record->cachedName.get()));
}

void AudioInputCaptureManager::reconcile(const QString& reason)
{
    const auto inputs = backend_->inputDevices();
    // Walks a copy, because starting and stopping post notifications whose observers may call
    // startCapture or stopCapture and so change wanted_.
    for (const auto& record : std::vector<AudioInputDevice::Ptr>(wanted_)) {
        const AudioDeviceIdentifier id = record->cachedAudioDeviceID.get();
        if (id.as<AudioDeviceIdentifier::NDI>()) {
            reconcileNDI(record, reason);
            continue;
        }
        if (!id.as<AudioDeviceIdentifier::CoreAudio>()) {
            // A card input is tried again only while its card lists it: each
            // change of a list then retries once, whatever the change was.
            if (running_.count(id) || !cardDiscovered(id))
                continue;
            repeated_.tell(3, QStringLiteral("AudioInputCapture: retrying %1 audio (%2)").arg(cardInputName(id), reason));
            start(record, inputs);
            continue;
        }
        const auto source = findSource(*record, inputs);
        const auto key = runningKey(record);
        // With no running capture the key is empty and the comparison false. Example: a source
        // opened as number 41 comes back as 57 under the same name. The key still says 41, so
        // `same` is false, the old capture is stopped, and the start below opens it again and
        // enters it under 57.
        const bool same = source && key == AudioDeviceIdentifier::coreAudio(source->audioDeviceID(), source->uid());
        if (key && !same) {
            // Gone, or reloaded under a new number (its old stream has ended).
            stop(*key);
            record->device = nullptr;
            logMessage(3, QStringLiteral("AudioInputCapture: %1 is no longer present (%2)").arg(quoted(record->cachedName.get()), reason));
        }
        // For an input that runs unchanged the count is 1, so nothing happens. start has its own
        // check as well, but this one spares the call and with it a second look for the source.
        if (source && !running_.count(record->cachedAudioDeviceID.get()) && start(record, inputs))
            logMessage(3, QStringLiteral("AudioInputCapture: reconnected %1 (%2)").arg(quoted(record->cachedName.get()), reason));
    }
}

void AudioInputCaptureManager::cardsChanged()
{
    // Holds copies of the identifier and the name, since stop destroys the entry they come from.
    std::vector<std::pair<AudioDeviceIdentifier, QString>> ended;
    for (const auto& [id, running] : running_) {
        // Sound-server and NDI inputs keep this value, so a change of the card list does not end
        // them. A card input counts as capturing only while its bridge still holds the audio
        // claim.
        bool capturing = true;
        if (const auto* sdi = id.as<AudioDeviceIdentifier::SDI>())
            capturing = MISOBMDInputBridge::hasShared() &&
                        MISOBMDInputBridge::shared().hasAudioClaimForPersistentID(sdi->persistentID);
        else if (const auto* aja = id.as<AudioDeviceIdentifier::AJA>())
            capturing = MISOAJAInputBridge::hasShared() &&
                        MISOAJAInputBridge::shared().hasAudioClaimForPersistentID(
                            AJAPersistentIDToken::object(aja->persistentIDToken), int(aja->channelIndex));
        if (!capturing)
            ended.emplace_back(id, running->record->cachedName.get());
    }
    // Stopped after the walk: stopping drops the bridge's role, which tells its observers.
    for (const auto& [id, name] : ended) {
        logMessage(3, QStringLiteral("AudioInputCapture: %1 is no longer present (card list changed)").arg(quoted(name)));
        stop(id); // it stays wanted: the reconcile below or a later one opens it again
    }
    reconcile(QStringLiteral("card list changed"));
}

// Acts only where running and listed disagree: a running source that is gone is stopped, a listed
// one that does not run is started. If both are true or both false, nothing is done or logged.
void AudioInputCaptureManager::reconcileNDI(const AudioInputDevice::Ptr& record, const QString& reason)
{
    const AudioDeviceIdentifier id = record->cachedAudioDeviceID.get();
    const QString& name = id.as<AudioDeviceIdentifier::NDI>()->fullName;
    const auto sources = MISOLibNDISourceFinder::sharedFinder().sources();
    const bool discovered = std::any_of(sources.begin(), sources.end(), [&](const auto& s) { return s->fullName == name; });
    const bool running = running_.count(id) > 0;
    if (running && !discovered) {
        logMessage(3, QStringLiteral("AudioInputCapture: NDI source no longer discovered "
                                     "— releasing audio receiver so it can be rebuilt (%1)")
                          .arg(reason));
        stop(id);
    } else if (!running && discovered) {
        logMessage(3, QStringLiteral("AudioInputCapture: retrying NDI audio (%1)").arg(reason));
        start(record, {});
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

void AudioInputCaptureManager::stopAllForQuit()
{
    if (!running_.empty())
        logMessage(3, QStringLiteral("AudioInputCapture: stopping %1 input(s) for quit").arg(running_.size()));
    while (!running_.empty())
        stop(running_.begin()->first);
}

// Reads channelCounts_, not running_, so an input stopped by reconcile or for sleep still answers
// with its last count.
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

// The manager keeps ownership; the pointer is good only until the input stops, so it should be
// asked for anew rather than kept.
AudioInputPort* AudioInputCaptureManager::port(const AudioDeviceIdentifier& id) const
{
    auto it = running_.find(id);
    return it == running_.end() ? nullptr : it->second->port.get();
}

// Does nothing when the record already has the count, so repeated reports of one format post once.
// Example: a record with 2 channels and buffers with 8 post a change to 8; if an observer sets the
// record to 8, the second test fails and the record is not written again.
void AudioInputCaptureManager::noteChannelCount(const AudioInputDevice::Ptr& record, std::int64_t channels)
{
    if (record->cachedInputChannelCount.get() == std::uint32_t(channels))
        return;
    NotificationCenter::shared().post(QString::fromLatin1(channelCountDidChangeNotification),
                                      ChannelCountChange{record->cachedAudioDeviceID.get(), channels});
    // An input no model has chosen follows all the same.
    if (record->cachedInputChannelCount.get() != std::uint32_t(channels))
        record->cachedInputChannelCount = std::uint32_t(channels);
}

void AudioInputCaptureManager::drainEvents()
{
    for (auto& [id, r] : running_)
        r->drain->drainNow();
}

// Main-thread end of a port's event queue. An event for an input that has since stopped finds no
// entry and is ignored.
void AudioInputCaptureManager::onEvent(const AudioDeviceIdentifier& id, const media::MediaEvent& e)
{
    auto it = running_.find(id);
    if (it == running_.end())
        return;
    Running& r = *it->second;
    if (e.kind == media::MediaEventKind::FormatChanged) {
        const std::int64_t channels = boundedChannelCount(e.value);
        channelCounts_[id] = channels;
        noteChannelCount(r.record, channels);
    } else if (e.kind == media::MediaEventKind::BufferRefused) {
        r.port->refusalSeen();
        // The event carries a plain number, held to the valid reasons before it becomes one: -1
        // gives the first, anything past the end the last. It is set before dropped() below, whose
        // log line reads it.
        r.lastRefusal = AudioInputPort::Refusal(std::clamp<std::int64_t>(e.value, 0, std::int64_t(AudioInputPort::Refusal::Count) - 1));
        const std::uint64_t total = r.port->refusedTotal();
        // The port counts refusals over its whole life while the report wants only the new ones:
        // with a total of 12 and 5 already seen, 7 are passed on and 12 is remembered.
        r.refusals->dropped(total - r.refusalsSeen);
        r.refusalsSeen = total;
    }
}

} // namespace mivo::audioin
