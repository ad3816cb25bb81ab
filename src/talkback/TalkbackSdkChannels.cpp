/*
 * Creates, fills and destroys the talkback channels in the meeting's SDK controller, and turns its
 * answers into changes of the local channels. Calls go through a retry helper that repeats those
 * refused as too frequent. The answers come in on delegate methods and hop to the main thread. A
 * creation answer brings an SDK id but does not say which channel it is for, so accepted requests
 * put their channels in a queue and each answer takes the front one. Binding then sets the id,
 * tells the owner and invites the participants. Work put off until later holds this object weakly.
 */
#include "talkback/TalkbackSdkChannels.h"

#include "talkback/TalkbackSdkLink.h"
#include "talkback/TalkbackChannelIndex.h"
#include "talkback/TalkbackDuckingLevels.h"
#include "talkback/TalkbackInternal.h"

#include "meeting/session/MeetingUIManager.h"

#include "osc/MOSCManager.h"
#include "participants/Participant.h"
#include "participants/ParticipantManager.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/MivoSDKMeetingService.h"

#include "core/MainThread.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace mivo {

using namespace talkback;

namespace {

// Without a participant manager the result is -1, which no unsigned SDK user id can equal, so join
// and leave answers are then handled as another user's.
std::int64_t myUserID()
{
    return MOSCParticipantManager::hasShared() ? MOSCParticipantManager::shared().model().getMyUserID() : -1;
}

// The text an invitation or removal leaves for the operator.
QString callFailureText(std::optional<MivoSDKError> code)
{
    // No code means the call could not be made at all, for want of a controller. It is told as a
    // general failure.
    if (!code)
        return talkbackSdkErrorDescription(MivoSDKError_Failed);
    if (*code == MivoSDKError_TooFrequentCall)
        return MivoSDKErrorUserActionDescription(*code).value_or(QStringLiteral("Try again in a moment."));
    return talkbackSdkErrorDescription(*code);
}

// User ids the SDK can take (unsigned 32-bit); others are refused with a line.
MivoSDKUserIDList sdkUserIDs(const std::vector<std::int64_t>& ids, const QString& what)
{
    MivoSDKUserIDList out;
    for (auto id : ids) {
        // The range is checked before the narrowing cast below. 4294967296 would otherwise wrap to
        // 0 and name another user, and -1 would become the largest id.
        if (id < 0 || id > std::int64_t(std::numeric_limits<std::uint32_t>::max())) {
            log(2, QStringLiteral("Talkback: user id %1 cannot be %2 (not an SDK user id)").arg(
                    QString::number(id), what));
            continue;
        }
        out.push_back(MivoSDKUserID(id));
    }
    return out;
}

} // namespace

// One `createChannel` request of several channels.
struct TalkbackSdkChannels::CreationRequest {
    // Shared by the caller and the callbacks of every attempt, so it outlives the call that made
    // it. The list is not shortened when a channel is cancelled, because its size is the number
    // the SDK is asked for.
    std::vector<TalkbackChannelPtr> channels;
    // True until the first call of performWithRetry returns. The success callback reads it to tell
    // whether createChannelForStreams is still running and can hand the channels back itself.
    bool firstAttemptRunning = true;
    bool succeededAtOnce = false;
    // Set on success and on failure alike. If it is still false after the first attempt, a retry
    // is scheduled.
    bool finished = false;
    // Every channel was torn down meanwhile: a retry makes no call.
    bool abandoned = false;
};

TalkbackSdkChannels::TalkbackSdkChannels(Owner& owner, TalkbackChannelIndex& index, TalkbackDuckingLevels& levels)
    : owner_(owner), index_(index), levels_(levels), link_(std::make_shared<TalkbackSdkLink>())
{
}

TalkbackSdkChannels::~TalkbackSdkChannels()
{
    // Nothing is sent any more, and no callback reaches this object: the
    // controller lives as long as its SDK object, which may be gone already.
    link_->setController(nullptr);
    // delegateOn_ is a plain pointer, so it is used only while the SDK object it came from can
    // still be locked. The lock also keeps that object alive through the call.
    if (delegateOn_)
        if (auto sdk = delegateSDK_.lock())
            delegateOn_->setDelegate(nullptr);
}

