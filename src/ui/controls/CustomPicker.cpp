#include "ui/controls/CustomPicker.h"

#include "ui/shell/Theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QStandardItemModel>
#include <QStylePainter>

namespace mivo::ui {

CustomPicker::CustomPicker(CustomPickerFillType fill, PickerControlSize size, QWidget* parent)
    : QComboBox(parent), fill_(fill), size_(size)
{
    setObjectName(QStringLiteral("CustomPicker"));
    if (fill == CustomPickerFillType::fill) {
        // Stretches to the width offered and gives way when it is short.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        setMinimumContentsLength(4);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    setControlSize(size);
    connect(this, qOverload<int>(&QComboBox::activated), this, &CustomPicker::chosen);
}

CustomPicker::~CustomPicker() = default;

double CustomPicker::fontPointSize(PickerControlSize size)
{
    const double base = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10.0;
    switch (size) {
    case PickerControlSize::mini: return base * 0.75;
    case PickerControlSize::small: return base * 0.85;
    case PickerControlSize::regular: return base;
    case PickerControlSize::large: return base * 1.15;
    }
    return base;
}

void CustomPicker::setControlSize(PickerControlSize size)
{
    size_ = size;
    QFont f = font();
    f.setPointSizeF(fontPointSize(size));
    setFont(f);
}

void CustomPicker::setItems(std::vector<CustomPickerItem> items, int selectedIndex, const QString& unlisted)
{
    unlisted_ = unlisted;
    if (tracking_) {
        // The open menu stays as it is; the latest list waits for the close.
        pendingItems_ = std::move(items);
        pendingSelectedIndex_ = selectedIndex;
        return;
    }
    applyMenu(items, selectedIndex);
    pendingItems_.reset();
    pendingSelectedIndex_.reset();
}

QString CustomPicker::notFound(const QString& name) { return name + QStringLiteral(" — not found"); }

void CustomPicker::applyMenu(const std::vector<CustomPickerItem>& items, int selectedIndex)
{
    // The operator's choice comes by `activated` only: filling the menu and
    // selecting an entry here choose nothing. The text for no choice is set
    // first: a list filled into an empty popup without one would take its
    // first entry as chosen.
    clear();
    setPlaceholderText(unlisted_.isEmpty() ? QString::fromUtf8(kNothingChosen) : unlisted_);
    auto* model = qobject_cast<QStandardItemModel*>(this->model());
    QFont headerFont = font();
    headerFont.setPointSizeF(fontPointSize(PickerControlSize::small));
    headerFont.setWeight(QFont::DemiBold);
    for (const CustomPickerItem& item : items) {
        addItem(item.title);
        QStandardItem* entry = model ? model->item(count() - 1) : nullptr;
        if (!entry)
            continue;
        if (item.isSectionHeader) {
            entry->setEnabled(false);
            entry->setFont(headerFont);
            entry->setForeground(Theme::secondaryLabel());
        } else {
            entry->setEnabled(item.isEnabled);
        }
        if (item.toolTip)
            entry->setToolTip(*item.toolTip);
    }
    setCurrentIndex(selectedIndex >= 0 && selectedIndex < int(items.size()) ? selectedIndex : -1);
    shown_ = items;
    ++builds_;
}

void CustomPicker::showPopup()
{
    tracking_ = true;
    QComboBox::showPopup();
    // The menu can close without hidePopup (a click outside it): watch its window.
    QWidget* container = view() ? view()->window() : nullptr;
    if (container && container != watchedContainer_ && container != window()) {
        if (watchedContainer_)
            watchedContainer_->removeEventFilter(this);
        watchedContainer_ = container;
        container->installEventFilter(this);
    }
}

void CustomPicker::hidePopup()
{
    QComboBox::hidePopup();
    menuDidEndTracking();
}

bool CustomPicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedContainer_ && event->type() == QEvent::Hide)
        menuDidEndTracking();
    return QComboBox::eventFilter(watched, event);
}

void CustomPicker::menuDidEndTracking()
{
    if (!tracking_)
        return;
    tracking_ = false;
    // One turn later, so a choice made in the closing menu is reported first.
    QMetaObject::invokeMethod(this, &CustomPicker::applyPendingAfterClose, Qt::QueuedConnection);
}

void CustomPicker::applyPendingAfterClose()
{
    if (tracking_ || !pendingItems_)
        return;
    const int index = pendingSelectedIndex_.value_or(currentIndex());
    auto items = std::move(*pendingItems_);
    pendingItems_.reset();
    pendingSelectedIndex_.reset();
    applyMenu(items, index);
}

void CustomPicker::chosen(int index)
{
    if (!choice_ || index < 0 || index >= int(shown_.size()))
        return;
    // The entry as the (possibly outdated) menu showed it.
    const QVariant key = shown_[std::size_t(index)].key;
    choice_(index, key);
}

void paintComboBoxElided(QComboBox& box, QStyleOptionComboBox option, int room)
{
    QStylePainter p(&box);
    p.drawComplexControl(QStyle::CC_ComboBox, option);
    if (box.currentIndex() < 0 && !box.placeholderText().isEmpty()) {
        // Set apart from a chosen entry, yet readable on the button: it names
        // a choice in force (the palette's placeholder grey is too faint here).
        option.palette.setBrush(QPalette::ButtonText, Theme::secondaryLabel());
        option.currentText = box.placeholderText();
    }
    option.currentText = box.fontMetrics().elidedText(option.currentText, Qt::ElideRight, room);
    p.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void CustomPicker::paintEvent(QPaintEvent*)
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    if (!option.currentIcon.isNull())
        field.setLeft(field.left() + option.iconSize.width() + 4);
    // Glyphs advance by fractions of a pixel: a pixel each side to spare.
    paintComboBoxElided(*this, option, field.width() - 2);
}

} // namespace mivo::ui
