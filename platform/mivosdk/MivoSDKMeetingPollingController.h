#pragma once
// Polls.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The client's poll objects are read live: a held object shows the poll's
// current state. Codes (status, type, question type) are the client's own.
class MivoSDKPollingItem {
public:
    virtual ~MivoSDKPollingItem();
    virtual std::optional<QString> pollingID() const = 0;
    virtual std::optional<QString> pollingName() const = 0;
    virtual std::uint32_t pollingStatus() const = 0;
    virtual std::uint32_t pollingType() const = 0;
    virtual bool isLibraryPolling() const = 0;
    virtual std::uint32_t pollingQuestionCount() const = 0;
};

class MivoSDKPollingQuestionItem {
public:
    virtual ~MivoSDKPollingQuestionItem();
    virtual std::optional<QString> pollingID() const = 0;
    virtual std::optional<QString> pollingQuestionID() const = 0;
    virtual std::optional<QString> pollingQuestionName() const = 0;
    virtual std::uint32_t pollingQuestionType() const = 0;
};

class MivoSDKPollingAnswerResultItem {
public:
    virtual ~MivoSDKPollingAnswerResultItem();
    virtual std::optional<QString> pollingID() const = 0;
    virtual std::optional<QString> pollingQuestionID() const = 0;
    virtual std::optional<QString> pollingSubQuestionID() const = 0;
    virtual std::optional<QString> pollingAnswerID() const = 0;
    virtual std::optional<QString> pollingAnswerName() const = 0;
    virtual std::uint32_t selectedCount() const = 0;
};

using MivoSDKPollingItemPtr = std::shared_ptr<const MivoSDKPollingItem>;
using MivoSDKPollingQuestionItemPtr = std::shared_ptr<const MivoSDKPollingQuestionItem>;
using MivoSDKPollingAnswerResultItemPtr = std::shared_ptr<const MivoSDKPollingAnswerResultItem>;

// Callbacks on the main thread, one at a time (the contract is in MivoSDK.h);
// every one has an empty default.
class MivoSDKMeetingPollingControllerDelegate {
public:
    virtual ~MivoSDKMeetingPollingControllerDelegate();
    virtual void onPollingStatusChanged(const QString& pollingID, std::uint32_t status) { (void)pollingID, (void)status; }
    virtual void onPollingResultUpdated(const QString& pollingID) { (void)pollingID; }
};

class MivoSDKMeetingPollingController {
public:
    virtual ~MivoSDKMeetingPollingController();
    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKMeetingPollingControllerDelegate* delegate) = 0;

    virtual MivoSDKPollingItemPtr getPollingItemByID(const QString& pollingID) { (void)pollingID; return nullptr; }
    virtual MivoSDKError startPolling(const QString& pollingID) { (void)pollingID; return MivoSDKError_UnSupportedFeature; }
    virtual MivoSDKError restartPolling(const QString& pollingID) { (void)pollingID; return MivoSDKError_UnSupportedFeature; }
    virtual MivoSDKError stopPolling(const QString& pollingID) { (void)pollingID; return MivoSDKError_UnSupportedFeature; }
    // Each list in the meeting's order; none when the meeting gives none.
    virtual std::optional<std::vector<MivoSDKPollingItemPtr>> getPollingItemList() { return std::nullopt; }
    virtual std::optional<std::vector<MivoSDKPollingQuestionItemPtr>> getPollingQuestionItemList(const QString& pollingID)
    {
        (void)pollingID;
        return std::nullopt;
    }
    virtual std::optional<std::vector<MivoSDKPollingAnswerResultItemPtr>> getPollingAnswerResultItemList(const QString& pollingID)
    {
        (void)pollingID;
        return std::nullopt;
    }
};
