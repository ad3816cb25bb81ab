/*
 * Plays and captures audio through a PulseAudio server over two connections, each with its own
 * loop thread: one lists devices and hears of changes, the other carries the streams. Callbacks on
 * the device connection only set flags; a notifier thread turns those into handler calls, so a
 * handler may query the backend without blocking a loop. Opening or listing takes `loopsMutex_`
 * first, then the loop's lock, and `devicesMutex_` is never held while `loopsMutex_` is being
 * taken. When the server goes away the backend is marked lost, and listing and opening give
 * nothing until `reconnect` builds new loops. Streams still open then keep their old loop until
 * they are closed.
 */
#include "misolib/PulseAudioBackend.h"

#include "misolib/MISOLib.h"
#include "misolib/VirtualAudioBackend.h"

#include "core/rt/RealtimeScheduling.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <vector>

namespace mivo {

namespace {

// Wakes the thread waiting in `openLoop`, which reads the state itself; nothing is decided here.
void contextStateChanged(pa_context*, void* userdata)
{
    // The 0 means the loop does not wait for the woken thread to accept the signal; no waiter here
    // ever calls accept, so another value would stall the loop.
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// A started loop with a ready context, or an empty one.
MISOLibPulseAudioBackend::Loop openLoop(const char* server, const char* name)
{
    MISOLibPulseAudioBackend::Loop l;
    l.loop = pa_threaded_mainloop_new();
    if (!l.loop)
        return {};
    l.context = pa_context_new(pa_threaded_mainloop_get_api(l.loop), name);
    if (!l.context) {
        pa_threaded_mainloop_free(l.loop);
        return {};
    }
    // Set before connecting and starting the loop, so that no state change can pass without a
    // signal.
    pa_context_set_state_callback(l.context, contextStateChanged, l.loop);
    bool ready = false;
    // With no autospawn, a missing server makes this fail instead of starting one.
    if (pa_context_connect(l.context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0
        && pa_threaded_mainloop_start(l.loop) >= 0) {
        pa_threaded_mainloop_lock(l.loop);
        // The state is read before the first wait, because the context may have become ready
        // before the lock was taken, and its signal would then be gone. The wait releases the lock
        // while it sleeps, which lets the loop thread go on connecting.
        for (;;) {
            const pa_context_state_t s = pa_context_get_state(l.context);
            if (s == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(s))
                break;
            pa_threaded_mainloop_wait(l.loop);
        }
        pa_threaded_mainloop_unlock(l.loop);
    }
    // Reached from a refused connect, a loop that did not start or a context that failed. The lock
    // is not held here, as stopping joins the loop thread, which needs that lock to finish.
    if (!ready) {
        pa_threaded_mainloop_stop(l.loop);
        pa_context_disconnect(l.context);
        pa_context_unref(l.context);
        pa_threaded_mainloop_free(l.loop);
        return {};
    }
    return l;
}

// Takes down a loop from `openLoop` and leaves `l` empty, so a second close returns at once. It
// must not run on the loop's own thread, since stopping waits for that thread to end.
void closeLoop(MISOLibPulseAudioBackend::Loop& l)
{
    if (!l.loop)
        return;
    pa_threaded_mainloop_lock(l.loop);
    // Both callbacks go before the disconnect: disconnecting changes the context's state, and
    // `controlStateChanged` would take a deliberate close for a lost server.
    pa_context_set_subscribe_callback(l.context, nullptr, nullptr);
    pa_context_set_state_callback(l.context, nullptr, nullptr);
    pa_context_disconnect(l.context);
    pa_context_unref(l.context);
    pa_threaded_mainloop_unlock(l.loop);
    // Only after the unlock, or the join inside would wait for a thread that is itself waiting for
    // the lock.
    pa_threaded_mainloop_stop(l.loop);
    pa_threaded_mainloop_free(l.loop);
    l = {};
}

// Waits, under the loop's lock, for an operation to end.
void await(pa_threaded_mainloop* loop, pa_operation* op)
{
    if (!op)
        return;
    // A loop and not a single wait, because a signal only says that something happened on this
    // loop; the operation's own state tells whether it has ended. The list callbacks signal at the
    // end of their list.
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
}

// What a sink and a source share in their descriptions: number, name,
// description, channel count and positions.
template <class Info>
MISOLibAudioDevicePtr describeDevice(const Info* info, bool input)
{
    std::vector<int> positions;
    for (unsigned i = 0; i < info->channel_map.channels; ++i)
        positions.push_back(static_cast<int>(info->channel_map.map[i]));
    // The server's name for the device becomes its uid, which is later passed back as the name to
    // connect to. A missing or empty description falls back to it.
    const QString uid = QString::fromUtf8(info->name ? info->name : "");
    const QString description = info->description && *info->description ? QString::fromUtf8(info->description) : uid;
    const int channels = static_cast<int>(info->sample_spec.channels);
    return input ? MISOLibAudioDevice::input(info->index, uid, description, channels, std::move(positions))
                 : std::make_shared<const MISOLibAudioDevice>(info->index, uid, description, channels, std::move(positions));
}

// Lives on the stack of `outputDevices` while the server answers; it stays valid for the callback
// because that method awaits the operation before going on.
struct SinkListing {
    pa_threaded_mainloop* loop;
    std::vector<MISOLibAudioDevicePtr> found;
};

// Called once per sink and then once more with `eol` set, above zero at the end of the list and
// below zero on an error. Both finish the listing, so after an error it holds what had arrived by
// then.
void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    auto* listing = static_cast<SinkListing*>(userdata);
    if (eol || !info) {
        pa_threaded_mainloop_signal(listing->loop, 0);
        return;
    }
    listing->found.push_back(describeDevice(info, false));
}

// The same object while a device stays (same number, name, description and
// channel counts), so that those holding it see no change; a new one when it
// came back different. `known` is replaced by what is listed now.
std::vector<MISOLibAudioDevicePtr> keepKnownObjects(std::map<std::uint32_t, MISOLibAudioDevicePtr>& known,
                                                    std::vector<MISOLibAudioDevicePtr> found)
{
    std::map<std::uint32_t, MISOLibAudioDevicePtr> now;
    for (auto& d : found) {
        // The number alone is not enough to match on, as a different device can turn up under a
        // number already known. If sink 3 is listed again with the same name but 6 channels
        // instead of 2, the new object is kept.
        auto it = known.find(d->audioDeviceID());
        if (it != known.end() && it->second->uid() == d->uid() && it->second->name() == d->name()
            && it->second->outputChannelCount() == d->outputChannelCount()
            && it->second->inputChannelCount() == d->inputChannelCount())
            d = it->second;
        now[d->audioDeviceID()] = d;
    }
    // Devices missing from this listing drop out here, so one that returns later gets a new object
    // even when nothing about it differs.
    known = std::move(now);
    return found;
}

// The sample format and channel map of a stream on `device`: its own
// channel positions when it reports one per channel, else the default map.
void streamFormat(const MISOLibAudioDevice& device, pa_sample_format_t format, int channels, pa_sample_spec& spec,
                  pa_channel_map& map)
{
    spec = {};
    spec.format = format;
    spec.rate = kMISOLibAudioRate;
    spec.channels = static_cast<std::uint8_t>(channels);
    map = {};
    // With a differing count the map keeps 0 channels, which is not valid, so the check below puts
    // in the default. A device with 6 channels but 2 positions gets the default 6-channel map.
    if (static_cast<int>(device.channelPositions().size()) == channels) {
        map.channels = spec.channels;
        for (int i = 0; i < channels; ++i)
            map.map[i] = static_cast<pa_channel_position_t>(device.channelPositions()[static_cast<std::size_t>(i)]);
    }
    if (!pa_channel_map_valid(&map))
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
}

// After connecting: a lost server takes every device with it.
void controlStateChanged(pa_context* context, void* userdata)
{
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        static_cast<MISOLibPulseAudioBackend*>(userdata)->connectionLost();
}

void subscriptionEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* userdata)
{
    // One value carries both what the event concerns and what happened to it; the two masks take
    // them apart.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    auto* backend = static_cast<MISOLibPulseAudioBackend*>(userdata);
    // Devices coming and going; their volume changes are no device change.
    if (kind == PA_SUBSCRIPTION_EVENT_CHANGE)
        return;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        backend->devicesChangedFromServer();
        backend->inputsChanged(); // a sink's monitor came or went with it
    } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        backend->inputsChanged();
    }
}

