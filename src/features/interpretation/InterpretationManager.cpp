/*
 * At each meeting start this installs the manager as delegate of the SDK's interpretation
 * controller and reads the language list; the controller's callbacks then read it again. Each read
 * replaces the whole list with what the controller reports at that moment. When interpretation
 * starts, the audio subscription is renewed before the list is read. The controller that got the
 * delegate is remembered, so the destructor clears the delegate only on that one.
 */
#include "features/interpretation/InterpretationManager.h"

#include "features/FeatureArgs.h"

#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/Notifications.h"
#include "mivosdk/MivoSDKRawDataController.h"
#include "osc/MOSCManager.h"

namespace mivo {

MOSCInterpretationManager::MOSCInterpretationManager()
{
    startObserver_ = NotificationCenter::shared().addObserver(QString::fromLatin1(MOSCMeetingStartNotification),
                                                              [this](const Notification&) { meetingStarted(); });
}

MOSCInterpretationManager::~MOSCInterpretationManager()
{
    // The SDK must not call a manager that is gone.
    if (auto* ms = features::meetingService())
        if (auto* c = ms->getInterpretationController(); c && c == delegateOf_)
            c->setDelegate(nullptr);
}

void MOSCInterpretationManager::meetingStarted()
{
    if (auto* ms = features::meetingService()) {
        if (auto* c = ms->getInterpretationController()) {
            c->setDelegate(this);
            delegateOf_ = c;
        }
    }
    // Runs without a controller too, which empties a list left over from an earlier meeting.
    updateLanguageList();
}

void MOSCInterpretationManager::updateLanguageList()
{
    auto* ms = features::meetingService();
    auto* c = ms ? ms->getInterpretationController() : nullptr;
    // No service, no controller and no list all end as an empty `names`, never as the old list.
    const auto list = c ? c->getAvailableLanguageList() : std::nullopt;
    QStringList names;
    if (list)
        for (const auto& language : *list)
            names << (language && language->getLanguageName() ? *language->getLanguageName()
                                                                : QStringLiteral("missing language name"));
    languages = names;
}

void MOSCInterpretationManager::onInterpretationStart()
{
    logMessage(3, QStringLiteral("Interpretation Started"));
    if (captureEngineRunning_ && captureEngineRunning_()) {
        MivoSDKAudioRawDataHelper* helper = nullptr;
        if (auto* raw = MivoSDK::sharedSDK().getRawDataController())
            raw->getAudioRawDataHelper(&helper);
        if (!helper) {
            MOSCManager::shared().writeStandardOutput(QStringLiteral("cannot get helper?"));
        } else {
            // Unsubscribing comes first so that the subscription is made anew. A failure here is
            // only logged, and subscribing is tried all the same.
            if (helper->unSubscribe() != MivoSDKError_Success)
                logMessage(1, QStringLiteral("Could not unsubscribe from audio for interpreter?"));
            if (helper->subscribe() != MivoSDKError_Success)
                logMessage(1, QStringLiteral("Could not subscribe to audio for interpreter?"));
        }
    }
    // Also without a helper: the channel pickers need the languages either way.
    updateLanguageList();
}

} // namespace mivo
