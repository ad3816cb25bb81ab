/*
 * Moves the settings between their owners, reached through the store registry, and the document on
 * disk. A load decodes the file, hands each known store to its owner and remembers the texts that
 * no owner took; a save collects the owners' texts, fills gaps from the remembered ones and writes
 * the result. Saves to the default document are refused until a default load has been attempted,
 * and are skipped when the signature has not changed. Autosaves are encoded on the calling thread
 * and written by the worker, whose outcome is posted back to the main thread, where the
 * bookkeeping is updated.
 */
#include "core/settings/PersistenceManager.h"

#include "core/Observable.h"

#include "core/settings/SettingsStores.h"

#include "core/Logging.h"
#include "core/MainThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace mivo {

namespace {

const QString kPersistentStore = QStringLiteral("persistent store");

QString urlText(const QString& path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

QString where(const std::optional<QString>& path) { return path ? urlText(*path) : kPersistentStore; }

QString storeWords(int index) { return QLatin1String(settingsStores()[size_t(index)].words); }

// QJsonObject keeps its keys sorted, so equal objects give equal texts. The comparison in
// encodeStores() and the signature check in saveDocument() both rely on that.
QString compactText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void logStoreLoadFailure(int index, const QString& description)
{
    logMessage(MISOLibLogLevelError,
               QStringLiteral("Failed to load ") + storeWords(index) + QStringLiteral(" settings with error ") + description);
}

} // namespace

QString SettingsLocations::defaultStoreURL() const
{
    return defaultStoreDirectory + QLatin1Char('/') + MOSCPersistenceManager::cachedFileName;
}

SettingsLocations SettingsLocations::standard()
{
    SettingsLocations l;
    l.defaultStoreDirectory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    l.legacyStoreURL = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/') +
                       MOSCPersistenceManager::cachedFileName;
    return l;
}

MOSCPersistenceManager::MOSCPersistenceManager() : MOSCPersistenceManager(SettingsLocations::standard()) {}

MOSCPersistenceManager::MOSCPersistenceManager(SettingsLocations locations)
    : locations_(std::move(locations)), writer_(std::make_unique<BackgroundWriter>())
{
    // The timer may fire before the first load; saveDocument() refuses the default document until
    // then, so starting it here does not replace stored settings with defaults.
    initTimer();
}

// Nothing is saved here; the last save belongs to saveAndStopAutoSave(). writer_ is destroyed
// first and finishes its jobs while the other members still exist. Outcomes still queued for the
// main thread then find alive_ expired and do nothing.
MOSCPersistenceManager::~MOSCPersistenceManager() = default;

void MOSCPersistenceManager::initTimer()
{
    autosaveTimer_.stop();
    autosaveTimer_.start(kAutosaveInterval, true, [this]() { autosave(); });
}

void MOSCPersistenceManager::setBackgroundWrites(bool on)
{
    if (on && !writer_)
        writer_ = std::make_unique<BackgroundWriter>();
    else if (!on)
        writer_.reset(); // drains first
}

void MOSCPersistenceManager::waitForBackgroundWrites()
{
    if (writer_)
        writer_->drain();
}

// Unlike save(), this does not wait for an earlier background write, so a slow disk does not hold
// up the timer's thread.
void MOSCPersistenceManager::autosave() { saveDocument(std::nullopt, writer_ != nullptr); }

// Picks a text for each known store, in this order: what its owner encodes now, the kept text when
// no owner is registered, and last the text from the previous document read or written. A store
// with none of these is left out. Calling it can also end the protection of a store that failed to
// load, so it changes state even when the save is then skipped.
SettingsStoreTexts MOSCPersistenceManager::encodeStores()
{
    SettingsStoreTexts texts;
    const auto& registry = SettingsStoreRegistry::shared();
    for (int i = 0; i < kSettingsStoreCount; ++i) {
        const auto& info = settingsStores()[size_t(i)];
        const QString key = QLatin1String(info.key);
        QString error;
        std::optional<QString> text;
        if (const auto* f = registry.functions(key)) {
            if (auto object = f->encode(&error)) {
                text = compactText(*object);
                // A store that failed to load keeps its stored text until the operator changes it.
                auto failed = ownerTextAfterFailedLoad_.find(key);
                // Suppose the stored text was X and the owner held D after failing to load it.
                // While the owner still encodes to D, X is written; once it encodes to anything
                // else, both entries are dropped and the owner's text is used from then on, even
                // if it later returns to D.
                if (failed != ownerTextAfterFailedLoad_.end()) {
                    if (*text == failed->second && keptStores_.count(key)) {
                        text = keptStores_[key];
                    } else {
                        ownerTextAfterFailedLoad_.erase(failed);
                        keptStores_.erase(key);
                    }
                }
            } else {
                logMessage(info.saveFailureLevel, QStringLiteral("Failed to save ") + QLatin1String(info.words) +
                                                      QStringLiteral(" settings with error ") + error);
            }
        } else if (auto kept = keptStores_.find(key); kept != keptStores_.end()) {
            text = kept->second; // no owner in this run: written back as read
        }
        // A store that could not be encoded keeps its previous text rather than vanish from the file.
        if (!text) {
            if (auto last = lastKnownTexts_.find(key); last != lastKnownTexts_.end())
                text = last->second;
        }
        if (text)
            texts.emplace(key, *text);
    }
    // Known keys were dealt with above; these are the stores that the table does not list.
    for (const auto& [key, text] : keptStores_)
        if (settingsStoreIndex(key) < 0)
            texts.emplace(key, text);
    return texts;
}

// Touches no member, which lets the worker call it while the main thread uses the manager. `error`
// must not be null.
bool MOSCPersistenceManager::writeDocument(const QString& path, const QByteArray& bytes, QString* error) const
{
    // QSaveFile writes to a temporary file and renames it over the target in commit(), so a
    // failure before that leaves the old document as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

void MOSCPersistenceManager::logSaveFailure(const std::optional<QString>& path, const QString& error) const
{
    logMessage(MISOLibLogLevelError,
               QStringLiteral("Failed to save to ") + where(path) + QStringLiteral(" with error ") + error);
}

bool MOSCPersistenceManager::save(const std::optional<QString>& path)
{
    // A write of this thread's must not race an older background one to the file.
    waitForBackgroundWrites();
    return saveDocument(path, false);
}

// True means the file was written or, with inBackground, only that the write was queued; a later
// failure is just logged. False covers a refusal, an unchanged default document and an error
// alike. An export with a path skips the load guard and the signature check, and leaves the
// autosave bookkeeping alone.
bool MOSCPersistenceManager::saveDocument(const std::optional<QString>& path, bool inBackground)
{
    if (doNotSave_)
        return false;

    const SettingsStoreTexts texts = encodeStores();

    if (!path) {
        if (defaultDocumentProtected_ || !defaultLoadAttempted_) {
            // Never write the default document before this run has read it: the
            // stored one, or the legacy one when it is missing, would give way
            // to whatever the owners hold before a load (their defaults).
            if (!refusalLogged_) {
                // Set once and not cleared again, since the autosave would otherwise log the same
                // refusal every 20 seconds.
                refusalLogged_ = true;
                logSaveFailure(path, defaultDocumentProtected_
                                         ? QStringLiteral("the unreadable settings document could not be kept aside; "
                                                          "it is not saved over")
                                         : QStringLiteral("the settings document has not been loaded yet"));
            }
            return false;
        }
        if (!QDir().mkpath(locations_.defaultStoreDirectory)) {
            logSaveFailure(path, QStringLiteral("the folder %1 could not be created").arg(locations_.defaultStoreDirectory));
            return false;
        }
    }

    const QByteArray bytes = encodeSettingsDocument(texts);
    QString error;
    if (!path) {
        QString signature = settingsDocumentSignature(texts);
        // The write under way counts before the last finished one. With A saved, B pending and the
        // stores back at A, comparing with A would skip the save and leave B on disk; comparing
        // with B queues A again.
        const auto& latest = pendingSignature_ ? pendingSignature_ : lastAutoSavedSignature_;
        if (latest && *latest == signature)
            return false;
        const std::uint64_t seq = ++writeSeq_;
        if (inBackground) {
            // Encoded here, written there; the outcome comes back to this thread.
            pendingSignature_ = signature;
            // The job takes copies of the texts, bytes and path, so later changes on this thread
            // do not reach it. If it replaces a job still waiting, that older one never reports an
            // outcome; pendingSignature_ already describes the newer one.
            writer_->submit([this, seq, signature, texts, bytes, file = locations_.defaultStoreURL(),
                             alive = std::weak_ptr<bool>(alive_)]() mutable {
                // From here on an empty text means success, so a failed write without a
                // description is given one.
                QString failure;
                if (writeDocument(file, bytes, &failure))
                    failure.clear();
                else if (failure.isEmpty())
                    failure = QStringLiteral("unknown error");
                runOnMainThread([this, alive, seq, signature = std::move(signature), texts = std::move(texts),
                                 failure = std::move(failure)]() mutable {
                    // Checked when the posted call runs, because the manager may have been
                    // destroyed after the write finished.
                    if (!alive.expired())
                        autosaveWritten(seq, std::move(signature), std::move(texts), std::move(failure));
                });
            });
            return true;
        }
        if (!writeDocument(locations_.defaultStoreURL(), bytes, &error)) {
            logSaveFailure(path, error);
            return false;
        }
        autosaveWritten(seq, std::move(signature), texts, QString());
        return true;
    }
    if (!writeDocument(*path, bytes, &error)) {
        logSaveFailure(path, error);
        return false;
    }
    logMessage(MISOLibLogLevelVerbose, QStringLiteral("saved to ") + urlText(*path));
    return true;
}

// Records the outcome of a write to the default document; an empty `error` means success. Outcomes
// can arrive late: if background write 5 is done but not yet reported when a direct save applies
// write 6, the report of 5 finds appliedSeq_ at 6 and changes neither the signature nor the texts.
void MOSCPersistenceManager::autosaveWritten(std::uint64_t seq, QString signature, SettingsStoreTexts texts,
                                             QString error)
{
    // An older outcome must not clear the signature of a newer write that is still pending.
    if (seq == writeSeq_)
        pendingSignature_.reset();
    if (!error.isEmpty()) {
        logSaveFailure(std::nullopt, error);
        // lastAutoSavedSignature_ stays at the last successful write, so the next autosave sees a
        // difference and tries again.
        return;
    }
    logMessage(MISOLibLogLevelVerbose, QStringLiteral("performed auto-save"));
    if (seq < appliedSeq_)
        return; // a later write already stands
    appliedSeq_ = seq;
    lastAutoSavedSignature_ = std::move(signature);
    lastKnownTexts_ = std::move(texts);
}

// Renames an unreadable default document so that later saves can create a new one. If the stamped
// name is taken, the suffixes -2 to -999 are tried. When none is free or the rename fails,
// defaultDocumentProtected_ blocks saves to the default document for the rest of this manager's
// life.
void MOSCPersistenceManager::keepAside(const QString& path, const QString& reason)
{
    const QString stamp = Clock::shared().currentDateTime().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n)
        aside = path + QStringLiteral(".unreadable-") + stamp + QStringLiteral("-") + QString::number(n);
    if (!QFileInfo::exists(aside) && QFile::rename(path, aside)) {
        keptAsidePath_ = aside;
        logMessage(MISOLibLogLevelError, QStringLiteral("The settings document %1 could not be read (%2); it was kept aside as %3 "
                                                        "and the program starts with default settings")
                                             .arg(path, reason, aside));
        return;
    }
    defaultDocumentProtected_ = true;
    logMessage(MISOLibLogLevelError, QStringLiteral("The settings document %1 could not be read (%2) and could not be kept "
                                                    "aside; settings will not be saved over it in this run")
                                         .arg(path, reason));
}

// The wildcard alone would also match the documents that keepAside() renamed. The pattern accepts
// exactly six letters or digits after the last dot, so cachedData.json.a1B2c3 is removed and
// cachedData.json.unreadable-... stays. load() drains the writer first, so no background write is
// using such a file.
void MOSCPersistenceManager::removeStaleTemporaryFiles() const
{
    // Left by a save that was cut short (the real document is never half-written).
    static const QRegularExpression pattern(QStringLiteral("^cachedData\\.json\\.[A-Za-z0-9]{6}$"));
    QDir dir(locations_.defaultStoreDirectory);
    for (const QString& name : dir.entryList({QStringLiteral("cachedData.json.*")}, QDir::Files | QDir::Hidden))
        if (pattern.match(name).hasMatch())
            dir.remove(name);
}

// Returns true once the document itself was decoded, even if single stores in it failed to load.
// When it is unreadable, no owner is called and the kept texts stay as they were.
bool MOSCPersistenceManager::load(const std::optional<QString>& path)
{
    waitForBackgroundWrites(); // read what the last write left
    // 1. Choose the file.
    QString file;
    bool isDefault = false;
    if (path) {
        file = *path;
    } else {
        // Set before the outcome is known: with no file at all, as on a first launch, the load
        // fails but later saves must be able to create the document.
        defaultLoadAttempted_ = true;
        removeStaleTemporaryFiles();
        if (QFileInfo::exists(locations_.defaultStoreURL())) {
            file = locations_.defaultStoreURL();
            isDefault = true;
        } else {
            file = locations_.legacyStoreURL;
        }
    }

    // 2. Read and decode.
    QString error;
    std::optional<DecodedSettingsDocument> decoded;
    QFile f(file);
    const bool exists = QFileInfo::exists(file);
    if (!exists) {
        error = QStringLiteral("The file \"%1\" doesn't exist.").arg(QFileInfo(file).fileName());
    } else if (QFileInfo(file).size() > kMaxSettingsDocumentBytes) {
        error = QStringLiteral("The file \"%1\" is larger than %2 bytes.").arg(QFileInfo(file).fileName(), QString::number(kMaxSettingsDocumentBytes));
    } else if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("The file \"%1\" couldn't be opened: %2").arg(QFileInfo(file).fileName(), f.errorString());
    } else {
        // Sized by the file, not by the limit (the size was checked above;
        // decoding checks it again should the file have grown meanwhile).
        const QByteArray bytes = f.readAll();
        f.close();
        decoded = decodeSettingsDocument(bytes, &error);
        if (!decoded)
            error = QStringLiteral("The data couldn't be read because it isn't in the correct format: ") + error;
    }

