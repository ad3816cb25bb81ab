#pragma once
// The Outputs pane of the Audio tab: one scrolling column with an embedded
// audio table for every ISO output that carries embedded audio, then a table
// for every chosen output device, in the device list's order. Empty when
// there is neither. Text dropped anywhere on the pane is accepted and has no
// effect.

#include "audio/outputs/AudioOutputsViewModel.h"
#include "audio/outputs/AudioDevice.h"

#include <QScrollArea>

#include <map>
#include <memory>

class QDropEvent;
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
    AudioOutputsViewModel& model() { return *model_; }
    DragSessionEndMonitor* dragMonitor() const { return dragMonitor_; }
    // A drag or drop of text over the pane: taken, with no effect.
    static bool takeTextDrop(QDropEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();

    MISOAudioManager& manager_;
    std::unique_ptr<AudioOutputsViewModel> model_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    // Tables are kept while their device or stream stays listed.
    std::map<const MISOAudioDevice*, AudioOutputsTable*> deviceTables_;
    std::map<const MISOStream*, EmbeddedAudioOutputsTable*> embeddedTables_;
    DragSessionEndMonitor* dragMonitor_ = nullptr;
    std::vector<Subscription> watches_;
};

} // namespace mivo::ui
