#pragma once
// The cells of an output channel's row and of an output's embedded-audio
// rows, each bound to one value and writing it directly:
//
// - `AudioModePicker`: the nine channel modes.
// - `AudioOutputSelectionPicker`: by mode, the ISO outputs ("Select Output"
//   first; the shown choice re-reads the channel's index when the picker
//   comes into view, an index past the list is reset to -1), the meeting's
//   participants ("Select Participant" first) or its interpretation languages.
// - `AudioPanPicker`, `AudioGainPicker`: bound to the channel's pan and gain
//   (a change made elsewhere is shown); every choice, the shown one's too,
//   puts the channel's whole pick in force.
// - `EmbeddedAudioGainPicker`: bound to an output's one embedded-audio gain.
// - `DelaySliderView`: a 0..1000 ms slider and field; a channel's delay is
//   stored in whole milliseconds; a typed value outside the range or not a
//   number is not taken. `EmbeddedAudioDelayCell` edits the output's delay
//   in milliseconds, fractions kept.
// - `AudioTableMeterCell`: the shared level gauge (0..20, 5 points thick) of
//   one channel, fed by the table's `AudioMeterProvider`.

#include "ui/controls/LevelGauge.h"
#include "ui/shell/ControlBindings.h"

#include "audio/outputs/AudioOutputNode.h"
#include "audio/outputs/EmbeddedAudioOutput.h"

#include "core/Observable.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {
class StreamManagerModel;
class MOSCParticipantManagerModel;
} // namespace mivo

