#pragma once
// Sign-language interpretation over OSC: hosts assign and remove sign
// interpreters and start and stop interpretation; the interpreter list, the
// meeting's sign languages and the interpretation status go out whenever the
// SDK reports a change, and on request. Main thread only.

#include "core/Observable.h"
#include "core/SharedInstance.h"
#include "mivosdk/MivoSDKSignInterpretationController.h"
#include "osc/OscTypes.h"

#include <memory>
#include <optional>
#include <vector>

namespace mivo {

class MOSCSignLanguageManager : public SharedInstance<MOSCSignLanguageManager>,
                                public MivoSDKSignInterpretationControllerDelegate {
public:
    MOSCSignLanguageManager();
    ~MOSCSignLanguageManager() override;

    Observable<std::vector<MivoSDKSignInterpreter>> interpreterList;
    Observable<std::optional<MivoSDKSignInterpretationStatus>> interpreterStatus;
    Observable<std::vector<MivoSDKSignInterpretationLanguageInfo>> availableLanguageList;

    // The four commands, then the three messages with their getters.
    void registerMessages();
    // Reads the SDK's interpreter list into `interpreterList` (empty without one).
    void updateInterpreterList();

    // The arguments of the three messages.
    static OscValues interpreterListArguments(const std::vector<MivoSDKSignInterpreter>& list);
    static OscValues languageListArguments(const std::vector<MivoSDKSignInterpretationLanguageInfo>& list);
    static OscValues statusArguments(const std::optional<MivoSDKSignInterpretationStatus>& status);

    // MivoSDKSignInterpretationControllerDelegate
    void onSignInterpreterListChanged() override { updateInterpreterList(); }
    void onSignInterpreterLanguageChanged() override { updateInterpreterList(); }
    void onSignInterpreterRoleChanged() override { updateInterpreterList(); }
    void onSignInterpretationStatusChanged(MivoSDKSignInterpretationStatus status) override { interpreterStatus = status; }
    void onAvailableSignLanguageListUpdated(const std::optional<std::vector<MivoSDKSignInterpretationLanguageInfo>>& list) override
    {
        availableLanguageList = list.value_or(std::vector<MivoSDKSignInterpretationLanguageInfo>{});
    }

private:
    std::shared_ptr<int> life_ = std::make_shared<int>(0); // the registrations' owner: ends with the manager
};

} // namespace mivo
