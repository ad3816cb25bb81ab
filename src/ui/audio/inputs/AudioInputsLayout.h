#pragma once
// The column grid every strip of the inputs pane shares, so that the column
// headers, the latch and ducking rows and each input table line up: the
// channel name, the meeting-microphone group, one 30-point column for each of
// the first 16 outputs (every other one on a 10 % grey), the meter.

#include "audio/inputs/AudioInputIdentity.h"
#include "audio/outputs/DeviceOrdering.h"
#include "ui/audio/AudioTableState.h"

#include "core/Observable.h"

#include <QColor>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <functional>

class QHBoxLayout;

namespace mivo::ui::inputs {

inline constexpr int kLabelWidth = 100;     // "Channel n", "Latch on:", "Device Channel"
inline constexpr int kMicGroupWidth = 100;  // the meeting-microphone group
inline constexpr int kTrailingGap = 8;      // after each group
inline constexpr int kCellWidth = 30;       // one routing column
inline constexpr int kMaxOutputColumns = 16;
inline constexpr int kMeterWidth = 150;
inline constexpr int kMinOutputRegion = 150;

inline int outputColumnCount(std::size_t outputs) { return int(std::min<std::size_t>(outputs, kMaxOutputColumns)); }
inline int outputRegionWidth(std::size_t outputs)
{
    return std::max(kMinOutputRegion, kCellWidth * outputColumnCount(outputs));
}
// The background of output column `position`: grey at 10 % on even positions.
inline QColor outputColumnBackground(int position)
{
    return position % 2 == 0 ? QColor(128, 128, 128, 26) : QColor(Qt::transparent);
}

// A fixed-width slot of a row, its content laid out left to right, on an
// optional background (the output columns' alternating grey).
class ColumnSlot : public QWidget {
public:
    ColumnSlot(int width, QColor background, QWidget* parent = nullptr);
    QHBoxLayout* row() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor bg_;
};

// The tables' shared fold state keys an input by this form of its identifier.
AudioDeviceIdentifier tableStateIdentifier(const audioin::AudioDeviceIdentifier& id);
// "Linux Audio Devices", "Hardware Audio Sources", "NDI Audio Sources".
QString inputCategoryTitle(DeviceCategory category);
// The text colour of a label; the tertiary label colour.
void tint(QWidget* w, const QColor& c);
QColor tertiaryLabel();

// Runs `tick` on the shared 0.1 s level tick while `view` is shown (a hidden
// tab's views are hidden too), and not at all otherwise.
class AudioTickWhileShown : public QObject {
public:
    AudioTickWhileShown(QWidget* view, std::function<void()> tick);
    ~AudioTickWhileShown() override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    std::function<void()> tick_;
    Subscription subscription_;
};

} // namespace mivo::ui::inputs
