#pragma once
// The name of an output, shown and edited: `StreamTitleView` is the table's
// always-editable name cell (leaving the field keeps the edit);
// `StreamTitle` is a card's headline that turns into a field on a double
// click or a rename request (Return keeps the edit, Escape or leaving the
// field abandons it). Both apply the naming rule and confirm a rename that
// restarts an NDI sender (StreamNaming.h). Each follows a rename flag that
// its host shares with the output's options menu.

#include "core/Observable.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
#include <QMessageBox>
class QStackedLayout;

namespace mivo {
class MISOStream;
class StreamManagerModel;
} // namespace mivo

namespace mivo::ui {

class StreamTitleView : public QLineEdit {
    Q_OBJECT
public:
    StreamTitleView(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, Observable<bool>& isEditing,
                    QWidget* parent = nullptr);
    ~StreamTitleView() override;

    // The confirmation open now, or null.
    QMessageBox* confirmation() const { return confirmation_.data(); }
    // Applies the naming rule to the text and renames (or asks first).
    void commit();

protected:
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    std::weak_ptr<MISOStream> stream_;
    StreamManagerModel& model_;
    Observable<bool>& isEditing_;
    QPointer<QMessageBox> confirmation_;
    bool asking_ = false; // the confirmation is being opened
    Subscription name_;
    Subscription editing_;
};

class StreamTitle : public QWidget {
    Q_OBJECT
public:
    StreamTitle(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, Observable<bool>& isEditing,
                QWidget* parent = nullptr);
    ~StreamTitle() override;

    bool editing() const;
    QLabel* label() const { return label_; }
    QLineEdit* field() const { return field_; }
    QMessageBox* confirmation() const { return confirmation_.data(); }
    // Return in the field.
    void submit();
    // Leaves editing without renaming.
    void abandon();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enterEditing();
    void showEditing(bool editing);
    std::weak_ptr<MISOStream> stream_;
    StreamManagerModel& model_;
    Observable<bool>& isEditing_;
    QLabel* label_ = nullptr;
    QLineEdit* field_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QPointer<QMessageBox> confirmation_;
    bool asking_ = false;
    Subscription name_;
    Subscription editing_;
};

} // namespace mivo::ui