// `found` and `monitorOf` grow together, so index i in both means the same source.
struct SourceListing {
    pa_threaded_mainloop* loop;
    std::vector<MISOLibAudioDevicePtr> found;
    std::vector<std::string> monitorOf; // per found source: the sink it monitors, or empty
};

void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* listing = static_cast<SourceListing*>(userdata);
    if (eol || !info) {
        pa_threaded_mainloop_signal(listing->loop, 0);
        return;
    }
    listing->found.push_back(describeDevice(info, true));
    // An ordinary source gets an empty string, so that the entries stay in step with `found`.
    listing->monitorOf.emplace_back(info->monitor_of_sink != PA_INVALID_INDEX && info->monitor_of_sink_name
                                        ? info->monitor_of_sink_name
                                        : "");
}

// One capture of an input: what the server hands over, regrouped into 10 ms
// fragments in memory made when the stream opened.
class PulseCapture final : public MISOLibAudioStream {
public:
    // `receiver` is held by reference and must outlive the capture. The buffer is sized here for
    // one fragment of all channels, so the audio thread never allocates. The stream is counted in
    // `open`, which is shared because the backend may swap its own counter for a new one in
    // `reconnect`.
    PulseCapture(pa_threaded_mainloop* loop, pa_stream* stream, MISOLibAudioCaptureReceiver& receiver, int channels,
                 std::shared_ptr<std::atomic<int>> open)
        : loop_(loop), stream_(stream), receiver_(receiver), channels_(channels),
          fragment_(static_cast<std::size_t>(kMISOLibCaptureFrames * channels)), open_(std::move(open))
    {
        open_->fetch_add(1);
    }
    // Takes the loop's lock, so it must run neither on the loop's thread nor while the caller
    // holds that lock.
    ~PulseCapture() override
    {
        // Callbacks run under the loop's lock: once it is released here, none runs.
        pa_threaded_mainloop_lock(loop_);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        pa_threaded_mainloop_unlock(loop_);
        // Last, because a count of 0 tells `closeRetiredLoops` that the loop may be freed;
        // counting down earlier could free it while it is still used above.
        open_->fetch_sub(1);
    }
    // True only while the server keeps the stream ready; it turns false once the stream fails or
    // the connection ends. Not for use on the loop's thread, which may not take this lock.
    bool isRunning() const override
    {
        pa_threaded_mainloop_lock(loop_);
        const bool running = pa_stream_get_state(stream_) == PA_STREAM_READY;
        pa_threaded_mainloop_unlock(loop_);
        return running;
    }

