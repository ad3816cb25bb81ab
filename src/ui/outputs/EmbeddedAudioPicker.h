#pragma once
// The embedded-audio pickers of an output: `EmbeddedAudioPicker` in the
// table and `FillingEmbeddedAudioPicker` on the card, over "Off", "ISO" and
// "Mix". Only what is legal is offered: nothing while the destination takes
// no audio (the table picker is disabled, the card's entries are), and not
// "ISO" while the output follows the active or unique speaker. A choice,
// also of the mode shown, is the operator's own (`applyEmbeddedAudioModeChoice`:
// remembered for later destinations, no longer the default).

#include "ui/controls/CustomPicker.h"
#include "ui/outputs/PickerSupport.h"

#include "core/Observable.h"

#include <memory>
#include <vector>

namespace mivo {
class MISOStream;
enum class MISOAudioMode : int;
} // namespace mivo

namespace mivo::ui {

// "ISO" while the output follows the active or unique speaker.
bool isIllegalEmbeddedAudioChoice(const MISOStream& stream, MISOAudioMode mode);
// Whether the entry for `mode` can be chosen in the card.
bool embeddedAudioEntryEnabled(const MISOStream& stream, MISOAudioMode mode);

class EmbeddedAudioPicker : public QWidget {
    Q_OBJECT
public:
    EmbeddedAudioPicker(std::shared_ptr<MISOStream> stream, bool showLabel, QWidget* parent = nullptr);
    TablePicker* picker() const { return picker_; }
    void refresh();

private:
    std::weak_ptr<MISOStream> stream_;
    TablePicker* picker_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

class FillingEmbeddedAudioPicker : public QWidget {
    Q_OBJECT
public:
    FillingEmbeddedAudioPicker(std::shared_ptr<MISOStream> stream, bool showLabel, QWidget* parent = nullptr);
    CustomPicker* picker() const { return picker_; }
    void refresh();

private:
    std::weak_ptr<MISOStream> stream_;
    CustomPicker* picker_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace mivo::ui
