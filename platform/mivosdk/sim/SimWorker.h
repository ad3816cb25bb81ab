#pragma once
// The simulated client's own thread: the work a meeting client does away from
// the main thread (the auth round trip). Jobs run one after another, in the
// order they were posted; the queue is bounded.
//
// Jobs never call a delegate and never wait for the main thread: what they
// produce goes back to the main thread through the simulation's mailbox, so
// stopping the worker from the main thread cannot deadlock.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace mivosdk::sim {

class SimWorker {
public:
    explicit SimWorker(std::size_t capacity = 32);
    ~SimWorker();
    SimWorker(const SimWorker&) = delete;
    SimWorker& operator=(const SimWorker&) = delete;

    // Queues `job`, starting the thread when it is not running. False (and
    // nothing queued) when the queue is full or the worker is stopping.
    bool post(std::function<void()> job);
    // Drops the queued jobs, lets the running one finish and joins the
    // thread. A later post starts a new thread. Never call it from a job.
    void stop();

private:
    void run();

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace mivosdk::sim
