#pragma once
// Language interpretation: interpreters speaking the meeting in other
// languages, each language on its own audio channel.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

// One interpretation language the meeting offers.
class MivoSDKInterpretationLanguageInfo {
public:
    virtual ~MivoSDKInterpretationLanguageInfo();
    virtual std::uint32_t getLanguageID() const = 0;
    virtual std::optional<QString> getLanguageAbbreviations() const = 0;
    // None when the meeting gives the language no name.
    virtual std::optional<QString> getLanguageName() const = 0;
};
using MivoSDKInterpretationLanguageInfoPtr = std::shared_ptr<const MivoSDKInterpretationLanguageInfo>;
using MivoSDKInterpretationLanguageList = std::vector<MivoSDKInterpretationLanguageInfoPtr>;

// Callbacks on the main thread, one at a time (the contract is in MivoSDK.h);
// every one has an empty default.
class MivoSDKInterpretationControllerDelegate {
public:
    virtual ~MivoSDKInterpretationControllerDelegate();
    virtual void onInterpretationStart() {}
    virtual void onInterpretationStop() {}
    virtual void onInterpreterListChanged() {}
    virtual void onInterpreterRoleChanged(MivoSDKUserID userID, bool isInterpreter) { (void)userID, (void)isInterpreter; }
    virtual void onInterpreterActiveLanguageChanged(MivoSDKUserID userID, std::int32_t activeLanguageID)
    {
        (void)userID, (void)activeLanguageID;
    }
    virtual void onInterpreterLanguageChanged(std::int32_t languageID1, std::int32_t languageID2)
    {
        (void)languageID1, (void)languageID2;
    }
    virtual void onAvailableLanguageListUpdated(const std::optional<MivoSDKInterpretationLanguageList>& list) { (void)list; }
    virtual void onInterpreterLanguagesUpdated(const std::optional<MivoSDKInterpretationLanguageList>& list) { (void)list; }
};

class MivoSDKInterpretationController {
public:
    virtual ~MivoSDKInterpretationController();
    // Not owned; null removes it (the contract is in MivoSDK.h).
    virtual void setDelegate(MivoSDKInterpretationControllerDelegate* delegate) = 0;
    // The languages in the meeting's order; none when the meeting gives no list.
    virtual std::optional<MivoSDKInterpretationLanguageList> getAvailableLanguageList() = 0;
};
