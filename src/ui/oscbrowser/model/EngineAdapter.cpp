#include "EngineAdapter.h"

#include "core/settings/PersistenceManager.h"
#include "osc/MOSCCatalogue.h"
#include "osc/MOSCManager.h"

namespace mivo::oscbrowser {

namespace {

// The browser's records are the registry's own entries; a switch goes
// through the registry, so dispatch, the outgoing messages and the next save
// of the OSC store all see it, and every browser hears of it.
class MOSCEngineAdapter final : public CommandEngine {
public:
    std::vector<EngineCommandRecord> allMessages() const override
    {
        std::vector<EngineCommandRecord> out;
        for (const MOSCCommandInfoPtr& info : registry().allMessages())
            out.push_back({static_cast<EngineCommandType>(info->type), info->messages, info});
        return out;
    }

    std::optional<bool> enabledFlag(const EngineCommandRecord& record, int index) const override
    {
        const auto* info = static_cast<const MOSCCommandInfo*>(record.handle.get());
        if (!hasFlag(info, index))
            return std::nullopt;
        return registry().isCommandEnabled(*info, index);
    }

    bool setEnabledFlag(const EngineCommandRecord& record, int index, bool enabled) override
    {
        auto info = std::static_pointer_cast<MOSCCommandInfo>(record.handle);
        if (!hasFlag(info.get(), index))
            return false;
        registry().setCommandEnabled(info, index, enabled); // false only when it already was
        return true;
    }

    void saveSettings() override { MOSCPersistenceManager::shared().save(); }

    QString oscPrepend() const override { return MOSCManager::shared().settings().oscPrepend(); }

    Subscription observeEnables(std::function<void()> listener) override
    {
        return registry().observeEnables(
            [listener = std::move(listener)](const MOSCCommandInfoPtr&, int) { listener(); });
    }

    Subscription observePrepend(std::function<void()> listener) override
    {
        return MOSCManager::shared().settings().observeSettings([listener = std::move(listener)](MOSCSetting setting) {
            if (setting == MOSCSetting::oscPrepend)
                listener();
        });
    }

private:
    static MOSCRegistry& registry() { return MOSCManager::shared().registry(); }
    // A word of the record that has a switch of its own.
    static bool hasFlag(const MOSCCommandInfo* info, int index)
    {
        return info && index >= 0 && index < info->messages.size() && std::size_t(index) < info->enables.size();
    }
};

} // namespace

std::shared_ptr<CommandEngine> makeEngineAdapter() { return std::make_shared<MOSCEngineAdapter>(); }

bool includesCurrentProduct(const QString& app) { return OSCCommandApp::includesCurrentProduct(app); }

} // namespace mivo::oscbrowser
