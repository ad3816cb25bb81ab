#pragma once
// Questions and answers.

#include "mivosdk/MivoSDKDef.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class MivoSDKAnswerInfo;
using MivoSDKAnswerInfoPtr = std::shared_ptr<const MivoSDKAnswerInfo>;

// The client keeps one object per question and per answer for as long as the
// meeting knows it and hands out that same object every time: a held object
// shows the item's current state, and two reports of one item compare equal
// (the same object).
class MivoSDKQuestionInfo {
public:
    virtual ~MivoSDKQuestionInfo();
    virtual std::optional<QString> getQuestionId() const = 0;
    virtual std::optional<QString> getQuestionContent() const = 0;
    virtual std::optional<QString> getSendName() const = 0;
    virtual bool isSenderMyself() const = 0;
    // Seconds since the epoch.
    virtual std::int64_t getTimeStamp() const = 0;
    virtual bool isAnonymous() const = 0;
    virtual bool isMarkedAsAnswered() const = 0;
    virtual bool isMarkedAsDismissed() const = 0;
    virtual std::int32_t upVoteNum() const = 0;
    virtual bool hasLiveAnswers() const = 0;
    virtual bool hasTextAnswers() const = 0;
    virtual bool isMySelfUpvoted() const = 0;
    virtual bool amILiveAnswering() const = 0;
    // In the order given; none when the question has no answers.
    virtual std::optional<std::vector<MivoSDKAnswerInfoPtr>> getAnswerList() const = 0;
};
using MivoSDKQuestionInfoPtr = std::shared_ptr<const MivoSDKQuestionInfo>;

class MivoSDKAnswerInfo {
public:
    virtual ~MivoSDKAnswerInfo();
    virtual std::optional<QString> getAnswerID() const = 0;
    // The question it answers.
    virtual std::optional<QString> getQuestionId() const = 0;
    virtual std::optional<QString> getAnswerContent() const = 0;
    virtual std::optional<QString> getSendName() const = 0;
    virtual bool isSenderMyself() const = 0;
    virtual std::int64_t getTimeStamp() const = 0;
    virtual bool isLiveAnswer() const = 0;
    virtual bool isPrivate() const = 0;
};

using MivoSDKQuestionList = std::vector<MivoSDKQuestionInfoPtr>;
// Ids as the client reports them; an entry may be none.
using MivoSDKQAIdList = std::vector<std::optional<QString>>;

// Callbacks on the main thread, one at a time (the contract is in MivoSDK.h);
// every one has an empty default.
class MivoSDKQAControllerDelegate {
public:
    virtual ~MivoSDKQAControllerDelegate();
    virtual void onQAConnectStatus(std::uint32_t status) { (void)status; }
    virtual void onAddQuestion(const QString& questionID, bool success) { (void)questionID, (void)success; }
    virtual void onAddAnswer(const QString& answerID, bool success) { (void)answerID, (void)success; }
    virtual void onReceiveQuestion(const std::optional<QString>& questionID) { (void)questionID; }
    virtual void onReceiveAnswer(const std::optional<QString>& answerID) { (void)answerID; }
    virtual void onUserLivingReply(const QString& questionID) { (void)questionID; }
    virtual void onUserEndLiving(const QString& questionID) { (void)questionID; }
    virtual void onQuestionMarkedAsDismissed(const QString& questionID) { (void)questionID; }
    virtual void onReopenQuestion(const QString& questionID) { (void)questionID; }
    virtual void onDeleteQuestions(const MivoSDKQAIdList& questionIDs) { (void)questionIDs; }
    virtual void onDeleteAnswers(const MivoSDKQAIdList& answerIDs) { (void)answerIDs; }
    virtual void onVoteupQuestion(const QString& questionID, bool orderChanged) { (void)questionID, (void)orderChanged; }
    virtual void onRevokeVoteupQuestion(const QString& questionID, bool orderChanged) { (void)questionID, (void)orderChanged; }
    virtual void onAllowAskQuestionStatus(bool enabled) { (void)enabled; }
    virtual void onAllowAskQuestionAnonymousStatus(bool enabled) { (void)enabled; }
    virtual void onAllowAttendeeViewAllQuestionStatus(bool enabled) { (void)enabled; }
    virtual void onAllowAttendeeVoteupQuestionStatus(bool enabled) { (void)enabled; }
    virtual void onAllowAttendeeCommentQuestionStatus(bool enabled) { (void)enabled; }
};

class MivoSDKQAController {
public:
    virtual ~MivoSDKQAController();
    // Not owned; null removes it. Returns once no callback to the previous
    // delegate runs and none will start, so the delegate may be destroyed
    // then (MivoSDK.h). It must outlive its installation.
    virtual void setDelegate(MivoSDKQAControllerDelegate* delegate) = 0;

    // Host actions; the outcome follows as callbacks.
    virtual MivoSDKError startLiving(const QString& questionID) { (void)questionID; return MivoSDKError_UnSupportedFeature; }
    virtual MivoSDKError endLiving(const QString& questionID) { (void)questionID; return MivoSDKError_UnSupportedFeature; }
    virtual MivoSDKError answerQuestionPublic(const QString& questionID, const QString& content)
    {
        (void)questionID, (void)content;
        return MivoSDKError_UnSupportedFeature;
    }
    virtual MivoSDKError answerQuestionPrivate(const QString& questionID, const QString& content)
    {
        (void)questionID, (void)content;
        return MivoSDKError_UnSupportedFeature;
    }
    virtual MivoSDKError dismissQuestion(const QString& questionID) { (void)questionID; return MivoSDKError_UnSupportedFeature; }
    virtual MivoSDKError deleteQuestion(const QString& questionID) { (void)questionID; return MivoSDKError_UnSupportedFeature; }
    virtual MivoSDKError reopenQuestion(const QString& questionID) { (void)questionID; return MivoSDKError_UnSupportedFeature; }

    // Reads; none where the meeting gives none.
    virtual std::optional<MivoSDKQuestionList> getAllQuestionList() { return std::nullopt; }
    virtual std::optional<MivoSDKQuestionList> getAnsweredQuestionList() { return std::nullopt; }
    virtual MivoSDKQuestionInfoPtr getQuestionByQuestionID(const QString& questionID) { (void)questionID; return nullptr; }
    virtual MivoSDKAnswerInfoPtr getAnswerByAnswerID(const QString& answerID) { (void)answerID; return nullptr; }
};
