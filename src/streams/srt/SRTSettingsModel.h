#pragma once
// The logic of the SRT outputs settings page, without widgets: the shared
// SRT manager's channels edited in place, the encoding profile (a user
// default) with its keyed mode, passphrases, delayed restarts and the entry
// checks. An edit the channel could not work with is refused: the page
// names the channel and the field under the table, and the channel, its
// stored document and its running connection stay as they were.
// Main thread only.

#include "streams/srt/SRTRestartScheduler.h"

#include "misolib/SRTEntryChecks.h"
#include "misolib/SRTManager.h"
#include "misolib/SRTSender.h"

#include "core/Observable.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace mivo {

// The page's texts.
namespace srttext {
inline const QString title = QStringLiteral("SRT Outputs Settings");
inline const QString autoAccept = QStringLiteral("Auto-accept caller connections");
// Why the switch is shown disabled: there is nothing for it to choose.
inline const QString autoAcceptNote =
    QStringLiteral("A listener output always accepts callers by itself, one viewer at a time: a caller that comes "
                   "while a viewer is connected is disconnected again (the log names the output), and the next "
                   "viewer is taken as soon as one leaves or vanishes. This switch changes nothing; its stored value is kept.");
inline const QString addChannel = QStringLiteral("Add Channel");
inline const QString listenerAddress = QStringLiteral("N/A (Listener)");
inline const QString deleteTooltip = QStringLiteral("Delete output");
inline const QString encryptionInfo =
    QStringLiteral("None leaves the stream unencrypted and hides the passphrase. AES-128, AES-192, or AES-256 "
                   "encrypts the stream. Selecting an AES mode fills in a random 10-character passphrase.");
inline const QString passphraseInfo =
    QStringLiteral("SRT uses this passphrase to secure the stream with AES encryption. It must be 10-79 characters "
                   "long. An empty, shorter, or longer entry is discarded and the previous passphrase is restored.");
inline const QString profileLabel = QStringLiteral("Encoding Profile:");
inline const QString hevcWarning =
    QStringLiteral("This computer does not support hardware HEVC encoding. Performance may be degraded.");
inline const QString keyInfo = QStringLiteral("Provide the stream key for the target channel from the input "
                                              "streaming configuration of your Blackmagic Design device.");
inline const QString keyWarning =
    QStringLiteral("You must use the exact resolution and framerate set on your receiver to avoid compatibility issues.");
} // namespace srttext

// "Caller", "Listener", "Rendevous"; "Unknown" for any other value.
QString srtModeLabel(int mode);
inline constexpr int kSRTModes[] = {0, 1, 2};
// "None", "AES-128", "AES-192", "AES-256" (also for any other non-zero value).
QString srtKeyLengthLabel(int keyLength);
inline constexpr int kSRTKeyLengths[] = {0, 16, 24, 32};
// The profiles in menu order: 0, 1, 2, 4, 3, 5.
inline constexpr int kSRTPresetMenuOrder[] = {0, 1, 2, 4, 3, 5};
bool srtPresetIsKeyed(int preset);

class SRTSettingsModel {
public:
    static constexpr int kMaxNameLength = 512;

    explicit SRTSettingsModel(MISOLibSRTManager& manager = MISOLibSRTManager::sharedManager(),
                              SRTRestartScheduler& restarts = SRTRestartScheduler::shared());

    MISOLibSRTManager& manager() { return manager_; }
    // The "Auto-accept caller connections" switch has nothing to choose (see srttext::autoAcceptNote).
    static constexpr bool autoAcceptEditable() { return false; }
    const MISOLibSRTOutputList& channels() const { return manager_.outputs.get(); }

    // ---- encoding profile ----
    int encodingPreset() const { return storedSRTEncodingPreset(); }
    // Stores the profile; a change into a keyed profile puts every channel
    // in caller mode, and every change restarts the running channels.
    void setEncodingPreset(int preset);
    bool isBlackmagic() const { return srtPresetIsKeyed(encodingPreset()); }
    // Told after each change of the stored profile.
    Observable<int> presetChanges{0, NotifyPolicy::OnEveryAssignment};
    // Asked each time: profile 3 without a hardware HEVC encoder.
    bool showsHEVCWarning() const;
    QString streamIDTitle() const;

    // ---- channels ----
    MISOLibSRTOutputPtr addNewOutput();
    void deleteOutput(const MISOLibSRTOutputPtr& channel);
    void scheduleRestart(const MISOLibSRTOutputPtr& channel);
    void forceRepublish(const MISOLibSRTOutputPtr& channel);
    void fillMissingPassphrases();
    void restartAllRunningOutputs();
    void forceCallerModeIfBlackmagic();
    static QString randomPassphrase();
    // A new passphrase unless the current one is valid; true when replaced.
    bool ensurePassphrase(const MISOLibSRTOutputPtr& channel);

    // ---- edits of one row ----
    // Names are committed (Return, focus leaving), cut to 512 characters and
    // made unique with " (2)", " (3)", ...; returns the stored name.
    QString commitName(const MISOLibSRTOutputPtr& channel, const QString& text);
    // Trimmed; empty clears it. True when it changed (a restart follows).
    bool commitStreamIDOrKey(const MISOLibSRTOutputPtr& channel, const QString& text);
    // The address, port and latency texts as committed (Return, focus
    // leaving); true when stored. An empty text is refused like any other
    // the channel could not work with.
    bool editAddress(const MISOLibSRTOutputPtr& channel, const QString& text);
    bool editPort(const MISOLibSRTOutputPtr& channel, const QString& text);
    bool editLatency(const MISOLibSRTOutputPtr& channel, const QString& text);
    void chooseMode(const MISOLibSRTOutputPtr& channel, int mode);
    void chooseKeyLength(const MISOLibSRTOutputPtr& channel, int keyLength);
    enum class PassphraseCommit { unchanged, stored, rejected };
    PassphraseCommit commitPassphrase(const MISOLibSRTOutputPtr& channel, const QString& text);

    // The value the stream-ID cell edits (key in keyed mode), "" when absent.
    QString streamIDOrKey(const MISOLibSRTOutput& channel) const;

    // ---- feedback ----
    // The last refusal, naming channel and field; empty when none stands.
    Observable<QString> message{QString()};
    // Opens the "Passphrase" information popover from code.
    Observable<bool> passphraseInfoForced{false, NotifyPolicy::OnEveryAssignment};
    // Closes, then (next main-queue turn) opens the passphrase popover.
    void presentPassphraseInfo();

private:
    template <class Fn>
    void edit(const MISOLibSRTOutputPtr& channel, Fn&& change);
    void refuse(const MISOLibSRTOutput& channel, const SRTEntryProblem& problem);
    void accepted(const MISOLibSRTOutput& channel, SRTEntryField field);
    bool isOtherName(const MISOLibSRTOutput& channel, const QString& name) const;
    // Two listeners cannot open one port: the one already there, if any.
    const MISOLibSRTOutput* listenerOn(std::uint32_t port, const MISOLibSRTOutput* except) const;
    std::uint32_t freeListenerPort(std::uint32_t from) const;
    std::optional<SRTEntryProblem> listenerPortProblem(const MISOLibSRTOutput& channel, int mode,
                                                       std::uint32_t port) const;

    MISOLibSRTManager& manager_;
    SRTRestartScheduler& restarts_;
    struct Refusal {
        const MISOLibSRTOutput* channel = nullptr;
        SRTEntryField field{};
    };
    std::optional<Refusal> refusal_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo
