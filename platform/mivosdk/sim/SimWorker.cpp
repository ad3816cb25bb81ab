/*
 * Runs posted jobs one at a time on a thread that the first post starts, with mutex_ guarding the
 * queue, the stopping flag and the thread handle that post, stop and run share.
 */
#include "mivosdk/sim/SimWorker.h"

namespace mivosdk::sim {

SimWorker::SimWorker(std::size_t capacity) : capacity_(capacity) {}

SimWorker::~SimWorker() { stop(); }

bool SimWorker::post(std::function<void()> job)
{
    std::lock_guard lock(mutex_);
    if (stopping_ || jobs_.size() >= capacity_)
        return false;
    jobs_.push_back(std::move(job));
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_one();
    return true;
}

void SimWorker::stop()
{
    std::thread thread;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable())
            return;
        stopping_ = true;
        // Queue and thread move into locals so that the dropped jobs are destroyed after the lock
        // is released and the join happens without it, since run needs mutex_ to return.
        dropped.swap(jobs_);
        thread.swap(thread_);
        wake_.notify_all();
    }
    thread.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

void SimWorker::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace mivosdk::sim
