/*
 * Builds engine hooks that work on the stream list alone. The hooks that need the model hold it
 * weakly and lock it at every call, so a seam does not keep the list alive and its list operations
 * do nothing once the list is gone. The count hook is made from the same append helper and delete
 * hook as the single operations, so both ways of changing the list have the same effects.
 */
#include "streams/osc/StreamEngineSeam.h"

#include "participants/ParticipantManager.h"

#include "core/Logging.h"
#include "core/MainThread.h"

namespace mivo {

MISOStreamPtr appendDefaultStream(StreamManagerModel& model)
{
    auto stream = MISOStream::create(model.nextDefaultStreamName());
    model.append(stream);
    return stream;
}

StreamEngineSeam defaultStreamEngineSeam(std::weak_ptr<StreamManagerModel> weak)
{
    StreamEngineSeam s;
    s.setState = [weak](MISOStreamManagerState to) {
        if (auto m = weak.lock())
            m->state.set(to);
    };
    s.addStream = [weak]() -> MISOStreamPtr {
        auto m = weak.lock();
        return m ? appendDefaultStream(*m) : nullptr;
    };
    s.deleteStream = [weak](MISOStreamPtr stream) { // by value: the caller's may live in the list being replaced
        auto m = weak.lock();
        if (!m || !stream)
            return;
        // The stream leaves the list before its work is ended, so the list no longer holds it when
        // destroy() runs; the by-value parameter keeps it alive until then.
        m->remove(stream);
        stream->destroy();
    };
    // `del` is a copy of the hook as it stands here, so deleteStream must be assigned first, and
    // replacing it later in the seam does not change what this hook calls.
    s.updateStreamCountTo = [weak, del = s.deleteStream](int count) {
        runOnMainThread([weak, del, count] {
            // The model is locked and the count checked inside the task, because the list may have
            // changed or gone by the time it runs. With 3 outputs, a count of 5 appends two and a
            // count of 1 deletes the last two; 0 changes nothing.
            auto m = weak.lock();
            if (!m || count < 1 || count > StreamManagerModel::maximumOutputCount)
                return;
            while (int(m->streams.get().size()) < count)
                appendDefaultStream(*m);
            while (int(m->streams.get().size()) > count) {
                const MISOStreamPtr last = m->streams.get().back();
                del(last);
            }
        });
    };
    s.pinUser = [](std::int32_t userId, const MISOStreamPtr& stream) {
        if (!stream)
            return;
        const int mode = stream->cMode();
        if (mode != int(MISOStreamInputMode::Participant) && mode != int(MISOStreamInputMode::ScreenShare)) {
            logMessage(1, QStringLiteral("Cannot pin to surface %1 as surface is not a user surface").arg(stream->name.get()));
            return;
        }
        stream->participant.set(MOSCParticipantManager::sharedManager().participantWithMivoID(userId));
        logMessage(3, QStringLiteral("Pinned user {E}%1{/E} to ISO pin %2").arg(QString::number(userId),
                                                                                stream->name.get()));
    };
    s.setEmbeddedAudioModeFromOSC = [](const MISOStreamPtr& stream, MISOAudioMode mode) {
        stream->useDefaultAudioMode.set(false);
        stream->lastManuallySelectedAudioMode.set(mode);
        stream->audioMode.set(mode);
    };
    s.receiveStatus = [weak](const MISOStream&) {
        // A model that is gone reads as an engine that is not running.
        auto m = weak.lock();
        if (!m || m->state.get() != MISOStreamManagerState::RUNNING)
            return QStringLiteral("ENGINE PAUSED OR STOPPED");
        return QStringLiteral("0 x 0 - 0.0 fps in");
    };
    s.sendStatus = [](const MISOStream& stream) {
        const double fps = stream.outputStream() ? stream.outputStream()->sentFPS() : 0.0;
        return QString::asprintf("%.1f", fps) + QStringLiteral(" ms/cyc");
    };
    s.offlineMatchingOn = [] { return false; };
    s.isWebinar = [] { return false; };
    return s;
}

} // namespace mivo
