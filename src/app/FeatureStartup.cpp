#include "FeatureStartup.h"

#include "features/interpretation/InterpretationManager.h"
#include "features/polls/PollManager.h"
#include "features/qa/QAManager.h"
#include "features/signlanguage/SignLanguageManager.h"
#include "meeting/auth/AuthService.h"

#include "mivosdk/MivoSDKMeetingPollingController.h"
#include "mivosdk/MivoSDKMeetingService.h"
#include "mivosdk/MivoSDKQAController.h"
#include "mivosdk/MivoSDKSignInterpretationController.h"

namespace mivo {

void installFeatureDelegates()
{
    auto& auth = AuthService::shared();
    auth.setDelegateInstaller(SDKDelegateRow::QA, [](MivoSDKMeetingService& ms) {
        if (auto* c = ms.getQAController())
            c->setDelegate(&MOSCQAManager::shared());
    });
    auth.setDelegateInstaller(SDKDelegateRow::Polling, [](MivoSDKMeetingService& ms) {
        if (auto* c = ms.getMeetingPollingController())
            c->setDelegate(&MOSCPollManager::shared());
    });
    auth.setDelegateInstaller(SDKDelegateRow::SignInterpretation, [](MivoSDKMeetingService& ms) {
        if (auto* c = ms.getSignInterpretationController())
            c->setDelegate(&MOSCSignLanguageManager::shared());
    });
}

} // namespace mivo
