/*
 * Turns the manager's auto-accept switch and outputs into one JSON object, and applies such an
 * object back to a manager. Saving fails as a whole at the first oversized archive. Loading first
 * checks the list as a whole (an array, all texts, not too many) and then judges each entry alone,
 * so one bad entry does not cost the others. Texts that cannot be read now are parked in the
 * manager's unreadableStoreEntries, which the next save writes out again.
 */
#include "misolib/SRTStore.h"

#include "misolib/SRTManager.h"

#include "core/Logging.h"
#include "core/settings/SettingsStores.h"
#include "core/settings/StoredValues.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace mivo {

namespace {
const QString kOutputsKey = QStringLiteral("outputs");
const QString kAutoAcceptKey = QStringLiteral("autoAcceptCallerConnections");

void logLoadFailure(const QString& description)
{
    logMessage(MISOLibLogLevelError, QStringLiteral("Failed to load SRT settings with error ") + description);
}
} // namespace

std::optional<QJsonObject> encodeSRTStore(const MISOLibSRTManager& manager, QString* error)
{
    QJsonArray outputs;
    for (const auto& output : manager.outputs.get()) {
        const QByteArray archive = output->archive();
        // The limit counts archive bytes before Base64. Returning here, instead of skipping the
        // output, keeps a save from silently losing a channel.
        if (archive.size() > kMaxArchiveBytes) {
            *error = QStringLiteral("the SRT output \"%1\" is too large to be stored (%2 bytes)")
                         .arg(output->deviceName().left(64), QString::number(archive.size()));
            return std::nullopt;
        }
        outputs.append(QString::fromLatin1(archive.toBase64()));
    }
    // Kept texts go back unchanged but after the live outputs, so an entry that stood first in the
    // loaded list may stand last in the saved one.
    for (const QString& kept : manager.unreadableStoreEntries)
        outputs.append(kept);
    QJsonObject store;
    store.insert(kAutoAcceptKey, manager.autoAcceptCallerConnections.get());
    store.insert(kOutputsKey, outputs);
    return store;
}

void loadSRTStore(const QJsonObject& store, MISOLibSRTManager& manager)
{
    const StoredValues r(QStringLiteral("srtStore"), store);
    const QJsonValue autoAccept = store.value(kAutoAcceptKey);
    // A missing switch is passed over silently and a value of another type is refused by name.
    // Either way the outputs below are still read.
    if (autoAccept.isBool())
        manager.autoAcceptCallerConnections.set(autoAccept.toBool());
    else if (!autoAccept.isUndefined())
        r.refuse(kAutoAcceptKey, autoAccept,
                 manager.autoAcceptCallerConnections.get() ? QStringLiteral("on stays") : QStringLiteral("off stays"));

    const QJsonValue outputsValue = store.value(kOutputsKey);
    const QString noneRead = QStringLiteral("no stored SRT output is read; the outputs stay as they are");
    if (!outputsValue.isArray()) {
        if (!outputsValue.isUndefined())
            r.refuse(kOutputsKey, outputsValue, noneRead);
        return;
    }
    const QJsonArray outputs = outputsValue.toArray();
    // Not an array of texts: the member is ignored as a whole. An archive
    // may hold a passphrase: an entry is only ever named, never shown.
    for (qsizetype k = 0; k < outputs.size(); ++k)
        if (!outputs[k].isString()) {
            r.refuse(QStringLiteral("%1[%2]").arg(kOutputsKey, QString::number(k)), outputs[k], noneRead, true);
            return;
        }
    // Counted before anything is decoded, so a list that is too long adds no output at all.
    // Exactly 1024 entries still pass.
    if (outputs.size() > kMaxStoredSRTOutputs) {
        logLoadFailure(QStringLiteral("the store lists %1 SRT outputs, more than the %2 allowed")
                           .arg(QString::number(outputs.size()), QString::number(kMaxStoredSRTOutputs)));
        return;
    }

    // Base64 of the largest archive we accept, with room for padding.
    const qsizetype maxText = (kMaxArchiveBytes + 2) / 3 * 4;
    // An entry this program cannot read is skipped, not the rest, and kept
    // for the next save (a newer program's channel survives a round trip).
    auto keepUnreadable = [&manager](const QString& text) {
        auto& kept = manager.unreadableStoreEntries;
        // Loading the same document twice would otherwise park the same text twice and make every
        // save longer.
        if (std::find(kept.begin(), kept.end(), text) == kept.end())
            kept.push_back(text);
    };
    for (qsizetype k = 0; k < outputs.size(); ++k) {
        const QString text = outputs[k].toString();
        const QString at = QStringLiteral("%1[%2]").arg(kOutputsKey, QString::number(k));
        // Checked on the text, before decoding spends memory on it. A limit of 10 bytes would give
        // (10 + 2) / 3 * 4 = 16 characters.
        if (text.size() > maxText) {
            logLoadFailure(QStringLiteral("an SRT output archive is larger than %1 bytes").arg(kMaxArchiveBytes));
            keepUnreadable(text);
            continue;
        }
        auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            // Text that is not Base64 is not parked, so the next save no longer has it.
            r.refuse(at, outputs[k], QStringLiteral("it is not Base64 and is left out"), true);
            continue;
        }
        const auto result = MISOLibSRTOutput::unarchive(*decoded);
        // Only Unreadable entries are parked; the other two failures are dropped. Here continue
        // moves on to the next entry, while break leaves just the switch and goes on to add the
        // output.
        switch (result.status) {
        case MISOLibSRTOutput::UnarchiveStatus::Unreadable:
            logLoadFailure(result.error);
            keepUnreadable(text);
            continue;
        case MISOLibSRTOutput::UnarchiveStatus::NotAnSRTOutput:
            r.refuse(at, outputs[k], QStringLiteral("it holds no SRT output and is left out"), true);
            continue;
        case MISOLibSRTOutput::UnarchiveStatus::Invalid:
            logLoadFailure(result.error);
            continue;
        case MISOLibSRTOutput::UnarchiveStatus::Ok:
            break;
        }
        const QString name = result.output->deviceName();
        // The output already held wins, even when the stored one has other settings under the same
        // name.
        if (manager.firstOutputWithDeviceName(name)) {
            logMessage(MISOLibLogLevelVerbose,
                       QStringLiteral("SRT output \"%1\" is already present; not added again").arg(name));
            continue;
        }
        manager.addOutput(result.output);
    }
}

bool registerSRTSettingsStore()
{
    // The shared manager is looked up when a callback runs, not at registration. Loading reports
    // success even when entries were refused, since those are logged one by one.
    return SettingsStoreRegistry::shared().registerStore(
        QStringLiteral("srtStore"),
        {[](QString* error) { return encodeSRTStore(MISOLibSRTManager::sharedManager(), error); },
         [](const QJsonObject& store, QString*) {
             loadSRTStore(store, MISOLibSRTManager::sharedManager());
             return true;
         }});
}

} // namespace mivo