    // The audio loop's thread.
    static void read(pa_stream* s, size_t, void* userdata)
    {
        auto* self = static_cast<PulseCapture*>(userdata);
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t n = 0;
            // A size of 0 means that nothing is buffered, and then there is nothing to drop
            // either.
            if (pa_stream_peek(s, &data, &n) < 0 || n == 0)
                return;
            if (data)
                self->take(static_cast<const std::uint8_t*>(data), n);
            // What was peeked must be dropped, or the next peek returns the same data again. The
            // samples after a hole follow directly on those before it.
            pa_stream_drop(s); // a hole (no data) is skipped
        }
    }

private:
    // Collects server chunks of any size into full fragments. With `full` at 1920 bytes, a chunk
    // of 3000 hands over one fragment and leaves 1080 in `filled_`; the next 840 bytes complete
    // the second. A remainder at the end of the capture is never delivered.
    void take(const std::uint8_t* bytes, size_t n) noexcept
    {
        auto* into = reinterpret_cast<std::uint8_t*>(fragment_.data());
        const size_t full = fragment_.size() * sizeof(std::int16_t);
        while (n > 0) {
            const size_t k = std::min(n, full - filled_);
            std::memcpy(into + filled_, bytes, k);
            filled_ += k;
            bytes += k;
            n -= k;
            if (filled_ == full) {
                // The receiver gets the size in bytes, not frames, and the same memory each time:
                // the next fragment overwrites it.
                receiver_.captured(fragment_.data(), static_cast<std::uint32_t>(full), kMISOLibAudioRate, channels_);
                filled_ = 0;
            }
        }
    }

    pa_threaded_mainloop* loop_;
    pa_stream* stream_;
    MISOLibAudioCaptureReceiver& receiver_;
    int channels_;
    std::vector<std::int16_t> fragment_;
    size_t filled_ = 0; // bytes
    std::shared_ptr<std::atomic<int>> open_;
};

