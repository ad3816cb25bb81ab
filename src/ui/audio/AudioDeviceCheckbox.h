#pragma once
// A row of the device selection sheet for one sound-server device: a tick
// box, the device's name (a warning symbol before it on the inputs side when
// a hardware source would serve better), and its channel count at the right.
// A click anywhere on the row flips the box; the row only writes its binding,
// the sheet decides what a tick means.

#include "ui/shell/SharedViews.h"

#include <QWidget>

#include <cstdint>
#include <optional>

class QCheckBox;
class QLabel;

namespace mivo::ui {

enum class AudioTabViews { inputs = 0, outputs = 1 };

// "<n> <word> channel", plus "s" unless n is exactly 1.
QString channelCountText(std::uint64_t count, const QString& word);
// A sound-server device's channel text: the override when given, else the
// device's count; the word follows the side ("input" or "output").
QString audioDeviceChannelText(std::uint32_t deviceCount, std::optional<std::uint32_t> override, AudioTabViews side);
// Inputs side only: the name holds "blackmagic", "aja" or "deltacast" in any case.
bool recommendHardwareEquivalent(const std::optional<QString>& name, AudioTabViews side);
// The name a row shows: as given, "Unknown" when there is none.
QString audioDeviceDisplayName(const std::optional<QString>& name);

class AudioDeviceCheckbox : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kHardwareWarning = "Recommend using Hardware Audio Source equivalent, if available";

    AudioDeviceCheckbox(Observable<bool>& isSelected, std::optional<QString> name, std::uint32_t channelCount,
                        AudioTabViews side, std::optional<std::uint32_t> channelCountOverride = std::nullopt,
                        QWidget* parent = nullptr);

    QCheckBox* box() const { return box_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* channelLabel() const { return channels_; }
    // Null when the row is not warned.
    QLabel* warning() const { return warning_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void flip();
    BoundControl<bool>* selected_ = nullptr;
    QCheckBox* box_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* channels_ = nullptr;
    QLabel* warning_ = nullptr;
};

} // namespace mivo::ui
