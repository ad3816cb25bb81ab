/*
 * Saves the picture model's settings as a JSON preset file and loads them back. `savePreset` and
 * `loadPreset` get a path from a replaceable set of dialog callbacks, hand it to the file
 * functions, and show any failure text through the alert callback. A cancelled dialog or an empty
 * path ends either one silently. Loading touches the model only after the file has been read and
 * parsed, so a bad file leaves the settings as they were.
 */
#include "ui/effects/window/ProcAmpPresets.h"

#include "ui/effects/pages/PAVocabulary.h"

#include "core/ServiceRegistry.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>

namespace mivo::ui {

ProcAmpPresetDialogs ProcAmpPresetDialogs::standard()
{
    ProcAmpPresetDialogs d;
    const QString filter = QStringLiteral("JSON (*.json)");
    d.save = [filter](QWidget* parent, const QString& title, const QString& proposed) -> std::optional<QString> {
        QFileDialog dialog(parent, title, QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets this one: "look" is returned as "look.json".
        dialog.setDefaultSuffix(QStringLiteral("json"));
        dialog.selectFile(proposed);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    };
    d.open = [filter](QWidget* parent, const QString& title) -> std::optional<QString> {
        QFileDialog dialog(parent, title, QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    };
    d.alert = [](QWidget* parent, const QString& text) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Output Effects"), text, QMessageBox::Ok, parent);
        box.exec();
    };
    return d;
}

ProcAmpPresetDialogs& presetDialogs()
{
    static ProcAmpPresetDialogs d = ProcAmpPresetDialogs::standard();
    // The static initialiser registers the reset once, on the first call. The reset assigns to the
    // same object, so references handed out earlier stay valid but lose any replaced callbacks.
    static const bool reset =
        ServiceRegistry::registerStateReset("preset dialogs", [] { d = ProcAmpPresetDialogs::standard(); });
    (void)reset;
    return d;
}

// Returns an empty string on success, otherwise the message to show. `QSaveFile` writes to a
// temporary file and replaces the target only in `commit`, so a failed save keeps an existing
// preset intact.
QString writePresetFile(const PACorrectionPreset& preset, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("The preset could not be saved to \"%1\": %2").arg(path, file.errorString());
    const QByteArray json = preset.toJson();
    // A short write (disk full, file size limit) may surface only at the
    // flush, and `commit` alone can then still report success: check first.
    if (file.write(json) != json.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        // The reason is copied before cancelling so that it still describes the failed write.
        const QString why = file.errorString();
        file.cancelWriting();
        return QStringLiteral("The preset could not be saved to \"%1\": %2").arg(path, why);
    }
    if (!file.commit())
        return QStringLiteral("The preset could not be saved to \"%1\": %2").arg(path, file.errorString());
    return {};
}

// `error` must not be null: each failure path writes to it, and success leaves it alone.
std::optional<PACorrectionPreset> readPresetFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The preset \"%1\" could not be read: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    if (file.size() > kMaxPresetBytes) {
        *error = QStringLiteral("The preset \"%1\" is too large (%2 bytes; a preset is at most %3).")
                     .arg(path, QString::number(file.size()), QString::number(kMaxPresetBytes));
        return std::nullopt;
    }
    // Asking for one byte more than the limit makes an overrun visible: with a limit of 1000, a
    // result of 1001 bytes means too large, and no more than that is ever held in memory.
    const QByteArray data = file.read(kMaxPresetBytes + 1);
    if (data.size() > kMaxPresetBytes) { // grew while being read
        *error = QStringLiteral("The preset \"%1\" is too large.").arg(path);
        return std::nullopt;
    }
    QString why;
    auto preset = PACorrectionPreset::fromJson(data, &why);
    if (!preset)
        *error = QStringLiteral("The preset \"%1\" could not be loaded: %2").arg(path, why);
    return preset;
}

void savePreset(ProcAmpSettings& settings, QWidget* parent)
{
    auto& dialogs = presetDialogs();
    const auto path = dialogs.save(parent, QStringLiteral("Save Preset"), QStringLiteral("preset.json"));
    if (!path || path->isEmpty())
        return;
    // The preset is taken from the model after the dialog closes, so cancelling never builds one.
    if (const QString failure = writePresetFile(settings.currentPreset(), *path); !failure.isEmpty())
        dialogs.alert(parent, failure);
}

void loadPreset(ProcAmpSettings& settings, QWidget* parent)
{
    auto& dialogs = presetDialogs();
    const auto path = dialogs.open(parent, QStringLiteral("Load Preset"));
    if (!path || path->isEmpty())
        return;
    QString error;
    const auto preset = readPresetFile(*path, &error);
    if (!preset) {
        dialogs.alert(parent, error);
        return;
    }
    // The lambda borrows the local `preset`, so it has to run before this function returns.
    PADisplayAnimation::run(PADisplayAnimation::resetSpec(), [&] { settings.applyPreset(*preset); });
}

} // namespace mivo::ui
