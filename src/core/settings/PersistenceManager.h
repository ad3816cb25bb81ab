#pragma once
// The settings document: every store of the program's configuration in one
// file, restored at launch, saved every 20 seconds when something changed
// and once more at quit, exported and imported by the operator.
//
// The document never overwrites stored data it could not read: an
// unreadable default document is kept aside (renamed with a time stamp)
// before anything can be saved over it; stores whose owner has not
// registered, or that a newer version wrote, are written back unchanged;
// and a store that failed to load keeps its stored text until its owner's
// state is changed.

#include "core/settings/BackgroundWriter.h"
#include "core/settings/DocumentFormat.h"

#include "core/Clock.h"
#include "core/SharedInstance.h"

#include <QString>

#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace mivo {

struct SettingsLocations {
    QString defaultStoreDirectory; // the program's data folder
    QString legacyStoreURL;        // Documents / cachedData.json

    QString defaultStoreURL() const;
    // The program's data folder and the user's Documents folder.
    static SettingsLocations standard();
};

// What other subsystems do around a load or a clear. Each subsystem fills
// its own entry at start-up; an empty entry is skipped.
struct SettingsDocumentHooks {
    // The document could not be read: give the operator one output when there is none.
    std::function<void()> ensureAtLeastOneStream;
    // After a load, in this order: give every SRT stream the manager's channel
    // of the same name; turn stored recording names into streams; reload an
    // open picture-correction window.
    std::function<void()> relinkSRTOutputs;
    std::function<void()> resolveRecordingStreams;
    std::function<void()> reseedPictureCorrection;
    // Clearing: remove the user defaults, delete one keychain item, quit.
    // Without a hook the defaults file is cleared directly and the event loop ends.
    std::function<void()> removeUserDefaultsDomain;
    std::function<void(const QString& service, const QString& account)> deleteKeychainItem;
    std::function<void()> requestQuit;
};

class MOSCPersistenceManager : public SharedInstance<MOSCPersistenceManager> {
public:
    static inline const QString cachedFileName = QStringLiteral("cachedData.json");
    static inline const QString myFileType = QStringLiteral("miso");
    // The keychain service of the items cleared, when the program has no bundle identifier.
    static inline const QString kDefaultKeychainService = QStringLiteral("MivoISO");
    static constexpr Duration kAutosaveInterval = std::chrono::seconds(20);

    // Standard locations; starts the autosave timer on the current clock.
    MOSCPersistenceManager();
    explicit MOSCPersistenceManager(SettingsLocations locations);
    ~MOSCPersistenceManager();

    const SettingsLocations& locations() const { return locations_; }
    SettingsDocumentHooks& hooks() { return hooks_; }

    // (Re)starts the 20-second autosave.
    void initTimer();
    bool autosaveRunning() const { return autosaveTimer_.isActive(); }

    // No path: autosave to the default document, only when it changed.
    // A path: export there. Returns whether a file was written.
    bool save(const std::optional<QString>& path = std::nullopt);
    // No path: the default document, or the legacy one when it is missing.
    // A path: import that file. Returns whether the document was read.
    bool load(const std::optional<QString>& path = std::nullopt);
    // Quit: stop autosave, save once more, then never again.
    void saveAndStopAutoSave();
    // The periodic save writes on a worker thread (on by default); off, it
    // writes on the calling thread as every other save does.
    void setBackgroundWrites(bool on);
    // Returns once no background write runs or waits.
    void waitForBackgroundWrites();
    // Deletes the configuration (documents, user defaults, keychain items)
    // and quits 0.1 s later without saving.
    void clearSettings();

    bool doNotSave() const { return doNotSave_; }
    const std::optional<QString>& lastAutoSavedSignature() const { return lastAutoSavedSignature_; }
    // Where the last unreadable default document was kept aside (empty if none).
    const QString& keptAsidePath() const { return keptAsidePath_; }

private:
    void autosave();
    bool saveDocument(const std::optional<QString>& path, bool inBackground);
    void autosaveWritten(std::uint64_t seq, QString signature, SettingsStoreTexts texts, QString error);
    SettingsStoreTexts encodeStores();
    bool writeDocument(const QString& path, const QByteArray& bytes, QString* error) const;
    void keepAside(const QString& path, const QString& reason);
    void removeStaleTemporaryFiles() const;
    void logSaveFailure(const std::optional<QString>& path, const QString& error) const;

    SettingsLocations locations_;
    SettingsDocumentHooks hooks_;
    Timer autosaveTimer_;
    bool doNotSave_ = false;
    std::optional<QString> lastAutoSavedSignature_;

    // Texts written back unchanged: stores without an owner, stores of newer
    // versions, and stores that failed to load (with their owner's text
    // right after that load, to notice when the operator changes them).
    SettingsStoreTexts keptStores_;
    std::map<QString, QString> ownerTextAfterFailedLoad_;
    // The text each store had in the last document read or written: what a
    // store whose owner fails to encode keeps.
    SettingsStoreTexts lastKnownTexts_;

    bool defaultLoadAttempted_ = false;
    bool defaultDocumentProtected_ = false; // unreadable and could not be moved aside
    bool refusalLogged_ = false;
    QString keptAsidePath_;

    // Background autosave: every write gets a number; a finished write's
    // outcome counts only if no later write has been applied meanwhile.
    std::uint64_t writeSeq_ = 0;
    std::uint64_t appliedSeq_ = 0;
    std::optional<QString> pendingSignature_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<BackgroundWriter> writer_; // last: drained before the rest goes
};

} // namespace mivo
