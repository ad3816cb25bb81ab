#pragma once
// Wakes the main thread from a media thread without allocating and without
// waiting: the media thread calls `poke`, and the main thread runs the
// wake's function in a later turn of its event loop. Pokes that come
// before the function runs are one run (the function reads the newest
// state itself), so a frame thread that publishes every frame costs the
// main thread at most one task at a time.
//
//   MainThreadWake wake([this] { publishNewest(); }); // main thread
//   wake.poke();                                     // any thread, any time
//
// Create and destroy on the main thread; once the destructor returns the
// function never runs again (a poke after that does nothing). Without an
// application object (no event loop) pokes do nothing.

#include <functional>
#include <memory>

namespace mivo {

class MainThreadWake {
public:
    explicit MainThreadWake(std::function<void()> fn);
    ~MainThreadWake();
    MainThreadWake(const MainThreadWake&) = delete;
    MainThreadWake& operator=(const MainThreadWake&) = delete;

    // Any thread: never allocates, never blocks.
    void poke() noexcept;

    struct Slot;

private:
    std::shared_ptr<Slot> slot_;
};

} // namespace mivo
