/*
 * Fills the cells of an audio output row with editors that show a channel's or embedded output's
 * value and write the operator's choice back. A pick travels from the widget's signal to the
 * channel node, and a change made elsewhere comes back through an observed property that moves the
 * widget. The selection picker is rebuilt from the node's mode, so its entries and the meaning of
 * an index depend on that mode. Delay cells convert between stored units and milliseconds, and
 * meter cells take their level from a shared provider and leave painting to its strip when it has
 * one.
 */
#include "ui/audio/AudioOutputControls.h"

#include "ui/audio/AudioMeterStrip.h"

#include "features/interpretation/InterpretationManager.h"
#include "participants/ParticipantManagerModel.h"
#include "streams/StreamManagerModel.h"


#include "audio/outputs/AudioDevice.h"
#include "audio/outputs/AudioGainLabels.h"

#include "ui/shell/ViewGuard.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>

#include <cmath>

namespace mivo::ui {

// A channel without a level reads as silence: with two levels stored, index 2 or -1 gives 0.0.
double AudioMeterProvider::levelOf(int channelIndex) const
{
    const auto& l = levels.get();
    return channelIndex >= 0 && std::size_t(channelIndex) < l.size() ? l[std::size_t(channelIndex)] : 0.0;
}

// The order is the stored pan value: 0 is Mono, 1 Left, 2 Right.
QStringList audioPanLabels() { return {QStringLiteral("Mono"), QStringLiteral("Left"), QStringLiteral("Right")}; }

QStringList audioGainLabels() { return audioGainReductionLabels(); }

std::optional<double> parseDelayMs(const QString& text)
{
    // The whole text must match, so "12.5 ms" and " 40 " pass, while "-3", ".5" and "1,5" do not.
    // The unit is matched in lower case only.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*(?:ms)?\\s*$"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = m.captured(1).toDouble(&ok);
    // The pattern has no upper limit, so "1000.5" gets this far and is turned down here; 0 and
    // 1000 themselves are taken.
    if (!ok || !std::isfinite(v) || v < 0 || v > 1000)
        return std::nullopt;
    return v;
}

QString delayMsText(double ms) { return QStringLiteral("%1 ms").arg(std::lround(ms)); }

double roundDelayMs(double ms) { return std::round(ms); }

QString liveRouteText(const MISOAudioOutputNode& node)
{
    const auto live = node.liveRoute();
    // Nothing is shown without a live route or when it is the row's own pick, so an empty text
    // means that the row tells the truth.
    if (!live || live->samePick)
        return {};
    QString text = QStringLiteral("Live: ") + audioChannelModeLabel(live->mode);
    if (!live->detail.isEmpty())
        text += QString::fromUtf8(" – ") + live->detail;
    return text;
}

QString liveGainText(const MISOAudioOutputNode& node)
{
    const auto gain = node.liveGainReduction();
    if (!gain || *gain == node.gainReduction())
        return {};
    return QStringLiteral("Live gain: ") + audioGainReductionLabel(*gain);
}

void applyPick(MISOAudioOutputNode& node) { node.applyPick(); }

AudioTablePicker::AudioTablePicker(QWidget* parent) : QComboBox(parent)
{
    // The width follows the minimum contents length rather than the longest entry, so a long
    // stream or participant name does not widen the column.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// ---- mode ----

AudioModePicker::AudioModePicker(std::shared_ptr<MISOAudioOutputNode> node, QWidget* parent)
    : AudioTablePicker(parent), node_(std::move(node))
{
    addItems(audioChannelModeLabels());
    // The entry index is the numeric mode, here and in both handlers below, so the labels must
    // stay in the order of the enum.
    setCurrentIndex(int(node_->mode()));
    // Qt sends activated only for the operator's choice, also for the entry already shown. The
    // setCurrentIndex in the watch below does not send it, so a mode set elsewhere is not written
    // back.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        node_->setMode(MISOAudioChannelMode(i));
        applyPick(*node_);
    });
    watch_ = node_->modeProperty().observe(whileAlive(this, [this](MISOAudioChannelMode m, MISOAudioChannelMode) {
        setCurrentIndex(int(m));
    }));
}

// ---- selection ----

AudioOutputSelectionPicker::AudioOutputSelectionPicker(std::shared_ptr<MISOAudioOutputNode> node,
                                                       StreamManagerModel* streams,
                                                       MOSCParticipantManagerModel* participants, QWidget* parent)
    : AudioTablePicker(parent), node_(std::move(node)), streams_(streams), participants_(participants)
{
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int i) { chosen(i); });
    auto refill = whileAlive(this, [this] { fill(); });
    if (streams_) {
        // The outputs' names, watched again whenever the list changes.
        auto watchNames = [this, refill] {
            // Drops the watches of streams that may have left the list before the present ones are
            // watched.
            nameWatches_.clear();
            for (const auto& s : streams_->streams.get())
                nameWatches_.push_back(s->name.observe([refill](auto&, auto&) { refill(); }));
        };
        watches_.push_back(streams_->streams.observe(whileAlive(this, [refill, watchNames](auto&, auto&) {
            watchNames();
            refill();
        })));
        // The streams already listed are watched now, since the observer above does this only on a
        // change of the list.
        watchNames();
    }
    if (participants_)
        watches_.push_back(participants_->participants.observe([refill](auto&, auto&) { refill(); }));
    if (MOSCInterpretationManager::hasShared())
        watches_.push_back(
            MOSCInterpretationManager::shared().languages.observe([refill](auto&, auto&) { refill(); }));
    comeIntoView();
}

