#pragma once
// Hand-offs to the main thread (the thread that runs the Qt event loop).

#include <functional>

namespace mivo {

// True on the thread that owns the application object (or, before one
// exists, the thread that first asked).
bool isMainThread();

// Runs `fn` on the main thread in a later turn of the event loop, whatever
// the calling thread. Never blocks and never runs `fn` inline.
void runOnMainThread(std::function<void()> fn);

// Runs `fn` now when already on the main thread, otherwise as runOnMainThread.
void runOnMainThreadOrNow(std::function<void()> fn);

// Writes one line to standard output (the channel for minor failures the
// operator cannot act on, such as the SDK queue's result lines), through the
// line writer when the program runs one (ConsoleLines.h): it never waits for
// whoever reads standard output.
void printLine(const char* text);

} // namespace mivo
