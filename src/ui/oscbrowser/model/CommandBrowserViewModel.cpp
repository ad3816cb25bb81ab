/*
 * Turns the loaded catalogue into the tables the browser reads, then keeps the filtered groups and
 * the simulated target value in step with what the operator changes. Loading runs once, from the
 * constructor, and the other tables refer to commands by their index in `commands_`, so that
 * vector must not be reordered or resized afterwards. A new search text rebuilds `displayGroups`
 * from the full groups and the search index. Enable flags are not cached here: they are read from
 * and written to the engine through the links made at load.
 */
#include "CommandBrowserViewModel.h"

#include "CommandSyntaxBuilder.h"
#include "EngineAdapter.h"

#include "core/Logging.h"

#include <QCollator>
#include <QStringList>

#include <algorithm>
#include <map>

namespace mivo::oscbrowser {

namespace {

// The engine types a catalogue direction links to.
bool matches(CommandDirection direction, EngineCommandType type)
{
    switch (direction) {
    case CommandDirection::incomingUser:
        return type == EngineCommandType::incomingUserCommand;
    case CommandDirection::incoming:
        return type == EngineCommandType::incomingCommand;
    case CommandDirection::outgoingUser:
        return type == EngineCommandType::outgoingUserCommand;
    case CommandDirection::outgoing:
        return type == EngineCommandType::outgoingCommand || type == EngineCommandType::outgoingArrayCommand;
    case CommandDirection::response:
        return type == EngineCommandType::messageResponse;
    }
    // Reached only by a value outside the enumerators above; such a direction links to nothing.
    return false;
}

} // namespace

CommandBrowserViewModel::CommandBrowserViewModel()
    : CommandBrowserViewModel(makeEngineAdapter(), CommandCSVLoader::loadBundledCommands())
{
}

CommandBrowserViewModel::CommandBrowserViewModel(std::shared_ptr<CommandEngine> engine, const CommandCatalogueLoad& load)
    : engine_(std::move(engine))
{
    // The watchers capture `this`, which is sound because the class cannot be copied and the
    // subscriptions are its own members.
    searchWatch_ = searchText.observe([this](const QString&, const QString&) { rebuildDisplayGroups(); });
    targetWatch_ = simulatorTarget.observe(
        [this](const SimulatorTarget& target, const SimulatorTarget&) { simulatorTargetValue = defaultValue(target); });
    if (engine_) {
        // The number itself means nothing. Counting up makes each notice a different value, so
        // observers are told and can read the flags and the header again.
        enablesWatch_ = engine_->observeEnables([this] { engineRevision = engineRevision.get() + 1; });
        prependWatch_ = engine_->observePrepend([this] { engineRevision = engineRevision.get() + 1; });
    }
    this->load(load);
}

// Meant to run once: the links and groups are added to, not cleared first. On a load error the
// skipped rows are still kept, but the tables stay empty and only `loadingError` is set.
void CommandBrowserViewModel::load(const CommandCatalogueLoad& load)
{
    skipped_ = load.skipped;
    if (load.error) {
        loadingError = load.error->description();
        return;
    }
    commands_ = load.commands;
    for (std::size_t k = 0; k < commands_.size(); ++k)
        indexById_.insert(commands_[k].id, int(k));
    linkGates();
    buildSearchIndex();
    buildRelatedCommands();
    buildAllGroups();
    // Has to come last of the builders, since it reads both the search index and the full groups.
    rebuildDisplayGroups();
    loadingError = std::nullopt;
}

// Links each command to the first engine record whose type fits its direction and whose words
// contain its message. The position is kept because one record can hold several words: for the
// second word of a record the index is 1, and the flag calls need it. Without an engine there are
// no records, so every command ends up in the unlinked list.
void CommandBrowserViewModel::linkGates()
{
    const std::vector<EngineCommandRecord> records = engine_ ? engine_->allMessages() : std::vector<EngineCommandRecord>{};
    QStringList unlinked;
    for (const OSCCommand& c : commands_) {
        for (const EngineCommandRecord& record : records) {
            if (!matches(c.direction, record.type))
                continue;
            const qsizetype at = record.messages.indexOf(c.message);
            if (at >= 0) {
                gates_.insert(c.id, {record, int(at)});
                break;
            }
        }
        if (!gates_.contains(c.id))
            unlinked.push_back(rawValue(c.direction) + QLatin1Char('|') + c.message);
    }
    const QString summary = QStringLiteral("[CommandBrowser] %1 catalogue commands, %2 linked to the OSC engine")
                                .arg(QString::number(commands_.size()), QString::number(gates_.size()));
    if (unlinked.isEmpty())
        logMessage(3, summary);
    else
        logMessage(2, summary + QStringLiteral("; without an engine command (their switch does nothing): ") +
                          unlinked.join(QStringLiteral(", ")));
}

void CommandBrowserViewModel::buildSearchIndex()
{
    // One lower-case line per command, in the order of `commands_`, so a command's index finds its
    // text. The fields are joined by spaces, so a query with a space in it can match across the
    // end of one field and the start of the next.
    searchIndex_.clear();
    searchIndex_.reserve(commands_.size());
    for (const OSCCommand& c : commands_)
        searchIndex_.push_back(QStringList{c.message, c.displayTitle(), c.displayDescription(), c.syntax,
                                           c.displayCategory(), CommandSyntaxBuilder::searchAddress(c)}
                                   .join(QLatin1Char(' '))
                                   .toLower());
}

QString CommandBrowserViewModel::searchIndexText(const OSCCommand& command) const
{
    const auto it = indexById_.constFind(command.id);
    return it == indexById_.constEnd() ? QString() : searchIndex_[std::size_t(*it)];
}

bool CommandBrowserViewModel::isHiddenCategory(const QString& name)
{
    return name.trimmed().compare(QLatin1String("Hidden"), Qt::CaseInsensitive) == 0;
}

// Finds each command's counterpart by message word, ignoring case. The `children` entry is
// preferred and `parent` is used only when that is blank. A command without a usable link simply
// gets no entry.
void CommandBrowserViewModel::buildRelatedCommands()
{
    QHash<QString, std::vector<int>> byWord;
    for (std::size_t k = 0; k < commands_.size(); ++k)
        byWord[commands_[k].message.toLower()].push_back(int(k));
    for (const OSCCommand& c : commands_) {
        QString link = c.children.trimmed();
        const bool fromChildren = !link.isEmpty();
        if (!fromChildren)
            link = c.parent.trimmed();
        if (link.isEmpty())
            continue;
        std::vector<int> candidates;
        // One word can belong to several commands, the command itself among them, so itself and
        // hidden ones are left out.
        for (int k : byWord.value(link.toLower()))
            if (commands_[std::size_t(k)].id != c.id && !isHiddenCategory(commands_[std::size_t(k)].displayCategory()))
                candidates.push_back(k);
        if (candidates.empty())
            continue;
        int chosen = candidates.front();
        if (candidates.size() > 1) {
            // Among several candidates the other side of the exchange is wanted: an output for a
            // `children` link or for a command that is not an output, and a non-output for an
            // output linked by `parent`. With candidates 4 and 9, where only 9 is an output, a
            // `children` link chooses 9. If no candidate is on the wanted side, the first in
            // catalogue order stays.
            const bool wantOutputs = fromChildren || c.macroCategory() != MacroCategory::outputs;
            const auto it = std::find_if(candidates.begin(), candidates.end(), [&](int k) {
                return (commands_[std::size_t(k)].macroCategory() == MacroCategory::outputs) == wantOutputs;
            });
            if (it != candidates.end())
                chosen = *it;
        }
        relatedCommands_.insert(c.id, chosen);
    }
}

std::optional<OSCCommand> CommandBrowserViewModel::relatedCommand(const OSCCommand& command) const
{
    const auto it = relatedCommands_.constFind(command.id);
    if (it == relatedCommands_.constEnd())
        return std::nullopt;
    return commands_[std::size_t(*it)];
}

void CommandBrowserViewModel::buildAllGroups()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Runs on across the macro categories to keep ids unique: if the first group has three
    // categories, 0 to 2, the next group starts at 3.
    int nextCategory = 0;
    for (MacroCategory macro : kAllMacroCategories) {
        std::vector<QString> names;
        std::map<QString, std::vector<int>> members;
        for (std::size_t k = 0; k < commands_.size(); ++k) {
            const OSCCommand& c = commands_[k];
            const QString name = c.displayCategory();
            if (c.macroCategory() != macro || isHiddenCategory(name))
                continue;
            auto [it, added] = members.try_emplace(name);
            if (added)
                names.push_back(name);
            it->second.push_back(int(k));
        }
        if (names.empty())
            continue;
        // Names that differ only in case remain separate categories. They compare as equal here,
        // and the stable sort keeps them in catalogue order.
        std::stable_sort(names.begin(), names.end(),
                         [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        DisplayGroup group{position(macro), macro, {}};
        for (const QString& name : names)
            group.categories.push_back({nextCategory++, name, members[name]});
        allGroups_.push_back(std::move(group));
    }
}

void CommandBrowserViewModel::rebuildDisplayGroups()
{
    // The query is lowered like the index and matched as one piece, so its words must stand
    // together in that order. A query of spaces counts as empty and shows everything.
    const QString query = searchText.get().trimmed().toLower();
    if (query.isEmpty()) {
        displayGroups = allGroups_;
        return;
    }
    std::vector<DisplayGroup> shown;
    for (const DisplayGroup& group : allGroups_) {
        DisplayGroup g{group.id, group.macro, {}};
        for (const DisplayCategory& category : group.categories) {
            // Filtered categories keep the ids of the full catalogue, so an id means the same
            // category under any search.
            DisplayCategory kept{category.id, category.name, {}};
            for (int k : category.commands)
                if (searchIndex_[std::size_t(k)].contains(query))
                    kept.commands.push_back(k);
            if (!kept.commands.empty())
                g.categories.push_back(std::move(kept));
        }
        if (!g.categories.empty())
            shown.push_back(std::move(g));
    }
    displayGroups = std::move(shown);
}

bool CommandBrowserViewModel::isEnabled(const OSCCommand& command) const
{
    const auto it = gates_.constFind(command.id);
    if (it == gates_.constEnd() || !engine_)
        return true;
    // Enabled is the answer whenever nothing says otherwise: no link, no engine, or no flag from
    // the engine.
    return engine_->enabledFlag(it->info, it->index).value_or(true);
}

void CommandBrowserViewModel::setEnabled(bool enabled, const OSCCommand& command)
{
    const auto it = gates_.constFind(command.id);
    if (it == gates_.constEnd() || !engine_)
        return;
    // Settings are saved only after the engine has accepted the change. `engineRevision` is not
    // touched here; it moves when the engine reports the change to its observers.
    if (!engine_->setEnabledFlag(it->info, it->index, enabled))
        return;
    engine_->saveSettings();
}

QString CommandBrowserViewModel::oscPrepend() const { return engine_ ? engine_->oscPrepend() : QString(); }

} // namespace mivo::oscbrowser
