#include "ui/audio/AudioOutputsView.h"

#include "ui/audio/AudioOutputsTable.h"
#include "ui/audio/AudioTableState.h"
#include "ui/audio/DragSessionEndMonitor.h"
#include "ui/audio/EmbeddedAudioOutputsTable.h"

#include "audio/outputs/AudioManager.h"
#include "audio/outputs/DeviceOrdering.h"

#include "ui/shell/ViewGuard.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace mivo::ui {

AudioOutputsView::AudioOutputsView(MISOAudioManager& manager, QWidget* parent)
    : QScrollArea(parent), manager_(manager), model_(std::make_unique<AudioOutputsViewModel>(manager.streamModel()))
{
    setObjectName(QStringLiteral("AudioOutputsView"));
    setWidgetResizable(true);
    // Tab goes from control to control (each scrolled into view); the area
    // itself is no stop, as it shows no mark of having the focus.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    // A bar that scrolls nothing reads as a broken pane: only when the tables overflow.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->installEventFilter(this);
    content_ = new QWidget(this);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    // Until a device is chosen (or an output carries embedded audio) the
    // pane says what to do rather than stay blank.
    emptyHint_ = new QLabel(QStringLiteral("No output devices are chosen. Click \"Add Output Devices\" to choose the "
                                           "devices where participants' audio goes."),
                            content_);
    emptyHint_->setObjectName(QStringLiteral("audioOutputsEmptyHint"));
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    emptyHint_->setForegroundRole(QPalette::PlaceholderText);
    emptyHint_->setMinimumHeight(160);
    column_->addWidget(emptyHint_);
    column_->addStretch(1); // content stays at the top
    setWidget(content_);

    // A table being dragged ends at the next release anywhere or Escape.
    dragMonitor_ = new DragSessionEndMonitor(this);
    // (While the drag still runs, its drop is still to come: the device is forgotten after it.)
    dragMonitor_->setOnEnd(whileAlive(this, [this] {
        if (!dragRunning_)
            draggedDevice_.reset();
        AudioTableReorderState::shared().isReordering = false;
    }));
    watches_.push_back(AudioTableReorderState::shared().isReordering.observe(
        whileAlive(this, [this](bool on, bool) { dragMonitor_->setActive(on); })));

    auto again = whileAlive(this, [this] { rebuild(); });
    watches_.push_back(model_->streamsSupportingEmbeddedAudio.observe([again](auto&, auto&) { again(); }));
    watches_.push_back(manager_.audioDeviceLister().devices.observe([again](auto&, auto&) { again(); }));
    rebuild();
}

AudioOutputsView::~AudioOutputsView() = default;

void AudioOutputsView::rebuild()
{
    std::map<const MISOStream*, EmbeddedAudioOutputsTable*> embedded;
    std::map<const MISOAudioDevice*, AudioOutputsTable*> devices;
    std::vector<QWidget*> order;
    for (const auto& s : model_->streamsSupportingEmbeddedAudio.get()) {
        auto it = embeddedTables_.find(s.get());
        EmbeddedAudioOutputsTable* t = it != embeddedTables_.end() ? it->second : new EmbeddedAudioOutputsTable(s, content_);
        if (it != embeddedTables_.end())
            embeddedTables_.erase(it);
        embedded[s.get()] = t;
        order.push_back(t);
    }
    for (const auto& d : manager_.audioDeviceLister().devices.get()) {
        auto it = deviceTables_.find(d.get());
        AudioOutputsTable* t = nullptr;
        if (it != deviceTables_.end()) {
            t = it->second;
            deviceTables_.erase(it);
        } else {
            t = new AudioOutputsTable(manager_.audioDeviceLister(), d, content_);
            t->setDragStarter([this](AudioOutputsTable* dragged) { startTableDrag(dragged); });
        }
        devices[d.get()] = t;
        order.push_back(t);
    }
    // What is no longer listed goes.
    for (auto& [_, t] : embeddedTables_)
        delete t;
    for (auto& [_, t] : deviceTables_)
        delete t;
    embeddedTables_ = std::move(embedded);
    deviceTables_ = std::move(devices);
    for (int i = 0; i < int(order.size()); ++i) {
        column_->removeWidget(order[std::size_t(i)]);
        column_->insertWidget(i, order[std::size_t(i)]);
        order[std::size_t(i)]->show();
    }
    emptyHint_->setVisible(order.empty());
}

