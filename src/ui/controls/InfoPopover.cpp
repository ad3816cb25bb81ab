/*
 * Shows a help popover below an icon for as long as one of two reasons holds: the pointer is over
 * the icon, or code has forced it. The pointer events and setForcePresented change these flags and
 * call refresh, which builds the popover at first need and then shows or hides it. close drops
 * both reasons together and also resets a followed flag.
 */
#include "ui/controls/InfoPopover.h"

#include "ui/shell/Symbols.h"

#include <QApplication>
#include <algorithm>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace mivo::ui {

InfoPopoverIcon::InfoPopoverIcon(QString text, int width, int margin, QWidget* parent)
    : QLabel(parent), text_(std::move(text)), width_(width), margin_(margin)
{
    setObjectName(QStringLiteral("infoIcon"));
    setPixmap(symbolPixmap(QStringLiteral("info.circle"), 14, palette().color(QPalette::PlaceholderText)));
    setFixedSize(16, 16);
    setAttribute(Qt::WA_Hover);
}

InfoPopoverIcon::InfoPopoverIcon(QString text, int width, const QString& symbol, const QColor& tint, QWidget* parent)
    : InfoPopoverIcon(std::move(text), std::max(0, width - 12), 6, parent)
{
    symbol_ = symbol;
    setPixmap(symbolPixmap(symbol, 14, tint));
}

InfoPopoverIcon::InfoPopoverIcon(std::function<QWidget*(QWidget*)> content, int margin, QWidget* parent)
    : InfoPopoverIcon(QString(), 0, margin, parent)
{
    content_ = std::move(content);
}

// The popover is a window without a parent, so no other widget deletes it along with the icon.
InfoPopoverIcon::~InfoPopoverIcon() { delete popover_.data(); }

bool InfoPopoverIcon::isPresented() const { return popover_ && popover_->isVisible(); }
QWidget* InfoPopoverIcon::popover() const { return popover_.data(); }

void InfoPopoverIcon::setForcePresented(bool forced)
{
    forced_ = forced;
    refresh();
}

void InfoPopoverIcon::followForced(Observable<bool>& flag)
{
    // Only the address is kept and close writes through it, so the flag must outlive the icon.
    forcedFlag_ = &flag;
    forcedSub_ = flag.observe([this](bool v, bool) { setForcePresented(v); });
    setForcePresented(flag.get());
}

void InfoPopoverIcon::enterEvent(QEnterEvent* e)
{
    QLabel::enterEvent(e);
    hovering_ = true;
    refresh();
}

void InfoPopoverIcon::leaveEvent(QEvent* e)
{
    QLabel::leaveEvent(e);
    // Leaving closes a hover popover but not a forced one, which the refresh below keeps up.
    if (hovering_ && !forced_)
        close();
    hovering_ = false;
    refresh();
}

bool InfoPopoverIcon::eventFilter(QObject* watched, QEvent* e)
{
    // The filter sits on the whole application. The event is passed on after closing, so the click
    // or key still reaches its target.
    if (forced_ && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::KeyPress))
        close();
    return QLabel::eventFilter(watched, e);
}

void InfoPopoverIcon::close()
{
    // Closing clears both reasons to show it.
    hovering_ = false;
    forced_ = false;
    qApp->removeEventFilter(this);
    if (popover_)
        popover_->hide();
    // Both reasons are already cleared, so a call back into setForcePresented(false) finds nothing
    // wanted and just hides the popover again.
    if (forcedFlag_ && forcedFlag_->get())
        forcedFlag_->set(false);
}

void InfoPopoverIcon::refresh()
{
    const bool wanted = hovering_ || forced_;
    if (!wanted) {
        if (popover_)
            popover_->hide();
        return;
    }
    if (!popover_) {
        popover_ = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        popover_->setObjectName(QStringLiteral("infoPopover"));
        popover_->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(popover_);
        layout->setContentsMargins(margin_, margin_, margin_, margin_);
        if (content_) {
            layout->addWidget(content_(popover_));
        } else {
            auto* label = new QLabel(text_, popover_);
            label->setObjectName(QStringLiteral("infoPopoverText"));
            label->setWordWrap(width_ > 0);
            QFont f = label->font();
            f.setPointSizeF(f.pointSizeF() * 0.95);
            label->setFont(f);
            if (width_ > 0)
                label->setFixedWidth(width_);
            layout->addWidget(label);
        }
    }
    // The size must be settled before the move, which centres by it: a popover 216 wide under the
    // icon of 16 starts 8 - 108 = 100 to the left of the icon's edge.
    popover_->adjustSize();
    popover_->move(mapToGlobal(QPoint(width() / 2 - popover_->width() / 2, height() + 4)));
    popover_->show();
    // Repeating this at a later refresh is harmless, as Qt keeps one entry per filter object.
    if (forced_)
        qApp->installEventFilter(this);
}

QWidget* titleWithInfo(const QString& title, InfoPopoverIcon* icon, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    if (!title.isEmpty()) {
        auto* label = new QLabel(title, row);
        label->setObjectName(QStringLiteral("infoTitle"));
        h->addWidget(label);
    }
    // The layout moves the icon under row, which owns it from then on, whatever parent it came
    // with.
    h->addWidget(icon);
    h->addStretch(1);
    return row;
}

} // namespace mivo::ui
