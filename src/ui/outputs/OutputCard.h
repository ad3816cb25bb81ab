#pragma once
// One output as a card of the "Grid" arrangement: its title bar (name, REC
// mark, and at the right edge the enable switch, effects button and options
// menu), its live picture with the tally border and the embedded-audio bars
// as tall as the picture, and `OutputCardControls`: the mode and selection
// popups, the status with the participant controls, and the destination,
// format and embedded-audio popups with their captions. The card holds one
// stream for its life and has no logic of its own: each part is the view of
// the stream that its own file describes.
//
// The card's face is "output-card-bg" in a rounded rectangle of radius 10;
// it casts no shadow in the dark look (the program's only look).

#include "ui/outputs/OutputViews.h"

#include <QWidget>

namespace mivo::ui {

class EmbeddedAudioIndicators;
class FillingEmbeddedAudioPicker;
class FillingFormatPicker;
class FillingModePicker;
class FillingOutputDevicePicker;
class FillingOutputSelectionPicker;
class OpenOutputEffectsButton;
class OutputStreamOptions;
class ParticipantControls;
class StreamStatusView;
class StreamTitle;
class StreamToggleView;
class VideoPreviewAndAudioIndicators;

class OutputCardControls : public QWidget {
    Q_OBJECT
public:
    OutputCardControls(const OutputViewContext& context, QWidget* parent = nullptr);

    FillingModePicker* modePicker() const { return mode_; }
    FillingOutputSelectionPicker* selectionPicker() const { return selection_; }
    StreamStatusView* status() const { return status_; }
    ParticipantControls* participantControls() const { return participant_; }
    FillingOutputDevicePicker* devicePicker() const { return device_; }
    FillingFormatPicker* formatPicker() const { return format_; }
    FillingEmbeddedAudioPicker* embeddedAudioPicker() const { return audio_; }

private:
    FillingModePicker* mode_ = nullptr;
    FillingOutputSelectionPicker* selection_ = nullptr;
    StreamStatusView* status_ = nullptr;
    ParticipantControls* participant_ = nullptr;
    FillingOutputDevicePicker* device_ = nullptr;
    FillingFormatPicker* format_ = nullptr;
    FillingEmbeddedAudioPicker* audio_ = nullptr;
};

class OutputCard : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 10;
    static constexpr int kPadding = 10;

    OutputCard(const OutputViewContext& context, QWidget* parent = nullptr);

    StreamTitle* title() const { return title_; }
    StreamToggleView* toggle() const { return toggle_; }
    OpenOutputEffectsButton* effectsButton() const { return effects_; }
    OutputStreamOptions* options() const { return options_; }
    VideoPreviewAndAudioIndicators* preview() const { return preview_; }
    OutputCardControls* controls() const { return controls_; }
    // The card's drop shadow colour: clear in the dark look.
    static QColor shadowColor(bool dark = true);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StreamTitle* title_ = nullptr;
    StreamToggleView* toggle_ = nullptr;
    OpenOutputEffectsButton* effects_ = nullptr;
    OutputStreamOptions* options_ = nullptr;
    VideoPreviewAndAudioIndicators* preview_ = nullptr;
    OutputCardControls* controls_ = nullptr;
};

// The card and every per-output control of the table and the multiview
// tiles; installed at start-up in place of the tab's basic views.
class OutputCardViews : public BasicOutputViews {
public:
    QWidget* makeCard(const OutputViewContext& context, QWidget* parent) override;
    QWidget* makeControl(OutputControl which, const OutputViewContext& context, QWidget* parent) override;
};

} // namespace mivo::ui