void TalkbackSdkChannels::becomeDelegate()
{
    auto* tc = sdkController();
    if (!tc)
        return;
    // When the controller has changed, the former one is told to let go first. It would otherwise
    // keep calling this object.
    if (delegateOn_ && delegateOn_ != tc)
        if (auto sdk = delegateSDK_.lock())
            delegateOn_->setDelegate(nullptr);
    tc->setDelegate(this);
    delegateOn_ = tc;
    // Remembered weakly, to know later whether the controller pointer may still be used.
    delegateSDK_ = MivoSDK::sharedSDKPtr();
    link_->setController(tc);
}

void TalkbackSdkChannels::forgetAll()
{
    // With the queue empty, a creation answer that comes late finds nobody waiting, and
    // createResponse destroys its SDK channel.
    pendingChannels_.clear();
    // A creation waiting for its retry makes no call any more.
    for (const auto& request : creationsInFlight_)
        request->abandoned = true;
    creationsInFlight_.clear();
}

// Only asks for the destruction. The outcome comes later in destroyResponse, so the call's own
// result is dropped. Without a controller nothing happens.
void TalkbackSdkChannels::destroySdkChannel(const QString& sdkChannelID)
{
    if (auto* tc = sdkController())
        (void)tc->destroyChannels({sdkChannelID});
}

// Adds the outputs whose creation waits for a retry, so that the caller can see they are provided
// for and does not ask for a second channel. Cancelled channels are passed over, since their
// output no longer counts on them.
void TalkbackSdkChannels::addWaitingOutputs(QHash<QUuid, TalkbackChannelPtr>& served) const
{
    for (const auto& request : creationsInFlight_)
        for (const auto& c : request->channels)
            if (!c->isCancelled)
                served.insert(c->stream->id, c);
}

// Texts for the results of SDK calls. Code 7 has no entry here, so it reads "unknown error (7)".
QString talkbackSdkErrorDescription(std::uint32_t code)
{
    switch (code) {
    case 1: return QStringLiteral("operation failed");
    case 2: return QStringLiteral("SDK not initialized");
    case 3: return QStringLiteral("service failed");
    case 4: return QStringLiteral("incorrect usage");
    case 5: return QStringLiteral("invalid parameter");
    case 6: return QStringLiteral("no permission");
    case 8: return QStringLiteral("too frequent calls");
    case 9: return QStringLiteral("unsupported feature");
    default: return QStringLiteral("unknown error (%1)").arg(code);
    }
}

// Texts for the codes in talkback answers, numbered apart from the call results above: 1 is
// "permission denied" here and "operation failed" there. Code 3 with the context "creating
// channel" gives "Error creating channel: channel limit reached."
QString talkbackErrorDescription(std::uint32_t talkbackCode, const QString& context)
{
    QString description;
    switch (talkbackCode) {
    case 1: description = QStringLiteral("permission denied"); break;
    case 2: description = QStringLiteral("already exists"); break;
    case 3: description = QStringLiteral("channel limit reached"); break;
    case 4: description = QStringLiteral("does not exist"); break;
    case 5: description = QStringLiteral("operation denied"); break;
    case 6: description = QStringLiteral("operation timed out"); break;
    default: description = QStringLiteral("unknown error"); break;
    }
    return QStringLiteral("Error ") + context + QStringLiteral(": ") + description + QLatin1Char('.');
}

// ---------------------------------------------------------------- retries

