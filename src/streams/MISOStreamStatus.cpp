// A stream's expected video loss, status texts and statistics tick. Main thread.

#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include "core/Logging.h"

namespace mivo {

// ---- expected video loss ----

QString MISOStream::partTag() const
{
    const auto& p = participant.get();
    return p ? QStringLiteral("{E}%1{/E}").arg(p->mivoID.get()) : QStringLiteral("none");
}

// Starts an episode of expected loss, or only logs the trigger if one is already running. If
// "stream disabled" comes during an episode, the first reason stays and is the one named at
// recovery. A quiet stream returns before arming the receiver.
void MISOStream::enterExpectedVideoLoss(const QString& reason)
{
    if (quiet_)
        return;
    const bool active = receiver_->expectedLossActive();
    logMessage(3, QStringLiteral("[VideoLoss] TRIGGER '%1' part=%2 reason=%3 newEpisode=%4")
                      .arg(name.get(), partTag(), reason, active ? QStringLiteral("false") : QStringLiteral("true")));
    if (active)
        return;
    expectedLossReason_ = reason;
    receiver_->armExpectedLoss();
    logMessage(3, QStringLiteral("[VideoLoss] EXPECTED ENTER '%1' part=%2 reason=%3 mode=%4")
                      .arg(name.get(), partTag(), reason, streamInputModeLabel(mode.get())));
}

void MISOStream::exitExpectedVideoLoss(const QString& reason)
{
    // Without an armed episode there is nothing to end: no line is logged and the stored reason is
    // not touched.
    if (!receiver_->disarmExpectedLoss())
        return;
    logMessage(3, QStringLiteral("[VideoLoss] EXPECTED RECOVER '%1' part=%2 reason=%3 (was: %4)")
                      .arg(name.get(), partTag(), reason, std::exchange(expectedLossReason_, QString())));
}

// ---- status ----

bool MISOStream::recieveIsInError() const
{
    const auto model = model_.lock();
    // A model that is gone counts as an error too. The three causes tested here are those
    // recieveStatus puts into words, so the two methods must change together.
    if (!model || !model->canCapture() || model->state.get() != MISOStreamManagerState::RUNNING)
        return true;
    return tooManySharesError_;
}

QString MISOStream::recieveStatus() const
{
    const auto model = model_.lock();
    // The first cause that applies wins: permission, then engine state, then the share limit. Only
    // when none does are size and rate shown, such as "1920 x 1080 - 29.9 fps in" for a rate of
    // 29.94.
    if (!model || !model->canCapture())
        return QStringLiteral("No capture permission");
    if (model->state.get() != MISOStreamManagerState::RUNNING)
        return QStringLiteral("ENGINE PAUSED OR STOPPED");
    if (tooManySharesError_)
        return QStringLiteral("Too many shares");
    return QStringLiteral("%1 x %2 - %3 fps in")
        .arg(QString::number(currentWidth()), QString::number(currentHeight()),
             QString::asprintf("%.1f", double(rcvdFPS())));
}

QString MISOStream::sendProblem() const { return outputStream_ ? outputStream_->sendProblem() : QString(); }

QString MISOStream::sendStatus() const
{
    return QString::asprintf("%.1f", double(outputStream_ ? outputStream_->sentFPS() : 0.0f)) + QStringLiteral(" ms/cyc");
}

void MISOStream::publishFrameStatistics()
{
    receiver_->sampleRate(Clock::shared().now());
    // The receiver is asked before quiet_ is tested, so a quiet stream skips the log line but not
    // the call.
    if (receiver_->takeLossRecovered() && !quiet_) {
        logMessage(3, QStringLiteral("[VideoLoss] EXPECTED RECOVER '%1' part=%2 reason=video resumed (was: %3)")
                          .arg(name.get(), partTag(), std::exchange(expectedLossReason_, QString())));
    }
    // Does nothing if the episode is already disarmed, so a recovery is not logged twice.
    if (receiver_->takeDataOn())
        exitExpectedVideoLoss(QStringLiteral("video resumed"));
    // One line when frames start or stop reaching the output object.
    const std::uint64_t handed = receiver_->framesHandedOver();
    // A count going from 120 to 150 between ticks means receiving; 150 on both means not.
    const bool receiving = handed != framesAtLastTick_;
    framesAtLastTick_ = handed;
    // While quiet, receivingAtLastTick_ keeps its old value, so a change that lasts is logged on
    // the first tick after quiet ends.
    if (receiving != receivingAtLastTick_ && !quiet_) {
        receivingAtLastTick_ = receiving;
        logMessage(3, receiving ? QStringLiteral("[Stream] '%1': frames arriving in its output (%2)").arg(name.get(), recieveStatus())
                                : QStringLiteral("[Stream] '%1': no frames arriving").arg(name.get()));
    }
    if (const auto& p = participant.get()) {
        // Each value is atomic by itself but the three are not published together: a reader may
        // see the new width with the old height.
        p->frameRate.store(double(rcvdFPS()), std::memory_order_relaxed);
        p->rcvdWidth.store(currentWidth(), std::memory_order_relaxed);
        p->rcvdHeight.store(currentHeight(), std::memory_order_relaxed);
    }
}
} // namespace mivo
