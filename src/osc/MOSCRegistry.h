#pragma once
// The OSC command registry: every command the features register (full and
// user commands with their handlers), every catalogue entry (incoming,
// replies and outgoing, in registration order), and the per-word enable
// switches that the stored settings and the command browser turn off and on.
// Main thread only; registrations happen at start-up and are never removed.
//
// Enable switches. Each `MOSCCommandInfo` has one switch per address word
// (`enables[i]` for `messages[i]`); dispatch reads the first switch of an
// incoming command, the outgoing messages the switch of the word they send.
// Switch them through `setCommandEnabled` (not by writing `enables`): it
// keeps the switch list as long as the words, tells `observeEnables`
// subscribers, and the next save of the OSC store writes the disabled ones.
//
//   MOSCRegistry& registry = MOSCManager::shared().registry();
//   for (const auto& info : registry.allMessages())
//       for (int i = 0; i < info->messages.size(); ++i)
//           show(info->messages[i], registry.isCommandEnabled(*info, i));
//   registry.setCommandEnabled(info, 0, false);   // the browser's switch

#include "osc/OscTypes.h"

#include "core/Observable.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace mivo {

// Full-command handler: the message and an error slot; returns the reply segments.
using MOSCFullAction = std::function<MOSCResponse(const MOSCMessage&, std::optional<MOSCError>&)>;
// User-command handler: the message, the target's SDK user id, the trimmed
// arguments and an error slot.
using MOSCUserAction =
    std::function<void(const MOSCMessage&, std::uint32_t userId, const QVariantList& arguments, std::optional<MOSCError>&)>;

struct MOSCMessageDict {
    QString message;
    MOSCFullAction action;
    MOSCCommandInfoPtr commandInfo;
    MOSCCommandInfoPtr replyCommandInfo;
};

struct MOSCUserMessageDict {
    QString message;
    MOSCUserAction action;
    MOSCCommandInfoPtr commandInfo;
    MOSCCommandInfoPtr replyCommandInfo; // always none
};

class MOSCRegistry {
public:
    // `standardOutput` receives the "registered <word>" line of each user command.
    explicit MOSCRegistry(std::function<void(const QString&)> standardOutput = {});
    MOSCRegistry(const MOSCRegistry&) = delete;
    MOSCRegistry& operator=(const MOSCRegistry&) = delete;

    // ---- registration ----
    // A full command: the address word after "/mivo/" (any letter case
    // reaches it), the host privilege it needs, its minimum argument count,
    // its handler and, when it answers, its reply word. Argument positions in
    // `secretArguments` are never written to the log.
    void addOSCMessageActionForFullMessage(const QString& word, MOSCRequireHostMode mode, int minArgs, MOSCFullAction action,
                                           const std::optional<QString>& replyWord = std::nullopt,
                                           std::vector<int> secretArguments = {});
    // A user command: the last address word of an address that names a participant.
    void addOSCMessageUserActionForPart(const QString& word, MOSCRequireHostMode mode, int minArgs, MOSCUserAction action,
                                        std::vector<int> secretArguments = {});
    // Lists a catalogue entry made elsewhere (the outgoing messages').
    void registerCommandInfo(const MOSCCommandInfoPtr& info);

    // ---- lookups ----
    const std::vector<MOSCCommandInfoPtr>& allMessages() const { return allMessages_; }
    // Full commands by lower-cased word, user commands by lower-cased last word.
    const QHash<QString, MOSCMessageDict>& fullOSCMessageBlocks() const { return fullOSCMessageBlocks_; }
    const QHash<QString, MOSCUserMessageDict>& userOSCMessageBlocks() const { return userOSCMessageBlocks_; }
    // Whether any command has arguments kept out of the log.
    bool anySecretArguments() const { return anySecretArguments_; }

    // ---- enable switches ----
    bool isCommandEnabled(const MOSCCommandInfo& info, int index) const;
    // Switches the word at `index` of `info` on or off; returns whether it
    // changed (a word without a switch of its own cannot be switched).
    bool setCommandEnabled(const MOSCCommandInfoPtr& info, int index, bool on);
    // Called after a switch changed through `setCommandEnabled`, with the entry and the word's index.
    [[nodiscard]] Subscription observeEnables(std::function<void(const MOSCCommandInfoPtr&, int index)> listener);

    // The stored form of a switched-off word: "<type text>|<word>".
    static QString disabledCommandEntry(MOSCCOmmandType type, const QString& word);
    // Every switched-off word in its stored form, sorted, once each.
    QStringList disabledCommandEntries() const;
    // The stored entries (from the OSC store), applied by `applyPersistedCommandEnables`.
    const QSet<QString>& persistedDisabledCommands() const { return persistedDisabledCommands_; }
    void setPersistedDisabledCommands(QSet<QString> entries) { persistedDisabledCommands_ = std::move(entries); }
    // Switches off every registered word the stored entries name (only ever off).
    void applyPersistedCommandEnables();

private:
    struct EnableChange {
        MOSCCommandInfoPtr info;
        int index = 0;
        bool operator==(const EnableChange&) const = default;
    };

    std::function<void(const QString&)> stdout_;
    std::vector<MOSCCommandInfoPtr> allMessages_;
    QHash<QString, MOSCMessageDict> fullOSCMessageBlocks_;
    QHash<QString, MOSCUserMessageDict> userOSCMessageBlocks_;
    QSet<QString> persistedDisabledCommands_;
    bool anySecretArguments_ = false;
    Observable<EnableChange> enableChanged_{EnableChange{}, NotifyPolicy::OnEveryAssignment};
};

} // namespace mivo