void TalkbackSdkChannels::performWithRetry(const QString& description, std::vector<double> delays, SdkOperation operation,
                                     std::function<void()> success,
                                     std::function<void(std::optional<MivoSDKError>)> failure)
{
    // The first attempt runs inside this call, so success or failure may already have been called
    // when it returns. Callers that look at shared state afterwards depend on this.
    const std::optional<MivoSDKError> result = operation();
    // An operation that gives no result could not be tried, and it is not retried.
    if (!result) {
        if (failure)
            failure(std::nullopt);
        return;
    }
    // Each refusal uses up one delay. With delays of 1 and 2 seconds there are at most three
    // attempts: the first refusal logs 1000ms and 1 retry remaining, the second 2000ms and 0. A
    // third finds the list empty and goes to failure with the too-frequent code.
    if (*result == MivoSDKError_TooFrequentCall && !delays.empty()) {
        const double d = delays.front();
        delays.erase(delays.begin());
        log(3, QStringLiteral("Talkback: too frequent call for %1, retrying in %2ms (%3 retries remaining)")
                   .arg(description, QString::number(int(d * 1000)), QString::number(delays.size())));
        std::weak_ptr<TalkbackSdkChannels> weak = weak_from_this();
        // The timer owns copies of all it needs. If this object is gone when it fires, neither
        // success nor failure is called.
        singleShot(secondsF(d), [weak, description, delays, operation, success, failure] {
            if (auto self = weak.lock())
                self->performWithRetry(description, delays, operation, success, failure);
        });
        return;
    }
    if (*result == MivoSDKError_Success) {
        if (success)
            success();
        return;
    }
    if (failure)
        failure(*result);
}

// ---------------------------------------------------------------- the delegate

// The four answers hop to the main thread (a client may call from its own);
// the model may be gone by then.
void TalkbackSdkChannels::onCreateChannelResponse(const QString& channelID, MivoSDKTalkbackError error)
{
    // The id is captured by value, because the caller's string may be gone when the main thread
    // gets to it.
    runOnMainThread([weak = weak_from_this(), channelID, error] {
        if (auto self = weak.lock())
            self->createResponse(channelID, error);
    });
}

void TalkbackSdkChannels::onDestroyChannelResponse(const QString& channelID, MivoSDKTalkbackError error)
{
    runOnMainThread([weak = weak_from_this(), channelID, error] {
        if (auto self = weak.lock())
            self->destroyResponse(channelID, error);
    });
}

void TalkbackSdkChannels::onChannelUserJoinResponse(const QString& channelID, MivoSDKUserID userID, MivoSDKTalkbackError error)
{
    runOnMainThread([weak = weak_from_this(), channelID, userID, error] {
        if (auto self = weak.lock())
            self->joinResponse(channelID, userID, error);
    });
}

void TalkbackSdkChannels::onChannelUserLeaveResponse(const QString& channelID, MivoSDKUserID userID, MivoSDKTalkbackError error)
{
    runOnMainThread([weak = weak_from_this(), channelID, userID, error] {
        if (auto self = weak.lock())
            self->leaveResponse(channelID, userID, error);
    });
}

// This notice and the next are only logged. They change no channel and no member status.
void TalkbackSdkChannels::onJoinTalkbackChannel(MivoSDKUserID inviterID)
{
    log(3, QStringLiteral("Talkback: joined talkback channel (inviterID: %1)").arg(inviterID));
}

void TalkbackSdkChannels::onLeaveTalkbackChannel(MivoSDKUserID inviterID)
{
    log(3, QStringLiteral("Talkback: left talkback channel (inviterID: %1)").arg(inviterID));
}

// The reported level is not used.
void TalkbackSdkChannels::onInviterAudioLevel(MivoSDKUserID, std::uint32_t) {}

// ---------------------------------------------------------------- creation

