#pragma once
// The 16 ducking levels of the talkback settings page, one slot per output
// position: the output's name (or "MivoISO n" where no output is), "Full
// interrupt", the level's slider, "No ducking", a reset to 40 % and the
// percentage, a divider after each slot but the last. A slot with a
// talkback channel moves the channel's own level (applied at once while
// the channel is ducked); one without moves the level the talkback model
// keeps for that output or position. The slots are rebuilt when the
// channels or the outputs change; a renamed output only relabels its slot,
// so a slider in the operator's hand stays. Main thread.

#include "ui/talkback/TalkbackControlsModel.h"

#include "core/Observable.h"

#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace mivo {
class StreamManagerModel;
}

namespace mivo::ui {

class LevelSlider;

class TalkbackDuckingVolumeSliders : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlots = 16;
    static constexpr int kLabelWidth = 250;

    TalkbackDuckingVolumeSliders(TalkbackControlsModel& model, StreamManagerModel& streams, QWidget* parent = nullptr);

    // Slot i's label text and level slider.
    QLabel* slotLabel(int i) const { return labels_[std::size_t(i)]; }
    LevelSlider* slotSlider(int i) const { return sliders_[std::size_t(i)]; }
    // Whether slot i moves a channel's level.
    bool slotHasChannel(int i) const;
    int dividerCount() const { return dividers_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void paintLabels();

    TalkbackControlsModel& model_;
    StreamManagerModel& streams_;
    QVBoxLayout* column_ = nullptr;
    QWidget* body_ = nullptr;
    std::vector<QLabel*> labels_;
    std::vector<LevelSlider*> sliders_;
    std::vector<bool> hasChannel_;
    int dividers_ = 0;
    std::vector<Subscription> subscriptions_;
    // The names of the outputs the slots show, until the next rebuild.
    std::vector<Subscription> nameWatches_;
};

} // namespace mivo::ui
