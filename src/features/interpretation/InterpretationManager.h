#pragma once
// The meeting's language-interpretation languages, kept for the ISO audio
// outputs: a channel in interpretation mode carries one language's
// interpreter audio, chosen by its name from `languages`. When interpretation
// starts while the capture engine runs, the raw-audio subscription is renewed
// so that interpreter audio reaches those channels. No OSC command or
// message. Main thread only.

#include "core/Observable.h"
#include "core/SharedInstance.h"
#include "mivosdk/MivoSDKInterpretationController.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace mivo {

class MOSCInterpretationManager : public SharedInstance<MOSCInterpretationManager>,
                                  public MivoSDKInterpretationControllerDelegate {
public:
    MOSCInterpretationManager();
    ~MOSCInterpretationManager() override;

    // Display names in the SDK's order; "missing language name" for a
    // language without one. Written only here; others read and observe it.
    Observable<QStringList> languages;
    // The read side for other subsystems (ISO audio channel pickers).
    const QStringList& interpretationLanguages() const { return languages.get(); }
    bool hasLanguage(const QString& name) const { return languages.get().contains(name); }

    // Registers nothing; the creation (made by this call at start-up) already
    // observes meeting starts.
    void registerMessages() {}

    // Whether the capture engine runs (state 1); the stream manager plugs in
    // here. Without it the engine counts as stopped.
    void setCaptureEngineRunning(std::function<bool()> running) { captureEngineRunning_ = std::move(running); }

    void meetingStarted();
    void updateLanguageList();

    // MivoSDKInterpretationControllerDelegate
    void onInterpretationStart() override;
    void onAvailableLanguageListUpdated(const std::optional<MivoSDKInterpretationLanguageList>&) override
    {
        updateLanguageList();
    }
    void onInterpreterLanguagesUpdated(const std::optional<MivoSDKInterpretationLanguageList>&) override
    {
        updateLanguageList();
    }

private:
    Subscription startObserver_;
    std::function<bool()> captureEngineRunning_;
    MivoSDKInterpretationController* delegateOf_ = nullptr;
};

} // namespace mivo
