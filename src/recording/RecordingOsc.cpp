/*
 * Reports disk recording to show control: the manager's state is registered as an outgoing
 * message, and its arguments are built afresh from the manager each time the callback runs.
 */
#include "recording/RecordingOsc.h"

#include "recording/RecordingManager.h"
#include "streams/MISOStream.h"

#include "osc/MOSCManager.h"

namespace mivo {

OscValues diskRecordingStatusArguments(const RecordingManager& manager)
{
    OscValues values{OscValue::int32(int(manager.state.get())), OscValue::int32(manager.activeRecorderCount.get()),
                     OscValue::string(manager.lastError.get().value_or(QString()))};
    // The output list is walked, not the failed set, so names come in output order and an id no
    // longer listed is skipped.
    const auto& failed = manager.failedStreams.get();
    for (const auto& stream : manager.streams())
        if (failed.contains(stream->id))
            values.push_back(OscValue::string(stream->name.get()));
    return values;
}

void registerDiskRecordingMessages(const std::shared_ptr<RecordingManager>& manager)
{
    // Held weakly so the stored callback cannot keep the manager alive; once it is gone the
    // callback yields no message.
    std::weak_ptr<RecordingManager> weak = manager;
    MOSCManager::shared().registerOutgoingMessage<RecordingManagerState>(
        manager, manager->state, {QStringLiteral("diskRecordingStatus")}, {},
        [weak](const RecordingManagerState&, const RecordingManagerState&) -> std::optional<MOSCResponseMessageSegments> {
            const auto m = weak.lock();
            if (!m)
                return std::nullopt;
            MOSCResponseMessageSegments segment;
            segment.arguments = diskRecordingStatusArguments(*m);
            return segment;
        },
        QStringLiteral("getDiskRecordingStatus"));
}

} // namespace mivo
