#pragma once
// The settings page "Audio Inputs and Talkback". The first section chooses
// who feeds the meeting microphone ("Audio Management Mode"); the second
// switches talkback on and, while it is on, shows meeting-microphone
// suppression, noise suppression (with its level), echo cancellation and
// ducking, and while ducking is on too, the ducking trigger and the 16
// ducking levels. While talkback is off, the noise suppression and echo
// cancellation rows stay as long as they clean a channel of the meeting
// microphone (MivoISO managed). The page keeps nothing itself: every control reads and
// writes the talkback and inputs models (TalkbackControlsModel), bound
// through ObservableBinding. Over its top lies the experimental banner,
// kept closed in the user default "audioInputsAndTalkbackExperimentalWarning".
// Main thread.

#include "ui/talkback/TalkbackControlsModel.h"

#include "core/Observable.h"

#include <QWidget>

#include <vector>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace mivo {
class StreamManagerModel;
}

namespace mivo::ui {

class InfoPopoverIcon;
class LevelSlider;
class TalkbackDuckingVolumeSliders;
class ToggleSwitch;

class TalkbackSettings : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDuckingIndent = 25;
    static constexpr int kPageWidth = 720;

    TalkbackSettings(TalkbackControlsModel& model, StreamManagerModel& streams, QWidget* parent = nullptr);

    QComboBox* modePicker() const { return modePicker_; }
    InfoPopoverIcon* modeInfo() const { return modeInfo_; }
    ToggleSwitch* talkbackSwitch() const { return talkbackSwitch_; }
    ToggleSwitch* suppressSwitch() const { return suppressSwitch_; }
    InfoPopoverIcon* suppressWarning() const { return suppressWarning_; }
    ToggleSwitch* noiseSwitch() const { return noiseSwitch_; }
    LevelSlider* noiseLevel() const { return noiseLevel_; }
    ToggleSwitch* echoSwitch() const { return echoSwitch_; }
    InfoPopoverIcon* echoWarning() const { return echoWarning_; }
    ToggleSwitch* duckingSwitch() const { return duckingSwitch_; }
    QComboBox* triggerPicker() const { return triggerPicker_; }
    TalkbackDuckingVolumeSliders* duckingSliders() const { return duckingSliders_; }
    // The rows shown while talkback is on, and the ducking group.
    QWidget* talkbackRows() const { return talkbackRows_; }
    QWidget* duckingGroup() const { return duckingGroup_; }
    QWidget* suppressRow() const { return suppressRow_; }
    QWidget* noiseRow() const { return noiseRow_; }
    QWidget* echoRow() const { return echoRow_; }
    QWidget* duckingRow() const { return duckingRow_; }
    QLabel* rowTitle(const QString& objectName) const;

private:
    QWidget* buildModeSection(QWidget* parent);
    QWidget* buildTalkbackSection(QWidget* parent, StreamManagerModel& streams);
    QWidget* switchRow(const QString& name, const QString& title, std::vector<InfoPopoverIcon*> icons, ToggleSwitch* toggle,
                       QWidget* parent, QWidget* before = nullptr);
    void refresh();

    TalkbackControlsModel& model_;
    QComboBox* modePicker_ = nullptr;
    InfoPopoverIcon* modeInfo_ = nullptr;
    ToggleSwitch* talkbackSwitch_ = nullptr;
    ToggleSwitch* suppressSwitch_ = nullptr;
    InfoPopoverIcon* suppressWarning_ = nullptr;
    ToggleSwitch* noiseSwitch_ = nullptr;
    LevelSlider* noiseLevel_ = nullptr;
    ToggleSwitch* echoSwitch_ = nullptr;
    InfoPopoverIcon* echoWarning_ = nullptr;
    ToggleSwitch* duckingSwitch_ = nullptr;
    QComboBox* triggerPicker_ = nullptr;
    TalkbackDuckingVolumeSliders* duckingSliders_ = nullptr;
    QWidget* talkbackRows_ = nullptr;
    QWidget* suppressRow_ = nullptr;
    QWidget* noiseRow_ = nullptr;
    QWidget* echoRow_ = nullptr;
    QWidget* duckingRow_ = nullptr;
    QWidget* duckingGroup_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace mivo::ui