    // 3. Unreadable: keep a stored default document aside, start on defaults.
    if (!decoded) {
        logMessage(MISOLibLogLevelWarning,
                   QStringLiteral("Failed to load store: ") + error + QStringLiteral(" from ") + where(path));
        // Only the default document is moved; an unreadable import or legacy file stays where it
        // is.
        if (isDefault && exists)
            keepAside(file, error);
        if (hooks_.ensureAtLeastOneStream)
            hooks_.ensureAtLeastOneStream();
        return false;
    }

    for (const QString& key : decoded->unknownKeys) {
        logMessage(MISOLibLogLevelWarning,
                   QStringLiteral("Settings store \"%1\" is not known to this version; it is kept unchanged").arg(key));
        keptStores_[key] = decoded->stores[key];
    }

    // 4. Hand every store to its owner, in order.
    const auto& registry = SettingsStoreRegistry::shared();
    for (int i = 0; i < kSettingsStoreCount; ++i) {
        const QString key = QLatin1String(settingsStores()[size_t(i)].key);
        auto it = decoded->stores.find(key);
        // A store the document lacks leaves its owner's current settings untouched.
        if (it == decoded->stores.end())
            continue;
        const QString& text = it->second;
        // Recorded before the owner is asked, so encodeStores() has this text to fall back on if
        // the owner later fails to encode.
        lastKnownTexts_[key] = text;

        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        const bool parsed = parseError.error == QJsonParseError::NoError;
        if (!parsed)
            logStoreLoadFailure(i, QStringLiteral("The data couldn't be read because it isn't in the correct format (%1 at offset %2).")
                                       .arg(parseError.errorString(), QString::number(parseError.offset)));

        const auto* owner = registry.functions(key);
        if (parsed && !doc.isObject() && owner)
            logMessage(MISOLibLogLevelWarning,
                       QStringLiteral("Failed to load ") + storeWords(i) +
                           QStringLiteral(" settings with error the store is not an object; its settings stay as they "
                                          "are and the stored text is written back as read until one of them changes"));
        bool loaded = false;
        if (parsed && doc.isObject() && owner) {
            QString loadError;
            // What the owner sets from its store reaches observers as set by the document.
            SetterScope byDocument(SetterIdentity::documentLoad());
            loaded = owner->load(doc.object(), &loadError);
            if (!loaded)
                logStoreLoadFailure(i, loadError);
        }
        if (loaded) {
            // The owner now holds these settings; a text kept from an earlier load would be out of
            // date.
            keptStores_.erase(key);
            ownerTextAfterFailedLoad_.erase(key);
            continue;
        }
        // Not taken by an owner: the stored text is kept for the next saves.
        keptStores_[key] = text;
        ownerTextAfterFailedLoad_.erase(key);
        if (owner) {
            QString encodeError;
            // Taken after the failed load, because the owner may have applied part of the store;
            // encodeStores() compares against this text to notice a change.
            if (auto now = owner->encode(&encodeError))
                ownerTextAfterFailedLoad_[key] = compactText(*now);
        }
    }

