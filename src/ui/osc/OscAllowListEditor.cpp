/*
 * Shows the engine's allow-list switch and chosen file, and turns button presses into changes of
 * the engine's settings. Those settings hold the state; the widgets are a copy of it that
 * refresh() renews after a file has been set or removed. Dialogs and the file manager are reached
 * through platform(). A chooser answers later through a callback, so creating and browsing go on
 * there after the click has returned. By then the editor may be gone, and the callback updates it
 * only if it still exists.
 */
#include "OscAllowListEditor.h"

#include "osc/MOSCManager.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include "core/MainThread.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QToolButton>
#include <QVBoxLayout>

namespace mivo {

namespace {
const QString kTextFilter = QStringLiteral("Plain text (*.txt);;All files (*)");

void runFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& title, const QString& proposed,
                   std::function<void(const QString&)> done)
{
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilter(kTextFilter);
    // A name typed without an ending gets one: "hosts" is saved as "hosts.txt".
    if (mode == QFileDialog::AcceptSave)
        dialog->setDefaultSuffix(QStringLiteral("txt"));
    if (!proposed.isEmpty())
        dialog->selectFile(proposed);
    // The dialog is also the connection's context, so the callback is released together with it.
    // Cancelling emits no fileSelected, and `done` is then never run.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done = std::move(done)](const QString& path) {
        if (!path.isEmpty())
            done(path);
    });
    dialog->open(); // window-modal: the form's window stays responsive to the system
}

bool writeNewAllowList(const QString& path, QString* failure)
{
    // QSaveFile collects the bytes in a temporary file and puts it in place on commit(). After a
    // failed or short write commit() is not reached, and a file that already had this name keeps
    // its contents.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        const QByteArray bytes = OscAllowListEditor::kNewFileContents.toUtf8();
        if (file.write(bytes) == bytes.size() && file.commit())
            return true;
    }
    *failure = file.errorString();
    return false;
}
} // namespace

OscAllowListEditor::Platform OscAllowListEditor::defaultPlatform()
{
    Platform p;
    p.chooseNewFile = [](QWidget* parent, std::function<void(const QString&)> done) {
        runFileDialog(parent, QFileDialog::AcceptSave, QStringLiteral("Create New File"), QStringLiteral("Untitled.txt"),
                      std::move(done));
    };
    p.chooseExistingFile = [](QWidget* parent, std::function<void(const QString&)> done) {
        runFileDialog(parent, QFileDialog::AcceptOpen, QString(), QString(), std::move(done));
    };
    // Opens the folder, not the file: for /home/u/list.txt that is /home/u.
    p.showFile = [](const QString& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath())); };
    return p;
}

// One table shared by the editors, filled with the defaults on first use. It is returned by
// reference, so a replaced entry stays in force until it is replaced again.
OscAllowListEditor::Platform& OscAllowListEditor::platform()
{
    static Platform p = defaultPlatform();
    return p;
}

