#pragma once
// The editors of a card's editable message: one per argument (a text box
// with its type badge and caption) and the card's own target value. They
// hold no data: they read and write through the card's bindings, which
// give untouched arguments their samples, filter what integer and id
// fields accept, and reset a value when its kind changes.

#include "model/CommandSyntaxParser.h"
#include "model/SimulatorTarget.h"

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace mivo::oscbrowser {

struct TextBinding {
    std::function<QString()> get;
    std::function<void(const QString&)> set;
};
struct KindBinding {
    std::function<OSCArgumentKind()> get;
    std::function<void(OSCArgumentKind)> set;
};

// The kind badge; with two kinds or more also a menu to choose the kind.
class ArgumentTypeControl : public QToolButton {
    Q_OBJECT
public:
    ArgumentTypeControl(std::vector<OSCArgumentKind> supportedKinds, KindBinding selection, QWidget* parent = nullptr);
    bool isMenu() const { return kinds_.size() >= 2; }
    OSCArgumentKind selected() const { return selection_.get(); }
    // Chooses `kind` as the menu does.
    void choose(OSCArgumentKind kind);
    void refresh();
    bool isHovering() const { return hovering_; }
    QSize sizeHint() const override { return QSize(40, 26); }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    std::vector<OSCArgumentKind> kinds_;
    KindBinding selection_;
    bool hovering_ = false;
};

// The text box of an editor: optional straight quotes around a borderless
// field whose width follows its text (6.8 points a character plus 6, 58 to 260).
class EditorBox : public QWidget {
    Q_OBJECT
public:
    EditorBox(const QColor& textColor, const QColor& quoteColor, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    void setQuoted(bool quoted);
    bool isQuoted() const;
    void setValue(const QString& value);
    bool isHovering() const { return hovering_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void fitWidth();
    QLineEdit* field_;
    QLabel* open_;
    QLabel* close_;
    bool hovering_ = false;
};

class ArgumentEditor : public QWidget {
    Q_OBJECT
public:
    ArgumentEditor(const OSCArgumentDescriptor& descriptor, TextBinding value, KindBinding kind, QWidget* parent = nullptr);
    const OSCArgumentDescriptor& descriptor() const { return descriptor_; }
    EditorBox* box() const { return box_; }
    ArgumentTypeControl* typeControl() const { return type_; }
    QString caption() const;
    // Shows the bindings' value and kind.
    void refresh();

private:
    OSCArgumentDescriptor descriptor_;
    TextBinding value_;
    KindBinding kind_;
    EditorBox* box_;
    ArgumentTypeControl* type_;
    QLabel* caption_;
};

// The card's own target value, in the target's colour with a fixed badge.
class InteractiveTargetEditor : public QWidget {
    Q_OBJECT
public:
    InteractiveTargetEditor(SimulatorTarget target, TextBinding value, QWidget* parent = nullptr);
    EditorBox* box() const { return box_; }
    ArgumentTypeControl* typeControl() const { return type_; }
    static OSCArgumentKind badgeKind(SimulatorTarget target);
    static bool quoted(SimulatorTarget target);

private:
    TextBinding value_;
    EditorBox* box_;
    ArgumentTypeControl* type_;
};

} // namespace mivo::oscbrowser
