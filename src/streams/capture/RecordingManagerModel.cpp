/*
 * Stores the capture mode and the capture ability as observables and passes their changes on, the
 * mode through one callback and the ability through the notification center.
 */
#include "streams/capture/RecordingManagerModel.h"

#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "core/settings/StoredValues.h"

#include <QJsonValue>


namespace mivo {

MOSCRecordingManagerModel::MOSCRecordingManagerModel()
{
    // Every writer (the settings row writes the property itself) reaches the capture rights.
    captureModeWatch_ = captureMode_.observe([this](const MISOCaptureMode&, const MISOCaptureMode&) {
        // The callback may still be empty, for example while nobody has set it; the new mode is
        // then just stored.
        if (onCaptureModeChanged)
            onCaptureModeChanged();
    });
}

void MOSCRecordingManagerModel::setCaptureMode(MISOCaptureMode mode) { captureMode_.set(mode); }

// Losing the ability reaches the stream manager by both posts; whichever handler finishes second
// finds the engine no longer RUNNING and changes nothing.
void MOSCRecordingManagerModel::canCaptureChanged(bool now, bool before)
{
    logMessage(4, QStringLiteral("[CaptureEngine] canCapture changed: %1 -> %2")
                      .arg(QLatin1String(trueFalse(before)), QLatin1String(trueFalse(now))));
    auto& center = NotificationCenter::shared();
    center.post(QString::fromLatin1(MOSCCaptureAbilityChangedNotification));
    center.post(QString::fromLatin1(now ? MOSCRecordingStatusStartedNotification : MOSCRecordingStatusStoppedNotification));
}

QJsonObject MOSCRecordingManagerModel::encode() const
{
    return QJsonObject{{QStringLiteral("captureMode"), qint64(captureMode_.get())}};
}

void MOSCRecordingManagerModel::loadSettings(const QJsonObject& store)
{
    const StoredValues r(QStringLiteral("recordingStore"), store);
    // JSON has one number type: an integer is a number without a fraction.
    const auto mode = r.whole("captureMode", 0, 1, QStringLiteral("0 (raw recording) is used"));
    // A stored 1 gives liveStream, while 0 or no usable value gives record. Going through the
    // setter lets a loaded change reach onCaptureModeChanged.
    setCaptureMode(mode == 1 ? MISOCaptureMode::liveStream : MISOCaptureMode::record);
}

} // namespace mivo
