#pragma once
// The meeting features the simulated meeting serves beyond its roster:
// sign-language and language interpretation (with the raw-audio helper that
// interpreter audio comes through), polls, and questions and answers.
//
// Each part is the SDK's controller for its feature and a scripting surface
// for tests and scenarios. Host actions need the local user in the meeting
// with host or co-host rights, and answer 17 outside a meeting and 6 without
// rights; reads answer none outside a meeting. Callbacks reach the delegates
// on the main thread as clock tasks, never inside the call that caused them.
// Everything here belongs to the main thread.

#include "mivosdk/MivoSDKInterpretationController.h"
#include "mivosdk/MivoSDKMeetingPollingController.h"
#include "mivosdk/MivoSDKQAController.h"
#include "mivosdk/MivoSDKSignInterpretationController.h"
#include "mivosdk/sim/DelegateSlot.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mivosdk::sim {

class SimMeeting;

// Results injected into the next calls of a feature's SDK operations.
class SimFeatureInjections {
public:
    // The next `count` calls of `call` (every call of the part when empty) return `code`.
    void inject(MivoSDKError code, int count, const QString& call = {});
    std::optional<MivoSDKError> take(const char* call);

private:
    struct Entry {
        MivoSDKError code;
        int remaining;
        QString call;
    };
    std::deque<Entry> entries_;
};

// Common checks of host actions: injected result, in meeting, host rights.
std::optional<MivoSDKError> simHostActionCheck(SimMeeting& m, SimFeatureInjections& inj, const char* call);
bool simInMeeting(const SimMeeting& m);

// ---- sign-language interpretation ----
class SimSignInterpretation final : public MivoSDKSignInterpretationController {
public:
    // Status numbers of this simulation.
    static constexpr MivoSDKSignInterpretationStatus kInitial = 0;
    static constexpr MivoSDKSignInterpretationStatus kStarted = 1;
    static constexpr MivoSDKSignInterpretationStatus kStopped = 2;

    explicit SimSignInterpretation(SimMeeting& m) : m_(m) {}
    // A new delegate hears the languages the meeting offers, when it offers any.
    void setDelegate(MivoSDKSignInterpretationControllerDelegate* d) override;
    // An interpreter needs a user in the meeting and a language the meeting
    // offers; the same user again changes the language. Start needs one interpreter.
    MivoSDKError addSignInterpreter(MivoSDKUserID userID, const QString& signLanguageId) override;
    MivoSDKError removeSignInterpreter(MivoSDKUserID userID) override;
    MivoSDKError startSignInterpretation() override;
    MivoSDKError stopSignInterpretation() override;
    std::optional<std::vector<MivoSDKSignInterpreter>> getSignInterpreterList() override;

    // scripting
    // The offered languages (none: the meeting reports no list); tells the delegate.
    void setAvailableLanguages(std::optional<std::vector<MivoSDKSignInterpretationLanguageInfo>> languages);
    // The status as the meeting reports it; tells the delegate.
    void setStatus(MivoSDKSignInterpretationStatus status);
    MivoSDKSignInterpretationStatus status() const { return status_; }
    const std::vector<MivoSDKSignInterpreter>& interpreters() const { return interpreters_; }
    void reset();

    DelegateSlot<MivoSDKSignInterpretationControllerDelegate> slot;
    SimFeatureInjections injections;

private:
    void tell(std::function<void(MivoSDKSignInterpretationControllerDelegate&)> fn);
    SimMeeting& m_;
    std::vector<MivoSDKSignInterpreter> interpreters_;
    std::optional<std::vector<MivoSDKSignInterpretationLanguageInfo>> languages_;
    MivoSDKSignInterpretationStatus status_ = kInitial;
};

// ---- language interpretation ----
class SimInterpretation final : public MivoSDKInterpretationController {
public:
    explicit SimInterpretation(SimMeeting& m) : m_(m) {}
    void setDelegate(MivoSDKInterpretationControllerDelegate* d) override { slot.set(d); }
    std::optional<MivoSDKInterpretationLanguageList> getAvailableLanguageList() override;

    // scripting
    struct Language {
        std::uint32_t id = 0;
        std::optional<QString> abbreviation;
        std::optional<QString> name;
    };
    // The languages (none: no list); tells the delegate with the new list.
    void setLanguages(std::optional<std::vector<Language>> languages);
    // The list handed with the next change callbacks, when it should differ
    // from what getAvailableLanguageList answers (clients do report stale lists).
    void setReportedListOverride(std::optional<std::vector<Language>> languages) { reported_ = std::move(languages); }
    void startInterpretation();
    void stopInterpretation();
    bool started() const { return started_; }
    void reset();

    DelegateSlot<MivoSDKInterpretationControllerDelegate> slot;

private:
    static std::optional<MivoSDKInterpretationLanguageList> toList(const std::optional<std::vector<Language>>& languages);
    void tell(std::function<void(MivoSDKInterpretationControllerDelegate&)> fn);
    void feedMedia();
    SimMeeting& m_;
    std::optional<std::vector<Language>> languages_;
    std::optional<std::vector<Language>> reported_;
    bool started_ = false;
};


// ---- polls ----
struct SimPollAnswerSpec {
    QString id;
    std::optional<QString> text;
    std::optional<QString> subQuestionId;
    std::uint32_t votes = 0;
};
struct SimPollQuestionSpec {
    QString id;
    std::optional<QString> text;
    std::uint32_t type = 0;
    std::vector<SimPollAnswerSpec> answers;
};
struct SimPollSpec {
    QString id;
    std::optional<QString> name;
    std::uint32_t type = 1;
    bool library = false;
    std::vector<SimPollQuestionSpec> questions;
};