std::vector<TalkbackChannelPtr> TalkbackSdkChannels::createChannelForStreams(const std::vector<MISOStreamPtr>& streams)
{
    // Makes channels for as many of the outputs as there is room for. They are returned only if
    // the SDK accepts the request at once. After a retry they reach the owner through
    // channelsCreatedLate, and the result here is empty.
    if (!MOSCMeetingUIManager::shared().inMeeting.get())
        return {};
    // Requests waiting for a retry take up room although their channels are not listed yet. With a
    // limit of sixteen, 12 listed and 2 waiting leave room for 2, so of three outputs the first
    // two get a channel.
    int waiting = 0;
    for (const auto& request : creationsInFlight_)
        waiting += int(request->channels.size());
    const int room = kMaxChannels - int(index_.channels.get().size()) - waiting;
    if (room < 1 || streams.empty())
        return {};

    auto request = std::make_shared<CreationRequest>();
    // The levels are changed in a copy and assigned once after the loop, so that observers are
    // told of one change and not one for each output.
    auto levels = levels_.channelDuckingVolumes.get();
    for (std::size_t i = 0; i < streams.size() && int(i) < room; ++i) {
        auto channel = std::make_shared<TalkbackChannel>(streams[i]);
        const float level = levels_.duckingVolume(*streams[i]);
        channel->duckingVolume = level;
        levels[streams[i]->id] = level; // a level taken from the position becomes the output's own
        request->channels.push_back(std::move(channel));
    }
    levels_.channelDuckingVolumes = std::move(levels);
    const int n = int(request->channels.size());

    std::weak_ptr<TalkbackSdkChannels> weak = weak_from_this();
    performWithRetry(
        QStringLiteral("creating %1 Talkback channels").arg(n), tooFrequentDelays(),
        [weak, request, n]() -> std::optional<MivoSDKError> {
            auto self = weak.lock();
            auto* tc = sdkController();
            // An abandoned request gives no result, which ends the retries. creationFailed then
            // leaves without a message.
            if (!self || !tc || request->abandoned)
                return std::nullopt;
            // Asks for the full number even if some channels were cancelled during the wait.
            // creationSucceeded queues them all, so answers and queue stay equal in number.
            return tc->createChannel(std::uint32_t(n));
        },
        [weak, request] {
            if (auto self = weak.lock())
                self->creationSucceeded(request, request->firstAttemptRunning);
        },
        [weak, request](std::optional<MivoSDKError> code) {
            if (auto self = weak.lock())
                self->creationFailed(request, code);
        });
    // From here on a success comes from a retry, and creationSucceeded must announce the channels
    // itself.
    request->firstAttemptRunning = false;
    if (request->succeededAtOnce)
        return request->channels;
    // Neither succeeded nor failed yet. The request is kept where the room count,
    // addWaitingOutputs and forgetAll can find it.
    if (!request->finished)
        creationsInFlight_.push_back(request); // a retry is scheduled
    return {};
}

void TalkbackSdkChannels::creationSucceeded(const std::shared_ptr<CreationRequest>& request, bool firstAttempt)
{
    request->finished = true;
    // Does nothing on a first attempt, as the request is listed only once a retry is due.
    std::erase(creationsInFlight_, request);
    // They take the SDK ids the creation answers bring, oldest first (a
    // channel dropped meanwhile too, so that its SDK channel is destroyed).
    for (const auto& c : request->channels)
        pendingChannels_.push_back(c);
    log(3, QStringLiteral("Talkback: successfully created %1 channel(s) for stream").arg(request->channels.size()));
    // The caller is still on the stack and returns the channels itself. Telling the owner here as
    // well would announce them twice.
    if (firstAttempt) {
        request->succeededAtOnce = true;
        return;
    }
    // A success on a retry: the channels join like a first-attempt success.
    std::vector<TalkbackChannelPtr> joined;
    // Cancelled channels are not announced, but they stay in the queue to take up their answer.
    for (const auto& c : request->channels)
        if (!c->isCancelled)
            joined.push_back(c);
    owner_.channelsCreatedLate(joined);
}

void TalkbackSdkChannels::creationFailed(const std::shared_ptr<CreationRequest>& request, std::optional<MivoSDKError> code)
{
    request->finished = true;
    std::erase(creationsInFlight_, request);
    // forgetAll ended this request, so there is no failure to report to the operator.
    if (request->abandoned)
        return;
    const QString description =
        code ? talkbackSdkErrorDescription(*code) : QStringLiteral("talkback controller unavailable");
    log(1, QStringLiteral("Talkback: failed to create %1 channel(s) for stream — ").arg(request->channels.size()) +
               description);
    // Wrong usage is logged but not shown to the operator.
    if (code == MivoSDKError_WrongUsage)
        return;
    // A missing code does not equal the constant, so it takes the other branch: "Error creating
    // channel: talkback controller unavailable."
    if (code == MivoSDKError_TooFrequentCall)
        errorMessage = MivoSDKErrorUserActionDescription(*code).value_or(QStringLiteral("Try again in a moment."));
    else
        errorMessage = QStringLiteral("Error creating channel: ") + description + QLatin1Char('.');
}

