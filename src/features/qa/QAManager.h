#pragma once
// Q&A over OSC. Hosts start and end live answers, answer in text (publicly
// or privately), dismiss, delete and reopen questions, and read the
// meeting's questions and answers as reply messages (QAManager.cpp). The
// same object receives the SDK's Q&A events: each question or answer is
// attached to its person's participant record, which the OSC engine turns
// into per-participant messages, and deleted questions and answers go out
// as array messages (QAFeedback.cpp). Main thread only.

#include "features/qa/QAInfo.h"

#include "core/Observable.h"
#include "core/SharedInstance.h"
#include "mivosdk/MivoSDKQAController.h"
#include "osc/OscTypes.h"
#include "participants/Participant.h"

#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace mivo {

class MOSCQAManager : public SharedInstance<MOSCQAManager>, public MivoSDKQAControllerDelegate {
public:
    MOSCQAManager();
    ~MOSCQAManager() override;

    // Emptied by the engine right after it sent them.
    Observable<std::vector<MivoSDKQuestionInfoPtr>> deletedQuestions;
    Observable<std::vector<MivoSDKAnswerInfoPtr>> deletedAnswers;

    // The ten commands, then the seven per-participant and two array messages.
    void registerMessages();

    // ---- readers (QAManager.cpp) ----
    MOSCResponse getQuestionList();
    MOSCResponse getQuestionInfo(const QString& questionID);
    MOSCResponse getAnswerList(const std::optional<QString>& questionID);
    MOSCResponse getAnswerInfo(const QString& answerID);

    // ---- per-participant values (QAFeedback.cpp) ----
    static OscValues questionValues(const participants::QuestionInfoPtr& question);
    static OscValues answerValues(const participants::AnswerInfoPtr& answer);
    // The person a deleted question belongs to: the record with the asker's
    // name, else the anonymous participant.
    static MOSCParticipantPtr ownerByRecordName(const MivoSDKQuestionInfoPtr& question);
    // Names compare folded to ASCII, case-insensitively, as a whole: no wildcards.
    static bool sameName(const QString& a, const QString& b);

    // ---- MivoSDKQAControllerDelegate (QAFeedback.cpp) ----
    void onReceiveQuestion(const std::optional<QString>& questionID) override;
    void onReceiveAnswer(const std::optional<QString>& answerID) override;
    void onUserLivingReply(const QString& questionID) override;
    void onUserEndLiving(const QString& questionID) override;
    void onQuestionMarkedAsDismissed(const QString& questionID) override;
    void onReopenQuestion(const QString& questionID) override;
    void onDeleteQuestions(const MivoSDKQAIdList& questionIDs) override;
    void onDeleteAnswers(const MivoSDKQAIdList& answerIDs) override;

private:
    void registerCommands();
    void registerFeedback();
    using QuestionField = Observable<participants::QuestionInfoPtr> MOSCParticipant::*;
    void attachQuestion(const std::optional<QString>& questionID, QuestionField field);
    // The record of the person an item belongs to, by the SDK's sender name.
    // `madeNow` (when given) tells whether the record was made by this lookup.
    static MOSCParticipantPtr ownerBySDKName(bool hidden, const std::optional<QString>& sendName,
                                             bool* madeNow = nullptr);
    // One view per SDK object, so the records see the same item as equal.
    participants::QuestionInfoPtr questionView(const MivoSDKQuestionInfoPtr& q);
    participants::AnswerInfoPtr answerView(const MivoSDKAnswerInfoPtr& a);

    std::unordered_map<const void*, std::weak_ptr<const participants::QuestionInfo>> questionViews_;
    std::unordered_map<const void*, std::weak_ptr<const participants::AnswerInfo>> answerViews_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0); // the registrations' owner: ends with the manager
};

} // namespace mivo
