/*
 * Offers the sources an output can show, either participants or numbered positions, in a table
 * picker and a card picker. Both draw from one layout computed from the output, the participant
 * registry and the offer rules, and both hand the chosen key back with that layout to be applied.
 * Entries are known by string keys and not by row, so a choice is matched against what was
 * offered. The watcher calls refresh() when something the layout depends on changes, which
 * replaces the stored layout as a whole.
 */
#include "ui/outputs/OutputSelectionPicker.h"

#include "ui/shell/Theme.h"
#include "ui/shell/ViewGuard.h"

#include "streams/StreamManagerModel.h"
#include "streams/autoassign/AutoAssignSettings.h"
#include "streams/autoassign/ParticipantOfferRules.h"

#include "participants/ParticipantManager.h"

namespace mivo::ui {

namespace {

const QString kNone = QStringLiteral("none");
const QString kAuto = QStringLiteral("auto");

// User id 42 gives "p:42". A record without an id of at least 1 is known by its address, so that
// key holds only as long as the same record object is used.
QVariant participantKey(const MOSCParticipantPtr& p)
{
    // The meeting's user id where there is one, so a replaced record is the same entry.
    if (p->mivoID.get() >= 1)
        return QStringLiteral("p:%1").arg(p->mivoID.get());
    return QStringLiteral("o:%1").arg(quintptr(p.get()));
}

QVariant positionKey(int value) { return QStringLiteral("i:%1").arg(value); }

const std::vector<MOSCParticipantPtr>& registryParticipants()
{
    return MOSCParticipantManager::sharedManager().model().participants.get();
}

} // namespace

// Row 0 is the placeholder in both kinds. For participants, row 1 is Auto and people start at row
// 2; for positions, the options start at row 1. The card and the table have separate selected rows
// because they treat a position outside the options differently.
SelectionLayout selectionLayout(const MISOHasSelector& selector, const std::vector<MOSCParticipantPtr>& registry,
                                const ParticipantOfferRules& rules)
{
    namespace support = OutputParticipantPickerSupport;
    SelectionLayout layout;
    const QString placeholder = QStringLiteral("Select ") + selector.selectionUnitType();
    const MOSCParticipantPtr& current = selector.participant.get();
    if (selector.selectionIsParticipant()) {
        layout.kind = SelectionLayoutKind::participants;
        // The name is added to Auto only when automatic assignment has filled the output;
        // otherwise the entry reads plain "Auto".
        const bool filled = selector.isAutoAssign.get() && current;
        const QString autoLabel =
            filled ? QStringLiteral("Auto (") + current->userName.get().value_or(QString()) + QLatin1Char(')')
                   : QStringLiteral("Auto");
        layout.entries.push_back({placeholder, kNone, true, true});
        layout.entries.push_back({autoLabel, kAuto, false, true});
        layout.shown = support::participantsToShow(registry, current, rules);
        for (const auto& p : layout.shown) {
            // A participant who cannot be assigned live stays in the list, with "(offline)" after
            // the name and a flag that the table uses to dim the entry.
            const bool live = support::isLiveAssignable(p, registry);
            QString title = p->userName.get().value_or(QStringLiteral("--NO USER--"));
            if (!live)
                title += QStringLiteral(" (offline)");
            layout.entries.push_back({title, participantKey(p), false, live});
        }
        // Automatic assignment selects the Auto row even when a participant is filled in, since
        // that name is already part of the row's label.
        if (selector.isAutoAssign.get()) {
            layout.cardSelected = 1;
        } else if (current) {
            // The output keeps a participant the list no longer offers (who
            // left, with offline matching off): named, not "Select Participant".
            layout.cardSelected = -1;
            // Assumes the participant is missing and takes that back if the loop finds them in the
            // list.
            layout.missing = current->userName.get().value_or(QStringLiteral("--NO USER--"));
            for (std::size_t k = 0; k < layout.shown.size(); ++k)
                if (support::sameParticipant(layout.shown[k], current)) {
                    // The two leading entries shift the list: the first person shown is row 2.
                    layout.cardSelected = int(k) + 2;
                    layout.missing.clear();
                    break;
                }
        }
        layout.tableSelected = layout.cardSelected;
        return layout;
    }
    const QStringList options = selector.selectionOptions();
    // Without options the layout goes back with no entries and its kind untouched.
    if (options.isEmpty())
        return layout;
    layout.kind = SelectionLayoutKind::positions;
    const bool spotlight = selector.selectionUnitType() == QLatin1String("Spotlight");
    // Spotlight positions count from 1, with 0 for no choice; other kinds count from 0, with -1
    // for no choice.
    const int none = spotlight ? 0 : -1;
    layout.entries.push_back({placeholder, positionKey(none), true, true});
    // The first option therefore gets the key "i:1" for Spotlight and "i:0" otherwise.
    for (int i = 0; i < options.size(); ++i)
        layout.entries.push_back({options[i], positionKey(spotlight ? i + 1 : i), false, true});
    const int index = selector.selectionIndex.get();
    // Index 2 is row 2 for Spotlight and row 3 otherwise, and a negative index of the other kinds
    // falls back to the placeholder. There is no upper limit here.
    layout.cardSelected = spotlight ? index : (index < 0 ? 0 : index + 1);
    // The table finds its row by key instead, so an index that belongs to no entry leaves the
    // selected row at its initial value.
    for (std::size_t k = 0; k < layout.entries.size(); ++k)
        if (layout.entries[k].key == positionKey(index))
            layout.tableSelected = int(k);
    return layout;
}

// Writes a choice to the output and returns true, or returns false and changes nothing when the
// key is not part of the given layout.
bool applySelectionChoice(MISOHasSelector& selector, StreamManagerModel& model, const SelectionLayout& newest,
                          const QVariant& key)
{
    if (newest.kind == SelectionLayoutKind::positions) {
        for (const auto& e : newest.entries)
            if (e.key == key) {
                // Dropping the two characters of the prefix turns "i:3" back into 3; the key has
                // just been found among the entries, so it has this form.
                selector.selectionIndex.set(key.toString().mid(2).toInt());
                return true;
            }
        return false;
    }
    if (newest.kind != SelectionLayoutKind::participants)
        return false;
    if (key == kAuto) {
        // The output asks for its own auto-assignment pass.
        selector.participant.set(nullptr);
        // The participant is emptied first, so whoever is told of the switch to automatic no
        // longer finds the earlier person.
        selector.isAutoAssign.set(true);
        return true;
    }
    MOSCParticipantPtr chosen;
    // The placeholder's key leaves the choice null, which clears the output below. Another key
    // must belong to a person in the layout, otherwise the output is left alone.
    if (key != kNone) {
        for (const auto& p : newest.shown)
            if (participantKey(p) == key)
                chosen = p;
        if (!chosen)
            return false;
    }
    // Automatic assignment is turned off before the person is set, and the other outputs'
    // assignments are evaluated last, when both values are final.
    selector.isAutoAssign.set(false);
    selector.participant.set(chosen);
    model.evaluateAutoAssignments();
    return true;
}

// Keeps two groups of subscriptions: a fixed one for the output, the offline matching setting and
// the registry list, and one for the people in that list, which is renewed when the list changes.
SelectionWatcher::SelectionWatcher(MISOHasSelector& selector, QObject* context, std::function<void()> changed)
    : context_(context), changed_(std::move(changed))
{
    auto redraw = whileAlive(context, [this](const auto&...) { changed_(); });
    fixed_.push_back(selector.participant.observe(redraw));
    fixed_.push_back(selector.isAutoAssign.observe(redraw));
    fixed_.push_back(selector.selectionIndex.observe(redraw));
    fixed_.push_back(selector.observeSelectionKind([redraw] { redraw(); }));
    fixed_.push_back(AutoAssignSettings::shared().offlineParticipantMatchingProperty().observe(redraw));
    fixed_.push_back(MOSCParticipantManager::sharedManager().model().participants.observe(
        whileAlive(context, [this](const auto&...) {
            // The new people are subscribed to before the redraw, so their later changes are
            // followed too.
            watchParticipants();
            changed_();
        })));
    watchParticipants();
}

void SelectionWatcher::watchParticipants()
{
    // Clearing first drops the subscriptions to people who have left and keeps those who stay from
    // being watched twice.
    perParticipant_.clear();
    auto redraw = whileAlive(context_, [this](const auto&...) { changed_(); });
    for (const auto& p : registryParticipants()) {
        perParticipant_.push_back(p->userName.observe(redraw));
        perParticipant_.push_back(p->isOnline.observe(redraw));
        perParticipant_.push_back(p->isInWaitingRoom.observe(redraw));
        perParticipant_.push_back(p->role.observe(redraw));
        perParticipant_.push_back(p->mivoID.observe(redraw));
    }
}

// ---- the table's picker ----

OutputSelectionPicker::OutputSelectionPicker(std::shared_ptr<MISOStream> stream, StreamManagerModel& model,
                                             QWidget* parent)
    : TablePicker(QStringLiteral("Participant"), parent), stream_(stream), model_(model)
{
    setObjectName(QStringLiteral("OutputSelectionPicker"));
    // Without an output there is nothing to watch, and refresh() below works with an empty layout.
    if (stream)
        watcher_ = std::make_unique<SelectionWatcher>(*stream, this, [this] { refresh(); });
    // QComboBox sends activated for a user's choice and not when the program sets the current row,
    // so refilling the picker in refresh() does not count as a choice.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        const auto s = stream_.lock();
        if (s && i >= 0 && i < int(layout_.entries.size())) {
            const SelectionLayout layout = layout_; // the choice redraws the picker
            applySelectionChoice(*s, model_, layout, layout.entries[std::size_t(i)].key);
        }
        // Also runs after a refused choice, which puts the picker back to what the output really
        // has.
        refresh();
    });
    refresh();
}

