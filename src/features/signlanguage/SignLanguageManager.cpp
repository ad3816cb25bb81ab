/*
 * Lets a host manage sign language interpreters and interpretation over OSC and publishes the
 * related lists and status. The four commands do not call the SDK directly: they queue an action
 * built by onController, which finds the controller when it runs. Reporting goes the other way,
 * from the observable members bound in registerMessages, whose values the static argument builders
 * turn into flat OSC values.
 */
#include "features/signlanguage/SignLanguageManager.h"

#include "features/FeatureArgs.h"

#include "mivosdk/MivoSDKMeetingActionController.h"
#include "mivosdk/MivoSDKUserInfo.h"
#include "osc/MOSCManager.h"

namespace mivo {

namespace {

// Null without a meeting service; it is asked for on each use, so no pointer outlives the meeting
// it came from.
MivoSDKSignInterpretationController* controller()
{
    auto* ms = features::meetingService();
    return ms ? ms->getSignInterpretationController() : nullptr;
}

// The SDK id of the local user, for a target of 0; none when the SDK cannot say.
std::optional<MivoSDKUserID> resolveTarget(std::uint32_t userId)
{
    // Any id other than 0 is passed on unchecked against the participants; whether it exists is
    // left to the SDK.
    if (userId != 0)
        return userId;
    auto* ms = features::meetingService();
    auto* actions = ms ? ms->getMeetingActionController() : nullptr;
    // Each step may be missing, the service, the action controller or the user itself, and any gap
    // ends in nullopt.
    const auto me = actions ? actions->getMyself() : nullptr;
    if (!me)
        return std::nullopt;
    return me->getUserID();
}

// A queued action without a meeting (or a controller) fails as outside the
// meeting: reporting success there would tell the operator something false.
template <class Fn>
std::function<int()> onController(Fn fn)
{
    // The lookup sits inside the returned function because the meeting can end between queueing
    // and running. `fn` is copied in, so the action depends on nothing local to the handler that
    // queued it.
    return [fn]() -> int {
        auto* c = controller();
        if (!c)
            return MivoSDKError_NotInMeeting;
        return int(fn(*c));
    };
}

} // namespace

MOSCSignLanguageManager::MOSCSignLanguageManager() = default;
MOSCSignLanguageManager::~MOSCSignLanguageManager() = default;

void MOSCSignLanguageManager::updateInterpreterList()
{
    auto* c = controller();
    auto list = c ? c->getSignInterpreterList() : std::nullopt;
    // Without a controller or a list the member becomes empty, so interpreters from before do not
    // linger.
    interpreterList = list.value_or(std::vector<MivoSDKSignInterpreter>{});
}

// Two values per interpreter in one flat list: user 12 with "ASL" and user 15 without a language
// give 12, "ASL", 15, "no language ID". The placeholder keeps the pairs aligned for a receiver
// that reads by position.
OscValues MOSCSignLanguageManager::interpreterListArguments(const std::vector<MivoSDKSignInterpreter>& list)
{
    OscValues v;
    for (const auto& i : list) {
        v.push_back(OscValue::int64(i.userID));
        v.push_back(OscValue::string(i.signLanguageID.value_or(QStringLiteral("no language ID"))));
    }
    return v;
}

// Pairs of id and name, again with a placeholder for a missing half, so the argument count is
// always twice the number of languages.
OscValues MOSCSignLanguageManager::languageListArguments(const std::vector<MivoSDKSignInterpretationLanguageInfo>& list)
{
    OscValues v;
    for (const auto& l : list) {
        v.push_back(OscValue::string(l.signLanguageID.value_or(QStringLiteral("no language id"))));
        v.push_back(OscValue::string(l.signLanguageName.value_or(QStringLiteral("no language name"))));
    }
    return v;
}

OscValues MOSCSignLanguageManager::statusArguments(const std::optional<MivoSDKSignInterpretationStatus>& status)
{
    // An unknown status goes out as 0, so the message always has exactly one argument.
    if (!status)
        return {OscValue::int32(0)};
    return {OscValue::int64(*status)};
}

void MOSCSignLanguageManager::registerMessages()
{
    auto& osc = MOSCManager::shared();

    osc.addOSCMessageUserActionForPart(
        QStringLiteral("makeSignInterpreter"), MOSCRequireHostMode::hostAlways, 1,
        [](const MOSCMessage&, std::uint32_t userId, const QVariantList& arguments, std::optional<MOSCError>& error) {
            // Checked before anything is resolved or queued, so a missing or non-string language
            // is answered with an error and the SDK is not touched.
            const auto language = features::stringArgument(arguments, 0);
            if (!language) {
                error = MOSCError::invalidArgument(QStringLiteral("first argument must be a string"));
                return;
            }
            // A target of 0 is turned into the local user's id here, when the command is handled,
            // not when the queued action runs.
            const auto target = resolveTarget(userId);
            if (!target)
                return;
            MOSCManager::shared().queueSDKComand(
                onController([id = *target, language = *language](MivoSDKSignInterpretationController& c) {
                    return c.addSignInterpreter(id, language);
                }),
                QStringLiteral("assigned sign language interpreter"), QStringLiteral("failed to assign sign language interpreter"));
        });
    osc.addOSCMessageUserActionForPart(
        QStringLiteral("removeSignInterpreter"), MOSCRequireHostMode::hostAlways, 0,
        [](const MOSCMessage&, std::uint32_t userId, const QVariantList&, std::optional<MOSCError>&) {
            // Same resolution as for makeSignInterpreter, so 0 removes the local user; no language
            // is needed.
            const auto target = resolveTarget(userId);
            if (!target)
                return;
            MOSCManager::shared().queueSDKComand(
                onController([id = *target](MivoSDKSignInterpretationController& c) { return c.removeSignInterpreter(id); }),
                QStringLiteral("removed interpreter"), QStringLiteral("failed to remove interpreter"));
        });
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("startSignInterpretation"), MOSCRequireHostMode::hostAlways, 0,
        [](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
            // Success or failure is reported through the two texts once the action has run; the
            // handler itself returns no reply.
            MOSCManager::shared().queueSDKComand(
                onController([](MivoSDKSignInterpretationController& c) { return c.startSignInterpretation(); }),
                QStringLiteral("started interpretation"), QStringLiteral("failed to start interpretion"));
            return std::nullopt;
        });
    osc.addOSCMessageActionForFullMessage(
        QStringLiteral("stopSignInterpretation"), MOSCRequireHostMode::hostAlways, 0,
        [](const MOSCMessage&, std::optional<MOSCError>&) -> MOSCResponse {
            MOSCManager::shared().queueSDKComand(
                onController([](MivoSDKSignInterpretationController& c) { return c.stopSignInterpretation(); }),
                QStringLiteral("stopped interpretation"), QStringLiteral("failed to stop interpretion"));
            return std::nullopt;
        });

