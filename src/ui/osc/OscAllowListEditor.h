#pragma once
// The allow-list part of the OSC settings form: the switch that applies the
// list, and the file that holds it (make a new one, choose one, reload it,
// show it in the file manager, forget it). The entries are edited in the
// file with any text editor.

#include <QUrl>
#include <QWidget>

#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

namespace mivo {

class OscAllowListEditor : public QWidget {
    Q_OBJECT
public:
    // The dialogs and the file manager, replaceable by tests. The choosers
    // do not block: `done` receives the chosen path later (never on cancel).
    // `showFile` shows a file in the desktop's file manager; the composition
    // root hands it the workspace service (by default its folder is opened).
    struct Platform {
        std::function<void(QWidget* parent, std::function<void(const QString& path)> done)> chooseNewFile;
        std::function<void(QWidget* parent, std::function<void(const QString& path)> done)> chooseExistingFile;
        std::function<void(const QString& file)> showFile;
    };
    static Platform& platform();
    static Platform defaultPlatform();

    // Text of a new allow-list file: the local machine only, no line end.
    inline static const QString kNewFileContents = QStringLiteral("127.0.0.1");

    explicit OscAllowListEditor(QWidget* parent = nullptr);

    QCheckBox* toggle() const { return toggle_; }
    // The chosen-file row (hidden while no file is chosen) and its name.
    QFrame* chosenFileRow() const { return fileRow_; }
    QString chosenFileName() const;

    void reload();
    void createFile();
    void browse();
    void showInFileManager();
    void removeFile();
    // Brings the controls in line with the engine.
    void refresh();

private:
    QCheckBox* toggle_ = nullptr;
    QFrame* fileRow_ = nullptr;
    QLabel* fileName_ = nullptr;
};

} // namespace mivo
