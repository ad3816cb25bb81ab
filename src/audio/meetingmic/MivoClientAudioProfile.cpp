/*
 * Switches the meeting client to unprocessed microphone audio and later puts the user's settings
 * back. Both apply() and restore() first go through recoverStaleSnapshotIfNeeded(), which may
 * itself run a restore() for an earlier run. snapshot_ holds the values to return to and applied_
 * tells that the two settings calls have been made; only a complete restore() resets both. The SDK
 * services are fetched anew on each call, because they can be null.
 */
#include "audio/meetingmic/MivoClientAudioProfile.h"

#include "core/Logging.h"
#include "core/UserDefaults.h"
#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKSettingService.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace mivo::meetingmic {

namespace {

void log(int level, const QString& text) { logMessage(level, QStringLiteral("[MivoAudioProfile] ") + text); }

const char* tf(bool v) { return v ? "true" : "false"; }

MivoSDKAudioSetting* audioSetting()
{
    auto* settings = MivoSDK::sharedSDK().getSettingService();
    return settings ? settings->getAudioSetting() : nullptr;
}

MivoSDKMeetingActionController* meetingActions()
{
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    return ms ? ms->getMeetingActionController() : nullptr;
}

bool inMeeting()
{
    auto* ms = MivoSDK::sharedSDK().getMeetingService();
    return ms && ms->getMeetingStatus() == MivoSDKMeetingStatus_InMeeting;
}

} // namespace

// Code 0 is success. restore() uses the answer to decide whether the snapshot can go; apply() only
// wants the log line.
bool MivoClientAudioProfile::logResult(const QString& label, int code)
{
    if (code == 0) {
        log(MISOLibLogLevelInfo, label + QStringLiteral(" ok"));
        return true;
    }
    log(MISOLibLogLevelError, label + QStringLiteral(" FAILED (MivoSDKError %1)").arg(code));
    return false;
}

