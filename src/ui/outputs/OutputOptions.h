#pragma once
// The two controls at the right end of an output's title bar (and of its
// table row, and over a multiview tile):
//
// - `OutputStreamOptions`, the "ellipsis" menu: "Rename" (starts editing the
//   title of this card or row; disabled while it edits), "Duplicate" (a copy
//   right after this output; disabled at 16 outputs), and "Delete" (disabled
//   at one output), which asks: Are you sure you want to delete "<name>"?
//   and deletes only when at least two outputs are left at that moment.
// - `OpenOutputEffectsButton`: opens the output's effects window; usable
//   only while the library renders with Metal (renderer type 1). On a
//   disabled button, one second of resting pointer explains "Output Effects
//   can only be applied in Metal Rendering mode"; leaving hides it, and a
//   switch to Metal meanwhile lets it lapse. The wait runs on the program's
//   clock. Over a multiview tile the button has a dark backdrop.

#include "core/Clock.h"
#include "core/Observable.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QMenu;
class QMessageBox;
class QPushButton;

namespace mivo {
class MISOStream;
class StreamManagerModel;
} // namespace mivo

namespace mivo::ui {

class Popover;

class OutputStreamOptions : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 28;

    OutputStreamOptions(StreamManagerModel& streamLister, std::shared_ptr<MISOStream> stream,
                        Observable<bool>& isEditingStreamName, QWidget* parent = nullptr);
    ~OutputStreamOptions() override;

    QAction* renameAction() const { return rename_; }
    QAction* duplicateAction() const { return duplicate_; }
    QAction* deleteAction() const { return delete_; }
    // Brings the actions' enabled states up to date (done as the menu opens).
    void updateActions();
    // The deletion alert while it is open, or null.
    QMessageBox* deletionAlert() const { return alert_.data(); }
    static QString deletionTitle(const QString& name);

private:
    void showDeletionAlert();
    StreamManagerModel& streams_;
    std::weak_ptr<MISOStream> stream_;
    Observable<bool>& isEditing_;
    QMenu* menu_ = nullptr;
    QAction* rename_ = nullptr;
    QAction* duplicate_ = nullptr;
    QAction* delete_ = nullptr;
    QPointer<QMessageBox> alert_;
};

class OpenOutputEffectsButton : public QWidget {
    Q_OBJECT
public:
    static constexpr Duration kHoverDelay = std::chrono::seconds(1);
    static inline const QString kExplanation = QStringLiteral("Output Effects can only be applied in Metal Rendering mode");

    explicit OpenOutputEffectsButton(std::shared_ptr<MISOStream> stream, QWidget* parent = nullptr);
    ~OpenOutputEffectsButton() override;

    QPushButton* button() const { return button_; }
    bool isInformationShown() const;
    // The backdrop: black at 80 % inside a multiview tile, clear elsewhere.
    QColor backdrop() const;

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void hoverChanged(bool inside);
    void refreshEnabled();
    bool rendersWithMetal() const;
    void showInformation(bool show);

    std::weak_ptr<MISOStream> stream_;
    QPushButton* button_ = nullptr;
    Timer disabledHoverPopoverTask_;
    QPointer<Popover> popover_;
    Subscription renderer_;
};

} // namespace mivo::ui
