#pragma once
// Sign-language interpretation.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <optional>
#include <vector>

// The meeting's sign-interpretation state; the numbers are the client's own
// and are passed through unchanged.
using MivoSDKSignInterpretationStatus = std::uint32_t;

// One assigned sign interpreter. Value objects: two are equal when every
// field is.
class MivoSDKSignInterpreter {
public:
    MivoSDKUserID userID = 0;
    std::optional<QString> signLanguageID;

    bool operator==(const MivoSDKSignInterpreter&) const = default;
};

// One sign language the meeting offers.
class MivoSDKSignInterpretationLanguageInfo {
public:
    std::optional<QString> signLanguageID;
    std::optional<QString> signLanguageName;

    bool operator==(const MivoSDKSignInterpretationLanguageInfo&) const = default;
};

// Callbacks on the main thread, one at a time (the contract is in MivoSDK.h);
// every one has an empty default.
class MivoSDKSignInterpretationControllerDelegate {
public:
    virtual ~MivoSDKSignInterpretationControllerDelegate();
    virtual void onSignInterpreterListChanged() {}
    virtual void onSignInterpreterLanguageChanged() {}
    virtual void onSignInterpreterRoleChanged() {}
    virtual void onSignInterpretationStatusChanged(MivoSDKSignInterpretationStatus status) { (void)status; }
    // None when the meeting gives no list.
    virtual void onAvailableSignLanguageListUpdated(const std::optional<std::vector<MivoSDKSignInterpretationLanguageInfo>>& list)
    {
        (void)list;
    }
};

class MivoSDKSignInterpretationController {
public:
    virtual ~MivoSDKSignInterpretationController();
    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKSignInterpretationControllerDelegate* delegate) = 0;

    // Host actions; the outcome follows as callbacks.
    virtual MivoSDKError addSignInterpreter(MivoSDKUserID userID, const QString& signLanguageId) { (void)userID, (void)signLanguageId; return MivoSDKError_UnSupportedFeature; }
    virtual MivoSDKError removeSignInterpreter(MivoSDKUserID userID) { (void)userID; return MivoSDKError_UnSupportedFeature; }
    virtual MivoSDKError startSignInterpretation() { return MivoSDKError_UnSupportedFeature; }
    virtual MivoSDKError stopSignInterpretation() { return MivoSDKError_UnSupportedFeature; }
    // The assigned interpreters in the meeting's order; none when the meeting gives no list.
    virtual std::optional<std::vector<MivoSDKSignInterpreter>> getSignInterpreterList() { return std::nullopt; }
};