// The one place that writes the snapshot, so that memory and the user default stay in step. An
// empty value removes the key, and the next run then finds nothing to recover.
void MivoClientAudioProfile::setSnapshot(std::optional<Snapshot> s)
{
    snapshot_ = s;
    auto& defaults = UserDefaults::shared();
    if (!s) {
        defaults.remove(QString::fromLatin1(kSnapshotKey));
        return;
    }
    const QJsonObject o{{QStringLiteral("originalSoundOptionWasShown"), s->originalSoundOptionWasShown},
                        {QStringLiteral("echoCancellationWasOn"), s->echoCancellationWasOn}};
    defaults.setValue(QString::fromLatin1(kSnapshotKey), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void MivoClientAudioProfile::recoverStaleSnapshotIfNeeded()
{
    // The flag is raised before anything else, so the restore() called below comes back here and
    // returns at once instead of recursing. A snapshot already in memory belongs to this run and
    // must not be replaced by the stored one.
    if (std::exchange(recoveredStaleSnapshot_, true) || snapshot_)
        return;
    const QVariant stored = UserDefaults::shared().value(QString::fromLatin1(kSnapshotKey));
    if (!stored.isValid())
        return;
    const QJsonObject o = QJsonDocument::fromJson(stored.toByteArray()).object();
    const QJsonValue shown = o.value(QStringLiteral("originalSoundOptionWasShown"));
    const QJsonValue echo = o.value(QStringLiteral("echoCancellationWasOn"));
    // Text that does not parse gives an empty object, whose missing values are not booleans, so it
    // ends here too.
    if (!shown.isBool() || !echo.isBool())
        return; // undecodable: left where it is
    log(MISOLibLogLevelWarning, QStringLiteral("found a snapshot from a previous run that never restored — recovering first"));
    // The earlier run's profile is taken to be still on. If restore() has to defer, snapshot_ and
    // applied_ stay set, and a later apply() cannot save the profile's own values as the user's.
    setSnapshot(Snapshot{shown.toBool(), echo.toBool()});
    applied_ = true;
    restore();
}

void MivoClientAudioProfile::apply()
{
    recoverStaleSnapshotIfNeeded();
    auto* audio = audioSetting();
    if (!audio) {
        log(MISOLibLogLevelWarning, QStringLiteral("apply skipped — setting service unavailable (not authenticated yet?)"));
        return;
    }
    // Taken only when none is held, and before the first change. With echo cancellation on, the
    // first apply() stores true; reading again afterwards would give false and lose the user's
    // choice.
    if (!snapshot_) {
        setSnapshot(Snapshot{audio->isShowOriginalSoundOptionInMeetingUIOn(), audio->isEchoCancellationOn()});
        log(MISOLibLogLevelInfo, QStringLiteral("snapshot taken: originalSoundOption=%1, echoCancellation=%2")
                                     .arg(tf(snapshot_->originalSoundOptionWasShown), tf(snapshot_->echoCancellationWasOn)));
    }
    // Repeated calls skip this part until a complete restore() clears applied_.
    if (!applied_) {
        if (audio->isSupportShowOriginalSoundOptionInMeetingUI())
            logResult(QStringLiteral("enableShowOriginalSoundOption(inMeetingUI: true)"),
                      audio->enableShowOriginalSoundOptionInMeetingUI(true));
        else
            log(MISOLibLogLevelWarning, QStringLiteral("original-sound option not supported by this client — skipped"));
        if (audio->isSupportEchoCancellation())
            logResult(QStringLiteral("enableEchoCancellation(false)"), audio->enableEchoCancellation(false));
        else
            log(MISOLibLogLevelWarning, QStringLiteral("echo cancellation not supported by this client — skipped"));
        applied_ = true;
    }
    // Outside the applied_ check, because this call is made only during a meeting: an apply() made
    // before joining has to be repeated once in the meeting. A missing controller is logged as
    // code 1.
    if (inMeeting()) {
        auto* actions = meetingActions();
        logResult(QStringLiteral("enableUseOriginalSound(true)"), actions ? int(actions->enableUseOriginalSound(true)) : 1);
    }
}

void MivoClientAudioProfile::restore()
{
    recoverStaleSnapshotIfNeeded();
    if (!snapshot_)
        return;
    auto* audio = audioSetting();
    if (!audio) {
        log(MISOLibLogLevelWarning, QStringLiteral("restore deferred — setting service unavailable; snapshot kept for next launch"));
        return;
    }
    // The result is ignored and does not count towards a complete restore.
    if (inMeeting())
        if (auto* actions = meetingActions())
            (void)actions->enableUseOriginalSound(false);
    const Snapshot s = *snapshot_;
    // A setting the client does not offer has nothing to put back.
    const bool shown = !audio->isSupportShowOriginalSoundOptionInMeetingUI() ||
                       logResult(QStringLiteral("enableShowOriginalSoundOption(inMeetingUI: %1)").arg(tf(s.originalSoundOptionWasShown)),
                                 audio->enableShowOriginalSoundOptionInMeetingUI(s.originalSoundOptionWasShown));
    // A separate statement, so echo cancellation is put back even when the first call was refused.
    const bool echo = !audio->isSupportEchoCancellation() ||
                      logResult(QStringLiteral("enableEchoCancellation(%1)").arg(tf(s.echoCancellationWasOn)),
                                audio->enableEchoCancellation(s.echoCancellationWasOn));
    if (!shown || !echo) {
        // The user's settings are not back yet: the snapshot stays for the next restore or start.
        log(MISOLibLogLevelWarning, QStringLiteral("restore incomplete — snapshot kept to try again"));
        return;
    }
    // Dropped last: a run that ends before this point still leaves the stored copy for the next
    // one.
    setSnapshot(std::nullopt);
    applied_ = false;
    log(MISOLibLogLevelInfo, QStringLiteral("restored the user's Mivo client audio settings"));
}

} // namespace mivo::meetingmic
