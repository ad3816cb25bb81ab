#pragma once
// One chosen audio input on the Audio tab's inputs pane: its header bar and
// one row per visible channel.
//
// - `AudioInputSectionHeader`: the name (secondary while disconnected), the
//   lock badge while a card source is taken by an output, "[N Routed
//   Channel(s)]" (meeting-microphone cells plus talkback routes), "(H Hidden
//   Channel(s))" while channels are hidden, a spinner while talkback channels
//   are being made; the fold triangle, the channel-visibility eye and the
//   remove button. The pane shows a second one floating over the scroll area.
// - `AudioInputRow`: "Channel n", the meeting-microphone box, one talkback box
//   per output (first 16), the meter. A route that cannot carry audio now is
//   shown as a dotted check mark instead of a box; a box that cannot act is
//   disabled and says why on hover.
//
// Meters move on the shared 0.1 s tick, only while the Audio tab is selected
// and the table is unfolded: up at once, down by 12 % of the gap per tick.
// They are drawn by one meter strip per table. Main thread only.

#include "ui/audio/AudioMeterStrip.h"
#include "ui/audio/AudioOutputControls.h"
#include "ui/audio/AudioTableState.h"
#include "ui/audio/AudioTableStyles.h"

#include "audio/inputs/AudioInputDevice.h"
#include "streams/MISOStream.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QGraphicsOpacityEffect;
class QLabel;
class QProgressBar;

namespace mivo::ui {

class DisabledReasonTooltip;

using ScrollToTopAction = std::function<void(const audioin::AudioInputDevice::Ptr&)>;

// "[N Routed Channel(s)]" and "(H Hidden Channel(s))" (empty when H is 0).
QString routedChannelsText(int routes);
QString hiddenChannelsText(const std::vector<bool>& visibility);
// Why a row's meeting-microphone box cannot act; empty when it can.
QString meetingMicDisabledReason(bool connected, audioin::AudioManagementMode mode);
// Where the meeting microphone's management mode is changed.
inline constexpr const char* kAudioManagementRemedy =
    "Choose MivoISO Managed Audio under Audio Management Mode in Settings > Audio Inputs and Talkback.";
// Why a talkback box cannot act; empty when it can.
QString talkbackCellDisabledReason(bool connected, bool talkbackEnabled);
// A card source not taken by an output (others are always available).
bool isSourceAudioAvailable(const audioin::AudioInputDevice& device);

class AudioInputSectionHeader : public QWidget {
    Q_OBJECT
public:
    AudioInputSectionHeader(audioin::AudioInputDevice::Ptr device, ScrollToTopAction onRequestScrollToTop,
                            QWidget* parent = nullptr);
    AudioSectionHeader* bar() const { return bar_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* routesLabel() const { return routes_; }
    QLabel* hiddenLabel() const { return hidden_; }
    QWidget* lockIcon() const { return lock_; }
    QProgressBar* spinner() const { return spinner_; }
    void refresh();

private:
    void toggleFold();
    audioin::AudioInputDevice::Ptr device_;
    ScrollToTopAction scrollToTop_;
    AudioSectionHeader* bar_ = nullptr;
    QLabel* name_ = nullptr;
    QWidget* lock_ = nullptr;
    QLabel* routes_ = nullptr;
    QLabel* hidden_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    std::vector<Subscription> watches_;
};

// A routing box, or the dotted check mark of a route that cannot carry audio now.
class AudioInputRouteCell : public QWidget {
    Q_OBJECT
public:
    explicit AudioInputRouteCell(std::function<void(bool)> toggled, QWidget* parent = nullptr);
    QCheckBox* box() const { return box_; }
    // Null until a route first needs it.
    QLabel* dottedMark() const { return dotted_; }
    bool showsDottedMark() const;
    void show(bool routed, bool live, bool enabled);

private:
    QCheckBox* box_ = nullptr;
    QLabel* dotted_ = nullptr;
};

class AudioInputRow : public QWidget {
    Q_OBJECT
public:
    AudioInputRow(audioin::AudioInputDevice::Ptr device, int channelIndex, std::vector<MISOStreamPtr> streams,
                  AudioMeterProvider& meters, QWidget* parent = nullptr);
    int channelIndex() const { return channel_; }
    QLabel* nameLabel() const { return name_; }
    AudioInputRouteCell* meetingMicCell() const { return mic_; }
    DisabledReasonTooltip* meetingMicTooltip() const { return micTip_; }
    const std::vector<AudioInputRouteCell*>& talkbackCells() const { return cells_; }
    const std::vector<DisabledReasonTooltip*>& talkbackTooltips() const { return tips_; }
    QWidget* talkbackGroup() const { return group_; }
    AudioTableMeterCell* meter() const { return meter_; }
    // Re-reads the routes and what can act (after any route or state change).
    void refresh();

private:
    audioin::AudioInputDevice::Ptr device_;
    int channel_;
    std::vector<MISOStreamPtr> streams_; // the first 16 outputs
    QLabel* name_ = nullptr;
    AudioInputRouteCell* mic_ = nullptr;
    DisabledReasonTooltip* micTip_ = nullptr;
    QWidget* group_ = nullptr;
    std::vector<AudioInputRouteCell*> cells_;
    std::vector<DisabledReasonTooltip*> tips_;
    AudioTableMeterCell* meter_ = nullptr;
};

class AudioInputsTable : public QWidget {
    Q_OBJECT
public:
    // `channelCount`: the rows to consider at first; later the table follows
    // the input's own channel count whenever it changes.
    // `strip`: the meter strip that draws this table's meters (the pane's one
    // strip over all its tables); none: the table has a strip of its own.
    AudioInputsTable(audioin::AudioInputDevice::Ptr device, int channelCount, ScrollToTopAction onRequestScrollToTop,
                     QWidget* parent = nullptr, AudioMeterStrip* strip = nullptr);
    ~AudioInputsTable() override;

    const audioin::AudioInputDevice::Ptr& device() const { return device_; }
    AudioInputSectionHeader* header() const { return header_; }
    AudioTableCard* card() const { return card_; }
    const std::vector<AudioInputRow*>& rows() const { return rows_; }
    // Dividers drawn below rows, by channel index.
    const std::vector<int>& dividedChannels() const { return divided_; }
    bool isExpanded() const;
    double bodyOpacity() const;
    // The values the meters show, by channel index (0 for a channel without a row).
    const std::vector<double>& gaugeValues() const { return gauges_; }
    // One meter tick now (what the shared tick runs).
    void meterTick();

private:
    void rebuildRows();
    void refreshRows();
    void followFold(bool animated);

    audioin::AudioInputDevice::Ptr device_;
    int channelCount_;
    AudioDeviceIdentifier key_; // in the shared fold state
    AudioInputSectionHeader* header_ = nullptr;
    AudioTableCard* card_ = nullptr;
    AudioTableBody* body_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QGraphicsOpacityEffect* dim_ = nullptr;
    AudioMeterProvider meters_;
    std::vector<AudioInputRow*> rows_;
    std::vector<int> divided_;
    std::vector<double> gauges_;
    std::vector<Subscription> watches_;
};

} // namespace mivo::ui
