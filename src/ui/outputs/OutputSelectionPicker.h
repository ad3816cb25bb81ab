#pragma once
// The selection pickers of an output: which participant, spotlight position
// or gallery position it shows. `OutputSelectionPicker` is the table's
// native picker, `FillingOutputSelectionPicker` the card's full-width
// popup; both are written against MISOHasSelector and show nothing in the
// modes that follow the meeting by themselves.
//
// Participant modes offer "Select Participant", the automatic entry ("Auto",
// or "Auto (<name>)" once auto-assignment has filled the output), then the
// participants of OutputParticipantPickerSupport::participantsToShow (the
// list OSC numbers 2 and up count), each "--NO USER--" without a name and
// marked " (offline)" when it cannot be assigned live. Choosing "Auto"
// clears the participant and turns auto-assignment on (the output asks for
// its own pass); choosing the placeholder or a participant turns it off,
// sets the participant and runs one auto-assignment pass. Position modes
// offer "Select <unit>" and the positions and write `selectionIndex`
// (Spotlight: 0 none, 1..9; Gallery Index: -1 none, 0..48).
//
// Entries are keyed by what they stand for, so a choice made in a menu
// that was outdated when it was clicked still picks the entry clicked.

#include "ui/controls/CustomPicker.h"
#include "ui/outputs/PickerSupport.h"

#include "streams/MISOHasSelector.h"
#include "streams/OutputParticipantPickerSupport.h"

#include "core/Observable.h"

#include <functional>
#include <memory>
#include <vector>

namespace mivo {
class StreamManagerModel;
}

namespace mivo::ui {

enum class SelectionLayoutKind { none, participants, positions };

struct SelectionEntry {
    QString title;
    QVariant key;
    bool placeholder = false;
    bool liveAssignable = true; // participants: drawn in the secondary colour when not
};

struct SelectionLayout {
    SelectionLayoutKind kind = SelectionLayoutKind::none;
    std::vector<SelectionEntry> entries;
    // The participants of entries 2 and up (participant layouts).
    std::vector<MOSCParticipantPtr> shown;
    int cardSelected = 0;   // the card popup's position (outside the list: none)
    int tableSelected = -1; // the table picker's entry, -1 for none
    // The participant the output keeps that the list does not offer (shown as not found).
    QString missing = {};
};

// Pure but for the participants' own fields.
SelectionLayout selectionLayout(const MISOHasSelector& selector, const std::vector<MOSCParticipantPtr>& registry,
                                const ParticipantOfferRules& rules);
// Applies the choice of the entry keyed `key` as the newest layout knows it;
// false (and nothing changed) when it knows no such entry.
bool applySelectionChoice(MISOHasSelector& selector, StreamManagerModel& model, const SelectionLayout& newest,
                          const QVariant& key);

// Calls back whenever a selection picker's layout may have changed: the
// selector's fields and mode, the registry's list and each listed
// participant's name, presence, waiting-room flag, role and id, and the
// offline matching rule.
class SelectionWatcher {
public:
    SelectionWatcher(MISOHasSelector& selector, QObject* context, std::function<void()> changed);

private:
    void watchParticipants();
    QObject* context_;
    std::function<void()> changed_;
    std::vector<Subscription> fixed_;
    std::vector<Subscription> perParticipant_;
};

class OutputSelectionPicker : public TablePicker {
    Q_OBJECT
public:
    OutputSelectionPicker(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, QWidget* parent = nullptr);
    const SelectionLayout& layout() const { return layout_; }
    void refresh();

private:
    std::weak_ptr<MISOStream> stream_;
    StreamManagerModel& model_;
    SelectionLayout layout_;
    std::unique_ptr<SelectionWatcher> watcher_;
};

class FillingOutputSelectionPicker : public CustomPicker {
    Q_OBJECT
public:
    FillingOutputSelectionPicker(std::shared_ptr<MISOStream> stream, StreamManagerModel& model,
                                 QWidget* parent = nullptr);
    const SelectionLayout& layout() const { return layout_; }
    void refresh();

private:
    std::weak_ptr<MISOStream> stream_;
    StreamManagerModel& model_;
    SelectionLayout layout_;
    std::unique_ptr<SelectionWatcher> watcher_;
};

} // namespace mivo::ui
