/*
 * Plays the meeting client's side of an external microphone: it takes a registered source, hands
 * it this object as the sender, asks for audio and feeds what arrives to the raw audio pump. A
 * registration schedules handOver(), which calls open() if the meeting is live; from then on
 * send() fills a ring that takeBlock() drains. The scheduled hand-over compares a saved epoch_
 * with the current one, so it does nothing once the registration has changed. mutex_ guards the
 * record, the ring and the thread list, while asking_ and inUse_ are atomics read by the sending
 * and pump threads.
 */
#include "mivosdk/sim/media/SimMicSource.h"

#include "mivosdk/sim/SimCore.h"
#include "mivosdk/sim/SimMeeting.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace mivosdk::sim {

SimMicSource::SimMicSource(SimMeeting& meeting) : m_(meeting) { record_.samples.reserve(sampleLogLimit_); }

SimMicSource::~SimMicSource() { shutdown(); }

void SimMicSource::shutdown()
{
    worker_.stop();
    slot_.set(nullptr);
    source_ = nullptr;
    registered_ = handedOver_ = withheld_ = false;
    ++epoch_;
    asking_ = false;
    inUse_ = false;
    std::lock_guard lock(mutex_);
    ringStart_ = ringSize_ = 0;
}

void SimMicSource::deliver(std::function<void(MivoSDKVirtualAudioMicDelegate&)> fn)
{
    auto call = [this, fn = std::move(fn)]() {
        slot_.deliver([&](MivoSDKVirtualAudioMicDelegate& d) {
            {
                // The lock ends before fn runs, because the delegate may call send() from inside
                // its callback and mutex_ is not recursive.
                std::lock_guard lock(mutex_);
                threads_.push_back(std::this_thread::get_id());
            }
            fn(d);
        });
    };
    if (onSimThread_)
        worker_.post(std::move(call)); // never waits for the main thread
    else
        call();
}

MivoSDKError SimMicSource::setExternalAudioSource(MivoSDKVirtualAudioMicDelegate* source)
{
    const SimCore& core = m_.core();
    if (!core.initialized) {
        calls_ << QStringLiteral("%1 %2").arg(source ? "register" : "deregister",
                                              QString::number(int(MivoSDKError_Uninitialize)));
        return MivoSDKError_Uninitialize;
    }
    if (!source) {
        // Like every delegate setter: when it returns, no callback to the
        // source runs or will start. The sender is taken back inside the call.
        calls_ << QStringLiteral("deregister 0");
        registered_ = false;
        ++epoch_;
        inUse_ = false;
        asking_ = false;
        // This bypasses deliver(), so onMicUninitialized runs on the calling thread even when
        // callbacks are set to the simulation's thread. The exchange skips it when no sender was
        // handed over, and the slot is cleared only afterwards because the callback still needs
        // it.
        if (std::exchange(handedOver_, false))
            slot_.deliver([this](MivoSDKVirtualAudioMicDelegate& d) {
                {
                    std::lock_guard lock(mutex_);
                    threads_.push_back(std::this_thread::get_id());
                }
                d.onMicUninitialized();
            });
        slot_.set(nullptr);
        source_ = nullptr;
        return MivoSDKError_Success;
    }
    auto answer = [&](MivoSDKError code) {
        calls_ << QStringLiteral("register %1").arg(int(code));
        return code;
    };
    if (const auto refused = faults_.takeRefusal())
        return answer(*refused);
    // tearDown() leaves registered_ set, so after it the same source is still answered this way; a
    // different source passes.
    if (registered_ && source == source_)
        return answer(MivoSDKError_WrongUsage);
    if (faults_.takeWrongUsage()) {
        // The client believes it holds this source already, and hands over nothing.
        registered_ = true;
        source_ = source;
        slot_.set(source);
        inUse_ = true;
        return answer(MivoSDKError_WrongUsage);
    }
    registered_ = true;
    source_ = source;
    slot_.set(source);
    inUse_ = true;
    ++epoch_;
    withheld_ = faults_.takeWithhold();
    // If epoch_ is 1 here and a deregistration raises it to 2 before the delay ends, the task
    // still holds 1 and hands over nothing.
    const std::uint64_t epoch = epoch_;
    m_.scheduleScript(callbackDelay_, [this, epoch]() {
        if (epoch == epoch_)
            handOver();
    });
    return answer(MivoSDKError_Success);
}

void SimMicSource::handOver()
{
    handedOver_ = true;
    deliver([this](MivoSDKVirtualAudioMicDelegate& d) { d.onMicInitialize(this); });
    if (m_.core().live() && !withheld_)
        open();
}

void SimMicSource::open()
{
    if (!handedOver_ || asking_)
        return;
    // Set before the callback, so that a packet sent from inside onMicStartSend is already
    // accepted.
    asking_ = true;
    deliver([](MivoSDKVirtualAudioMicDelegate& d) { d.onMicStartSend(); });
}