// ---------------------------------------------------------------- creation answers

void TalkbackSdkChannels::createResponse(const QString& channelID, MivoSDKTalkbackError error)
{
    if (error == MivoSDKTalkbackError_Success) {
        if (pendingChannels_.empty()) {
            // Nobody waits for it: left alone it would hold one of the
            // meeting's sixteen places for good.
            log(3, QStringLiteral("Talkback: channel created (sdkID: %1) but no pending channel to assign").arg(channelID));
            if (auto* tc = sdkController())
                (void)tc->destroyChannels({channelID});
            return;
        }
        // The pointer is copied before the pop, so the channel stays alive when the queue lets go
        // of it.
        const TalkbackChannelPtr c = pendingChannels_.front();
        pendingChannels_.pop_front();
        if (c->isCancelled) {
            log(3, QStringLiteral("Talkback: channel created (sdkID: %1) but stream was removed — destroying immediately")
                       .arg(channelID));
            if (auto* tc = sdkController())
                (void)tc->destroyChannels({channelID});
            return;
        }
        bindChannel(c, channelID);
        return;
    }
    // The count is 0, 1 or 2 when a retry is granted, so a channel gets three of them. A fourth
    // denial finds 3 and falls through to the failure below.
    if (error == MivoSDKTalkbackError_PermissionDenied && !pendingChannels_.empty() &&
        !pendingChannels_.front()->isCancelled && pendingChannels_.front()->permissionRetryCount <= 2) {
        permissionRetry(pendingChannels_.front());
        return;
    }
    const QString text = talkbackErrorDescription(error, QStringLiteral("creating channel"));
    log(1, QStringLiteral("Talkback: ") + text);
    // A failed answer also uses up its place in the queue. If the channel stayed in front, it
    // would take the id meant for the next one, and the last channel would wait for an answer that
    // never comes.
    if (!pendingChannels_.empty()) {
        const TalkbackChannelPtr c = pendingChannels_.front();
        pendingChannels_.pop_front();
        if (!c->isCancelled)
            owner_.channelGone(c);
    }
    errorMessage = text;
}

// The id is set before the index and the owner are told, so that whatever they read from the
// channel already shows it. The volume call and the invitations need the id too.
void TalkbackSdkChannels::bindChannel(const TalkbackChannelPtr& c, const QString& sdkChannelID)
{
    c->sdkChannelID = sdkChannelID;
    index_.channelsChanged();
    c->permissionRetryCount = 0;
    owner_.lookupsChanged();
    log(3, QStringLiteral("Talkback: channel created successfully — %1 (sdkID: %2)").arg(quoted(c->outputName()), sdkChannelID));
    owner_.channelBound(c);
    queueSetChannelBackgroundVolume(1.0f, sdkChannelID);
    // inviteUsers does nothing for a channel without an SDK id, so participants who were assigned
    // during the wait are invited now.
    std::vector<std::int64_t> ids;
    for (const auto& p : c->participants.get())
        if (p && p->isSupportTalkback.get())
            ids.push_back(p->mivoID.get());
    if (!ids.empty())
        inviteUsers(c, ids);
    // Comes last, once the channel has its id and its first invitations have been tried.
    owner_.channelReady();
}

