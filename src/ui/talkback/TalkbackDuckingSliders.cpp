/*
 * Builds a fixed number of ducking rows, each with a name and a level slider, whether or not an
 * output or a channel exists for the slot. A slot with a channel edits that channel's own level;
 * one without reads and writes the model's level by position. When the channel list or the output
 * list changes, the whole body is thrown away and built again, so pointers to labels and sliders
 * must not be kept across such a change. A renamed output only changes its label, and enabling or
 * disabling only recolours the labels.
 */
#include "ui/talkback/TalkbackDuckingSliders.h"

#include "ui/talkback/LevelSlider.h"

#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mivo::ui {

namespace {

QLabel* smallSecondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Theme::secondaryLabel());
    label->setPalette(p);
    return label;
}

// A channel's level: the channel stays alive as long as the binding on its level.
LevelSource channelLevel(const TalkbackChannelPtr& channel)
{
    struct Keep {
        TalkbackChannelPtr channel; // destroyed after the binding below
        std::shared_ptr<void> binding;
    };
    LevelSource source = observableLevel(channel->duckingVolume);
    // The old keepAlive is copied into Keep before the assignment replaces it, so the binding is
    // never released in between.
    source.keepAlive = std::make_shared<Keep>(Keep{channel, source.keepAlive});
    return source;
}

} // namespace

TalkbackDuckingVolumeSliders::TalkbackDuckingVolumeSliders(TalkbackControlsModel& model, StreamManagerModel& streams,
                                                           QWidget* parent)
    : QWidget(parent), model_(model), streams_(streams)
{
    setObjectName(QStringLiteral("TalkbackDuckingVolumeSliders"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    auto again = whileAlive(this, [this](const auto&...) { rebuild(); });
    subscriptions_.push_back(model_.channels().observe(again));
    subscriptions_.push_back(streams_.streams.observe(again));
    rebuild();
}

// The index is not checked and must lie from 0 to kSlots - 1.
bool TalkbackDuckingVolumeSliders::slotHasChannel(int i) const { return hasChannel_[std::size_t(i)]; }

void TalkbackDuckingVolumeSliders::rebuild()
{
    // Takes all the rows with it, so the lists of plain pointers are emptied before anything reads
    // them again.
    delete body_;
    nameWatches_.clear();
    labels_.clear();
    sliders_.clear();
    hasChannel_.clear();
    dividers_ = 0;
    body_ = new QWidget(this);
    auto* rows = new QVBoxLayout(body_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    const auto& channels = model_.channels().get();
    const auto& streams = streams_.streams.get();
    for (int i = 0; i < kSlots; ++i) {
        // The two lists may differ in length and be shorter than kSlots, so each is checked on its
        // own. A slot can have a name without a channel; one without an output is numbered from
        // one, so index 4 shows 5.
        const TalkbackChannelPtr channel = i < int(channels.size()) ? channels[std::size_t(i)] : nullptr;
        const QString name = i < int(streams.size()) ? streams[std::size_t(i)]->name.get()
                                                     : QStringLiteral("MivoISO %1").arg(i + 1);
        LevelSource source;
        if (channel) {
            source = channelLevel(channel);
        } else {
            // The slot index is captured by value, as the loop variable is gone when these run.
            // The watch is not per position: a change of any kept level refreshes each slider
            // without a channel.
            source.read = [this, i] { return model_.duckingVolume(i); };
            source.write = [this, i](float v) { model_.setDuckingVolume(v, i); };
            source.watch = [this](std::function<void()> changed) { return model_.watchDuckingLevels(std::move(changed)); };
        }
        auto* slot = new QWidget(body_);
        slot->setObjectName(QStringLiteral("duckingSlot"));
        auto* row = new QHBoxLayout(slot);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(6);
        // The slot's label row, at most 250 wide: its name, then "Full interrupt" at the track's low end.
        auto* labelRow = new QWidget(slot);
        labelRow->setMaximumWidth(kLabelWidth);
        auto* lr = new QHBoxLayout(labelRow);
        lr->setContentsMargins(0, 0, 0, 0);
        lr->setSpacing(6);
        auto* label = new QLabel(name, labelRow);
        label->setObjectName(QStringLiteral("slotLabel"));
        label->setToolTip(name);
        if (i < int(streams.size())) { // a renamed output relabels its slot, nothing else
            auto relabel = [label](const QString& now, const QString&) {
                label->setText(now);
                label->setToolTip(now);
            };
            // Tied to the label's lifetime rather than to this widget's, because the label dies at
            // each rebuild while this widget stays.
            nameWatches_.push_back(streams[std::size_t(i)]->name.observe(whileAlive(label, relabel)));
        }
        label->setMinimumWidth(40);
        // The name's natural width is ignored, so a long one cannot widen the row; the tooltip
        // still gives it in full.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        lr->addWidget(label, 1);
        lr->addWidget(smallSecondary(QStringLiteral("Full interrupt"), labelRow));
        row->addWidget(labelRow, 1);
        auto* slider = new LevelSlider(kDuckingLevelScale, std::move(source), QStringLiteral("Reset Ducking"), 28, slot);
        // Index 1 lies between the slider and its reset button, which puts the text at the track's
        // high end. The unchecked cast relies on LevelSlider using a QHBoxLayout with the slider
        // first.
        static_cast<QHBoxLayout*>(slider->layout())->insertWidget(1, smallSecondary(QStringLiteral("No ducking"), slider));
        row->addWidget(slider, 2);
        rows->addWidget(slot);
        labels_.push_back(label);
        sliders_.push_back(slider);
        hasChannel_.push_back(channel != nullptr);
        // Lines stand only between slots, so there is one fewer than there are slots.
        if (i + 1 < kSlots) {
            auto* divider = new QFrame(body_);
            divider->setObjectName(QStringLiteral("slotDivider"));
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("QFrame#slotDivider { background: rgba(255,255,255,25); border: none; }"));
            rows->addWidget(divider);
            ++dividers_;
        }
    }
    column_->addWidget(body_);
    // The new labels still have the default palette, so they are coloured after each rebuild.
    paintLabels();
}

void TalkbackDuckingVolumeSliders::paintLabels()
{
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        // Enabled slots are primary with a channel and secondary without one; when the widget is
        // disabled, both become secondary at half opacity.
        QColor c = !isEnabled() ? Theme::secondaryLabel() : hasChannel_[i] ? Theme::primaryLabel() : Theme::secondaryLabel();
        if (!isEnabled())
            c.setAlphaF(0.5); // the tertiary shade
        QPalette p = labels_[i]->palette();
        p.setColor(QPalette::WindowText, c);
        labels_[i]->setPalette(p);
    }
}

void TalkbackDuckingVolumeSliders::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Qt also sends this event when a parent is disabled or enabled, so the labels follow the
    // surrounding page as well.
    if (event->type() == QEvent::EnabledChange)
        paintLabels();
}

} // namespace mivo::ui
