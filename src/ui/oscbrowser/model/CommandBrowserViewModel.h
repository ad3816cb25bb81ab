#pragma once
// The one state object behind the command browser. Created once per
// process: it loads the catalogue, links each entry to the command record
// the OSC engine registered, and builds the grouped catalogue, a search
// index and each command's related command. It then holds what the
// operator changes: the search text (which filters the groups) and the
// simulated target kind and value of the example messages. Main thread only.

#include "CommandCSVLoader.h"
#include "CommandEngine.h"
#include "OSCCommand.h"
#include "SimulatorTarget.h"

#include "core/Observable.h"
#include "core/SharedInstance.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace mivo::oscbrowser {

// Commands are indexes into `CommandBrowserViewModel::commands()`.
struct DisplayCategory {
    int id = 0; // unique over the whole catalogue
    QString name;
    std::vector<int> commands;
    bool operator==(const DisplayCategory&) const = default;
};

struct DisplayGroup {
    int id = 0; // the macro category's position: 0, 1 or 2
    MacroCategory macro = MacroCategory::userCommands;
    std::vector<DisplayCategory> categories;
    bool operator==(const DisplayGroup&) const = default;
};

// A command's link to the engine: the record and the position of its word.
struct OSCCommandGate {
    EngineCommandRecord info;
    int index = 0;
};

class CommandBrowserViewModel : public SharedInstance<CommandBrowserViewModel> {
public:
    // The program's OSC engine and the bundled catalogue.
    CommandBrowserViewModel();
    CommandBrowserViewModel(std::shared_ptr<CommandEngine> engine, const CommandCatalogueLoad& load);
    CommandBrowserViewModel(const CommandBrowserViewModel&) = delete;
    CommandBrowserViewModel& operator=(const CommandBrowserViewModel&) = delete;

    // ---- observed by the views ----
    // A different text re-filters the groups.
    Observable<QString> searchText;
    // Every assignment, of the same kind too, resets the value to the kind's sample.
    Observable<SimulatorTarget> simulatorTarget{SimulatorTarget::userName, NotifyPolicy::OnEveryAssignment};
    Observable<QString> simulatorTargetValue{defaultValue(SimulatorTarget::userName)};
    Observable<std::optional<QString>> loadingError;
    Observable<std::vector<DisplayGroup>> displayGroups{{}, NotifyPolicy::OnEveryAssignment};
    // Bumped whenever an enable flag or the outgoing header changed.
    Observable<quint64> engineRevision{0};

    // ---- built once ----
    const std::vector<OSCCommand>& commands() const { return commands_; }
    const OSCCommand& command(int index) const { return commands_[std::size_t(index)]; }
    const std::vector<DisplayGroup>& allGroups() const { return allGroups_; }
    const QHash<qint64, OSCCommandGate>& gates() const { return gates_; }
    const std::vector<SkippedCatalogueRow>& skippedRows() const { return skipped_; }
    QString searchIndexText(const OSCCommand& command) const;

    std::optional<OSCCommand> relatedCommand(const OSCCommand& command) const;
    bool isActive(const OSCCommand& command) const { return gates_.contains(command.id); }
    bool isEnabled(const OSCCommand& command) const;
    // Sets the engine's flag, then saves the settings document.
    void setEnabled(bool enabled, const OSCCommand& command);
    // The engine's outgoing header, as configured.
    QString oscPrepend() const;

    // Hidden categories appear in no group and are never a related command.
    static bool isHiddenCategory(const QString& name);

private:
    void load(const CommandCatalogueLoad& load);
    void linkGates();
    void buildSearchIndex();
    void buildRelatedCommands();
    void buildAllGroups();
    void rebuildDisplayGroups();

    std::shared_ptr<CommandEngine> engine_;
    std::vector<OSCCommand> commands_;
    std::vector<DisplayGroup> allGroups_;
    std::vector<QString> searchIndex_;         // by command index
    QHash<qint64, int> indexById_;
    QHash<qint64, int> relatedCommands_;       // command id → command index
    QHash<qint64, OSCCommandGate> gates_;
    std::vector<SkippedCatalogueRow> skipped_;
    Subscription searchWatch_, targetWatch_, enablesWatch_, prependWatch_;
};

} // namespace mivo::oscbrowser
