#pragma once
// A hint that shows while the pointer rests on a control, disabled or not:
// a popover above the control, its arrow on the control's top edge, `width`
// wide with its text inset 6 on every side, so it covers what lies above
// the control rather than the rows under it. It takes no focus and closes
// when the pointer leaves, at Escape and at a click anywhere; it never shows
// on its own. The text may hold bold runs (<b>...</b>). Main thread.

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

namespace mivo::ui {

class Popover;

class HoverHint : public QObject {
public:
    static constexpr int kInset = 6;

    HoverHint(QWidget* control, int width);
    ~HoverHint() override;

    // Empty: no hint (an open one closes).
    void setText(const QString& text);
    QString text() const { return text_; }
    bool isShown() const;
    // The popover while one was made, else null.
    Popover* popover() const { return popover_.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show();
    void hide();

    QPointer<QWidget> control_;
    int width_;
    QString text_;
    QPointer<Popover> popover_;
    QLabel* label_ = nullptr;
};

} // namespace mivo::ui