void SimMicSource::tearDown()
{
    // Packets are refused from here on, while the callbacks follow after callbackDelay_; the old
    // value tells the task whether a stop is owed.
    const bool wasAsking = asking_.exchange(false);
    if (!handedOver_)
        return;
    handedOver_ = false;
    m_.scheduleScript(callbackDelay_, [this, wasAsking]() {
        if (wasAsking)
            deliver([](MivoSDKVirtualAudioMicDelegate& d) { d.onMicStopSend(); });
        deliver([](MivoSDKVirtualAudioMicDelegate& d) { d.onMicUninitialized(); });
    });
}

void SimMicSource::meetingEntered()
{
    if (handedOver_ && !withheld_)
        m_.scheduleScript(callbackDelay_, [this, epoch = epoch_]() {
            if (epoch == epoch_ && m_.core().live() && !withheld_)
                open();
        });
}

void SimMicSource::meetingLeft()
{
    // handedOver_ stays set, so entering a meeting again can ask for audio without a new
    // registration.
    if (asking_.exchange(false))
        deliver([](MivoSDKVirtualAudioMicDelegate& d) { d.onMicStopSend(); });
}

void SimMicSource::rawDataRightChanged(bool held)
{
    if (held || !handedOver_)
        return;
    // The client stops its raw session asynchronously: the sender goes a
    // moment later and the registration it leaves behind is stale.
    m_.scheduleScript(teardownDelay_, [this, epoch = epoch_]() {
        if (epoch != epoch_)
            return;
        // tearDown() adds its own delay: with 200 ms here and a callback delay of 50 ms, asking
        // stops at 200 ms and the callbacks come at 250 ms.
        tearDown();
    });
}

void SimMicSource::uninitialize()
{
    // source_ and the slot are kept, as the callbacks that tearDown() schedules still need a
    // receiver.
    registered_ = false;
    ++epoch_;
    inUse_ = false;
    tearDown();
}

void SimMicSource::startSend()
{
    withheld_ = false;
    open();
}

void SimMicSource::stopSend()
{
    if (asking_.exchange(false))
        deliver([](MivoSDKVirtualAudioMicDelegate& d) { d.onMicStopSend(); });
}

void SimMicSource::setSampleLogLimit(std::size_t samples)
{
    std::lock_guard lock(mutex_);
    sampleLogLimit_ = samples;
    record_.samples.reserve(samples);
}

SimMicRecord SimMicSource::record() const
{
    std::lock_guard lock(mutex_);
    return record_;
}

std::vector<std::thread::id> SimMicSource::callbackThreads() const
{
    std::lock_guard lock(mutex_);
    return threads_;
}

MivoSDKError SimMicSource::send(const char* data, std::uint32_t dataLength, std::uint32_t sampleRate,
                                std::uint32_t channel)
{
    if (!data || dataLength == 0 || dataLength % 2 != 0 || sampleRate == 0 || channel > 1)
        return MivoSDKError_InvalidParameter;
    std::lock_guard lock(mutex_);
    if (!asking_.load()) {
        ++record_.unaskedPackets;
        return MivoSDKError_WrongUsage;
    }
    const std::size_t count = dataLength / 2;
    ++record_.packets;
    record_.bytes += dataLength;
    record_.sampleRate = sampleRate;
    record_.channelFlag = channel;
    record_.lastBytes = dataLength;
    if (countOnly_.load(std::memory_order_relaxed))
        return MivoSDKError_Success;
    // The inner min keeps the unsigned subtraction from wrapping when the limit was lowered below
    // what is already logged. With a limit of 96000 and 95900 logged, a packet of 480 samples adds
    // 100.
    const std::size_t keep = std::min(count, sampleLogLimit_ - std::min(sampleLogLimit_, record_.samples.size()));
    for (std::size_t i = 0; i < count; ++i) {
        std::int16_t v;
        std::memcpy(&v, data + 2 * i, 2);
        record_.absSum += std::abs(int(v));
        if (i < keep)
            record_.samples.push_back(v);
    }
    if (sampleRate != 48000)
        return MivoSDKError_Success; // heard by the meeting, but not on its 48 kHz raw audio
    const std::size_t step = channel ? 2 : 1;
    for (std::size_t i = 0; i < count; i += step) {
        std::int16_t v;
        std::memcpy(&v, data + 2 * i, 2);
        // A mono packet of 2400 samples therefore leaves only its last 1920 waiting.
        if (ringSize_ == kBacklogSamples) { // the jitter buffer drops its oldest
            ringStart_ = (ringStart_ + 1) % ring_.size();
            --ringSize_;
        }
        ring_[(ringStart_ + ringSize_) % ring_.size()] = v;
        ++ringSize_;
    }
    return MivoSDKError_Success;
}

bool SimMicSource::takeBlock(std::int16_t* out, int count, bool audible)
{
    if (!inUse_.load())
        return false;
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i) {
        std::int16_t v = 0;
        if (ringSize_ > 0) {
            v = ring_[ringStart_];
            ringStart_ = (ringStart_ + 1) % ring_.size();
            --ringSize_;
        }
        // A muted sample is still taken off the ring, so speech sent during a mute is not heard
        // after it.
        out[i] = audible ? v : 0;
    }
    return true;
}

} // namespace mivosdk::sim
