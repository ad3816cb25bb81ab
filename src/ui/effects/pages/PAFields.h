#pragma once
// Two more controls of the effects panel:
// - `PASectionHeader`: a borderless button over the whole row: chevron
//   (down while expanded), title, an accent dot while the section holds
//   modifications. A click runs the action; the caller flips its own
//   expansion and calls `setExpanded`.
// - `PAStableTextField`: a line field bound to a text. It writes the model's
//   text into the field only when the two differ, so the caret and the
//   selection stay while the operator types; each keystroke writes the
//   binding and calls `onEdit`, the end of editing writes it once more
//   without `onEdit`.

#include <QAbstractButton>
#include <QLineEdit>

#include <functional>

namespace mivo::ui {

class PASectionHeader : public QAbstractButton {
    Q_OBJECT
public:
    PASectionHeader(QString title, std::function<void()> action, QWidget* parent = nullptr);
    void setExpanded(bool expanded);
    void setHasModifications(bool modified);
    bool isExpanded() const { return expanded_; }
    bool hasModifications() const { return modified_; }
    QSize sizeHint() const override { return {200, 22}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool expanded_ = true;
    bool modified_ = false;
};

class PAStableTextField : public QLineEdit {
    Q_OBJECT
public:
    PAStableTextField(QString placeholder, std::function<QString()> get, std::function<void(const QString&)> set,
                      std::function<void()> onEdit = {}, QWidget* parent = nullptr);
    // The model's text, written only when it differs from the field's.
    void refresh();
    void setPlaceholder(const QString& placeholder);

private:
    std::function<QString()> get_;
    std::function<void(const QString&)> set_;
    std::function<void()> onEdit_;
};

} // namespace mivo::ui