std::vector<AudioOutputsTable*> AudioOutputsView::deviceTables() const
{
    std::vector<AudioOutputsTable*> out;
    for (int i = 0; i < column_->count(); ++i)
        if (auto* t = qobject_cast<AudioOutputsTable*>(column_->itemAt(i)->widget()))
            out.push_back(t);
    return out;
}

std::vector<EmbeddedAudioOutputsTable*> AudioOutputsView::embeddedTables() const
{
    std::vector<EmbeddedAudioOutputsTable*> out;
    for (int i = 0; i < column_->count(); ++i)
        if (auto* t = qobject_cast<EmbeddedAudioOutputsTable*>(column_->itemAt(i)->widget()))
            out.push_back(t);
    return out;
}

std::function<Qt::DropAction(QDrag&)>& AudioOutputsView::dragRunner()
{
    static std::function<Qt::DropAction(QDrag&)> run = [](QDrag& drag) { return drag.exec(Qt::MoveAction); };
    return run;
}

void AudioOutputsView::startTableDrag(AudioOutputsTable* table)
{
    if (draggedDevice_ || !table)
        return; // one drag at a time
    draggedDevice_ = table->device();
    AudioTableReorderState::shared().isReordering = true; // watches for the drag's end
    QPointer<AudioOutputsView> self(this);
    QPointer<QDrag> drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kTableMimeType), table->displayName().toUtf8());
    drag->setMimeData(data);
    const QPixmap picture = table->card()->header()->grab();
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    dragRunning_ = true;
    dragRunner()(*drag);
    if (drag)
        drag->deleteLater();
    if (!self)
        return;
    dragRunning_ = false;
    dragMonitor_->dragExecFinished();
    if (!AudioTableReorderState::shared().isReordering)
        draggedDevice_.reset(); // the end came while the drag ran
}

int AudioOutputsView::dropIndexAt(QPoint contentPos) const
{
    // Before the first table (other than the dragged one) whose middle lies below the drop.
    int index = 0;
    for (AudioOutputsTable* t : deviceTables()) {
        if (t->device() == draggedDevice_)
            continue;
        if (t->geometry().center().y() >= contentPos.y())
            break;
        ++index;
    }
    return index;
}

void AudioOutputsView::moveDevice(const MISOAudioDevicePtr& device, int index)
{
    MISOAudioDeviceLister& lister = manager_.audioDeviceLister();
    std::vector<MISOAudioDevicePtr> order = lister.devices.get();
    const auto at = std::find(order.begin(), order.end(), device);
    if (at == order.end())
        return; // removed meanwhile
    order.erase(at);
    order.insert(order.begin() + std::clamp<std::ptrdiff_t>(index, 0, std::ptrdiff_t(order.size())), device);
    QStringList names;
    for (const auto& d : order)
        names << d->name();
    lister.manualDeviceOrder =
        DeviceOrdering::merged(lister.manualDeviceOrder.get(), DeviceOrdering::compositeKeys(names));
    lister.sortOrder = DeviceSortOrder::manual;
    lister.applySortOrder();
}

bool AudioOutputsView::takeTableDrop(QDropEvent* event)
{
    if (!event->mimeData() || !event->mimeData()->hasFormat(QString::fromLatin1(kTableMimeType)))
        return false;
    // Only this pane's own drag moves a table; another's is refused.
    if (!draggedDevice_) {
        event->ignore();
        return true;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    if (event->type() == QEvent::Drop)
        moveDevice(draggedDevice_, dropIndexAt(content_->mapFrom(viewport(), event->position().toPoint())));
    return true;
}

bool AudioOutputsView::takeTextDrop(QDropEvent* event)
{
    if (!event->mimeData() || !event->mimeData()->hasText())
        return false;
    event->acceptProposedAction();
    return true;
}

bool AudioOutputsView::eventFilter(QObject* watched, QEvent* event)
{
    // Text dragged onto the pane is taken and has no effect, wherever it lands.
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (takeTableDrop(static_cast<QDropEvent*>(event)) || takeTextDrop(static_cast<QDropEvent*>(event)))
            return true;
        break;
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace mivo::ui
