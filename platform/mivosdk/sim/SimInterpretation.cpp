// Interpretation parts of the simulated meeting (SimFeatures.h), the checks
// all feature parts share, and the hooks that hang them on the meeting.

#include "mivosdk/sim/SimControllers.h"
#include "mivosdk/sim/SimFeatures.h"
#include "mivosdk/sim/SimMeeting.h"
#include "mivosdk/sim/media/SimMedia.h"

#include <algorithm>

namespace mivosdk::sim {

// ---- shared ----

void SimFeatureInjections::inject(MivoSDKError code, int count, const QString& call)
{
    // A count of zero or less stores nothing, so each entry in the list has at least one use left.
    // take() counts on this, as it decrements before it tests.
    if (count > 0)
        entries_.push_back({code, count, call});
}

// Spends one use of the first entry, in the order of injection, that matches the call; an entry
// with an empty call matches whatever is asked. After inject(X, 2, "") and inject(Y, 1,
// "addSignInterpreter"), three addSignInterpreter calls get X, X and Y, and a fourth gets nullopt.
std::optional<MivoSDKError> SimFeatureInjections::take(const char* call)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!it->call.isEmpty() && it->call != QLatin1String(call))
            continue;
        // Copied out because erase() destroys the entry. The return right after it also keeps the
        // loop from advancing an invalid iterator.
        const MivoSDKError code = it->code;
        if (--it->remaining <= 0)
            entries_.erase(it);
        return code;
    }
    return std::nullopt;
}

bool simInMeeting(const SimMeeting& m) { return m.status() == MivoSDKMeetingStatus_InMeeting; }

// Returns nullopt when the action may go on, else the code the caller must return. The injected
// result comes first, so it applies outside a meeting too and is used up even by a call that would
// have failed anyway.
std::optional<MivoSDKError> simHostActionCheck(SimMeeting& m, SimFeatureInjections& inj, const char* call)
{
    if (auto code = inj.take(call))
        return code;
    if (!simInMeeting(m))
        return MivoSDKError_NotInMeeting;
    // A local user who can't be found counts as one without host rights.
    const auto me = m.user(m.myUserID());
    if (!me || (me->role != UserRole_Host && me->role != UserRole_CoHost))
        return MivoSDKError_NoPermission;
    return std::nullopt;
}

// Empties the delegate slots only; the interpreters, languages and status of the parts stay until
// reset().
void SimFeatures::dropDelegates()
{
    signInterpretation.slot.set(nullptr);
    interpretation.slot.set(nullptr);
    polls.slot.set(nullptr);
    qa.slot.set(nullptr);
}

void SimFeatures::reset()
{
    signInterpretation.reset();
    interpretation.reset();
    polls.reset();
    qa.reset();
}

SimFeatures& SimMeeting::features() { return *controllers_->features; }

// ---- sign-language interpretation ----

void SimSignInterpretation::tell(std::function<void(MivoSDKSignInterpretationControllerDelegate&)> fn)
{
    // The callback goes through the meeting's scheduler instead of being made inside the calling
    // SDK method. The slot is read when the scheduled function runs, so a delegate replaced in
    // between gets no call meant for its successor.
    m_.scheduleScript(mivo::Duration::zero(), [this, fn = std::move(fn)]() { slot.deliver(fn); });
}

void SimSignInterpretation::setDelegate(MivoSDKSignInterpretationControllerDelegate* d)
{
    slot.set(d);
    // A delegate that arrives after the languages were set would otherwise miss them. The list is
    // captured by value, so a later setAvailableLanguages() doesn't alter this report.
    if (d && languages_)
        tell([list = languages_](auto& delegate) { delegate.onAvailableSignLanguageListUpdated(list); });
}

// Adds an interpreter, or changes the language of one already listed, so a user appears at most
// once. The two cases are reported by different callbacks, and the second is reported even when
// the language stays the same.
MivoSDKError SimSignInterpretation::addSignInterpreter(MivoSDKUserID userID, const QString& signLanguageId)
{
    if (auto code = simHostActionCheck(m_, injections, "addSignInterpreter"))
        return *code;
    const auto u = m_.user(userID);
    if (!u || u->inWaitingRoom)
        return MivoSDKError_InvalidParameter;
    // Without a language list nothing is offered, and each language is refused.
    const bool offered = languages_ && std::any_of(languages_->begin(), languages_->end(), [&](const auto& l) {
                             return l.signLanguageID == signLanguageId;
                         });
    if (!offered)
        return MivoSDKError_InvalidParameter;
    auto it = std::find_if(interpreters_.begin(), interpreters_.end(), [&](const auto& i) { return i.userID == userID; });
    if (it != interpreters_.end()) {
        it->signLanguageID = signLanguageId;
        tell([](auto& d) { d.onSignInterpreterLanguageChanged(); });
    } else {
        interpreters_.push_back({userID, signLanguageId});
        tell([](auto& d) { d.onSignInterpreterListChanged(); });
    }
    return MivoSDKError_Success;
}

// Looks only in the interpreter list, not among the meeting's users, so an entry can be removed
// after its user has left.
MivoSDKError SimSignInterpretation::removeSignInterpreter(MivoSDKUserID userID)
{
    if (auto code = simHostActionCheck(m_, injections, "removeSignInterpreter"))
        return *code;
    auto it = std::find_if(interpreters_.begin(), interpreters_.end(), [&](const auto& i) { return i.userID == userID; });
    if (it == interpreters_.end())
        return MivoSDKError_InvalidParameter;
    interpreters_.erase(it);
    tell([](auto& d) { d.onSignInterpreterListChanged(); });
    return MivoSDKError_Success;
}

