/*
 * Keeps the device lists in memory and hands out playback and capture streams tied to them by uid.
 * An opened stream is entered in a map that `pull` or `feed` looks up, and its destructor takes it
 * out again, so the backend must outlive its streams. `mutex_` guards the lists and maps,
 * `handlerMutex_` the handlers. Handlers run after `mutex_` is released, so they can list the
 * devices again.
 */
#include "misolib/VirtualAudioBackend.h"

#include "core/rt/RealtimeScheduling.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace mivo {

// Plays one output device, its blocks asked for by the stream's own thread or by `pull`. The
// renderer is held by reference and must outlive the stream.
class MISOLibVirtualAudioBackend::Stream final : public MISOLibAudioStream {
public:
    Stream(MISOLibVirtualAudioBackend& owner, QString uid, MISOLibAudioRenderer& renderer, int channels, bool clocked)
        : owner_(owner), uid_(std::move(uid)), renderer_(renderer), channels_(channels),
          buffer_(static_cast<std::size_t>(kBlock * channels))
    {
        // Started in the body, when the members the thread uses are already initialised.
        if (clocked)
            thread_ = std::thread([this] { run(); });
    }
    ~Stream() override
    {
        {
            // `pull` renders under this lock, so once the entry is gone no `pull` can reach this
            // stream.
            std::lock_guard lock(owner_.mutex_);
            owner_.streams_.erase(uid_);
        }
        // Called after the lock is released: the device's monitor counts as an input again, and a
        // handler may call `inputDevices`, which takes `mutex_`.
        owner_.inputsChanged();
        {
            // Set under the lock so that the notify cannot fall between the thread's check of
            // `stop_` and its wait.
            std::lock_guard lock(stopMutex_);
            stop_ = true;
        }
        stopCv_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    bool isRunning() const override { return true; }
    void render(float* out, int frames) { renderer_.render(out, frames, channels_); }

private:
    static constexpr int kBlock = kMISOLibAudioRate / 100;

    // Blocks are due at absolute times, so the pace does not drift.
    void run()
    {
        rt::makeThisThreadRealtime(rt::RealtimeRole::Audio);
        auto due = std::chrono::steady_clock::now();
        std::unique_lock lock(stopMutex_);
        while (!stop_) {
            // Unlocked while rendering, so the destructor can set `stop_` meanwhile; the block in
            // progress still finishes before the join.
            lock.unlock();
            render(buffer_.data(), kBlock);
            lock.lock();
            due += std::chrono::milliseconds(10);
            // Rendering that takes 3 ms leaves 7 ms to wait; after one of 25 ms the next blocks
            // follow without a pause until `due` is ahead again.
            stopCv_.wait_until(lock, due, [this] { return stop_; });
        }
    }

    MISOLibVirtualAudioBackend& owner_;
    const QString uid_;
    MISOLibAudioRenderer& renderer_;
    const int channels_;
    std::vector<float> buffer_;
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    bool stop_ = false;
    std::thread thread_;
};

class MISOLibVirtualAudioBackend::Capture final : public MISOLibAudioStream {
public:
    Capture(MISOLibVirtualAudioBackend& owner, QString uid, MISOLibAudioCaptureReceiver& receiver, int channels)
        : owner_(owner), uid_(std::move(uid)), receiver_(receiver), channels_(channels)
    {
    }
    ~Capture() override
    {
        // Feeding holds the same lock: once it is taken here, no call runs.
        std::lock_guard lock(owner_.mutex_);
        owner_.captures_.erase(uid_);
    }
    bool isRunning() const override { return true; }
    void deliver(const std::int16_t* samples, std::uint32_t bytes, int rate) { receiver_.captured(samples, bytes, rate, channels_); }

private:
    MISOLibVirtualAudioBackend& owner_;
    const QString uid_;
    MISOLibAudioCaptureReceiver& receiver_;
    const int channels_;
};

MISOLibVirtualAudioBackend::MISOLibVirtualAudioBackend(std::vector<DeviceSpec> devices, bool clocked)
    : clocked_(clocked)
{
    for (auto& d : devices)
        devices_.push_back(std::make_shared<const MISOLibAudioDevice>(nextID_++, d.uid, d.name, d.channels));
}

MISOLibVirtualAudioBackend::~MISOLibVirtualAudioBackend() = default;

std::vector<MISOLibVirtualAudioBackend::DeviceSpec> MISOLibVirtualAudioBackend::standardDevices()
{
    return {{QStringLiteral("virtual-stereo"), QStringLiteral("Virtual Stereo Output"), 2},
            {QStringLiteral("virtual-8ch"), QStringLiteral("Virtual 8-Channel Output"), 8}};
}

std::vector<MISOLibAudioDevicePtr> MISOLibVirtualAudioBackend::outputDevices()
{
    std::lock_guard lock(mutex_);
    return devices_;
}

void MISOLibVirtualAudioBackend::setDevicesChangedHandler(std::function<void()> handler)
{
    std::lock_guard lock(handlerMutex_);
    handler_ = std::move(handler);
}

void MISOLibVirtualAudioBackend::changed()
{
    // The handler runs with this mutex held: replacing it waits for a running call to end, and a
    // handler must not set a handler itself, as the mutex is not recursive.
    std::lock_guard lock(handlerMutex_);
    if (handler_)
        handler_();
}

void MISOLibVirtualAudioBackend::plug(DeviceSpec device)
{
    {
        std::lock_guard lock(mutex_);
        devices_.push_back(std::make_shared<const MISOLibAudioDevice>(nextID_++, device.uid, device.name, device.channels));
    }
    changed();
}

void MISOLibVirtualAudioBackend::unplug(const QString& uid)
{
    {
        std::lock_guard lock(mutex_);
        // An open stream on the device is not closed; it stays in `streams_` until its owner
        // destroys it.
        std::erase_if(devices_, [&](const MISOLibAudioDevicePtr& d) { return d->uid() == uid; });
    }
    changed();
}

std::unique_ptr<MISOLibAudioStream> MISOLibVirtualAudioBackend::openStream(const MISOLibAudioDevice& device,
                                                                          MISOLibAudioRenderer& renderer)
{
    {
        std::lock_guard lock(mutex_);
        const bool present = std::any_of(devices_.begin(), devices_.end(),
                                         [&](const MISOLibAudioDevicePtr& d) { return *d == device; });
        if (!present || device.outputChannelCount() <= 0)
            return nullptr;
    }
    auto stream = std::make_unique<Stream>(*this, device.uid(), renderer, device.outputChannelCount(), clocked_);
    {
        // This lock must be released before `inputsChanged`, whose handler may call
        // `inputDevices`.
        std::lock_guard lock(mutex_);
        streams_[device.uid()] = stream.get();
    }
    inputsChanged(); // its monitor is no input while we play on it
    return stream;
}

void MISOLibVirtualAudioBackend::setServerRunning(bool running)
{
    {
        std::lock_guard lock(mutex_);
        running_ = running;
        if (!running) {
            up_ = false;
            // Only the specs are kept, without ids. Starting again sets just `running_`; the
            // devices stay away and `up_` stays false until `reconnect`.
            whileDown_.clear();
            for (const auto& d : devices_)
                whileDown_.push_back({d->uid(), d->name(), d->outputChannelCount()});
            devices_.clear();
        }
    }
    if (!running)
        changed();
}

// Counts every attempt, also a failed one. While connected it changes nothing and returns true.
// The change handler is not called, so the caller has to list the devices itself.
bool MISOLibVirtualAudioBackend::reconnect()
{
    attempts_.fetch_add(1);
    std::lock_guard lock(mutex_);
    if (!running_)
        return false;
    if (!up_) {
        // With the stereo device as id 1, the eight-channel one as 2 and a microphone as 3, the
        // outputs come back as eight-channel 4, then stereo 5.
        for (auto it = whileDown_.rbegin(); it != whileDown_.rend(); ++it)
            devices_.push_back(std::make_shared<const MISOLibAudioDevice>(nextID_++, it->uid, it->name, it->channels));
        whileDown_.clear();
        up_ = true;
    }
    return true;
}

bool MISOLibVirtualAudioBackend::pull(const QString& uid, float* out, int frames)
{
    // Held while rendering, which keeps the stream from being destroyed midway; the renderer must
    // therefore not call methods that take `mutex_`.
    std::lock_guard lock(mutex_);
    auto it = streams_.find(uid);
    if (it == streams_.end())
        return false;
    it->second->render(out, frames);
    return true;
}

std::vector<MISOLibAudioDevicePtr> MISOLibVirtualAudioBackend::inputDevices()
{
    std::lock_guard lock(mutex_);
    std::vector<MISOLibAudioDevicePtr> list;
    for (const auto& [device, monitorOf] : inputs_)
        if (monitorOf.isEmpty() || !streams_.count(monitorOf)) // never the monitor of what we play
            list.push_back(device);
    return list;
}

void MISOLibVirtualAudioBackend::setInputsChangedHandler(std::function<void()> handler)
{
    std::lock_guard lock(handlerMutex_);
    inputsHandler_ = std::move(handler);
}

void MISOLibVirtualAudioBackend::inputsChanged()
{
    {
        std::lock_guard lock(handlerMutex_);
        if (inputsHandler_)
            inputsHandler_();
    }
    postInputsChanged();
}

void MISOLibVirtualAudioBackend::plugInput(DeviceSpec input, QString monitorOf)
{
    {
        std::lock_guard lock(mutex_);
        inputs_.emplace_back(MISOLibAudioDevice::input(nextID_++, input.uid, input.name, input.channels), monitorOf);
    }
    inputsChanged();
}

void MISOLibVirtualAudioBackend::unplugInput(const QString& uid)
{
    {
        std::lock_guard lock(mutex_);
        std::erase_if(inputs_, [&](const auto& entry) { return entry.first->uid() == uid; });
    }
    inputsChanged();
}

std::unique_ptr<MISOLibAudioStream> MISOLibVirtualAudioBackend::openCapture(const MISOLibAudioDevice& input,
                                                                           MISOLibAudioCaptureReceiver& receiver)
{
    std::lock_guard lock(mutex_);
    const bool present = std::any_of(inputs_.begin(), inputs_.end(), [&](const auto& e) { return *e.first == input; });
    // `captures_` holds one pointer per uid, so a second open of the same input gets null until
    // the first capture is destroyed.
    if (!present || input.inputChannelCount() <= 0 || captures_.count(input.uid()))
        return nullptr;
    auto capture = std::make_unique<Capture>(*this, input.uid(), receiver, input.inputChannelCount());
    captures_[input.uid()] = capture.get();
    return capture;
}

bool MISOLibVirtualAudioBackend::feed(const QString& uid, const std::int16_t* samples, std::uint32_t bytes, int sampleRate)
{
    // The receiver runs under this lock, so it must not destroy its own capture or open another:
    // both take `mutex_` again.
    std::lock_guard lock(mutex_);
    auto it = captures_.find(uid);
    if (it == captures_.end())
        return false;
    it->second->deliver(samples, bytes, sampleRate);
    return true;
}

// Leaves `clocked` at its default, so these streams render on threads of their own.
std::shared_ptr<MISOLibAudioBackend> makeVirtualAudioBackend()
{
    auto backend = std::make_shared<MISOLibVirtualAudioBackend>(MISOLibVirtualAudioBackend::standardDevices());
    backend->plugInput({QStringLiteral("virtual-mic"), QStringLiteral("Virtual Microphone"), 2});
    return backend;
}

} // namespace mivo