namespace mivo::ui {

class AudioMeterStrip;

// One level per output channel, in channel order; storing an equal list
// tells nobody.
class AudioMeterProvider {
public:
    Observable<std::vector<double>> levels{std::vector<double>{}};
    double levelOf(int channelIndex) const;
    // The table's strip that paints the cells of this provider; none: each cell paints itself.
    QPointer<AudioMeterStrip> strip;
};

QStringList audioPanLabels();
QStringList audioGainLabels();
// What a typed delay means: whole or fractional milliseconds 0..1000, with or
// without " ms"; none for anything else.
std::optional<double> parseDelayMs(const QString& text);
QString delayMsText(double ms);
// Whole milliseconds, halves away from zero.
double roundDelayMs(double ms);

// What a channel's item plays when it is not what the row shows (a route or
// a gain set over OSC, which leave the channel's own choice alone):
// "Live: Participant – Rosa", "Live gain: Mute"; empty when they agree.
QString liveRouteText(const MISOAudioOutputNode& node);
QString liveGainText(const MISOAudioOutputNode& node);
// A pick in a row: applied to the channel's item even when the row already
// showed it, so that the item plays what the row shows.
void applyPick(MISOAudioOutputNode& node);

// A picker of the tables: its label hidden, in the shared picker look.
class AudioTablePicker : public QComboBox {
    Q_OBJECT
public:
    explicit AudioTablePicker(QWidget* parent = nullptr);
};

class AudioModePicker : public AudioTablePicker {
    Q_OBJECT
public:
    explicit AudioModePicker(std::shared_ptr<MISOAudioOutputNode> node, QWidget* parent = nullptr);

private:
    std::shared_ptr<MISOAudioOutputNode> node_;
    Subscription watch_;
};

class AudioOutputSelectionPicker : public AudioTablePicker {
    Q_OBJECT
public:
    AudioOutputSelectionPicker(std::shared_ptr<MISOAudioOutputNode> node, StreamManagerModel* streams,
                               MOSCParticipantManagerModel* participants, QWidget* parent = nullptr);
    // Rebuilds the options for the channel's mode (and, for Output, re-reads its index).
    void comeIntoView();

private:
    void fill();
    void chosen(int index);
    void choose(int index);
    std::shared_ptr<MISOAudioOutputNode> node_;
    StreamManagerModel* streams_;
    MOSCParticipantManagerModel* participants_;
    MOSCParticipantPtr participantSelection_;
    std::vector<Subscription> watches_;
    std::vector<Subscription> nameWatches_;
    bool filling_ = false;
};

class AudioPanPicker : public AudioTablePicker {
    Q_OBJECT
public:
    explicit AudioPanPicker(std::shared_ptr<MISOAudioOutputNode> node, QWidget* parent = nullptr);

private:
    std::shared_ptr<MISOAudioOutputNode> node_;
};

class AudioGainPicker : public AudioTablePicker {
    Q_OBJECT
public:
    explicit AudioGainPicker(std::shared_ptr<MISOAudioOutputNode> node, QWidget* parent = nullptr);

private:
    std::shared_ptr<MISOAudioOutputNode> node_;
};

class DelaySliderView : public QWidget {
    Q_OBJECT
public:
    // Shows `delay` (each unit `msPerUnit` milliseconds) on the slider and the
    // field, both bound to it; the operator's change goes through `write`
    // (none: it is set on the property). `wholeMs` rounds to whole milliseconds.
    template <class T>
    DelaySliderView(Observable<T>& delay, double msPerUnit, bool wholeMs, typename BoundControl<T>::Request write = {},
                    QWidget* parent = nullptr)
        : DelaySliderView(parent)
    {
        const auto toMs = [msPerUnit, wholeMs](const T& v) {
            const double ms = double(v) * msPerUnit;
            return wholeMs ? roundDelayMs(ms) : ms;
        };
        const auto fromMs = [msPerUnit, wholeMs](double ms) { return T((wholeMs ? roundDelayMs(ms) : ms) / msPerUnit); };
        const QString name = QStringLiteral("Delay");
        auto* bySlider = bindConverted<T>(
            slider_, delay, name, [toMs](const T& v) { return int(std::lround(toMs(v))); },
            [fromMs](int ms) { return fromMs(ms); }, write);
        auto* byField = new BoundControl<T>(
            field_, delay, name, [field = field_, toMs](const T& v) { field->setText(delayMsText(toMs(v))); }, write);
        read_ = [&delay, toMs] { return toMs(delay.get()); };
        // The bound control of a change shows it too: a value set here, or a
        // typed text the field does not take, shows what is in force.
        take_ = [bySlider, byField, fromMs](std::optional<double> ms, bool typed) {
            BoundControl<T>* by = typed ? byField : bySlider;
            if (ms)
                by->operatorChanged(fromMs(*ms));
            by->reshow();
        };
    }
    static DelaySliderView* forChannel(std::shared_ptr<MISOAudioOutputNode> node, QWidget* parent = nullptr);
    // In milliseconds.
    double value() const { return read_(); }
    // The operator's change, as made on the slider.
    void setValue(double ms) { take_(ms, false); }
    QSlider* slider() const { return slider_; }
    QLineEdit* field() const { return field_; }

private:
    explicit DelaySliderView(QWidget* parent);
    std::function<double()> read_;
    std::function<void(std::optional<double> ms, bool typed)> take_;
    QSlider* slider_ = nullptr;
    QLineEdit* field_ = nullptr;
};

class EmbeddedAudioGainPicker : public AudioTablePicker {
    Q_OBJECT
public:
    // `audio` has an output, which must outlive the picker.
    explicit EmbeddedAudioGainPicker(const EmbeddedAudioOutput& audio, QWidget* parent = nullptr);
};

// `audio` has an output, which must outlive the cell.
DelaySliderView* embeddedAudioDelayCell(const EmbeddedAudioOutput& audio, QWidget* parent = nullptr);

class AudioTableMeterCell : public LevelGauge {
    Q_OBJECT
public:
    AudioTableMeterCell(int channelIndex, AudioMeterProvider& provider, QWidget* parent = nullptr);
    ~AudioTableMeterCell() override;
    int channelIndex() const { return channelIndex_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void repaintSpan(const QRect& span) override;

private:
    int channelIndex_;
    QPointer<AudioMeterStrip> strip_;
    Subscription watch_;
};

} // namespace mivo::ui