class SimPolls final : public MivoSDKMeetingPollingController {
public:
    // Status numbers of this simulation.
    static constexpr std::uint32_t kNotStarted = 0;
    static constexpr std::uint32_t kStarted = 1;
    static constexpr std::uint32_t kEnded = 2;

    explicit SimPolls(SimMeeting& m) : m_(m) {}
    ~SimPolls() override;
    void setDelegate(MivoSDKMeetingPollingControllerDelegate* d) override { slot.set(d); }
    MivoSDKPollingItemPtr getPollingItemByID(const QString& pollingID) override;
    // Start needs a poll not started yet, relaunch an ended one (its votes
    // are cleared), stop a running one; otherwise 4 (wrong usage).
    MivoSDKError startPolling(const QString& pollingID) override;
    MivoSDKError restartPolling(const QString& pollingID) override;
    MivoSDKError stopPolling(const QString& pollingID) override;
    std::optional<std::vector<MivoSDKPollingItemPtr>> getPollingItemList() override;
    std::optional<std::vector<MivoSDKPollingQuestionItemPtr>> getPollingQuestionItemList(const QString& pollingID) override;
    std::optional<std::vector<MivoSDKPollingAnswerResultItemPtr>> getPollingAnswerResultItemList(const QString& pollingID) override;

    // scripting
    // Adds (or replaces) a poll; false for an empty id.
    bool addPoll(const SimPollSpec& spec);
    // A participant picks an answer of a running poll; false when the poll
    // is not running or the answer is unknown.
    bool vote(const QString& pollID, const QString& questionID, const QString& answerID);
    std::optional<std::uint32_t> pollStatus(const QString& pollID) const;
    void reset();

    DelegateSlot<MivoSDKMeetingPollingControllerDelegate> slot;
    SimFeatureInjections injections;

    struct Poll;

private:
    std::shared_ptr<Poll> find(const QString& id) const;
    MivoSDKError change(const char* call, const QString& id, std::uint32_t from, std::uint32_t to, bool clearVotes);
    SimMeeting& m_;
    std::vector<std::shared_ptr<Poll>> polls_;
};

// ---- questions and answers ----
struct SimQuestionSpec {
    std::optional<QString> id; // generated when unset
    std::optional<QString> senderName;
    QString text;
    bool anonymous = false;
    bool senderIsMyself = false;
    std::int64_t timeStamp = 0; // the clock's seconds when 0
};

class SimQA final : public MivoSDKQAController {
public:
    explicit SimQA(SimMeeting& m) : m_(m) {}
    ~SimQA() override;
    void setDelegate(MivoSDKQAControllerDelegate* d) override { slot.set(d); }
    // Host actions on a question the meeting knows (else 5, invalid parameter).
    // An answer longer than kLongestMeetingMessage, or beyond a question's
    // 256th answer, is refused the same way.
    // End of a live answer needs one running (else 4).
    MivoSDKError startLiving(const QString& questionID) override;
    MivoSDKError endLiving(const QString& questionID) override;
    MivoSDKError answerQuestionPublic(const QString& questionID, const QString& content) override;
    MivoSDKError answerQuestionPrivate(const QString& questionID, const QString& content) override;
    MivoSDKError dismissQuestion(const QString& questionID) override;
    MivoSDKError deleteQuestion(const QString& questionID) override;
    // Only a dismissed question can be reopened (else 4).
    MivoSDKError reopenQuestion(const QString& questionID) override;
    std::optional<MivoSDKQuestionList> getAllQuestionList() override;
    std::optional<MivoSDKQuestionList> getAnsweredQuestionList() override;
    MivoSDKQuestionInfoPtr getQuestionByQuestionID(const QString& questionID) override;
    MivoSDKAnswerInfoPtr getAnswerByAnswerID(const QString& answerID) override;

    // scripting
    // A question arrives; returns its id (none when the id is taken).
    std::optional<QString> ask(const SimQuestionSpec& spec);
    // Someone else (a panelist) answers in text; returns the answer id.
    std::optional<QString> answerAs(const QString& questionID, const QString& senderName, const QString& text,
                                    bool isPrivate, std::optional<QString> answerID = std::nullopt);
    bool upvote(const QString& questionID);
    // The meeting deletes answers, or questions, in one report.
    bool deleteAnswers(const QStringList& answerIDs);
    bool deleteQuestions(const QStringList& questionIDs);
    void reset();

    DelegateSlot<MivoSDKQAControllerDelegate> slot;
    SimFeatureInjections injections;

    struct Question;
    struct Answer;

private:
    std::shared_ptr<Question> find(const QString& id) const;
    std::shared_ptr<Answer> findAnswer(const QString& id) const;
    MivoSDKError answer(const char* call, const QString& questionID, const QString& content, bool isPrivate);
    void tell(std::function<void(MivoSDKQAControllerDelegate&)> fn, std::function<void()> after = {});
    QString localName() const;
    std::int64_t now() const;
    SimMeeting& m_;
    std::vector<std::shared_ptr<Question>> questions_;
    int nextQuestion_ = 1;
    int nextAnswer_ = 1;
};

// All of them, owned by the meeting's controllers.
struct SimFeatures {
    explicit SimFeatures(SimMeeting& m) : signInterpretation(m), interpretation(m), polls(m), qa(m) {}
    void dropDelegates();
    // Forgets every interpreter, language, poll and question.
    void reset();

    SimSignInterpretation signInterpretation;
    SimInterpretation interpretation;
    SimPolls polls;
    SimQA qa;
};

} // namespace mivosdk::sim
