#pragma once
// The hover help of the settings pages and the talkback views: an icon
// ("info.circle" by default, or any symbol in any tint, such as the warning
// triangle) and its popover, shown while the pointer rests on the icon
// (never for the label or control beside it), or while code asks for it
// (`setForcePresented`). When the popover closes both the hover and the
// forced flag fall back to false.

#include "core/Observable.h"

#include <QLabel>
#include <QPointer>

#include <functional>

class QFrame;

namespace mivo::ui {

class InfoPopoverIcon : public QLabel {
    Q_OBJECT
public:
    // `width` 0 lets the text choose its width (one line per text line).
    InfoPopoverIcon(QString text, int width = 360, int margin = 12, QWidget* parent = nullptr);
    // `symbol` in `tint`; the text wraps in a block `width` wide, inset 6 on every side.
    InfoPopoverIcon(QString text, int width, const QString& symbol, const QColor& tint, QWidget* parent = nullptr);
    // A popover of any content (the auto-assign picker's mode list).
    InfoPopoverIcon(std::function<QWidget*(QWidget* parent)> content, int margin, QWidget* parent = nullptr);
    ~InfoPopoverIcon() override;

    bool isHovering() const { return hovering_; }
    bool isPresented() const;
    void setForcePresented(bool forced);
    // Follows `flag`: true opens the popover; closing it writes false.
    void followForced(Observable<bool>& flag);
    QWidget* popover() const;
    QString text() const { return text_; }
    QString symbol() const { return symbol_; }

protected:
    void enterEvent(QEnterEvent* e) override;
    // A popover opened from code closes at the next click or key press.
    bool eventFilter(QObject* watched, QEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void refresh();
    void close();

    QString text_;
    QString symbol_ = QStringLiteral("info.circle");
    std::function<QWidget*(QWidget*)> content_;
    int width_ = 360;
    int margin_ = 12;
    bool hovering_ = false;
    bool forced_ = false;
    QPointer<QFrame> popover_;
    Observable<bool>* forcedFlag_ = nullptr;
    Subscription forcedSub_;
};

// A row of a title and its info icon, 4 points apart.
QWidget* titleWithInfo(const QString& title, InfoPopoverIcon* icon, QWidget* parent = nullptr);

} // namespace mivo::ui