void AudioOutputSelectionPicker::comeIntoView()
{
    if (node_->mode() == MISOAudioChannelMode::output) {
        const int i = node_->selectionIndex();
        const int count = streams_ ? int(streams_->streams.get().size()) : 0;
        // With three streams, 0 to 2 stay and 3 becomes -1. Without a stream manager the count is
        // 0, so no index stays. Only this path resets the node; a refill merely shows the
        // placeholder for such an index.
        if (i < 0 || i >= count)
            node_->setSelectionIndex(-1);
    }
    fill();
}

void AudioOutputSelectionPicker::fill()
{
    // While set, chosen ignores activations, so that rebuilding the entries is not taken for a
    // pick.
    filling_ = true;
    clear();
    const auto gray = QColor(Qt::gray);
    switch (node_->mode()) {
    case MISOAudioChannelMode::output: {
        addItem(QStringLiteral("Select Output"));
        setItemData(0, gray, Qt::ForegroundRole);
        const auto& list = streams_ ? streams_->streams.get() : std::vector<MISOStreamPtr>{};
        for (const auto& s : list)
            addItem(s->name.get());
        const int i = node_->selectionIndex();
        // Entry 0 is the placeholder, so stream i sits at entry i + 1: with three streams, index 2
        // shows entry 3 and index 3 shows entry 0.
        setCurrentIndex(i >= 0 && i < int(list.size()) ? i + 1 : 0);
        break;
    }
    case MISOAudioChannelMode::participant: {
        addItem(QStringLiteral("Select Participant"));
        setItemData(0, gray, Qt::ForegroundRole);
        int current = 0;
        if (participants_) {
            int row = 1;
            for (const auto& p : participants_->participants.get()) {
                // The ID travels with the entry because names can be missing or shared; choose
                // finds the participant by it.
                addItem(p->userName.get().value_or(QString()), QVariant::fromValue<qlonglong>(p->mivoID.get()));
                // Starts from the channel's participant (the picker is made afresh with each row).
                const auto& chosen = participantSelection_ ? participantSelection_ : node_->participant();
                // Compared by ID, not by pointer. If the chosen participant is not in the list,
                // current stays 0 and the placeholder shows.
                if (chosen && chosen->mivoID.get() == p->mivoID.get())
                    current = row;
                ++row;
            }
        }
        setCurrentIndex(current);
        break;
    }
    case MISOAudioChannelMode::interpretation: {
        const QStringList langs =
            MOSCInterpretationManager::hasShared() ? MOSCInterpretationManager::shared().languages.get() : QStringList{};
        addItems(langs);
        // There is no placeholder here: a language that is not offered gives -1, which leaves no
        // entry selected.
        setCurrentIndex(int(langs.indexOf(node_->language())));
        break;
    }
    // The other modes have nothing to select, so the picker stays empty.
    default:
        break;
    }
    filling_ = false;
}

void AudioOutputSelectionPicker::chosen(int index)
{
    if (filling_)
        return;
    // The node must hold the new selection before the pick is applied, or the previous one would
    // be put in force.
    choose(index);
    applyPick(*node_);
}

void AudioOutputSelectionPicker::choose(int index)
{
    switch (node_->mode()) {
    case MISOAudioChannelMode::output: {
        const int count = streams_ ? int(streams_->streams.get().size()) : 0;
        // Undoes the placeholder's shift: entry 3 of three streams stores 2, and entry 0 stores
        // -1.
        node_->setSelectionIndex(index >= 1 && index <= count ? index - 1 : -1);
        break;
    }
    case MISOAudioChannelMode::participant: {
        MOSCParticipantPtr p;
        if (index >= 1 && participants_) {
            const auto id = itemData(index).toLongLong();
            for (const auto& q : participants_->participants.get())
                if (q->mivoID.get() == id)
                    p = q;
        }
        // Stays null for the placeholder or a participant who has gone, which clears the node's
        // participant too. A kept participant takes precedence over the node's in later refills.
        participantSelection_ = p;
        node_->setParticipant(p);
        break;
    }
    case MISOAudioChannelMode::interpretation:
        // Stored by its text, so a reordered language list does not change the channel's choice.
        if (index >= 0)
            node_->setLanguage(itemText(index));
        break;
    default:
        break;
    }
}

// ---- pan and gain ----

namespace {
// Pan and gain are indexes of their pickers' entries. Every choice is taken,
// the shown one's too: the node puts the whole pick in force again.
void bindPick(QComboBox* picker, Observable<unsigned>& property, const QString& name,
              std::function<void(unsigned)> pick)
{
    // A value beyond the entries maps to -1, no selection, instead of a wrong label: with three
    // pan entries, 2 selects the last and 3 selects none.
    bindPickerTakingEveryChoice<unsigned>(
        picker, property, name, [](int i) { return unsigned(i); },
        [picker](const unsigned& v) { return v < unsigned(picker->count()) ? int(v) : -1; },
        writeThrough<unsigned>([pick = std::move(pick)](const unsigned& v) { pick(v); }));
}
} // namespace

