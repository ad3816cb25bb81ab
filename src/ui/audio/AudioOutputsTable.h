#pragma once
// One chosen output device's table on the Audio tab: a header with the
// device's name ("(Disconnected)" while no device is bound, "(<n> Hidden
// Channels)" while channels are hidden), the triangle, the channel-visibility
// eye and the remove button; below it the column titles and one row per
// visible channel with its mode, selection, pan, gain, delay and meter. An
// unbound device's body is drawn at half opacity and its controls keep
// writing to the channels, which the device keeps for its return.
//
// Meters: while expanded, every 0.1 s the table reads its device's levels
// (relaxed atomic loads, no lock with the audio thread) and stores them only
// when they changed; collapsed, it reads nothing and the meters keep their
// last values. The table's `AudioMeterStrip` draws all its meters in one paint.

#include "ui/audio/AudioOutputControls.h"
#include "ui/audio/AudioTableStyles.h"
#include "ui/audio/DeviceChannelSelectionModal.h"

#include "audio/outputs/AudioDevice.h"

#include "core/Clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QLabel;

namespace mivo {
class MISOAudioDeviceLister;
}

namespace mivo::ui {



class AudioOutputRow : public QWidget {
    Q_OBJECT
public:
    AudioOutputRow(std::shared_ptr<MISOAudioOutputNode> node, AudioMeterProvider& provider, QWidget* parent = nullptr);
    const std::shared_ptr<MISOAudioOutputNode>& node() const { return node_; }
    AudioModePicker* modePicker() const { return mode_; }
    // Null while the mode has none.
    AudioOutputSelectionPicker* selectionPicker() const { return selection_; }
    AudioPanPicker* panPicker() const { return pan_; }
    AudioGainPicker* gainPicker() const { return gain_; }
    DelaySliderView* delay() const { return delay_; }
    AudioTableMeterCell* meter() const { return meter_; }
    // "Live: ..." and "Live gain: ..." while the item plays otherwise; empty when not.
    QString liveText() const;
    void refreshLive();

private:
    void layoutForMode();
    std::shared_ptr<MISOAudioOutputNode> node_;
    AudioMeterProvider& provider_;
    AudioModePicker* mode_ = nullptr;
    QLabel* live_ = nullptr;
    AudioOutputSelectionPicker* selection_ = nullptr;
    AudioPanPicker* pan_ = nullptr;
    AudioGainPicker* gain_ = nullptr;
    DelaySliderView* delay_ = nullptr;
    AudioTableMeterCell* meter_ = nullptr;
    std::vector<QWidget*> modeCells_;
    int shape_ = -1;
    Subscription watch_;
};

class AudioOutputsTable : public QWidget {
    Q_OBJECT
public:
    static constexpr Duration kMeterPeriod = std::chrono::milliseconds(100);

    AudioOutputsTable(MISOAudioDeviceLister& lister, MISOAudioDevicePtr device, QWidget* parent = nullptr);
    ~AudioOutputsTable() override;

    const MISOAudioDevicePtr& device() const { return device_; }
    // "no name" when neither a bound nor a remembered name is known.
    QString displayName() const;
    QString titleText() const;
    bool showTable() const { return showTable_; }
    void toggleShowTable();
    AudioTableCard* card() const { return card_; }
    AudioMeterProvider& meterProvider() { return meters_; }
    const std::vector<AudioOutputRow*>& rows() const { return rows_; }
    double bodyOpacity() const;
    // The channel-visibility sheet (opened by the eye), or null.
    DeviceChannelSelectionModal* channelSheet() const { return channelSheet_; }
    DeviceChannelSelectionModal* openChannelSheet();
    const std::vector<bool>& workingVisibility() const { return tempChannelVisibility_; }
    // One meter tick now (what the timer runs).
    void meterTick();
    // What dragging the table's header bar starts (the pane moves the table); none: no drag.
    void setDragStarter(std::function<void(AudioOutputsTable*)> start) { dragStarter_ = std::move(start); }

protected:
    // The meters are read only while the table is on screen.
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void refreshTitle();
    void rebuildRows();
    void setShowTable(bool show, bool animated);

    MISOAudioDeviceLister& lister_;
    MISOAudioDevicePtr device_;
    bool showTable_ = true;
    AudioMeterProvider meters_;
    Timer meterTimer_;
    std::vector<bool> tempChannelVisibility_;
    AudioTableCard* card_ = nullptr;
    AudioTableBody* body_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QGraphicsOpacityEffect* dim_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* disconnected_ = nullptr;
    QLabel* hidden_ = nullptr;
    std::vector<AudioOutputRow*> rows_;
    QPointer<DeviceChannelSelectionModal> channelSheet_;
    std::vector<Subscription> watches_;
    std::function<void(AudioOutputsTable*)> dragStarter_;
};

} // namespace mivo::ui