// Expects the channel at the front of the queue and a count of 0 to 2, which is also the index
// into the delays. A count of 0 logs 2 retries remaining, a count of 2 logs 0.
void TalkbackSdkChannels::permissionRetry(const TalkbackChannelPtr& c)
{
    const int n = c->permissionRetryCount;
    const double d = kPermissionRetryDelays[std::size_t(n)];
    c->permissionRetryCount = n + 1;
    log(3, QStringLiteral("Talkback: no permission creating channel %1, retrying in %2ms (%3 retries remaining)")
               .arg(quoted(c->outputName()), QString::number(int(d * 1000)), QString::number(2 - n)));
    // The channel leaves the queue while it waits, so that answers meant for the others are not
    // held up or given to it. The timer keeps it alive, and isCancelled tells the timer to stop.
    pendingChannels_.pop_front();
    std::weak_ptr<TalkbackSdkChannels> weak = weak_from_this();
    singleShot(secondsF(d), [weak, c] {
        auto self = weak.lock();
        if (!self || c->isCancelled)
            return;
        // A channel left behind without an SDK id would hold its output for good.
        auto giveUp = [weak, c](const QString& text) {
            // Locked anew, because this may run from a later retry, when the object can be gone.
            auto self = weak.lock();
            if (!self)
                return;
            // The channel is in the queue only if the call was tried. Erasing one that is not
            // there changes nothing.
            std::erase(self->pendingChannels_, c);
            self->owner_.channelGone(c);
            self->errorMessage = text;
        };
        // The session ended during the wait. No new call is made, and the operator is told of the
        // original denial.
        if (!self->owner_.isSessionActive()) {
            giveUp(talkbackErrorDescription(MivoSDKTalkbackError_PermissionDenied, QStringLiteral("creating channel")));
            return;
        }
        // Queued again before the call, so that it is there when the answer comes. Ids are not
        // tied to a channel, so standing in front only means being served first. A further denial
        // also finds it there and raises its own count.
        self->pendingChannels_.push_front(c);
        const QString name = quoted(c->outputName());
        // Refusals as too frequent have their own delays here and do not use up a permission
        // retry.
        self->performWithRetry(
            QStringLiteral("creating channel for stream %1 (permission retry)").arg(name), tooFrequentDelays(),
            [weak]() -> std::optional<MivoSDKError> {
                auto* tc = weak.lock() ? sdkController() : nullptr;
                return tc ? std::optional<MivoSDKError>(tc->createChannel(1)) : std::nullopt;
            },
            {}, // the next creation answer continues
            [name, giveUp](std::optional<MivoSDKError> code) {
                const QString description =
                    code ? talkbackSdkErrorDescription(*code) : QStringLiteral("talkback controller unavailable");
                log(1, QStringLiteral("Talkback: failed to create channel for stream %1 — ").arg(name) + description);
                giveUp(code == MivoSDKError_TooFrequentCall
                           ? MivoSDKErrorUserActionDescription(*code).value_or(QStringLiteral("Try again in a moment."))
                           : QStringLiteral("Error creating channel: ") + description + QLatin1Char('.'));
            });
    });
}

// ---------------------------------------------------------------- destruction answers

void TalkbackSdkChannels::destroyResponse(const QString& channelID, MivoSDKTalkbackError error)
{
    TalkbackChannelPtr c = index_.channelWithSDKID(channelID);
    if (error != MivoSDKTalkbackError_Success) {
        const QString text = talkbackErrorDescription(error, QStringLiteral("destroying channel"));
        log(1, QStringLiteral("Talkback: ") + text);
        errorMessage = text;
    } else {
        log(3, QStringLiteral("Talkback: channel destroyed successfully — %1 (sdkID: %2)")
                   .arg(quoted(c ? c->outputName() : QStringLiteral("unknown")), channelID));
    }
    // If the look-up by SDK id knows nothing, the list itself is searched for the id.
    if (!c)
        for (const auto& candidate : index_.channels.get())
            if (candidate->sdkChannelID.get() == channelID) {
                c = candidate;
                break;
            }
    // An SDK channel that was destroyed before it was bound, as createResponse does for cancelled
    // ones, has no local channel, so the answer ends here.
    if (!c)
        return;
    owner_.channelGone(c);
    owner_.placeFreed();
}

// ---------------------------------------------------------------- membership answers

