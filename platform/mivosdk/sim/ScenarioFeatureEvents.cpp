// Scenario events for interpretation, sign language, polls and Q&A.

#include "mivosdk/sim/ScenarioEvents.h"

#include "mivosdk/sim/SimCollaboration.h"
#include "mivosdk/sim/SimControl.h"
#include "mivosdk/sim/SimFeatures.h"
#include "mivosdk/sim/media/SimMedia.h"

#include <QJsonArray>

#include <map>

namespace mivosdk::sim::scenario {

// Turns one timeline entry into an action that runs later against the simulated meeting. The kind
// picks a branch, which reads its fields through the event's reader and stores in *run a closure
// holding copies of the values, since the input is passed by reference and the closure runs after
// parsing. Polls, questions and answers named by id are looked up when the closure runs. Ok only
// says that the kind was recognised: an error recorded on the event's own reader still ends in Ok,
// so the caller has to check that reader too. Failed reports an error in a nested reader, Unknown
// an unmatched kind.
Parsed parseFeatureEvent(const QString& kind, EventInput& in, Action* run)
{
    Fields& f = in.f;
    const QJsonObject& ev = in.ev;
    const QString& where = in.where;
    QString* error = in.error;
    if (kind == QLatin1String("signLanguages")) {
        f.only({"time", "event", "languages"});
        const QJsonArray entries = f.array("languages", true);
        std::vector<MivoSDKSignInterpretationLanguageInfo> languages;
        for (int k = 0; f.ok() && k < entries.size(); ++k) {
            // Each entry gets its own reader, so an error names the element, such as languages[1]
            // for the second one. A non-object entry yields an empty object here, and the check
            // below reports it on the outer reader.
            Fields l(entries[k].toObject(), QStringLiteral("%1 languages[%2]").arg(where, QString::number(k)), error);
            if (!entries[k].isObject()) {
                f.fail("languages", QStringLiteral("entry %1 must be an object").arg(k));
                break;
            }
            l.only({"id", "name"});
            languages.push_back({l.optionalString("id"), l.optionalString("name")});
            // The nested reader keeps its own state, so its failure is returned at once and *run
            // stays unset.
            if (!l.ok())
                return Parsed::Failed;
        }
        *run = [languages](SimMeeting& sim, RunState&) { sim.features().signInterpretation.setAvailableLanguages(languages); };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("interpretationLanguages")) {
        f.only({"time", "event", "languages"});
        const QJsonArray entries = f.array("languages", true);
        std::vector<SimInterpretation::Language> languages;
        for (int k = 0; f.ok() && k < entries.size(); ++k) {
            if (!entries[k].isString()) {
                f.fail("languages", QStringLiteral("entry %1 must be a text").arg(k));
                break;
            }
            // Ids come from the position and start at 1: in a list of two texts, the first gets 1
            // and the second gets 2. Reordering the list in a scenario therefore changes the ids.
            languages.push_back({std::uint32_t(k + 1), std::nullopt, entries[k].toString()});
        }
        *run = [languages](SimMeeting& sim, RunState&) { sim.features().interpretation.setLanguages(languages); };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("interpretation")) {
        f.only({"time", "event", "on"});
        const bool on = f.boolean("on");
        *run = [on](SimMeeting& sim, RunState&) {
            if (on)
                sim.features().interpretation.startInterpretation();
            else
                sim.features().interpretation.stopInterpretation();
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("poll")) {
        f.only({"time", "event", "id", "name", "type", "library", "questions"});
        SimPollSpec poll;
        poll.id = f.nonEmptyString("id");
        poll.name = f.optionalString("name");
        // The bounds are those of an unsigned 32-bit number, so the cast loses nothing. A poll
        // without a type gets 1, while a question without one gets 0.
        poll.type = std::uint32_t(f.integer("type", 0, 4294967295LL, 1));
        poll.library = f.boolean("library", false);
        const QJsonArray questions = f.array("questions", false);
        for (int k = 0; f.ok() && k < questions.size(); ++k) {
            if (!questions[k].isObject()) {
                f.fail("questions", QStringLiteral("entry %1 must be an object").arg(k));
                break;
            }
            // The text arguments go to a single arg() call, which fills all places in one pass, so
            // a percent sign inside the location text is not taken for a placeholder.
            Fields q(questions[k].toObject(), QStringLiteral("%1 questions[%2]").arg(where, QString::number(k)), error);
            q.only({"id", "text", "type", "answers"});
            SimPollQuestionSpec question;
            question.id = q.nonEmptyString("id");
            question.text = q.optionalString("text");
            question.type = std::uint32_t(q.integer("type", 0, 4294967295LL, 0));
            const QJsonArray answers = q.array("answers", false);
            for (int a = 0; q.ok() && a < answers.size(); ++a) {
                if (!answers[a].isObject()) {
                    q.fail("answers", QStringLiteral("entry %1 must be an object").arg(a));
                    break;
                }
                Fields an(answers[a].toObject(), QStringLiteral("%1 questions[%2] answers[%3]").arg(where, QString::number(k), QString::number(a)), error);
                an.only({"id", "text", "subQuestion"});
                // The answer is appended before its reader is checked. That does no harm, because
                // a failure returns below and the half-built poll is dropped with the locals.
                question.answers.push_back({an.nonEmptyString("id"), an.optionalString("text"), an.optionalString("subQuestion"), 0});
                if (!an.ok())
                    return Parsed::Failed;
            }
            if (!q.ok())
                return Parsed::Failed;
            // Reached only when the question and its answers were read without error; the move
            // empties the local, which the next round declares anew.
            poll.questions.push_back(std::move(question));
        }
        *run = [poll](SimMeeting& sim, RunState&) {
            sim.features().polls.addPoll(poll);
            runLog(QStringLiteral("poll \"%1\" ready").arg(poll.id));
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("pollVote")) {
        f.only({"time", "event", "poll", "question", "answer"});
        const QString poll = f.nonEmptyString("poll");
        const QString question = f.nonEmptyString("question");
        const QString answer = f.nonEmptyString("answer");
        *run = [poll, question, answer](SimMeeting& sim, RunState&) {
            // Whether the poll runs and has this answer is known only at this point of the
            // timeline, so a refused vote is logged and the scenario goes on.
            if (!sim.features().polls.vote(poll, question, answer))
                runLog(QStringLiteral("pollVote skipped: poll \"%1\" is not running or has no such answer").arg(poll));
        };
        return Parsed::Ok;
    }
    // Both kinds share one branch because they resolve the sender in the same way. They differ in
    // the allowed fields, in the parent question an answer must name, and in the name of the
    // hiding flag.
    if (kind == QLatin1String("question") || kind == QLatin1String("answer")) {
        const bool isQuestion = kind == QLatin1String("question");
        if (isQuestion)
            f.only({"time", "event", "id", "user", "name", "text", "anonymous"});
        else
            f.only({"time", "event", "id", "question", "user", "name", "text", "private"});
        const auto id = f.optionalString("id");
        // The user field is read only if the event has it; an empty key later means that the
        // sender is just the given name.
        const QString key = ev.contains(QLatin1String("user")) ? in.userField() : QString();
        const QString name = f.string("name", QString());
        const QString text = f.string("text");
        const QString question = isQuestion ? QString() : f.nonEmptyString("question");
        // One flag serves both kinds: it is read from "anonymous" for a question and from
        // "private" for an answer.
        const bool hidden = f.boolean(isQuestion ? "anonymous" : "private", false);
        *run = [=](SimMeeting& sim, RunState& state) {
            // A user key wins over the name field. If that user is in the meeting and has a name,
            // that name is used, otherwise the key itself: with user "ann" absent and name
            // "Guest", the sender is "ann".
            QString sender = name;
            if (!key.isEmpty()) {
                const auto uid = currentUser(sim, state, key);
                const auto u = uid ? sim.user(*uid) : nullptr;
                sender = u && u->name ? *u->name : key;
            }
            if (isQuestion) {
                SimQuestionSpec spec;
                spec.id = id;
                spec.senderName = sender;
                spec.text = text;
                spec.anonymous = hidden;
                // An id may be left out, in which case the empty optional is passed on. A refused
                // question changes nothing else in the action and is only logged.
                if (!sim.features().qa.ask(spec))
                    runLog(QStringLiteral("question skipped: its id is taken"));
            } else if (!sim.features().qa.answerAs(question, sender, text, hidden, id)) {
                runLog(QStringLiteral("answer skipped: no question \"%1\" or the id is taken").arg(question));
            }
        };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("upvote")) {
        f.only({"time", "event", "question"});
        const QString question = f.nonEmptyString("question");
        *run = [question](SimMeeting& sim, RunState&) { sim.features().qa.upvote(question); };
        return Parsed::Ok;
    }
    if (kind == QLatin1String("deleteAnswer")) {
        f.only({"time", "event", "answer"});
        const QString answer = f.nonEmptyString("answer");
        *run = [answer](SimMeeting& sim, RunState&) { sim.features().qa.deleteAnswers({answer}); };
        return Parsed::Ok;
    }
    // *run has not been touched here, so the caller can offer the same kind to another parser.
    return Parsed::Unknown;
}

} // namespace mivosdk::sim::scenario