// Playback on one sink: the server asks for data and the renderer fills it in on the audio loop's
// thread. `renderer` is held by reference and must outlive the stream.
class PulseStream final : public MISOLibAudioStream {
public:
    PulseStream(pa_threaded_mainloop* loop, pa_stream* stream, MISOLibAudioRenderer& renderer, int channels,
                std::shared_ptr<std::atomic<int>> open)
        : loop_(loop), stream_(stream), renderer_(renderer), channels_(channels), open_(std::move(open))
    {
        open_->fetch_add(1);
    }
    // Runs once the stream is closed (the sink it played is told to be free).
    std::function<void()> onClosed;
    ~PulseStream() override
    {
        // Declared first so that its destructor runs at the end of this body, after the loop's
        // lock is released. The count falls first, then `onClosed` runs and can take the backend's
        // mutexes without holding up the audio thread. A stream that failed to open has no
        // `onClosed` and is only counted down.
        struct Closed {
            std::atomic<int>& n;
            std::function<void()>& then;
            ~Closed()
            {
                n.fetch_sub(1);
                if (then)
                    then();
            }
        } closed{*open_, onClosed};
        // Callbacks run under the loop's lock: once it is released here, none runs.
        pa_threaded_mainloop_lock(loop_);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        pa_threaded_mainloop_unlock(loop_);
    }
    bool isRunning() const override
    {
        pa_threaded_mainloop_lock(loop_);
        const bool running = pa_stream_get_state(stream_) == PA_STREAM_READY;
        pa_threaded_mainloop_unlock(loop_);
        return running;
    }

