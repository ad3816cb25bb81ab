/*
 * Opens and closes a teardown bracket: a begin opens it and advances the generation, an end closes
 * it at once or through a timer, and both endings meet in close().
 */
#include "streams/capture/CaptureNeighbours.h"

#include "core/MainThread.h"

namespace mivo {

void RawDataTeardownBracket::beginRawDataTeardown()
{
    if (open_ && !closing_)
        return; // already open: only marked again
    if (closing_) {
        // A newer bracket supersedes the pending close.
        closeTimer_.stop();
        closing_ = false;
        printLine(qUtf8Printable(QStringLiteral("raw-data teardown (%1): pending close superseded by a new bracket").arg(name_)));
    }
    open_ = true;
    ++generation_;
    if (onBegin)
        onBegin();
}

void RawDataTeardownBracket::endRawDataTeardownAfter(double seconds)
{
    if (!open_)
        return;
    // The negated test also sends NaN down the immediate path instead of to the timer.
    if (!(seconds > 0)) {
        closeTimer_.stop();
        close();
        return;
    }
    closing_ = true;
    closeTimer_.start(secondsF(seconds), false, [this] { close(); });
}

void RawDataTeardownBracket::close()
{
    // Both flags drop before onEnd runs, so the callback finds the bracket closed and may open a
    // new one.
    open_ = false;
    closing_ = false;
    if (onEnd)
        onEnd();
}

} // namespace mivo
