#pragma once
// While the audio of an NDI, SDI or AJA source feeds the meeting microphone,
// the meeting client must not process it: its "original sound" option on,
// its echo cancellation off. `apply()` switches the client to that profile,
// `restore()` puts the user's own settings back.
//
// Before the first change the two settings are kept as a snapshot, in memory
// and in the user default "MISO_mivoClientAudioSnapshot", so a run that ended
// without restoring (a crash) is put right at the next run's first `apply()`,
// `restore()` or `recoverAtStart()`. The snapshot is dropped only once both
// restoring calls have succeeded; a refusal keeps it for the next restore or
// start. The quit sequence restores.
//
// Lines begin with "[MivoAudioProfile] ". Main thread.

#include "core/SharedInstance.h"

#include <QString>

#include <optional>

namespace mivo::meetingmic {

class MivoClientAudioProfile : public SharedInstance<MivoClientAudioProfile> {
public:
    static constexpr const char* kSnapshotKey = "MISO_mivoClientAudioSnapshot";

    struct Snapshot {
        bool originalSoundOptionWasShown = false;
        bool echoCancellationWasOn = false;
        bool operator==(const Snapshot&) const = default;
    };

    void apply();
    void restore();
    // The first look for a snapshot left by an earlier run (start-up).
    void recoverAtStart() { recoverStaleSnapshotIfNeeded(); }

    const std::optional<Snapshot>& snapshot() const { return snapshot_; }
    bool applied() const { return applied_; }

private:
    void recoverStaleSnapshotIfNeeded();
    void setSnapshot(std::optional<Snapshot> s);
    // Logs the result; true for success.
    static bool logResult(const QString& label, int code);

    std::optional<Snapshot> snapshot_;
    bool applied_ = false;
    bool recoveredStaleSnapshot_ = false;
};

} // namespace mivo::meetingmic
