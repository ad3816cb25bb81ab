/*
 * Ties a check box with an icon label to a value held elsewhere, through a getter and a setter,
 * and shows a small label window under the icon while the pointer is over it. Operator changes
 * flow out through the toggled signal, and outside changes come in through refresh(). Enter, leave
 * and hide events all go through setHover(), which builds the popup on first use and then reuses
 * it.
 */
#include "ui/participants/ParticipantFilterToggle.h"

#include "ui/shell/Symbols.h"

#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>

namespace mivo::ui {

namespace {
constexpr int kPopupInset = 6;
} // namespace

ParticipantFilterToggle::ParticipantFilterToggle(ParticipantManagementFilters filter, std::function<bool()> get,
                                                 std::function<void(bool)> set, QWidget* parent)
    : QCheckBox(parent), filter_(filter), get_(std::move(get)), set_(std::move(set))
{
    setObjectName(QStringLiteral("participantFilter_") + participantFilterHoverLabel(filter));
    const int size = participantFilterIconSize(filter);
    setIcon(symbolIcon(participantFilterSymbol(filter), palette().color(QPalette::WindowText), size));
    setIconSize(QSize(size, size));
    setAccessibleName(participantFilterHoverLabel(filter));
    setAttribute(Qt::WA_Hover);
    // Done before the connection below, so taking over the starting value never reaches the
    // handler.
    refresh();
    connect(this, &QCheckBox::toggled, this, [this](bool on) {
        if (get_ && get_() != on && set_)
            set_(on);
    });
}

// The popup is created without a parent, so no widget deletes it for us; if it was never built,
// the pointer is null and the delete does nothing.
ParticipantFilterToggle::~ParticipantFilterToggle() { delete popup_.data(); }

void ParticipantFilterToggle::refresh()
{
    // Its `toggled` writes only a value the filter does not hold yet, so
    // showing the filter's own value sends nothing back.
    setChecked(get_ && get_());
}

QLabel* ParticipantFilterToggle::hoverPopup() const { return popup_ && popup_->isVisible() ? popup_.data() : nullptr; }

void ParticipantFilterToggle::enterEvent(QEnterEvent* e)
{
    QCheckBox::enterEvent(e);
    setHover(true);
}

void ParticipantFilterToggle::leaveEvent(QEvent* e)
{
    QCheckBox::leaveEvent(e);
    setHover(false);
}

void ParticipantFilterToggle::hideEvent(QHideEvent* e)
{
    // The toggle can be hidden with the pointer still over it, and the popup, being a window of
    // its own, would otherwise stay on screen.
    setHover(false);
    QCheckBox::hideEvent(e);
}

void ParticipantFilterToggle::setHover(bool hover)
{
    onHover_ = hover;
    if (!hover) {
        if (popup_)
            popup_->hide();
        return;
    }
    if (!popup_) {
        popup_ = new QLabel(participantFilterHoverLabel(filter_), nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        popup_->setObjectName(QStringLiteral("participantFilterHover"));
        popup_->setContentsMargins(kPopupInset, kPopupInset, kPopupInset, kPopupInset);
        popup_->setFrameShape(QFrame::StyledPanel);
    }
    // The size must be settled first, since the centring below uses the popup's width.
    popup_->adjustSize();
    // Under the icon, centred on it.
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect label = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    // The contents rectangle may be wider than the icon, so its width is capped at the icon's plus
    // 4: 24 for a 20-point icon.
    const QRect icon(label.topLeft(), QSize(std::min(label.width(), iconSize().width() + 4), label.height()));
    popup_->move(mapToGlobal(QPoint(icon.center().x() - popup_->width() / 2, icon.bottom() + 4)));
    popup_->show();
}

} // namespace mivo::ui