    // Wraps the values as a single segment. An empty list still gives a segment, one without
    // arguments, so a receiver can learn that the list is now empty.
    auto segment = [](OscValues values) {
        MOSCResponseMessageSegments s;
        s.arguments = std::move(values);
        return std::optional<MOSCResponseMessageSegments>(std::move(s));
    };
    // Binds an observable member to an outgoing message and to the command that asks for it. The
    // builder lambda copies `segment` and calls a static function, so it holds no reference to
    // this call's locals or to the manager.
    osc.registerOutgoingMessage<std::vector<MivoSDKSignInterpreter>>(
        life_, interpreterList, {QStringLiteral("signInterpreterList")}, {},
        [segment](const auto& now, const auto&) { return segment(interpreterListArguments(now)); },
        QStringLiteral("getSignInterpretationList"));
    osc.registerOutgoingMessage<std::vector<MivoSDKSignInterpretationLanguageInfo>>(
        life_, availableLanguageList, {QStringLiteral("signLanguageList")}, {},
        [segment](const auto& now, const auto&) { return segment(languageListArguments(now)); },
        QStringLiteral("getAllSignLanguageList"));
    // The status follows the same pattern, with the optional passed on whole so that
    // statusArguments can handle the unknown case.
    osc.registerOutgoingMessage<std::optional<MivoSDKSignInterpretationStatus>>(
        life_, interpreterStatus, {QStringLiteral("signInterpretationStatus")}, {},
        [segment](const auto& now, const auto&) { return segment(statusArguments(now)); },
        QStringLiteral("getSignIterpretationStatus"));
}

} // namespace mivo
