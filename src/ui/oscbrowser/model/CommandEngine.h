#pragma once
// What the command browser needs of the OSC engine: its registered command
// records with their per-word enable flags, the outgoing address header, and
// a save of the settings document after a flag changed. The program's
// engine stands behind `EngineAdapter.h`; tests give a recording one.

#include "core/Observable.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mivo::oscbrowser {

// The engine's command types, by their raw values.
enum class EngineCommandType : int {
    outgoingCommand = 0,
    outgoingArrayCommand = 1,
    outgoingUserCommand = 2,
    incomingCommand = 3,
    incomingUserCommand = 4,
    messageResponse = 5,
};

// One registered command record: its type, its words, and the engine's own
// record behind it (two catalogue rows of one record share it).
struct EngineCommandRecord {
    EngineCommandType type = EngineCommandType::incomingCommand;
    QStringList messages;
    std::shared_ptr<void> handle;
};

class CommandEngine {
public:
    virtual ~CommandEngine() = default;

    // Every registered record, in registration order.
    virtual std::vector<EngineCommandRecord> allMessages() const = 0;
    // The enable flag of word `index`; none when the record has no such flag.
    virtual std::optional<bool> enabledFlag(const EngineCommandRecord& record, int index) const = 0;
    // Sets the flag (the engine then takes or drops that word) and tells the
    // observers; false when the record has no such flag.
    virtual bool setEnabledFlag(const EngineCommandRecord& record, int index, bool enabled) = 0;
    // Writes the settings document at its usual place.
    virtual void saveSettings() = 0;
    // The configured outgoing address header; empty by default.
    virtual QString oscPrepend() const = 0;

    // Called after any enable flag changed through `setEnabledFlag`.
    [[nodiscard]] virtual Subscription observeEnables(std::function<void()> listener) = 0;
    // Called after the outgoing address header changed.
    [[nodiscard]] virtual Subscription observePrepend(std::function<void()> listener) = 0;
};

} // namespace mivo::oscbrowser