    // The audio loop's thread: fills what the server asks for, straight into its buffer.
    static void write(pa_stream* s, size_t nbytes, void* userdata)
    {
        auto* self = static_cast<PulseStream*>(userdata);
        const size_t frameBytes = sizeof(float) * static_cast<size_t>(self->channels_);
        // Only whole frames are written. With 2 channels a frame is 8 bytes: a request for 4100
        // bytes gives 512 frames, or 4096 bytes, and the 4 left over end the loop.
        while (nbytes >= frameBytes) {
            void* data = nullptr;
            // Goes in as the size wanted and comes back as the size granted, which can be smaller;
            // the loop then asks again for the rest.
            size_t n = nbytes;
            if (pa_stream_begin_write(s, &data, &n) < 0 || !data)
                return;
            const size_t frames = n / frameBytes;
            if (frames == 0) {
                // A begun write must be either written or cancelled, so the buffer too small for
                // one frame is given back.
                pa_stream_cancel_write(s);
                return;
            }
            self->renderer_.render(static_cast<float*>(data), static_cast<int>(frames), self->channels_);
            if (pa_stream_write(s, data, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            nbytes -= frames * frameBytes;
        }
    }

private:
    pa_threaded_mainloop* loop_;
    pa_stream* stream_;
    MISOLibAudioRenderer& renderer_;
    int channels_;
    std::shared_ptr<std::atomic<int>> open_;
};

void streamStateChanged(pa_stream*, void* userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// Under the loop's lock: waits until the stream is ready or has failed.
bool waitReady(pa_threaded_mainloop* loop, pa_stream* s)
{
    for (;;) {
        const pa_stream_state_t st = pa_stream_get_state(s);
        if (st == PA_STREAM_READY)
            return true;
        if (!PA_STREAM_IS_GOOD(st))
            return false;
        pa_threaded_mainloop_wait(loop);
    }
}

} // namespace

// Gives null when no server answers. The notifier thread starts only after both loops are up and
// uses a plain pointer, which holds because the destructor joins it. A null or empty `server`
// leaves the choice to the library's default.
std::shared_ptr<MISOLibPulseAudioBackend> MISOLibPulseAudioBackend::connect(const char* server)
{
    std::shared_ptr<MISOLibPulseAudioBackend> b(new MISOLibPulseAudioBackend());
    b->server_ = server ? server : "";
    if (!b->openLoops())
        return nullptr;
    b->notifier_ = std::thread([raw = b.get()] { raw->notifierLoop(); });
    return b;
}

// Opens both connections or neither. The audio connection is not tried once the first has failed.
// `reconnect` uses it as well, so it expects both loops to be empty.
bool MISOLibPulseAudioBackend::openLoops()
{
    const char* server = server_.empty() ? nullptr : server_.c_str();
    control_ = openLoop(server, "MivoISO devices");
    if (control_.loop)
        audio_ = openLoop(server, "MivoISO audio");
    if (!control_.loop || !audio_.loop) {
        closeLoops();
        return false;
    }
    // Every stream is served on the audio loop's thread. (Queuing work on a
    // running loop from outside takes its lock.)
    pa_threaded_mainloop_lock(audio_.loop);
    pa_threaded_mainloop_once_unlocked(
        audio_.loop, [](pa_threaded_mainloop*, void*) { rt::makeThisThreadRealtime(rt::RealtimeRole::Audio); },
        nullptr);
    pa_threaded_mainloop_unlock(audio_.loop);
    // The loop is already running, so its callbacks are exchanged under its lock. From here on a
    // state change no longer just signals but reports a lost server.
    pa_threaded_mainloop_lock(control_.loop);
    pa_context_set_state_callback(control_.context, controlStateChanged, this);
    pa_context_set_subscribe_callback(control_.context, subscriptionEvent, this);
    pa_operation* op = pa_context_subscribe(
        control_.context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE),
        nullptr, nullptr);
    if (op)
        pa_operation_unref(op);
    pa_threaded_mainloop_unlock(control_.loop);
    lost_ = false;
    return true;
}

void MISOLibPulseAudioBackend::closeLoops()
{
    closeLoop(control_);
    closeLoop(audio_);
}

// Runs on the control loop's thread under its lock, so it only marks and notifies. Closing the
// loops here would make the thread wait for itself; that is left to `reconnect`.
void MISOLibPulseAudioBackend::connectionLost()
{
    lost_ = true;
    devicesChangedFromServer();
    inputsChanged(); // the captures on the lost server have ended
}

// Returns true when a connection stands, including when it was never lost. After a failed attempt
// `lost_` stays set and both loops are empty, so a later call simply tries again.
bool MISOLibPulseAudioBackend::reconnect()
{
    std::lock_guard lock(loopsMutex_);
    closeRetiredLoops(false);
    if (!lost_)
        return true;
    closeLoop(control_); // no stream runs on it
    if (openStreams_->load() > 0) {
        // Their owners close them in their own time (an input's capture
        // stays open until it is looked at again): the new connection must
        // not wait for that, or an input with no output device beside it
        // would never come back.
        retired_.push_back({audio_, openStreams_});
        // Emptied so that `closeLoops` below passes over the retired loop. The fresh counter keeps
        // old streams out of the new loop's count: they go on counting down the one kept in
        // `retired_`.
        audio_ = {};
        openStreams_ = std::make_shared<std::atomic<int>>(0);
    }
    closeLoops();
    {
        std::lock_guard devices(devicesMutex_);
        known_.clear(); // the restarted server numbers its devices anew
        knownInputs_.clear();
    }
    if (!openLoops())
        return false;
    inputsChanged(); // the server's sources are there from the start: no event tells of them
    return true;
}

// Without `all`, a loop with streams still open is kept for a later `reconnect`; with it, loops
// are closed whatever their count.
void MISOLibPulseAudioBackend::closeRetiredLoops(bool all)
{
    std::erase_if(retired_, [all](RetiredLoop& r) {
        if (!all && r.open->load() > 0)
            return false;
        closeLoop(r.loop);
        return true;
    });
}

MISOLibPulseAudioBackend::~MISOLibPulseAudioBackend()
{
    {
        // Set under the mutex, or the notifier could test its condition, miss the change and then
        // sleep through the wake-up.
        std::lock_guard lock(notifyMutex_);
        stopping_ = true;
    }
    notifyCv_.notify_all();
    if (notifier_.joinable())
        notifier_.join();
    // After the join, because a handler running on the notifier may still be using the loops.
    closeLoops();
    closeRetiredLoops(true); // their streams were closed before the backend went
}

void MISOLibPulseAudioBackend::devicesChangedFromServer()
{
    {
        std::lock_guard lock(notifyMutex_);
        notifyPending_ = true;
    }
    notifyCv_.notify_all();
}

void MISOLibPulseAudioBackend::inputsChanged()
{
    {
        std::lock_guard lock(notifyMutex_);
        inputsPending_ = true;
    }
    notifyCv_.notify_all();
}

// Events that arrive close together merge: ten sinks appearing before this thread wakes lead to
// one call. Flags are taken under the lock and cleared before the handlers run, so a change during
// a handler sets its flag again and brings another round. Stopping comes first and discards what
// is pending.
void MISOLibPulseAudioBackend::notifierLoop()
{
    std::unique_lock lock(notifyMutex_);
    for (;;) {
        notifyCv_.wait(lock, [this] { return notifyPending_ || inputsPending_ || stopping_; });
        if (stopping_)
            return;
        const bool outputs = std::exchange(notifyPending_, false);
        const bool inputs = std::exchange(inputsPending_, false);
        lock.unlock();
        {
            // Held during the calls, so a handler must not set a handler itself. In return, once a
            // setter has returned, the replaced handler is no longer running.
            std::lock_guard handlerLock(handlerMutex_);
            if (outputs && handler_)
                handler_();
            if (inputs && inputsHandler_)
                inputsHandler_();
        }
        if (inputs)
            postInputsChanged();
        lock.lock();
    }
}

void MISOLibPulseAudioBackend::setInputsChangedHandler(std::function<void()> handler)
{
    std::lock_guard lock(handlerMutex_);
    inputsHandler_ = std::move(handler);
}

// Lists the sources on the control connection, giving an empty list while the server is lost. A
// monitor left out also drops out of `knownInputs_`, so it comes back as a new object when
// playback ends.
std::vector<MISOLibAudioDevicePtr> MISOLibPulseAudioBackend::inputDevices()
{
    std::unique_lock loops(loopsMutex_);
    if (!control_.loop || lost_)
        return {};
    SourceListing listing{control_.loop, {}, {}};
    pa_threaded_mainloop_lock(control_.loop);
    await(control_.loop, pa_context_get_source_info_list(control_.context, sourceInfo, &listing));
    pa_threaded_mainloop_unlock(control_.loop);
    // Released before `devicesMutex_` is taken: the rest works on the local listing and need not
    // hold up opening or reconnecting.
    loops.unlock();

    std::lock_guard lock(devicesMutex_);
    std::vector<MISOLibAudioDevicePtr> offered;
    for (std::size_t i = 0; i < listing.found.size(); ++i)
        // The monitor of our own output is left out: capturing it would feed it back into itself.
        if (listing.monitorOf[i].empty() || !playedSinks_.count(listing.monitorOf[i]))
            offered.push_back(std::move(listing.found[i]));
    return keepKnownObjects(knownInputs_, std::move(offered));
}

// Gives null for an unusable channel count, a lost server or a refusal. The receiver can be called
// before this returns, because waiting for readiness lets the audio thread run.
std::unique_ptr<MISOLibAudioStream> MISOLibPulseAudioBackend::openCapture(const MISOLibAudioDevice& input,
                                                                         MISOLibAudioCaptureReceiver& receiver)
{
    const int channels = input.inputChannelCount();
    if (channels <= 0 || channels > static_cast<int>(PA_CHANNELS_MAX))
        return nullptr;
    pa_sample_spec spec;
    pa_channel_map map;
    streamFormat(input, PA_SAMPLE_S16NE, channels, spec, map);

    const QByteArray source = input.uid().toUtf8();
    std::lock_guard loops(loopsMutex_);
    if (!audio_.loop || lost_)
        return nullptr;
    pa_threaded_mainloop_lock(audio_.loop);
    pa_stream* s = pa_stream_new(audio_.context, "MivoISO input", &spec, &map);
    if (!s) {
        pa_threaded_mainloop_unlock(audio_.loop);
        return nullptr;
    }
    // Owns the stream before it is connected, so each failure below is cleaned up by its
    // destructor. The callback gets the object's address, which stays the same when the pointer is
    // handed to the caller.
    auto stream = std::make_unique<PulseCapture>(audio_.loop, s, receiver, channels, openStreams_);
    pa_stream_set_state_callback(s, streamStateChanged, audio_.loop);
    pa_stream_set_read_callback(s, PulseCapture::read, stream.get());
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // Asks for chunks of one fragment, in bytes: 2 per sample, times channels, times frames. The
    // server may still deliver other sizes, which `take` regroups.
    attr.fragsize = static_cast<std::uint32_t>(sizeof(std::int16_t) * static_cast<size_t>(channels) * kMISOLibCaptureFrames);
    // The channels are not remixed, the latency follows the fragment size asked for, and the
    // server may not move the stream to another source.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_NO_REMIX_CHANNELS | PA_STREAM_ADJUST_LATENCY
                                                      | PA_STREAM_DONT_MOVE);
    const bool ready = pa_stream_connect_record(s, source.constData(), &attr, flags) >= 0
                       && waitReady(audio_.loop, s);
    // Released before the failure return, since the destructor takes this lock itself.
    pa_threaded_mainloop_unlock(audio_.loop);
    if (!ready) {
        MISOLib::logIfShared(2, QStringLiteral("The sound server refused a capture of %1").arg(input.uid()));
        return nullptr;
    }
    return stream;
}

