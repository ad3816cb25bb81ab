/*
 * Implements CommandEngine on top of the shared MOSCManager and the persistence manager.
 * allMessages() hands out records that carry the engine's own info object as their handle, and the
 * flag methods go back through that handle to read or change the engine's data directly. Changes
 * made through setEnabledFlag are announced by a counter private to this adapter, while header
 * changes come from the manager's settings notifications.
 */
#include "EngineAdapter.h"

#include "core/settings/PersistenceManager.h"
#include "osc/MOSCCatalogue.h"
#include "osc/MOSCManager.h"

namespace mivo::oscbrowser {

namespace {

class MOSCEngineAdapter final : public CommandEngine {
public:
    std::vector<EngineCommandRecord> allMessages() const override
    {
        std::vector<EngineCommandRecord> out;
        // The cast needs both type enumerations to use the same numbers.
        for (const MOSCCommandInfoPtr& info : MOSCManager::shared().allMessages())
            out.push_back({static_cast<EngineCommandType>(info->type), info->messages, info});
        return out;
    }

    std::optional<bool> enabledFlag(const EngineCommandRecord& record, int index) const override
    {
        // The cast is unchecked, so the record must come from allMessages(). A null handle or an
        // index out of range gives no flag.
        const auto* info = static_cast<const MOSCCommandInfo*>(record.handle.get());
        if (!info || index < 0 || std::size_t(index) >= info->enables.size())
            return std::nullopt;
        return bool(info->enables[std::size_t(index)]);
    }

    bool setEnabledFlag(const EngineCommandRecord& record, int index, bool enabled) override
    {
        auto* info = static_cast<MOSCCommandInfo*>(record.handle.get());
        if (!info || index < 0 || std::size_t(index) >= info->enables.size())
            return false;
        // Stored before the counter moves, so a listener that reads the flag back sees the new
        // value. Nothing is written to disk until saveSettings().
        info->enables[std::size_t(index)] = enabled;
        enables_.set(enables_.get() + 1);
        return true;
    }

    void saveSettings() override { MOSCPersistenceManager::shared().save(); }

    QString oscPrepend() const override { return MOSCManager::shared().oscPrepend(); }

    Subscription observeEnables(std::function<void()> listener) override
    {
        return enables_.observe([listener = std::move(listener)](const quint64&, const quint64&) { listener(); });
    }

    Subscription observePrepend(std::function<void()> listener) override
    {
        return MOSCManager::shared().observeSettings([listener = std::move(listener)](MOSCSetting setting) {
            if (setting == MOSCSetting::oscPrepend)
                listener();
        });
    }

private:
    Observable<quint64> enables_{0};
};

} // namespace

std::shared_ptr<CommandEngine> makeEngineAdapter() { return std::make_shared<MOSCEngineAdapter>(); }

bool includesCurrentProduct(const QString& app) { return OSCCommandApp::includesCurrentProduct(app); }

} // namespace mivo::oscbrowser
