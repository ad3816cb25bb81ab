#include "ui/outputs/PickerSupport.h"

#include "ui/outputs/OutputStyles.h"

#include "recording/RecordingManager.h"
#include "streams/MISOStream.h"

#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>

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
}

void TablePicker::setEntries(const std::vector<TablePickerEntry>& entries, int selected)
{
    const QSignalBlocker quiet(this);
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
}

} // namespace mivo::ui
