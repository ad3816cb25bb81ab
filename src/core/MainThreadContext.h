#pragma once
// A hand-off to the main thread delivered to one object (see MainThread.h).

#include <functional>

class QObject;

namespace mivo {

// Runs `fn` on the main thread in a later turn of the event loop, whatever the
// calling thread, delivered to `context` (an object living on the main
// thread): dropped, unrun, when `context` is destroyed first. Never blocks.
void runOnMainThread(QObject* context, std::function<void()> fn);

} // namespace mivo
