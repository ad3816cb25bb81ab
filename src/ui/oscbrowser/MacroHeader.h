#pragma once
// The heading of a macro group (title, description, a line under it), and
// the floating one over the command list that names the group the outline
// selection is in (User Commands before any selection).

#include "model/OSCCommand.h"
#include "model/OutlineSelection.h"

#include "core/Observable.h"

#include <QWidget>

class QLabel;

namespace mivo::oscbrowser {

class MacroHeader : public QWidget {
    Q_OBJECT
public:
    explicit MacroHeader(MacroCategory category, QWidget* parent = nullptr);
    void setCategory(MacroCategory category);
    MacroCategory category() const { return category_; }
    QString title() const;
    QString descriptionText() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MacroCategory category_;
    QLabel* title_;
    QLabel* description_;
};

class FloatingMacroHeader : public MacroHeader {
    Q_OBJECT
public:
    FloatingMacroHeader(OutlineSelection& selection, QWidget* parent = nullptr);

signals:
    // The header's height after a layout (0 before it has one).
    void heightReported(int height);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    Subscription watch_;
};

} // namespace mivo::oscbrowser
