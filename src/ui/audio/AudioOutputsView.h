#pragma once
// The Outputs pane of the Audio tab: one scrolling column with an embedded
// audio table for every ISO output that carries embedded audio, then a table
// for every chosen output device, in the device list's order. When there is
// neither, a hint names the header's "Add Output Devices". Text dropped anywhere on the pane is accepted and has no
// effect.
//
// A device table is moved by dragging its header bar: while it is dragged the
// tables are in reorder mode (`AudioTableReorderState::isReordering`), and a
// drop between two tables puts the device there for good: the chosen
// devices' names in their new order are merged into the stored manual order,
// which becomes the sort order (as a drag in the device sheet does).

#include "audio/outputs/AudioOutputsViewModel.h"
#include "audio/outputs/AudioDevice.h"

#include <QScrollArea>

#include <functional>
#include <map>
#include <memory>

class QDrag;
class QDropEvent;
class QLabel;
class QVBoxLayout;

namespace mivo {
class MISOAudioManager;
}

namespace mivo::ui {

class AudioOutputsTable;
class EmbeddedAudioOutputsTable;
class DragSessionEndMonitor;

class AudioOutputsView : public QScrollArea {
    Q_OBJECT
public:
    explicit AudioOutputsView(MISOAudioManager& manager, QWidget* parent = nullptr);
    ~AudioOutputsView() override;

    std::vector<AudioOutputsTable*> deviceTables() const;
    std::vector<EmbeddedAudioOutputsTable*> embeddedTables() const;
    // What the pane says while it has no table.
    QLabel* emptyHint() const { return emptyHint_; }
    AudioOutputsViewModel& model() { return *model_; }
    DragSessionEndMonitor* dragMonitor() const { return dragMonitor_; }
    // A drag or drop of text over the pane: taken, with no effect.
    static bool takeTextDrop(QDropEvent* event);

    // What a dragged device table carries.
    static constexpr const char* kTableMimeType = "application/x-mivo-audio-output-table";
    // Runs a table's drag to its end (QDrag::exec by default; tests stand in for the pointer).
    static std::function<Qt::DropAction(QDrag&)>& dragRunner();
    // Starts dragging `table` (its header bar was dragged); returns when the drag has ended.
    void startTableDrag(AudioOutputsTable* table);
    // The device being dragged, none between drags.
    const MISOAudioDevicePtr& draggedDevice() const { return draggedDevice_; }
    // Where a table dropped at `contentPos` (the scroll content's coordinates) goes: its index among the device tables.
    int dropIndexAt(QPoint contentPos) const;
    // Moves `device` to `index` among the chosen devices and keeps that order as the manual order.
    void moveDevice(const MISOAudioDevicePtr& device, int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    bool takeTableDrop(QDropEvent* event);

    MISOAudioManager& manager_;
    std::unique_ptr<AudioOutputsViewModel> model_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    // Tables are kept while their device or stream stays listed.
    std::map<const MISOAudioDevice*, AudioOutputsTable*> deviceTables_;
    std::map<const MISOStream*, EmbeddedAudioOutputsTable*> embeddedTables_;
    DragSessionEndMonitor* dragMonitor_ = nullptr;
    MISOAudioDevicePtr draggedDevice_;
    bool dragRunning_ = false;
    std::vector<Subscription> watches_;
};

} // namespace mivo::ui