void OutputSelectionPicker::refresh()
{
    const auto s = stream_.lock();
    layout_ = s ? selectionLayout(*s, registryParticipants(), liveParticipantOfferRules()) : SelectionLayout{};
    setVisible(layout_.kind != SelectionLayoutKind::none);
    std::vector<TablePickerEntry> entries;
    for (const auto& e : layout_.entries) {
        TablePickerEntry t = tableEntry(e.title);
        t.prompt = e.placeholder;
        if (e.placeholder)
            t.color = Theme::systemGray();
        else if (!e.liveAssignable)
            t.color = Theme::secondaryLabel();
        entries.push_back(std::move(t));
    }
    // QComboBox shows its placeholder text while no row is selected, which is the case when the
    // output's participant is missing from the list and the selected row is -1.
    setPlaceholderText(layout_.missing.isEmpty() ? QString() : CustomPicker::notFound(layout_.missing));
    setEntries(entries, layout_.tableSelected);
}

// ---- the card's popup ----

FillingOutputSelectionPicker::FillingOutputSelectionPicker(std::shared_ptr<MISOStream> stream,
                                                           StreamManagerModel& model, QWidget* parent)
    : CustomPicker(CustomPickerFillType::fill, PickerControlSize::regular, parent), stream_(stream), model_(model)
{
    setObjectName(QStringLiteral("FillingOutputSelectionPicker"));
    if (stream)
        watcher_ = std::make_unique<SelectionWatcher>(*stream, this, [this] { refresh(); });
    // The row number is ignored: each item carries its entry's key, and the choice is looked up by
    // that key.
    setChoiceHandler([this](int, const QVariant& key) {
        if (const auto s = stream_.lock()) {
            const SelectionLayout layout = layout_; // the choice redraws the picker
            applySelectionChoice(*s, model_, layout, key);
        }
        refresh();
    });
    refresh();
}

void FillingOutputSelectionPicker::refresh()
{
    const auto s = stream_.lock();
    layout_ = s ? selectionLayout(*s, registryParticipants(), liveParticipantOfferRules()) : SelectionLayout{};
    setVisible(layout_.kind != SelectionLayoutKind::none);
    std::vector<CustomPickerItem> items;
    for (const auto& e : layout_.entries)
        items.push_back({e.title, true, false, std::nullopt, e.key});
    // The card takes its own selected row from the layout and is given the not-found text for a
    // missing participant, or an empty string if nobody is missing.
    setItems(std::move(items), layout_.cardSelected, layout_.missing.isEmpty() ? QString() : notFound(layout_.missing));
}

} // namespace mivo::ui
