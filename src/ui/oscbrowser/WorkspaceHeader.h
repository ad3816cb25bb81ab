#pragma once
// The band above the browser's workspace: the search field on the left and
// the target simulator on the right, with which the operator chooses the
// target kind and value every example message is composed for.

#include "model/CommandBrowserViewModel.h"

#include "core/Observable.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

class QLabel;

namespace mivo::oscbrowser {

class SymbolButton;
class WrappingText;

// The search text box, with a clear button while it holds text.
class SearchField : public QWidget {
    Q_OBJECT
public:
    explicit SearchField(Observable<QString>& text, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    SymbolButton* clearButton() const { return clear_; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void follow();
    Observable<QString>& text_;
    QLineEdit* field_;
    SymbolButton* clear_;
    Subscription watch_;
};

// The target kind menu, the address preview and the target value.
class TargetSimulatorView : public QWidget {
    Q_OBJECT
public:
    TargetSimulatorView(CommandBrowserViewModel& viewModel, int controlHeight, QWidget* parent = nullptr);
    QComboBox* targetMenu() const { return menu_; }
    QLineEdit* valueField() const { return valueField_; }
    QLabel* valueNote() const { return valueNote_; }
    QLabel* valueCaption() const { return valueCaption_; }
    // The address preview as plain text ("/mivo/userName/…").
    QString previewText() const;

    // The small caption above each control.
    static QLabel* simulatorLabel(const QString& text, QWidget* parent);

private:
    void follow();
    CommandBrowserViewModel& vm_;
    QComboBox* menu_;
    WrappingText* preview_;
    QLabel* valueCaption_;
    QLineEdit* valueField_;
    QLabel* valueNote_;
    Subscription targetWatch_, valueWatch_;
};

class CommandWorkspaceHeader : public QWidget {
    Q_OBJECT
public:
    CommandWorkspaceHeader(CommandBrowserViewModel& viewModel, QWidget* parent = nullptr);
    SearchField* searchField() const { return search_; }
    TargetSimulatorView* simulator() const { return simulator_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SearchField* search_;
    TargetSimulatorView* simulator_;
};

} // namespace mivo::oscbrowser
