#pragma once
// The stand-in camera's pictures, made on a thread of their own so that the
// main thread only paints them.
//
//   TestPictureLane lane(clock);        // main thread: buffers of the first size
//   lane.setName("FaceTime HD");        // any thread: the device shown
//   lane.start();                       // picture 1 now, then 30 a second
//   lane.setWantedSize(view * dpr);     // main thread: pictures the view paints unscaled
//   if (lane.serial() != shown) ...     // main thread: a new picture?
//   painter.drawImage(0, 0, lane.picture()); // in the paint, never kept
//   lane.stop();                        // any thread but the lane's
//
// A picture is colour bars over a black strip with the device's name and a
// frame counter. What does not move (bars, strip, name, the counter's
// label) and the ten digits are drawn once per size and name into the
// buffer set; each frame then copies that background into the free buffer
// of a triple buffer and the counter's digits over it: no allocation, no
// lock, no wait. The main thread takes the newest finished buffer and never
// waits for the lane either.
//
// A new size is a new buffer set, allocated on the main thread and
// published; the set it replaces goes to the release pool, so the lane never
// frees one. A late lane skips the pictures whose turn has passed.

#include "core/rt/MediaClock.h"
#include "core/rt/Snapshot.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace mivo::videoin {

struct TestPictureBuffers;

class TestPictureLane {
public:
    static constexpr QSize kFirstSize{480, 270};
    // Bounds of a wanted size: smaller or larger ones are clamped.
    static constexpr QSize kSmallest{32, 18};
    static constexpr QSize kLargest{1920, 1080};
    static constexpr int kFramesPerSecond = 30;

    explicit TestPictureLane(rt::MediaClock& clock);
    ~TestPictureLane(); // stops
    TestPictureLane(const TestPictureLane&) = delete;
    TestPictureLane& operator=(const TestPictureLane&) = delete;

    // ---- any thread but the lane's ----
    void setName(const QString& name);
    // Counts from picture 1 again; nothing when already running.
    void start();
    // Returns once the lane has stopped.
    void stop();
    bool running() const { return running_.load(std::memory_order_acquire); }

    // ---- main thread ----
    // Pictures of `devicePixels` (clamped) from the lane's next one on; the
    // same size again changes nothing.
    void setWantedSize(QSize devicePixels);
    QSize pictureSize() const;
    // Pictures made so far (moves with each new one); 0 before the first.
    std::uint64_t serial() const { return made_.load(std::memory_order_acquire); }
    // The newest picture (null before the first). It points into the lane's
    // buffers and stays valid until the next call: paint it and drop it.
    QImage picture();

    // The thread that made the last picture (tests).
    std::thread::id pictureThread() const { return madeOn_.load(std::memory_order_acquire); }

private:
    void run(std::stop_token stop);
    void compose(const TestPictureBuffers& set, std::int64_t frame);
    // Lane: draws what does not move into `set` when its size or the name changed.
    void prepare(const TestPictureBuffers& set);

    rt::MediaClock& clock_;
    Snapshot<TestPictureBuffers> buffers_;
    // Main thread: the set last shown from (kept alive while its picture may be painted).
    std::shared_ptr<const TestPictureBuffers> shown_;

    std::mutex nameLock_; // the name and its generation, changed rarely
    QString name_;
    std::atomic<std::uint64_t> nameGeneration_{1};

    std::mutex threadLock_; // start and stop
    std::jthread thread_;
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> made_{0};
    std::atomic<std::thread::id> madeOn_{};
};

} // namespace mivo::videoin
