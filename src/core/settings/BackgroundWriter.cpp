/*
 * Runs submitted jobs one at a time on a worker thread, handing them over through the single slot
 * waiting_, which mutex_ guards together with running_.
 */
#include "core/settings/BackgroundWriter.h"

namespace mivo {

BackgroundWriter::BackgroundWriter() : thread_([this](std::stop_token stop) { run(stop); }) {}

BackgroundWriter::~BackgroundWriter()
{
    drain();
    thread_.request_stop();
    wake_.notify_all();
}

void BackgroundWriter::submit(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        waiting_ = std::move(job);
    }
    wake_.notify_all();
}

void BackgroundWriter::drain()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !running_ && !waiting_; });
}

void BackgroundWriter::run(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (wake_.wait(lock, stop, [this] { return bool(waiting_); })) {
        std::function<void()> job = std::move(waiting_);
        waiting_ = nullptr;
        running_ = true;
        lock.unlock();
        job();
        // Destroys what the job captured before running_ is cleared, so once drain() returns those
        // objects are gone too.
        job = nullptr;
        lock.lock();
        running_ = false;
        idle_.notify_all();
    }
}

} // namespace mivo