    // 6-8. The steps after a load.
    for (const auto& step : {hooks_.relinkSRTOutputs, hooks_.resolveRecordingStreams, hooks_.reseedPictureCorrection})
        if (step)
            step();

    // 9.
    logMessage(MISOLibLogLevelVerbose, QStringLiteral("loaded settings from ") + where(path));
    return true;
}

void MOSCPersistenceManager::saveAndStopAutoSave()
{
    autosaveTimer_.stop();
    // Must come before doNotSave_ is set, which would make saveDocument() return at once. save()
    // writes on this thread, so the file is finished or has failed when it returns.
    save();
    doNotSave_ = true;
}

void MOSCPersistenceManager::clearSettings()
{
    // Set before the wait below, so that no new save can start while the worker finishes its last
    // job.
    doNotSave_ = true;
    autosaveTimer_.stop();
    waitForBackgroundWrites(); // nothing may write the document back after it is removed

    QFile::remove(locations_.defaultStoreURL());
    QFile::remove(locations_.legacyStoreURL);

    if (hooks_.removeUserDefaultsDomain) {
        hooks_.removeUserDefaultsDomain();
    } else {
        QSettings defaults(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                           QCoreApplication::applicationName());
        defaults.clear();
        defaults.sync();
    }

    // Without this hook the keychain items are left in place.
    if (hooks_.deleteKeychainItem) {
        const QString domain = QCoreApplication::organizationDomain();
        const QString service = domain.isEmpty() ? kDefaultKeychainService : domain;
        for (const char* account : {"passcode", "joinMeetingLink", "makToken"})
            hooks_.deleteKeychainItem(service, QLatin1String(account));
    }

    // The hook is copied so that the delayed call does not depend on the manager still existing.
    auto quit = hooks_.requestQuit;
    singleShot(std::chrono::milliseconds(100), [quit]() {
        if (quit)
            quit();
        else
            QCoreApplication::quit();
    });
}

} // namespace mivo
