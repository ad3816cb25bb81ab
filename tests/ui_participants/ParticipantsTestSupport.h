#pragma once
// The surroundings of a Participants tab in view tests: the output list of
// the Video tab's fixture, a fresh participant registry whose records the
// tests add directly, the navigation, and a counter of auto-assignment passes.

#include "ui_outputs/OutputsViewsTestSupport.h"

#include "ui/shell/Navigation.h"

#include "participants/ParticipantManager.h"

namespace mivo::test {

class ParticipantsViewFixture : public OutputsViewFixture {
protected:
    void SetUp() override
    {
        OutputsViewFixture::SetUp();
        model->autoAssignEvaluator = [this] { ++autoAssignPasses; };
    }
    void TearDown() override
    {
        model->autoAssignEvaluator = nullptr;
        OutputsViewFixture::TearDown();
    }
    MOSCParticipantManagerModel& registryModel() { return MOSCParticipantManager::shared().model(); }
    ui::GlobalNavigationController& navigation() { return ui::GlobalNavigationController::shared(); }

    // A participant in the registry's list.
    MOSCParticipantPtr join(const QString& name, int role = 3, std::int64_t id = 0)
    {
        auto p = MOSCParticipant::make(id ? id : nextID_++);
        if (!name.isNull())
            p->userName = name;
        p->role = role;
        registryModel().append(p);
        return p;
    }

    int autoAssignPasses = 0;

private:
    std::int64_t nextID_ = 16778240;
};

} // namespace mivo::test
