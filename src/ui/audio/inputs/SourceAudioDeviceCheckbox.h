#pragma once
// The sheet's rows for sources the video-input side brings (a Blackmagic
// input, an AJA channel, an NDI source): a tick box, the name, "(Disconnected)"
// while the source is absent, and for the card inputs the lock badge while an
// output uses the source and the channel count at the right.
//
// A card row that is not both available and present is drawn dimmed and
// takes no clicks, so its tick stays as it was; the lock badge still answers
// the pointer. An NDI row is only dimmed while absent and stays clickable.

#include "ui/shell/SharedViews.h"

#include <QLabel>
#include <QWidget>

#include <cstdint>

class QCheckBox;

namespace mivo::ui {

// The lock badge of a card input that an output already uses.
class HardwareAudioSourceLockedIcon : public QLabel {
    Q_OBJECT
public:
    static constexpr const char* kText = "Cannot add input sources already used on the Outputs tab";
    explicit HardwareAudioSourceLockedIcon(QWidget* parent = nullptr);
};

class SourceAudioDeviceCheckbox : public QWidget {
    Q_OBJECT
public:
    enum class Kind { card, ndi };
    // `channelCount` below 0: no channel text.
    SourceAudioDeviceCheckbox(Observable<bool>& isSelected, Kind kind, const QString& name, bool isConnected,
                              bool isAvailable, std::int64_t channelCount, QWidget* parent = nullptr);

    QCheckBox* box() const { return box_; }
    QLabel* nameLabel() const { return name_; }
    // Null when not shown.
    QLabel* disconnectedLabel() const { return disconnected_; }
    QLabel* channelLabel() const { return channels_; }
    HardwareAudioSourceLockedIcon* lockIcon() const { return lock_; }
    // Clicks change the tick.
    bool isClickable() const { return clickable_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void flip();
    BoundControl<bool>* selected_ = nullptr;
    bool clickable_ = true;
    QCheckBox* box_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* disconnected_ = nullptr;
    QLabel* channels_ = nullptr;
    HardwareAudioSourceLockedIcon* lock_ = nullptr;
};

} // namespace mivo::ui
