#pragma once
// The three sheets about the capture engine. Each is a plain view: its
// buttons (and Escape, Return and the window's close) only call the
// callbacks it is given; whoever presents a sheet closes it.

#include "core/Observable.h"

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QPushButton;

namespace mivo::ui {

class PromptSheet : public QDialog {
    Q_OBJECT
public:
    PromptSheet(const QString& objectName, const QString& headline, const QString& body, QWidget* parent);
    void reject() override; // Escape and the close box: the cancel callback
    QPushButton* button(const QString& text) const;

protected:
    // Adds the button row: the given buttons at the right end after a flexible space.
    void addButtons(QPushButton* cancel, QPushButton* primary);
    // One "OK" button (Return), which with Escape calls `onDismiss`.
    void addOkButton(std::function<void()> onDismiss);
    std::function<void()> onEscape_;

private:
};

// "You do not have <L>ing permission".
class CapturePermissionPromptSheet : public PromptSheet {
    Q_OBJECT
public:
    CapturePermissionPromptSheet(const QString& captureModeLabel, Observable<bool>& alwaysRequest, std::function<void()> onRequest,
                                 std::function<void()> onCancel, QWidget* parent);
    QCheckBox* alwaysRequestBox() const { return always_; }

private:
    QCheckBox* always_ = nullptr;
};

class RestrictedRecordingPromptSheet : public PromptSheet {
    Q_OBJECT
public:
    RestrictedRecordingPromptSheet(std::function<void()> onDismiss, QWidget* parent);
};

class CloudRecordingConflictPromptSheet : public PromptSheet {
    Q_OBJECT
public:
    CloudRecordingConflictPromptSheet(std::function<void()> onDismiss, QWidget* parent);
};

} // namespace mivo::ui
