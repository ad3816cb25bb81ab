#include "ui/outputs/PickerSupport.h"

#include "ui/outputs/OutputStyles.h"

#include "ui/controls/CustomPicker.h"

#include "recording/RecordingManager.h"
#include "streams/MISOStream.h"

#include <QLabel>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <cmath>

namespace mivo::ui {

bool isStreamRecording(const MISOStream& stream)
{
    return RecordingManager::hasShared() && RecordingManager::shared().activeStreamIDs.get().contains(stream.id);
}

QLabel* pickerCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("pickerCaption"));
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(142, 142, 147));
    label->setPalette(p);
    return label;
}

QWidget* withCaption(QWidget* control, const QString& caption, bool showLabel, QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(control);
    if (showLabel)
        layout->addWidget(pickerCaption(caption, column), 0, Qt::AlignHCenter);
    return column;
}

TablePicker::TablePicker(const QString& title, QWidget* parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("TablePicker"));
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(4);
    CustomPickerStyle::apply(this);
    connect(this, &QComboBox::currentIndexChanged, this, [this] { refreshCutTip(); });
}

void TablePicker::setEntries(const std::vector<TablePickerEntry>& entries, int selected)
{
    // Pickers take the operator's choice from `activated` only: filling the
    // list and selecting an entry here choose nothing.
    if (entries.size() != entries_.size() || [&] {
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (entries[i].title != entries_[i].title)
                    return true;
            return false;
        }()) {
        clear();
        for (const auto& e : entries)
            addItem(e.icon, e.title);
    }
    auto* m = qobject_cast<QStandardItemModel*>(model());
    for (int i = 0; m && i < int(entries.size()); ++i) {
        QStandardItem* item = m->item(i);
        const auto& e = entries[std::size_t(i)];
        item->setEnabled(e.enabled);
        item->setToolTip(e.toolTip.value_or(QString()));
        if (e.color)
            item->setForeground(*e.color);
        else
            item->setData(QVariant(), Qt::ForegroundRole);
        item->setIcon(e.icon);
    }
    entries_ = entries;
    setCurrentIndex(selected >= 0 && selected < count() ? selected : -1);
    refreshCutTip();
}

QRect TablePicker::textRoom() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    if (!option.currentIcon.isNull())
        field.setLeft(field.left() + option.iconSize.width() + 4);
    return field.adjusted(1, 0, -1, 0);
}

int TablePicker::textWidth(const QString& text) const
{
    // Glyphs advance by fractions of a pixel: the rounded advance can be a
    // fraction short of what the elision measures, and the choice would end
    // in "…" in a room it was said to fit.
    return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text)));
}

int TablePicker::widthToShowWhole() const
{
    // The frame, arrow and icon take the same room at any width.
    const QString text = currentIndex() < 0 ? placeholderText() : currentText();
    return width() - textRoom().width() + textWidth(text);
}

bool TablePicker::showsPrompt() const
{
    const int i = currentIndex();
    return i < 0 || (i < int(entries_.size()) && entries_[std::size_t(i)].prompt);
}

void TablePicker::refreshCutTip()
{
    // A choice cut short carries itself whole in the tooltip (unless the
    // picker has a tooltip of its own, such as the recording lock's).
    const QString text = currentIndex() < 0 ? placeholderText() : currentText();
    const bool cut = textWidth(text) > textRoom().width();
    const QString tip = cut ? text : QString();
    if (toolTip() == cutTip_ && tip != cutTip_)
        setToolTip(tip);
    cutTip_ = tip;
}

void TablePicker::resizeEvent(QResizeEvent* e)
{
    QComboBox::resizeEvent(e);
    refreshCutTip();
}

void TablePicker::paintEvent(QPaintEvent*)
{
    // As the combo box paints itself, with a choice too long for a narrow
    // column ending in "…" rather than cut off mid-letter; no entry chosen,
    // the placeholder ("None", a format the list lacks).
    QStyleOptionComboBox option;
    initStyleOption(&option);
    paintComboBoxElided(*this, option, textRoom().width());
}

} // namespace mivo::ui
