/*
 * Runs a dialog in which devices are ticked, sorted and dragged into order, working only through
 * the callbacks of the side it is given; `outputsSheetSide` fills these from one shared model.
 * Ticks gather in `pending_` and reach the side only when the operator confirms, while a new sort
 * or manual order is passed on as it happens. A change reported by the side queues a rebuild,
 * which draws the lists anew from the side's sections and lays the pending ticks over the stored
 * selection.
 */
#include "ui/audio/AudioDeviceSheet.h"

#include "audio/outputs/AudioOutputSheetModel.h"

#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {

// `Qt::UserRole` itself holds the device's identity, so the name takes the next role;
// `commitOrder` reads it back from there.
constexpr int kNameRole = Qt::UserRole + 1;

QLabel* headline(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

} // namespace

DeviceSheetSide outputsSheetSide(MISOAudioManager& manager)
{
    // Every callback captures this pointer, so the model lives as long as any of them does,
    // including those the dialog has taken over.
    auto sheet = std::make_shared<AudioOutputSheetModel>(manager);
    DeviceSheetSide side;
    side.side = AudioTabViews::outputs;
    side.sections = [sheet] {
        DeviceSheetSection s;
        // The sound server's devices; the stored category keeps its name.
        s.title = QStringLiteral("Linux Audio Devices");
        s.category = DeviceCategory::macOS;
        for (auto& row : sheet->rows()) {
            DeviceSheetItem item;
            item.identity = row.identity;
            item.name = row.name.value_or(QString());
            // Name and count are captured by value because the row is made later, in `rebuild`,
            // when the loop's `row` is gone. The name stays optional here, so a nameless device
            // still shows "Unknown".
            item.makeRow = [name = row.name, channels = row.channelCount](Observable<bool>& selected,
                                                                          QWidget* parent) -> QWidget* {
                return new AudioDeviceCheckbox(selected, name, channels, AudioTabViews::outputs, std::nullopt, parent);
            };
            s.items.push_back(std::move(item));
        }
        return std::vector<DeviceSheetSection>{std::move(s)};
    };
    side.watch = [sheet](std::function<void()> fn) { return sheet->watch(std::move(fn)); };
    side.isSelected = [sheet](const QString& identity) { return sheet->isSelected(identity); };
    side.hasSelection = [sheet] { return sheet->hasSelection(); };
    side.sortOrder = [sheet] { return sheet->sortOrder(); };
    side.setSort = [sheet](DeviceSortOrder order) { sheet->setSortOrder(order); };
    // The category is dropped, as this side has a single section.
    side.commitManualOrder = [sheet](const QStringList& names, DeviceCategory) { sheet->commitManualOrder(names); };
    side.apply = [sheet](const std::map<QString, bool>& edits) { sheet->apply(edits); };
    return side;
}

CombinedAudioDeviceSheet::CombinedAudioDeviceSheet(DeviceSheetSide side, QWidget* parent)
    : QDialog(parent), side_(std::move(side))
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    setWindowTitle(title());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);

    auto* header = new QHBoxLayout;
    auto* titleLabel = new QLabel(title(), this);
    titleLabel->setObjectName(QStringLiteral("sheetTitle"));
    QFont tf = titleLabel->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.35);
    tf.setWeight(QFont::Medium);
    titleLabel->setFont(tf);
    header->addWidget(titleLabel);
    header->addStretch(1);
    header->addWidget(new QLabel(QStringLiteral("Sort by:"), this));
    sort_ = new QComboBox(this);
    for (DeviceSortOrder o : kAllDeviceSortOrders)
        sort_->addItem(deviceSortOrderTitle(o), int(o));
    header->addWidget(sort_);
    outer->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    sectionsHost_ = new QWidget(scroll);
    sectionsLayout_ = new QVBoxLayout(sectionsHost_);
    sectionsLayout_->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(sectionsHost_);
    outer->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    confirm_ = new QPushButton(this);
    // Otherwise Enter, pressed elsewhere in the dialog, could trigger one of the two buttons.
    cancel_->setAutoDefault(false);
    confirm_->setAutoDefault(false);
    footer->addWidget(cancel_);
    footer->addWidget(confirm_);
    outer->addLayout(footer);

    // `activated` fires only for the operator's choice. The `setCurrentIndex` in `rebuild` does
    // not raise it, so showing the stored order never sets it again.
    connect(sort_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        side_.setSort(DeviceSortOrder(sort_->itemData(index).toInt()));
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The edits are handed over before the dialog closes, so whoever waits for it to be accepted
    // finds them applied.
    connect(confirm_, &QPushButton::clicked, this, [this] {
        apply();
        accept();
    });
    if (side_.watch)
        watches_ = side_.watch([this] {
            // Lists change under a drag or a click: redraw once, afterwards.
            if (rebuildQueued_)
                return;
            // `rebuild` clears this flag first, so a change reported while it is drawing queues
            // another pass. With `this` as the timer's context, a queued pass is dropped if the
            // dialog is destroyed before it runs.
            rebuildQueued_ = true;
            QTimer::singleShot(0, this, [this] { rebuild(); });
        });
    rebuild();
}