void TalkbackSdkChannels::joinResponse(const QString& channelID, std::int64_t userID, MivoSDKTalkbackError error)
{
    const TalkbackChannelPtr c = index_.channelWithSDKID(channelID);
    if (!c)
        return;
    // The local user's own membership is logged but kept out of the member status.
    if (userID == myUserID()) {
        if (error != MivoSDKTalkbackError_Success)
            log(1, QStringLiteral("Talkback: self failed to join channel (sdkID: %1) — ").arg(channelID) +
                       talkbackErrorDescription(error, QStringLiteral("self joining channel")));
        else
            log(3, QStringLiteral("Talkback: self joined channel (sdkID: %1)").arg(channelID));
        return;
    }
    // A user who is already in the channel is where the invitation wanted them, so this counts as
    // joined.
    if (error == MivoSDKTalkbackError_Success || error == MivoSDKTalkbackError_AlreadyExists) {
        auto status = c->memberStatus.get();
        status[userID] = ChannelMemberStatus::joined;
        c->memberStatus = std::move(status);
        log(3, QStringLiteral("Talkback: user %1 joined channel (sdkID: %2)").arg(QString::number(userID), channelID));
        return;
    }
    // A user who could not be added is taken out of the channel, so that it does not show somebody
    // who cannot hear it.
    c->removeParticipant(userID);
    const QString text = talkbackErrorDescription(error, QStringLiteral("adding user to channel"));
    errorMessage = text;
    log(1, QStringLiteral("Talkback: %1 (userID: %2, sdkID: %3)").arg(text, QString::number(userID), channelID));
}

void TalkbackSdkChannels::leaveResponse(const QString& channelID, std::int64_t userID, MivoSDKTalkbackError error)
{
    const TalkbackChannelPtr c = index_.channelWithSDKID(channelID);
    if (!c)
        return;
    if (userID == myUserID()) {
        if (error != MivoSDKTalkbackError_Success)
            log(1, QStringLiteral("Talkback: self failed to leave channel (sdkID: %1) — ").arg(channelID) +
                       talkbackErrorDescription(error, QStringLiteral("self leaving channel")));
        else
            log(3, QStringLiteral("Talkback: self left channel (sdkID: %1)").arg(channelID));
        return;
    }
    // A member who left is taken out whether or not removeUsers asked for it. If the removal
    // failed, the participant stays listed, since they are still in the SDK channel.
    if (error == MivoSDKTalkbackError_Success) {
        log(3, QStringLiteral("Talkback: user %1 left channel (sdkID: %2)").arg(QString::number(userID), channelID));
        c->removeParticipant(userID);
        return;
    }
    const QString text = talkbackErrorDescription(error, QStringLiteral("removing user from channel"));
    errorMessage = text;
    log(1, QStringLiteral("Talkback: %1 (userID: %2, sdkID: %3)").arg(text, QString::number(userID), channelID));
}

// ---------------------------------------------------------------- invitations and removals

void TalkbackSdkChannels::inviteUsers(const TalkbackChannelPtr& c, const std::vector<std::int64_t>& userIDs)
{
    const auto sdk = c->sdkChannelID.get();
    // Nobody can be invited before the channel is bound. bindChannel invites the participants it
    // finds then.
    if (!sdk)
        return;
    std::vector<std::int64_t> kept;
    for (auto id : userIDs) {
        bool refused = false;
        // Only a listed participant known not to support talkback is refused. An id that is not in
        // the list is kept and left to the SDK to judge.
        for (const auto& p : c->participants.get())
            if (p && p->mivoID.get() == id && !p->isSupportTalkback.get())
                refused = true;
        if (!refused)
            kept.push_back(id);
    }
    const MivoSDKUserIDList ids = sdkUserIDs(kept, QStringLiteral("invited"));
    if (ids.empty())
        return;
    std::weak_ptr<TalkbackSdkChannels> weak = weak_from_this();
    // Held weakly, so that a waiting retry does not keep a dropped channel alive. In that case the
    // status is simply not recorded.
    std::weak_ptr<TalkbackChannel> weakChannel = c;
    performWithRetry(
        QStringLiteral("inviting users to channel %1").arg(quoted(c->outputName())), tooFrequentDelays(),
        [weak, sdk, ids]() -> std::optional<MivoSDKError> {
            auto* tc = weak.lock() ? sdkController() : nullptr;
            return tc ? std::optional<MivoSDKError>(tc->inviteUsersToChannel(*sdk, ids)) : std::nullopt;
        },
        [weakChannel, ids] {
            if (auto channel = weakChannel.lock()) {
                // An accepted call means invited, not joined. joinResponse changes the status to
                // joined, or removes the user, when the SDK answers for each one.
                auto status = channel->memberStatus.get();
                for (auto id : ids)
                    status[std::int64_t(id)] = ChannelMemberStatus::invited;
                channel->memberStatus = std::move(status);
            }
        },
        [weak](std::optional<MivoSDKError> code) {
            if (auto self = weak.lock())
                self->errorMessage = callFailureText(code);
        });
}

