#include "ui/audio/AudioOutputsView.h"

#include "ui/audio/AudioOutputsTable.h"
#include "ui/audio/AudioTableState.h"
#include "ui/audio/DragSessionEndMonitor.h"
#include "ui/audio/EmbeddedAudioOutputsTable.h"

#include "audio/outputs/AudioManager.h"

#include "ui/shell/ViewGuard.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QVBoxLayout>

namespace mivo::ui {

AudioOutputsView::AudioOutputsView(MISOAudioManager& manager, QWidget* parent)
    : QScrollArea(parent), manager_(manager), model_(std::make_unique<AudioOutputsViewModel>(manager.streamModel()))
{
    setObjectName(QStringLiteral("AudioOutputsView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->installEventFilter(this);
    content_ = new QWidget(this);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->addStretch(1); // content stays at the top
    setWidget(content_);

    // A table being dragged ends at the next release anywhere or Escape.
    dragMonitor_ = new DragSessionEndMonitor(this);
    dragMonitor_->setOnEnd([] { AudioTableReorderState::shared().isReordering = false; });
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
        AudioOutputsTable* t =
            it != deviceTables_.end() ? it->second : new AudioOutputsTable(manager_.audioDeviceLister(), d, content_);
        if (it != deviceTables_.end())
            deviceTables_.erase(it);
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
        if (takeTextDrop(static_cast<QDropEvent*>(event)))
            return true;
        break;
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace mivo::ui
