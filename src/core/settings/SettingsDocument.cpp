/*
 * Forwards the application's settings actions to the shared MOSCPersistenceManager, which does the
 * loading, saving and clearing; the export path and the file dialog filters are worked out here.
 */
#include "core/settings/SettingsDocument.h"

#include "core/settings/PersistenceManager.h"

#include <QFileInfo>

namespace mivo::SettingsDocument {

bool loadAtStartUp() { return MOSCPersistenceManager::shared().load(); }

void saveAtShutDown()
{
    // A start that stopped before the document was loaded has nothing of its own to save.
    if (MOSCPersistenceManager::hasShared())
        MOSCPersistenceManager::shared().saveAndStopAutoSave();
}

bool exportTo(const QString& path)
{
    QString target = path;
    // Any suffix counts, so "show" gains the manager's file type while "show 1.5" already has the
    // suffix "5" and stays as it is.
    if (QFileInfo(target).suffix().isEmpty())
        target += QLatin1Char('.') + MOSCPersistenceManager::myFileType;
    return MOSCPersistenceManager::shared().save(target);
}

bool importFrom(const QString& path) { return MOSCPersistenceManager::shared().load(path); }

void clearSettingsAndQuit() { MOSCPersistenceManager::shared().clearSettings(); }

QString exportNameFilter() { return QStringLiteral("MivoISO settings (*.miso)"); }

QString importNameFilter() { return QStringLiteral("MivoISO settings (*.miso *.mosc)"); }

} // namespace mivo::SettingsDocument