void TalkbackSdkChannels::removeUsers(const TalkbackChannelPtr& c, const std::vector<std::int64_t>& userIDs)
{
    const auto sdk = c->sdkChannelID.get();
    // Without an SDK id nobody was invited through this channel, so the participants are taken out
    // locally at once.
    if (!sdk) {
        for (auto id : userIDs)
            c->removeParticipant(id);
        return;
    }
    const MivoSDKUserIDList ids = sdkUserIDs(userIDs, QStringLiteral("removed"));
    if (ids.empty())
        return;
    std::weak_ptr<TalkbackSdkChannels> weak = weak_from_this();
    std::weak_ptr<TalkbackChannel> weakChannel = c;
    performWithRetry(
        QStringLiteral("removing users from channel %1").arg(quoted(c->outputName())), tooFrequentDelays(),
        [weak, sdk, ids]() -> std::optional<MivoSDKError> {
            auto* tc = weak.lock() ? sdkController() : nullptr;
            return tc ? std::optional<MivoSDKError>(tc->removeUsersFromChannel(*sdk, ids)) : std::nullopt;
        },
        [weakChannel, ids] {
            // The participants go as soon as the SDK accepts the call, without waiting for
            // leaveResponse. If the call fails they stay, and only the message is set.
            if (auto channel = weakChannel.lock())
                for (auto id : ids)
                    channel->removeParticipant(std::int64_t(id));
        },
        [weak](std::optional<MivoSDKError> code) {
            if (auto self = weak.lock())
                self->errorMessage = callFailureText(code);
        });
}

namespace {

// The background-volume call as the SDK command queue makes it.
std::function<int()> backgroundVolumeCall(float level, const QString& sdkChannelID)
{
    // The level and id are copied, and the controller is looked up when the call runs, because the
    // queue may run it after the controller has changed or gone.
    return [level, sdkChannelID]() -> int {
        auto* ms = MivoSDK::sharedSDK().getMeetingService();
        // Without a controller the call cannot be made: a failure, not a success.
        auto* tc = ms ? ms->getTalkbackController() : nullptr;
        if (!tc)
            return MivoSDKError_WrongUsage;
        return tc->setChannelBackgroundVolume(sdkChannelID, level);
    };
}

QString backgroundVolumeFailure() { return QStringLiteral("Talkback: failed to set channel background volume"); }

} // namespace

// Leaves the call to the command queue. bindChannel uses it to start a new channel at level 1.0.
void TalkbackSdkChannels::queueSetChannelBackgroundVolume(float level, const QString& sdkChannelID)
{
    MOSCManager::shared().queueSDKComand(backgroundVolumeCall(level, sdkChannelID), std::nullopt, backgroundVolumeFailure());
}

// Hands over the same call and failure text as the method above, but lets the manager run it right
// away when it can.
void TalkbackSdkChannels::setChannelBackgroundVolumeNowOrQueue(float level, const QString& sdkChannelID)
{
    MOSCManager::shared().runOrQueueSDKComand(backgroundVolumeCall(level, sdkChannelID), std::nullopt, backgroundVolumeFailure());
}

} // namespace mivo