QString CombinedAudioDeviceSheet::title() const
{
    return QStringLiteral("Select %1 Audio Devices")
        .arg(side_.side == AudioTabViews::inputs ? QStringLiteral("Input") : QStringLiteral("Output"));
}

std::vector<QString> CombinedAudioDeviceSheet::sectionTitles() const
{
    std::vector<QString> titles;
    for (const auto& s : sections_)
        titles.push_back(s.title);
    return titles;
}

// A pending edit wins over the stored selection. Ticking a device and unticking it again leaves an
// entry of false, not no entry.
bool CombinedAudioDeviceSheet::isTicked(const QString& identity) const
{
    const auto it = pending_.find(identity);
    return it != pending_.end() ? it->second : side_.isSelected(identity);
}

// Records the edit directly, so it holds even for a device that has no row yet; where a tick
// exists, its value follows.
void CombinedAudioDeviceSheet::setTicked(const QString& identity, bool wanted)
{
    pending_[identity] = wanted;
    if (const auto it = ticks_.find(identity); it != ticks_.end())
        it->second.value->set(wanted);
}

// Each identity keeps one observable across rebuilds. Rows being replaced live until the event
// loop deletes them, and they and their successors can share it; being on the heap, it also stays
// put while other ticks are added.
Observable<bool>& CombinedAudioDeviceSheet::tick(const QString& identity)
{
    Tick& t = ticks_[identity];
    if (t.value) {
        t.value->set(isTicked(identity)); // the selection may have changed since
        return *t.value;
    }
    t.value = std::make_unique<Observable<bool>>(isTicked(identity));
    // Only the operator's ticks are edits; showing the selection again is not.
    t.watch = t.value->observeWithSetter([this, identity](bool on, bool, const SetterIdentity& by) {
        if (by.kind == SetterKind::operatorView)
            pending_[identity] = on;
    });
    return *t.value;
}

void CombinedAudioDeviceSheet::rebuild()
{
    rebuildQueued_ = false;
    const int orderIndex = sort_->findData(int(side_.sortOrder()));
    // An order missing from the box gives -1, which leaves it showing no entry.
    sort_->setCurrentIndex(orderIndex);
    confirm_->setText(side_.hasSelection() ? QStringLiteral("Update") : QStringLiteral("Add"));

    // `takeAt` passes ownership of the layout item, so it is deleted here, while its widget is
    // left to the event loop in case one of its events is still being handled. The closing stretch
    // has no widget and only its item goes.
    while (QLayoutItem* item = sectionsLayout_->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    lists_.clear();
    // `sections_` and `lists_` are refilled together in the same order, since `commitOrder` uses
    // one index for both.
    sections_ = side_.sections();
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const auto& section = sections_[i];
        sectionsLayout_->addWidget(headline(section.title, sectionsHost_));
        auto* list = new QListWidget(sectionsHost_);
        list->setDragDropMode(QAbstractItemView::InternalMove);
        list->setDefaultDropAction(Qt::MoveAction);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        int height = 4;
        for (const auto& entry : section.items) {
            auto* item = new QListWidgetItem(list);
            item->setData(kNameRole, entry.name);
            item->setData(Qt::UserRole, entry.identity);
            auto* row = new QWidget(list);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(6, 2, 6, 2);
            h->setSpacing(8);
            auto* handle = new QLabel(row);
            handle->setPixmap(symbolPixmap(QStringLiteral("line.3.horizontal"), 14, Theme::secondaryLabel()));
            h->addWidget(handle);
            h->addWidget(entry.makeRow(tick(entry.identity), row), 1);
            // A list item does not take its height from the widget set on it, so the row's size is
            // given explicitly.
            item->setSizeHint(row->sizeHint());
            list->setItemWidget(item, row);
            height += row->sizeHint().height();
        }
        // The list's own scroll bar is off, so it must be tall enough for all its rows, and the
        // outer area scrolls instead. Two rows of 26 pixels give 4 + 52 = 56; an empty list would
        // be 4 and is raised to 24.
        list->setFixedHeight(std::max(height, 24));
        connect(list->model(), &QAbstractItemModel::rowsMoved, this, [this, i] { commitOrder(i); });
        sectionsLayout_->addWidget(list);
        lists_.push_back(list);
    }
    sectionsLayout_->addStretch(1);
}

// Runs once the list's model has moved the row, so reading the items from top to bottom gives the
// new order. It is the names, not the identities, that are passed on.
void CombinedAudioDeviceSheet::commitOrder(std::size_t section)
{
    if (section >= lists_.size())
        return;
    QListWidget* list = lists_[section];
    QStringList names;
    for (int r = 0; r < list->count(); ++r)
        names << list->item(r)->data(kNameRole).toString();
    // Copied now, because a rebuild may replace `sections_` before the timer fires.
    const DeviceCategory category = sections_[section].category;
    // After the move has been handled: the lists are rebuilt in the new order.
    QTimer::singleShot(0, this, [this, names, category] { side_.commitManualOrder(names, category); });
}

// Passes on only the devices edited in this dialog, each with its wanted state; the map is empty
// when nothing was ticked or unticked.
void CombinedAudioDeviceSheet::apply()
{
    if (side_.apply)
        side_.apply(pending_);
}

} // namespace mivo::ui