void MISOLibPulseAudioBackend::setDevicesChangedHandler(std::function<void()> handler)
{
    std::lock_guard lock(handlerMutex_);
    handler_ = std::move(handler);
}

// Counterpart of `inputDevices` for sinks, with no filtering; a sink in use stays listed.
std::vector<MISOLibAudioDevicePtr> MISOLibPulseAudioBackend::outputDevices()
{
    std::unique_lock loops(loopsMutex_);
    if (!control_.loop || lost_)
        return {}; // no server: no devices
    SinkListing listing{control_.loop, {}};
    pa_threaded_mainloop_lock(control_.loop);
    await(control_.loop, pa_context_get_sink_info_list(control_.context, sinkInfo, &listing));
    pa_threaded_mainloop_unlock(control_.loop);
    loops.unlock();

    std::lock_guard lock(devicesMutex_);
    return keepKnownObjects(known_, std::move(listing.found));
}

// Works like `openCapture`, with float samples and a renderer that can be called before this
// returns.
std::unique_ptr<MISOLibAudioStream> MISOLibPulseAudioBackend::openStream(const MISOLibAudioDevice& device,
                                                                        MISOLibAudioRenderer& renderer)
{
    const int channels = device.outputChannelCount();
    if (channels <= 0 || channels > static_cast<int>(PA_CHANNELS_MAX))
        return nullptr;
    pa_sample_spec spec;
    pa_channel_map map;
    streamFormat(device, PA_SAMPLE_FLOAT32NE, channels, spec, map);

    const QByteArray sink = device.uid().toUtf8();
    std::lock_guard loops(loopsMutex_);
    if (!audio_.loop || lost_)
        return nullptr;
    pa_threaded_mainloop_lock(audio_.loop);
    pa_stream* s = pa_stream_new(audio_.context, "MivoISO output", &spec, &map);
    if (!s) {
        pa_threaded_mainloop_unlock(audio_.loop);
        return nullptr;
    }
    auto stream = std::make_unique<PulseStream>(audio_.loop, s, renderer, channels, openStreams_);
    pa_stream_set_state_callback(s, streamStateChanged, audio_.loop);
    pa_stream_set_write_callback(s, PulseStream::write, stream.get());

    const size_t frameBytes = sizeof(float) * static_cast<size_t>(channels);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // At 48000 Hz with 2 channels this is 8 * 48000 / 25 = 15360 bytes, and `minreq` below is
    // 1920. The fields set to -1 leave the value to the server.
    attr.tlength = static_cast<std::uint32_t>(frameBytes * kMISOLibAudioRate / 25); // 40 ms
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(frameBytes * kMISOLibAudioRate / 200); // 5 ms
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_NO_REMIX_CHANNELS | PA_STREAM_ADJUST_LATENCY
                                                      | PA_STREAM_DONT_MOVE);
    const bool ready = pa_stream_connect_playback(s, sink.constData(), &attr, flags, nullptr, nullptr) >= 0
                       && waitReady(audio_.loop, s);
    pa_threaded_mainloop_unlock(audio_.loop);
    if (!ready) {
        MISOLib::logIfShared(2, QStringLiteral("The sound server refused a stream on %1").arg(device.uid()));
        return nullptr; // the stream's destructor disconnects it
    }
    // While we play on the sink its monitor is no input (it would capture us).
    const std::string name = device.uid().toStdString();
    {
        std::lock_guard lock(devicesMutex_);
        // A count and not a mark, as several streams can play on one sink: with two open, closing
        // the first leaves 1 and the monitor stays hidden until the second closes.
        ++playedSinks_[name];
    }
    // Set only after the count was raised, so a refused stream never lowers it. It uses `this`, so
    // the backend must outlive its streams.
    stream->onClosed = [this, name] {
        {
            std::lock_guard lock(devicesMutex_);
            if (--playedSinks_[name] <= 0)
                playedSinks_.erase(name);
        }
        inputsChanged();
    };
    inputsChanged();
    return stream;
}

// Tries the sound server once and otherwise gives the virtual devices, so the caller gets a
// backend in both cases.
std::shared_ptr<MISOLibAudioBackend> MISOLibAudioBackend::makeDefault(const char* server)
{
    if (auto pulse = MISOLibPulseAudioBackend::connect(server)) {
        MISOLib::logIfShared(3, QStringLiteral("Audio devices: sound server connected"));
        return pulse;
    }
    MISOLib::logIfShared(3, QStringLiteral("Audio devices: no sound server answered, using virtual audio devices"));
    return makeVirtualAudioBackend();
}

} // namespace mivo