OscAllowListEditor::OscAllowListEditor(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    toggle_ = new QCheckBox(QStringLiteral("OSC control allow list"), this);
    toggle_->setObjectName(QStringLiteral("allowListToggle"));
    connect(toggle_, &QCheckBox::clicked, this, [](bool on) { MOSCManager::shared().settings().setEnableAllowList(on); });
    column->addWidget(toggle_);

    auto* stack = new QVBoxLayout();
    stack->setAlignment(Qt::AlignHCenter);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("Upload OSC allow list"), this));
    row->addStretch(1);
    // Captures by reference, which holds because the helper is used within the constructor only;
    // the connection itself keeps just `this` and the member pointer.
    auto addButton = [&](const QString& title, const char* name, void (OscAllowListEditor::*action)()) {
        auto* b = new QPushButton(title, this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, action);
        row->addWidget(b);
        return b;
    };
    addButton(QStringLiteral("Reload"), "allowListReload", &OscAllowListEditor::reload);
    addButton(QStringLiteral("New"), "allowListNew", &OscAllowListEditor::createFile);
    addButton(QStringLiteral("Browse"), "allowListBrowse", &OscAllowListEditor::browse);
    addButton(QStringLiteral("Show in File Manager"), "allowListShow", &OscAllowListEditor::showInFileManager)
        ->setToolTip(QStringLiteral("Shows the allow-list file in the file manager"));
    stack->addLayout(row);

    fileRow_ = new QFrame(this);
    fileRow_->setObjectName(QStringLiteral("allowListFileRow"));
    // The selector names the frame, so the labels and the button inside don't take on its
    // background and rounded corners.
    fileRow_->setStyleSheet(QStringLiteral("#allowListFileRow { background: palette(alternate-base); border-radius: 6px; }"));
    auto* fileLine = new QHBoxLayout(fileRow_);
    fileLine->setContentsMargins(5, 5, 5, 5);
    QFont footnote = font();
    footnote.setPointSizeF(footnote.pointSizeF() * 0.85);
    auto* icon = new QLabel(fileRow_);
    icon->setPixmap(ui::symbolPixmap(QStringLiteral("text.document"), QFontMetrics(footnote).height() + 2,
                                     ui::Theme::primaryLabel()));
    fileName_ = new QLabel(fileRow_);
    fileName_->setObjectName(QStringLiteral("allowListFileName"));
    fileName_->setFont(footnote);
    auto* remove = new QToolButton(fileRow_);
    remove->setObjectName(QStringLiteral("allowListRemove"));
    remove->setAutoRaise(true);
    remove->setToolTip(QStringLiteral("Remove the allow-list file"));
    remove->setIcon(ui::symbolIcon(QStringLiteral("xmark.circle"),
                                   ui::Theme::color(QString::fromLatin1(ui::colors::fillGlobalError)), 14));
    connect(remove, &QToolButton::clicked, this, &OscAllowListEditor::removeFile);
    fileLine->addWidget(icon);
    fileLine->addWidget(fileName_);
    fileLine->addWidget(remove);
    stack->addWidget(fileRow_, 0, Qt::AlignHCenter);
    column->addLayout(stack);

    // Comes last, as it writes to the switch, the row and the name label, which must all exist.
    refresh();
}

void OscAllowListEditor::refresh()
{
    const MOSCSettings& engine = MOSCManager::shared().settings();
    toggle_->setChecked(engine.enableAllowList()); // the switch takes clicks only
    const auto& url = engine.allowListURL();
    fileRow_->setVisible(url.has_value());
    // /home/u/osc.txt is shown as "osc.txt". A URL that is no local file gives an empty name, but
    // its row stays visible, so it can still be removed.
    fileName_->setText(url ? QFileInfo(url->toLocalFile()).fileName() : QString());
    if (url)
        fileName_->setToolTip(url->toLocalFile());
}

// isVisibleTo() asks whether the row would show if the editor did. isVisible() would give false,
// and so an empty name, whenever the form is not on screen.
QString OscAllowListEditor::chosenFileName() const { return fileRow_->isVisibleTo(this) ? fileName_->text() : QString(); }

void OscAllowListEditor::reload() { MOSCManager::shared().settings().refreshAllowList(); }

void OscAllowListEditor::createFile()
{
    QPointer<OscAllowListEditor> self(this);
    platform().chooseNewFile(this, [self](const QString& path) {
        QString failure;
        // The file has to exist before the engine is pointed at it. When writing fails, the engine
        // keeps the location it had.
        if (!writeNewAllowList(path, &failure)) {
            printLine(QStringLiteral("Failed to create the allow list file %1: %2").arg(path, failure).toUtf8().constData());
            return;
        }
        MOSCManager::shared().settings().setAllowListURL(QUrl::fromLocalFile(path));
        if (self)
            self->refresh();
    });
}

void OscAllowListEditor::browse()
{
    QPointer<OscAllowListEditor> self(this);
    // Unlike createFile() this writes nothing to disk, and it passes the path on without looking
    // into the file.
    platform().chooseExistingFile(this, [self](const QString& path) {
        MOSCManager::shared().settings().setAllowListURL(QUrl::fromLocalFile(path));
        if (self)
            self->refresh();
    });
}

void OscAllowListEditor::showInFileManager()
{
    const auto& url = MOSCManager::shared().settings().allowListURL();
    if (!url || !url->isLocalFile()) // none, or a location from an edited settings document that is no file
        return;
    platform().showFile(url->toLocalFile());
}

void OscAllowListEditor::removeFile()
{
    // Forgets the location only; the file on disk is not touched here.
    MOSCManager::shared().settings().setAllowListURL(std::nullopt);
    refresh();
}

} // namespace mivo
