/*
 * Keeps the catalogue of OSC commands and their per-word enable switches. Registration stores a
 * handler under its lower-cased word for dispatch and appends the entry to allMessages_, the list
 * that the saving and restoring of switches walk through. Stored switches are first handed over
 * with setPersistedDisabledCommands and take effect when applyPersistedCommandEnables runs, which
 * must follow the registrations it should cover.
 */
#include "osc/MOSCRegistry.h"

#include <algorithm>

namespace mivo {

MOSCRegistry::MOSCRegistry(std::function<void(const QString&)> standardOutput) : stdout_(std::move(standardOutput)) {}

// The entry must not be null, and its secretArguments must be filled in beforehand: they are
// looked at only here, and the flag is never cleared again.
void MOSCRegistry::registerCommandInfo(const MOSCCommandInfoPtr& info)
{
    allMessages_.push_back(info);
    if (!info->secretArguments.empty())
        anySecretArguments_ = true;
}

void MOSCRegistry::addOSCMessageActionForFullMessage(const QString& word, MOSCRequireHostMode mode, int minArgs,
                                                     MOSCFullAction action, const std::optional<QString>& replyWord,
                                                     std::vector<int> secretArguments)
{
    // The reply entry is made first because both the command's children and the dispatch record
    // refer to it. In the catalogue the command still comes before its reply.
    MOSCCommandInfoPtr reply;
    if (replyWord)
        reply = std::make_shared<MOSCCommandInfo>(MOSCCOmmandType::messageResponse, QStringList{*replyWord}, 0);
    auto info = std::make_shared<MOSCCommandInfo>(MOSCCOmmandType::incomingCommand, QStringList{word}, minArgs);
    info->children = reply ? std::vector<MOSCCommandInfoPtr>{reply} : std::vector<MOSCCommandInfoPtr>{};
    info->requireCoHost = static_cast<int>(mode);
    info->secretArguments = std::move(secretArguments);
    // A word registered again dispatches to the newest handler; both stay listed.
    fullOSCMessageBlocks_.insert(word.toLower(), MOSCMessageDict{word, std::move(action), info, reply});
    registerCommandInfo(info);
    if (reply) {
        reply->parent = info;
        registerCommandInfo(reply);
    }
}

void MOSCRegistry::addOSCMessageUserActionForPart(const QString& word, MOSCRequireHostMode mode, int minArgs,
                                                  MOSCUserAction action, std::vector<int> secretArguments)
{
    auto info = std::make_shared<MOSCCommandInfo>(MOSCCOmmandType::incomingUserCommand, QStringList{word}, minArgs);
    info->requireCoHost = static_cast<int>(mode);
    info->secretArguments = std::move(secretArguments);
    if (stdout_)
        stdout_(QStringLiteral("registered ") + word);
    // As with full commands, a repeated word replaces the handler while the earlier entry stays in
    // the catalogue.
    userOSCMessageBlocks_.insert(word.toLower(), MOSCUserMessageDict{word, std::move(action), info, nullptr});
    registerCommandInfo(info);
}

// An index without a switch, negative or past the end, reads as disabled.
bool MOSCRegistry::isCommandEnabled(const MOSCCommandInfo& info, int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < info.enables.size() && info.enables[static_cast<std::size_t>(index)];
}

bool MOSCRegistry::setCommandEnabled(const MOSCCommandInfoPtr& info, int index, bool on)
{
    // Only the words that have a switch (one per word, unless an entry was made otherwise).
    if (!info || index < 0 || index >= info->messages.size() || static_cast<std::size_t>(index) >= info->enables.size())
        return false;
    const auto k = static_cast<std::size_t>(index);
    if (info->enables[k] == on)
        return false;
    // The switch is written before the notification, so listeners that query the registry see the
    // new state.
    info->enables[k] = on;
    // Turning a word off and on again assigns the same entry and index twice; the
    // OnEveryAssignment policy lets both reach the listeners.
    enableChanged_.set(EnableChange{info, index});
    return true;
}

Subscription MOSCRegistry::observeEnables(std::function<void(const MOSCCommandInfoPtr&, int index)> listener)
{
    return enableChanged_.observe(
        [listener = std::move(listener)](const EnableChange& c, const EnableChange&) { listener(c.info, c.index); });
}

// The word keeps its registered letter case and stored entries are compared exactly, so changing a
// word's case or its type text orphans entries already saved.
QString MOSCRegistry::disabledCommandEntry(MOSCCOmmandType type, const QString& word)
{
    return text(type) + QLatin1Char('|') + word;
}

QStringList MOSCRegistry::disabledCommandEntries() const
{
    QStringList disabled;
    for (const auto& info : allMessages_) {
        // Words and switches may differ in number; only words that have a switch are examined.
        const std::size_t n = std::min(static_cast<std::size_t>(info->messages.size()), info->enables.size());
        for (std::size_t k = 0; k < n; ++k)
            if (!info->enables[k])
                disabled.push_back(disabledCommandEntry(info->type, info->messages[static_cast<qsizetype>(k)]));
    }
    // Sorting makes the result independent of registration order, and a word registered twice
    // under one type yields the same text twice, hence the duplicate removal.
    disabled.sort();
    disabled.removeDuplicates();
    return disabled;
}

// Writes the switches directly, so observeEnables listeners are not told. setCommandEnabled leaves
// the stored set alone, so a second call switches off again any stored word that was turned on in
// between.
void MOSCRegistry::applyPersistedCommandEnables()
{
    if (persistedDisabledCommands_.isEmpty())
        return;
    for (const auto& info : allMessages_) {
        const std::size_t n = std::min(static_cast<std::size_t>(info->messages.size()), info->enables.size());
        for (std::size_t k = 0; k < n; ++k)
            if (persistedDisabledCommands_.contains(
                    disabledCommandEntry(info->type, info->messages[static_cast<qsizetype>(k)])))
                info->enables[k] = false;
    }
}

} // namespace mivo