MivoSDKError SimSignInterpretation::startSignInterpretation()
{
    if (auto code = simHostActionCheck(m_, injections, "startSignInterpretation"))
        return *code;
    // Only kStarted blocks a start, so interpretation can be started again after a stop.
    if (interpreters_.empty() || status_ == kStarted)
        return MivoSDKError_WrongUsage;
    setStatus(kStarted);
    return MivoSDKError_Success;
}

// The interpreter list survives a stop, which lets a later start work without adding them again.
MivoSDKError SimSignInterpretation::stopSignInterpretation()
{
    if (auto code = simHostActionCheck(m_, injections, "stopSignInterpretation"))
        return *code;
    if (status_ != kStarted)
        return MivoSDKError_WrongUsage;
    setStatus(kStopped);
    return MivoSDKError_Success;
}

// nullopt means there is no meeting, while an empty list means a meeting without interpreters.
std::optional<std::vector<MivoSDKSignInterpreter>> SimSignInterpretation::getSignInterpreterList()
{
    if (!simInMeeting(m_))
        return std::nullopt;
    return interpreters_;
}

void SimSignInterpretation::setAvailableLanguages(std::optional<std::vector<MivoSDKSignInterpretationLanguageInfo>> languages)
{
    languages_ = std::move(languages);
    tell([list = languages_](auto& d) { d.onAvailableSignLanguageListUpdated(list); });
}

// The new status is captured by value, so each change is reported with its own value even if
// status_ has moved on before the callback runs.
void SimSignInterpretation::setStatus(MivoSDKSignInterpretationStatus status)
{
    status_ = status;
    tell([status](auto& d) { d.onSignInterpretationStatusChanged(status); });
}

// Assigns status_ directly instead of through setStatus(), so no delegate hears of the reset. The
// slot and the injected results are left alone.
void SimSignInterpretation::reset()
{
    interpreters_.clear();
    languages_.reset();
    status_ = kInitial;
}

// ---- language interpretation ----

namespace {

// Holds its own copy of the language, so objects given to a client stay usable after languages_ is
// replaced or reset.
class LanguageInfo final : public MivoSDKInterpretationLanguageInfo {
public:
    explicit LanguageInfo(SimInterpretation::Language l) : l_(std::move(l)) {}
    std::uint32_t getLanguageID() const override { return l_.id; }
    std::optional<QString> getLanguageAbbreviations() const override { return l_.abbreviation; }
    std::optional<QString> getLanguageName() const override { return l_.name; }

private:
    SimInterpretation::Language l_;
};

} // namespace

// Keeps "no list" and "empty list" apart: nullopt stays nullopt, and an empty vector gives an
// empty list.
std::optional<MivoSDKInterpretationLanguageList> SimInterpretation::toList(const std::optional<std::vector<Language>>& languages)
{
    if (!languages)
        return std::nullopt;
    MivoSDKInterpretationLanguageList list;
    for (const auto& l : *languages)
        list.push_back(std::make_shared<LanguageInfo>(l));
    return list;
}

void SimInterpretation::tell(std::function<void(MivoSDKInterpretationControllerDelegate&)> fn)
{
    m_.scheduleScript(mivo::Duration::zero(), [this, fn = std::move(fn)]() { slot.deliver(fn); });
}

// Answers from languages_ even when reported_ is set, so this list and the one last sent to the
// delegate can differ.
std::optional<MivoSDKInterpretationLanguageList> SimInterpretation::getAvailableLanguageList()
{
    if (!simInMeeting(m_))
        return std::nullopt;
    return toList(languages_);
}

void SimInterpretation::setLanguages(std::optional<std::vector<Language>> languages)
{
    languages_ = std::move(languages);
    // A reported_ that holds a value wins, even if its vector is empty; only the callback is
    // affected, as feedMedia() reads languages_.
    auto reported = toList(reported_ ? reported_ : languages_);
    tell([reported](auto& d) { d.onAvailableLanguageListUpdated(reported); });
    feedMedia();
}

// Works without languages too: feedMedia() then passes no names, and a later setLanguages()
// supplies them because it feeds the media again.
void SimInterpretation::startInterpretation()
{
    started_ = true;
    tell([](auto& d) { d.onInterpretationStart(); });
    feedMedia();
}

void SimInterpretation::stopInterpretation()
{
    started_ = false;
    tell([](auto& d) { d.onInterpretationStop(); });
    feedMedia();
}

// The fields are cleared before feedMedia(), which therefore hands the media an empty list. No
// delegate is told.
void SimInterpretation::reset()
{
    languages_.reset();
    reported_.reset();
    started_ = false;
    feedMedia();
}

// The raw audio carries one interpreter channel per language while interpretation runs.
void SimInterpretation::feedMedia()
{
    // Stays empty while interpretation is stopped or has no languages, and is still passed on so
    // that earlier names are replaced. A language with id 7 and neither name nor abbreviation
    // becomes "Language 7".
    QStringList names;
    if (started_ && languages_)
        for (const auto& language : *languages_)
            names << language.name.value_or(language.abbreviation.value_or(QStringLiteral("Language %1").arg(language.id)));
    m_.media().setInterpretationLanguages(names);
}

} // namespace mivosdk::sim
