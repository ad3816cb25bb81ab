/*
 * Builds the menu bar of a window and carries out its commands. buildMainMenu creates the titles
 * with the module word and runs one pass over the finished tree to put in the product name. Each
 * action calls one of the functions below, which ask the user where needed and leave the settings
 * work to static calls of SettingsDocument.
 */
#include "AppMenu.h"

#include "core/settings/SettingsDocument.h"
#include "core/Version.h"
#include "ui/logs/LogWindows.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStandardPaths>

namespace mivo {

namespace {
QString rewritten(QString title)
{
    return title.replace(QStringLiteral("MivoOSC"), QStringLiteral("MivoISO"));
}
} // namespace

// Walks the tree depth first and accepts null. Texts without the module word are not set again.
void updateMenuTitlesForMenu(QMenu* menu)
{
    if (!menu)
        return;
    for (QAction* action : menu->actions()) {
        if (action->text().contains(QStringLiteral("MivoOSC")))
            action->setText(rewritten(action->text()));
        if (QMenu* sub = action->menu()) {
            sub->setTitle(rewritten(sub->title()));
            updateMenuTitlesForMenu(sub);
        }
    }
}

// Unlike the function for a single menu, this one needs a bar that is not null.
void updateMenuTitlesForMenuBar(QMenuBar* bar)
{
    for (QAction* action : bar->actions()) {
        if (QMenu* sub = action->menu()) {
            sub->setTitle(rewritten(sub->title()));
            updateMenuTitlesForMenu(sub);
        }
    }
}

QMenuBar* buildMainMenu(QWidget* window)
{
    // The window owns the bar. It is also the context of each action below, so no handler runs
    // with a window that is gone.
    auto* bar = new QMenuBar(window);
    QMenu* app = bar->addMenu(QStringLiteral("MivoOSC"));
    app->addAction(QStringLiteral("About MivoOSC"), window, [window] { showAboutPanel(window); });
    app->addSeparator();
    app->addAction(QStringLiteral("Clear Settings…"), window, [window] { clearSettings(window); });
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Export Settings…"), window, [window] { showSaveDialog(window); });
    file->addAction(QStringLiteral("Import Settings…"), window, [window] { showLoadDialog(window); });
    QMenu* windows = bar->addMenu(QStringLiteral("Window"));
    windows->addAction(QStringLiteral("Log Window"), window, [] { openLoggingWindow(); });
    // Has to come last, as only titles that exist by now are rewritten: "About MivoOSC" becomes
    // "About MivoISO".
    updateMenuTitlesForMenuBar(bar);
    return bar;
}

void openLoggingWindow() { LogWindows::openNew(); }

void showAboutPanel(QWidget* parent)
{
    QMessageBox::about(parent, QStringLiteral("MivoISO"),
                       QStringLiteral("MivoISO\nVersion %1 (%2)").arg(QLatin1String(kShortVersion), QLatin1String(kBuildVersion)));
}

void clearSettings(QWidget* parent)
{
    // Wiping the whole configuration from one menu click is too easy to do by mistake mid-show.
    const auto answer = QMessageBox::warning(
        parent, QStringLiteral("Clear Settings"),
        QStringLiteral("Delete every setting of MivoISO and quit? Export the settings first to keep a copy."),
        QMessageBox::Cancel | QMessageBox::Discard, QMessageBox::Cancel);
    // Cancel is the default button and also the result of Escape, so only a deliberate Discard
    // goes on.
    if (answer == QMessageBox::Discard)
        SettingsDocument::clearSettingsAndQuit();
}

void showSaveDialog(QWidget* parent)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Export Settings"), dir,
                                                      SettingsDocument::exportNameFilter());
    // An empty path means the dialog was cancelled, and nothing is written.
    if (!path.isEmpty())
        SettingsDocument::exportTo(path);
}

void showLoadDialog(QWidget* parent)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Import Settings"), dir,
                                                      SettingsDocument::importNameFilter());
    // Cancelling gives an empty path here too and leaves the current settings as they are.
    if (!path.isEmpty())
        SettingsDocument::importFrom(path);
}

} // namespace mivo