AudioPanPicker::AudioPanPicker(std::shared_ptr<MISOAudioOutputNode> node, QWidget* parent)
    : AudioTablePicker(parent), node_(std::move(node))
{
    addItems(audioPanLabels());
    // The callback holds its own shared pointer to the node, so it does not depend on this
    // picker's member.
    bindPick(this, node_->panProperty(), QStringLiteral("Pan"), [node = node_](unsigned v) { node->pickPan(v); });
}

AudioGainPicker::AudioGainPicker(std::shared_ptr<MISOAudioOutputNode> node, QWidget* parent)
    : AudioTablePicker(parent), node_(std::move(node))
{
    addItems(audioGainLabels());
    bindPick(this, node_->gainReductionProperty(), QStringLiteral("Gain"),
             [node = node_](unsigned v) { node->pickGainReduction(v); });
}

EmbeddedAudioGainPicker::EmbeddedAudioGainPicker(const EmbeddedAudioOutput& audio, QWidget* parent)
    : AudioTablePicker(parent)
{
    addItems(audioGainLabels());
    // The operator's pick comes by `activated`; the entry shown again changes nothing.
    bindPickerTakingEveryChoice<int>(
        this, audio.gainReduction(), QStringLiteral("Embedded Audio Gain"), [](int i) { return i; },
        [this](const int& v) { return v >= 0 && v < count() ? v : -1; });
}

// ---- delay ----

DelaySliderView::DelaySliderView(QWidget* parent) : QWidget(parent)
{
    // The public constructor delegates here first and sets take_ and read_ afterwards. The
    // connection below may refer to take_ because editing can finish only once construction is
    // over.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    slider_ = new QSlider(Qt::Horizontal, this);
    // Whole milliseconds, with the same limits that parseDelayMs accepts for typed text.
    slider_->setRange(0, 1000);
    field_ = new QLineEdit(this);
    field_->setFixedWidth(80);
    field_->setAlignment(Qt::AlignRight);
    row->addWidget(slider_, 1);
    row->addWidget(field_);
    // Out of range or not a number: the field shows the value in force again.
    connect(field_, &QLineEdit::editingFinished, this, [this] { take_(parseDelayMs(field_->text()), true); });
}

DelaySliderView* DelaySliderView::forChannel(std::shared_ptr<MISOAudioOutputNode> node, QWidget* parent)
{
    // A channel's delay is kept in seconds, whole milliseconds of it.
    Observable<float>& delay = node->delayProperty();
    // At 1000 ms per unit, 0.25 shows as 250 ms, and a typed 12.6 is rounded to 13 ms and written
    // as 0.013. Writes go through setDelay rather than straight to the property.
    return new DelaySliderView(delay, 1000.0, true, writeThrough<float>([node](const float& s) { node->setDelay(s); }),
                               parent);
}

DelaySliderView* embeddedAudioDelayCell(const EmbeddedAudioOutput& audio, QWidget* parent)
{
    // One unit is one millisecond and nothing is rounded on writing: a typed 12.5 is stored as
    // 12.5, though the field's text shows 13 ms.
    return new DelaySliderView(audio.delayMs(), 1.0, false, {}, parent);
}

// ---- meter ----

AudioTableMeterCell::AudioTableMeterCell(int channelIndex, AudioMeterProvider& provider, QWidget* parent)
    : LevelGauge(GaugeOrientation::horizontal, 20.0, parent), channelIndex_(channelIndex), strip_(provider.strip)
{
    setAccessibleName(QStringLiteral("Audio"));
    // Attached before the first value is set, so that the repaint this causes already goes to the
    // strip.
    if (strip_)
        strip_->attach(this);
    setValue(provider.levelOf(channelIndex_));
    watch_ = provider.levels.observe(whileAlive(this, [this](const std::vector<double>& l, const std::vector<double>&) {
        // The list may be shorter than the channel's index; the bar then falls to 0 instead of
        // keeping its last level.
        setValue(channelIndex_ < int(l.size()) ? l[std::size_t(channelIndex_)] : 0.0);
    }));
}

AudioTableMeterCell::~AudioTableMeterCell()
{
    // The strip may be destroyed before its cells; the QPointer is then null and there is nothing
    // to leave.
    if (strip_)
        strip_->detach(this);
}

void AudioTableMeterCell::paintEvent(QPaintEvent* e)
{
    if (!strip_)
        LevelGauge::paintEvent(e); // with a strip, the strip above draws this cell
}

void AudioTableMeterCell::repaintSpan(const QRect& span)
{
    // The strip covers this cell and does the drawing, so the changed stretch is reported to it;
    // repainting the cell itself would draw nothing.
    if (strip_)
        strip_->cellChanged(this, span);
    else
        LevelGauge::repaintSpan(span);
}

} // namespace mivo::ui
