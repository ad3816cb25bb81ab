// The SDK's answers to talkback requests, invitations, removals, the retry
// of calls refused as too frequent, and the per-channel subscriptions.

#include "talkback/TalkbackModel.h"

#include "talkback/TalkbackChannelSinks.h"
#include "talkback/TalkbackInternal.h"
#include "talkback/TalkbackWatches.h"

#include "osc/MOSCManager.h"
#include "participants/Participant.h"
#include "participants/ParticipantManager.h"
#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include "mivosdk/MivoSDK.h"
#include "mivosdk/MivoSDKErrorHelp.h"
#include "mivosdk/MivoSDKMeetingService.h"

#include "core/MainThread.h"

#include <cmath>
#include <limits>

namespace mivo {

using namespace talkback;

namespace {

// Without a shared participant manager this gives -1, which equals no SDK user id, so every
// membership answer is then treated as another user's.
std::int64_t myUserID()
{
    return MOSCParticipantManager::hasShared() ? MOSCParticipantManager::shared().model().getMyUserID() : -1;
}

// The text an invitation or removal leaves for the operator.
QString callFailureText(std::optional<MivoSDKError> code)
{
    // An empty code means the call was never made because no controller was there; the operator
    // gets the general "operation failed" text.
    if (!code)
        return talkbackSdkErrorDescription(MivoSDKError_Failed);
    // This code arrives here only once performWithRetry has used up its delays, so the text tells
    // the operator what to do instead of naming the error.
    if (*code == MivoSDKError_TooFrequentCall)
        return MivoSDKErrorUserActionDescription(*code).value_or(QStringLiteral("Try again in a moment."));
    return talkbackSdkErrorDescription(*code);
}

// User ids the SDK can take (unsigned 32-bit); others are refused with a line.
MivoSDKUserIDList sdkUserIDs(const std::vector<std::int64_t>& ids, const QString& what)
{
    MivoSDKUserIDList out;
    for (auto id : ids) {
        // The range is checked on the 64-bit value before the cast: 4294967296 would otherwise
        // wrap to 0 and address another user. Refused ids are left out and the rest still go, so
        // the result can be shorter than the input or empty, and callers must check for that.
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

// Codes without a case, such as 7, keep their number in the text: "unknown error (7)". These
// numbers belong to the general SDK results; the talkback answers use another numbering, where 3
// is the channel limit and not a failed service.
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

// The context is a phrase that completes the sentence: code 3 with "creating channel" gives "Error
// creating channel: channel limit reached." An unlisted code reads "unknown error" without its
// number.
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

void TalkbackModel::performWithRetry(const QString& description, std::vector<double> delays, SdkOperation operation,
                                     std::function<void()> success,
                                     std::function<void(std::optional<MivoSDKError>)> failure)
{
    // The operation runs at once, on the caller's stack, so success or failure may be called
    // before this method returns. An empty result means the call could not be made; it goes
    // straight to failure and is not retried.
    const std::optional<MivoSDKError> result = operation();
    if (!result) {
        if (failure)
            failure(std::nullopt);
        return;
    }
    // Only the too-frequent refusal is retried, and each attempt uses up one delay. With delays of
    // 0.5 and 1.0, the first refusal logs 500ms and 1 retry remaining, the second 1000ms and 0,
    // and a third falls through to failure with the refusal's code.
    if (*result == MivoSDKError_TooFrequentCall && !delays.empty()) {
        const double d = delays.front();
        delays.erase(delays.begin());
        log(3, QStringLiteral("Talkback: too frequent call for %1, retrying in %2ms (%3 retries remaining)")
                   .arg(description, QString::number(int(d * 1000)), QString::number(delays.size())));
        // The timer holds the model weakly. If the model goes during the wait the chain ends
        // silently, with neither success nor failure called, so callers must not rely on one of
        // them to release anything.
        std::weak_ptr<TalkbackModel> weak = weak_from_this();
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
void TalkbackModel::onCreateChannelResponse(const QString& channelID, MivoSDKTalkbackError error)
{
    // The id is captured by value because the SDK's reference need not outlive this callback,
    // while the lambda may run later.
    runOnMainThread([weak = weak_from_this(), channelID, error] {
        if (auto self = weak.lock())
            self->createResponse(channelID, error);
    });
}

void TalkbackModel::onDestroyChannelResponse(const QString& channelID, MivoSDKTalkbackError error)
{
    runOnMainThread([weak = weak_from_this(), channelID, error] {
        if (auto self = weak.lock())
            self->destroyResponse(channelID, error);
    });
}

void TalkbackModel::onChannelUserJoinResponse(const QString& channelID, MivoSDKUserID userID, MivoSDKTalkbackError error)
{
    runOnMainThread([weak = weak_from_this(), channelID, userID, error] {
        if (auto self = weak.lock())
            self->joinResponse(channelID, userID, error);
    });
}

void TalkbackModel::onChannelUserLeaveResponse(const QString& channelID, MivoSDKUserID userID, MivoSDKTalkbackError error)
{
    runOnMainThread([weak = weak_from_this(), channelID, userID, error] {
        if (auto self = weak.lock())
            self->leaveResponse(channelID, userID, error);
    });
}

// This notice and the next only write a log line and change no model state, so they run on the
// calling thread without the hop.
void TalkbackModel::onJoinTalkbackChannel(MivoSDKUserID inviterID)
{
    log(3, QStringLiteral("Talkback: joined talkback channel (inviterID: %1)").arg(inviterID));
}

void TalkbackModel::onLeaveTalkbackChannel(MivoSDKUserID inviterID)
{
    log(3, QStringLiteral("Talkback: left talkback channel (inviterID: %1)").arg(inviterID));
}

void TalkbackModel::onInviterAudioLevel(MivoSDKUserID, std::uint32_t) {}

// ---------------------------------------------------------------- creation answers

void TalkbackModel::createResponse(const QString& channelID, MivoSDKTalkbackError error)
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
        // A creation answer carries no hint of which request it belongs to, so it is matched by
        // order: the oldest waiting channel takes it. Every answer must therefore use up exactly
        // one entry, or the ids after it would go to the wrong outputs.
        const TalkbackChannelPtr c = pendingChannels_.front();
        pendingChannels_.pop_front();
        // A channel whose output went away while its request was under way stays in the queue,
        // marked as cancelled, so that it still absorbs its own answer. Removing it early would
        // hand this id to the next channel in line.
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
    // The bound on the count also protects the index into the three retry delays: counts 0, 1 and
    // 2 are retried, and at 3 the refusal is handled as a final failure. A cancelled channel is
    // not retried.
    if (error == MivoSDKTalkbackError_PermissionDenied && !pendingChannels_.empty() &&
        !pendingChannels_.front()->isCancelled && pendingChannels_.front()->permissionRetryCount <= 2) {
        permissionRetry(pendingChannels_.front());
        return;
    }
    const QString text = talkbackErrorDescription(error, QStringLiteral("creating channel"));
    log(1, QStringLiteral("Talkback: ") + text);
    // A final failure uses up the oldest entry just as a success does. A cancelled channel is only
    // dropped from the queue, without the clean-up; the error text is shown in either case.
    if (!pendingChannels_.empty()) {
        const TalkbackChannelPtr c = pendingChannels_.front();
        pendingChannels_.pop_front();
        if (!c->isCancelled) {
            cleanupChannel(c);
            rebuildLookupCaches();
        }
    }
    errorMessage = text;
}

// Completes a channel once its id is known. The id is stored first because the steps after it
// depend on it: the look-ups are rebuilt with it, and inviteUsers returns at once for a channel
// without one. Latches that waited for the channel are resolved last, after the sink is bound and
// the invitations are sent.
void TalkbackModel::bindChannel(const TalkbackChannelPtr& c, const QString& sdkChannelID)
{
    c->sdkChannelID = sdkChannelID;
    ++channelsVersion_;
    // The permission delays start from the beginning again if this channel object is ever refused
    // later.
    c->permissionRetryCount = 0;
    rebuildLookupCaches();
    log(3, QStringLiteral("Talkback: channel created successfully — %1 (sdkID: %2)").arg(quoted(c->outputName()), sdkChannelID));
    sinks_->bind(c->id, sdkChannelID, c->outputName());
    announceChannels(); // an open channel's routes reach its sink from now on
    queueSetChannelBackgroundVolume(1.0f, sdkChannelID);
    // Participants could be added before the channel had an id, when inviteUsers does nothing;
    // they are invited here. Those without talkback support are passed over.
    std::vector<std::int64_t> ids;
    for (const auto& p : c->participants.get())
        if (p && p->isSupportTalkback.get())
            ids.push_back(p->mivoID.get());
    if (!ids.empty())
        inviteUsers(c, ids);
    resolvePendingLatches();
}

// Takes the refused channel out of the queue, waits, and asks again. Precondition: the channel is
// at the front and its count is 0 to 2. The waits are 500, 1000 and 2000 ms, logged with 2, 1 and
// 0 retries remaining.
void TalkbackModel::permissionRetry(const TalkbackChannelPtr& c)
{
    const int n = c->permissionRetryCount;
    const double d = kPermissionRetryDelays[std::size_t(n)];
    c->permissionRetryCount = n + 1;
    log(3, QStringLiteral("Talkback: no permission creating channel %1, retrying in %2ms (%3 retries remaining)")
               .arg(quoted(c->outputName()), QString::number(int(d * 1000)), QString::number(2 - n)));
    // During the wait the channel has no request with the SDK, so it must not stand in the queue:
    // an answer meant for a channel behind it would be given to it.
    pendingChannels_.pop_front();
    std::weak_ptr<TalkbackModel> weak = weak_from_this();
    // The timer holds the channel itself, not a weak pointer, so it survives the wait even though
    // the queue no longer contains it.
    singleShot(secondsF(d), [weak, c] {
        // A channel cancelled during the wait needs nothing more here: it is already out of the
        // queue and no request is made for it.
        auto self = weak.lock();
        if (!self || c->isCancelled)
            return;
        // A channel left behind without an SDK id would hold its output for good.
        auto giveUp = [weak, c](const QString& text) {
            auto self = weak.lock();
            if (!self)
                return;
            // Giving up can happen before the channel is queued again or after, so it is erased
            // wherever it stands; if it is absent, nothing is erased.
            std::erase(self->pendingChannels_, c);
            self->cleanupChannel(c);
            self->rebuildLookupCaches();
            self->errorMessage = text;
        };
        // The session may have ended during the wait. No further request is made then, and the
        // operator sees the permission error that started the retry.
        if (!self->isTalkbackSessionActive.get()) {
            giveUp(talkbackErrorDescription(MivoSDKTalkbackError_PermissionDenied, QStringLiteral("creating channel")));
            return;
        }
        // Queued again before the call is made, so that createResponse finds the channel when the
        // answer comes.
        self->pendingChannels_.push_front(c);
        const QString name = quoted(c->outputName());
        // The two kinds of retry nest: a too-frequent refusal is repeated inside this call with
        // its own delays, while another permission refusal comes back as an answer to
        // createResponse and uses the next permission delay.
        self->performWithRetry(
            QStringLiteral("creating channel for stream %1 (permission retry)").arg(name), tooFrequentDelays(),
            [weak]() -> std::optional<MivoSDKError> {
                // The controller is looked up anew at each attempt, since it may have changed or
                // gone during a delay. A missing model or controller gives an empty result, which
                // ends the retries.
                auto* tc = weak.lock() ? sdkController() : nullptr;
                return tc ? std::optional<MivoSDKError>(tc->createChannel(1)) : std::nullopt;
            },
            {}, // the next creation answer continues
            [name, giveUp](std::optional<MivoSDKError> code) {
                const QString description =
                    code ? talkbackSdkErrorDescription(*code) : QStringLiteral("talkback controller unavailable");
                log(1, QStringLiteral("Talkback: failed to create channel for stream %1 — ").arg(name) + description);
                // An empty code compares unequal to any error, so the code is read only when there
                // is one.
                giveUp(code == MivoSDKError_TooFrequentCall
                           ? MivoSDKErrorUserActionDescription(*code).value_or(QStringLiteral("Try again in a moment."))
                           : QStringLiteral("Error creating channel: ") + description + QLatin1Char('.'));
            });
    });
}

// ---------------------------------------------------------------- destruction answers

void TalkbackModel::destroyResponse(const QString& channelID, MivoSDKTalkbackError error)
{
    // Both a success and an error end in the same clean-up of the channel; an error is also logged
    // and shown. An id that matches no channel only leaves its log line, plus the error text if it
    // failed.
    TalkbackChannelPtr c = channelWithSDKID(channelID);
    if (error != MivoSDKTalkbackError_Success) {
        const QString text = talkbackErrorDescription(error, QStringLiteral("destroying channel"));
        log(1, QStringLiteral("Talkback: ") + text);
        errorMessage = text;
    } else {
        log(3, QStringLiteral("Talkback: channel destroyed successfully — %1 (sdkID: %2)")
                   .arg(quoted(c ? c->outputName() : QStringLiteral("unknown")), channelID));
    }
    // The look-up may no longer know the id, so the channel list itself is searched before giving
    // up.
    if (!c)
        for (const auto& candidate : channels.get())
            if (candidate->sdkChannelID.get() == channelID) {
                c = candidate;
                break;
            }
    if (!c)
        return;
    cleanupChannel(c);
    rebuildLookupCaches();
    // The room it frees serves an output that waits for a channel now, not
    // at whatever change of the output list comes next.
    const auto outputs = std::min<std::size_t>(StreamManagerModel::shared().streams.get().size(), kMaxChannels);
    // The number of outputs is capped at kMaxChannels, so outputs beyond the limit do not cause a
    // sync while the list is full. With three outputs and two channels left after the clean-up, 2
    // < 3 and the missing channel is requested.
    if (isTalkbackSessionActive.get() && channels.get().size() < outputs)
        syncChannelsWithStreams();
}

// ---------------------------------------------------------------- membership answers

void TalkbackModel::joinResponse(const QString& channelID, std::int64_t userID, MivoSDKTalkbackError error)
{
    const TalkbackChannelPtr c = channelWithSDKID(channelID);
    if (!c)
        return;
    // The operator's own membership is only logged: it is not entered in the member status and its
    // failure is not shown as an error.
    if (userID == myUserID()) {
        if (error != MivoSDKTalkbackError_Success)
            log(1, QStringLiteral("Talkback: self failed to join channel (sdkID: %1) — ").arg(channelID) +
                       talkbackErrorDescription(error, QStringLiteral("self joining channel")));
        else
            log(3, QStringLiteral("Talkback: self joined channel (sdkID: %1)").arg(channelID));
        return;
    }
    // A user who is already in the channel has the state the invitation asked for, so that answer
    // counts as a join.
    if (error == MivoSDKTalkbackError_Success || error == MivoSDKTalkbackError_AlreadyExists) {
        // The map is changed in a copy and assigned back as a whole, so the change goes through
        // the observable that observeChannel subscribes to.
        auto status = c->memberStatus.get();
        status[userID] = ChannelMemberStatus::joined;
        c->memberStatus = std::move(status);
        log(3, QStringLiteral("Talkback: user %1 joined channel (sdkID: %2)").arg(QString::number(userID), channelID));
        return;
    }
    // A user who could not be added is taken off the channel, so the list does not show someone
    // who cannot hear it.
    c->removeParticipant(userID);
    const QString text = talkbackErrorDescription(error, QStringLiteral("adding user to channel"));
    errorMessage = text;
    log(1, QStringLiteral("Talkback: %1 (userID: %2, sdkID: %3)").arg(text, QString::number(userID), channelID));
}

// Only a successful answer removes the participant. After a failure the user stays listed, since
// the SDK did not confirm that they left, and the operator sees the error.
void TalkbackModel::leaveResponse(const QString& channelID, std::int64_t userID, MivoSDKTalkbackError error)
{
    const TalkbackChannelPtr c = channelWithSDKID(channelID);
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

void TalkbackModel::inviteUsers(const TalkbackChannelPtr& c, const std::vector<std::int64_t>& userIDs)
{
    // Without an SDK id there is nothing to invite to yet; bindChannel invites the channel's
    // participants once the id arrives.
    const auto sdk = c->sdkChannelID.get();
    if (!sdk)
        return;
    std::vector<std::int64_t> kept;
    for (auto id : userIDs) {
        // Only ids known to belong to a participant without talkback support are held back. An id
        // that matches no participant of the channel is still invited.
        bool refused = false;
        for (const auto& p : c->participants.get())
            if (p && p->mivoID.get() == id && !p->isSupportTalkback.get())
                refused = true;
        if (!refused)
            kept.push_back(id);
    }
    const MivoSDKUserIDList ids = sdkUserIDs(kept, QStringLiteral("invited"));
    if (ids.empty())
        return;
    std::weak_ptr<TalkbackModel> weak = weak_from_this();
    // The retry holds the channel weakly, so an invitation waiting for its delay does not keep a
    // removed channel alive; the success step then does nothing.
    std::weak_ptr<TalkbackChannel> weakChannel = c;
    performWithRetry(
        QStringLiteral("inviting users to channel %1").arg(quoted(c->outputName())), tooFrequentDelays(),
        [weak, sdk, ids]() -> std::optional<MivoSDKError> {
            auto* tc = weak.lock() ? sdkController() : nullptr;
            return tc ? std::optional<MivoSDKError>(tc->inviteUsersToChannel(*sdk, ids)) : std::nullopt;
        },
        [weakChannel, ids] {
            // Success here means only that the SDK accepted the call. The users are marked as
            // invited, and joinResponse later turns that into joined or takes the user off the
            // channel.
            if (auto channel = weakChannel.lock()) {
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

// Before the channel has an id the SDK knows none of its members, so they are removed locally at
// once and bindChannel will not invite them. With an id, the participants go only when the SDK
// accepts the call, and a refusal leaves them listed.
void TalkbackModel::removeUsers(const TalkbackChannelPtr& c, const std::vector<std::int64_t>& userIDs)
{
    const auto sdk = c->sdkChannelID.get();
    if (!sdk) {
        for (auto id : userIDs)
            c->removeParticipant(id);
        return;
    }
    const MivoSDKUserIDList ids = sdkUserIDs(userIDs, QStringLiteral("removed"));
    if (ids.empty())
        return;
    std::weak_ptr<TalkbackModel> weak = weak_from_this();
    std::weak_ptr<TalkbackChannel> weakChannel = c;
    performWithRetry(
        QStringLiteral("removing users from channel %1").arg(quoted(c->outputName())), tooFrequentDelays(),
        [weak, sdk, ids]() -> std::optional<MivoSDKError> {
            auto* tc = weak.lock() ? sdkController() : nullptr;
            return tc ? std::optional<MivoSDKError>(tc->removeUsersFromChannel(*sdk, ids)) : std::nullopt;
        },
        [weakChannel, ids] {
            if (auto channel = weakChannel.lock())
                for (auto id : ids)
                    channel->removeParticipant(std::int64_t(id));
        },
        [weak](std::optional<MivoSDKError> code) {
            if (auto self = weak.lock())
                self->errorMessage = callFailureText(code);
        });
}

// ---------------------------------------------------------------- per-channel subscriptions

void TalkbackModel::observeChannel(const TalkbackChannelPtr& c)
{
    // All four observables lead to the same notice, whatever changed. The lambda holds a plain
    // pointer to the model, which is why the subscriptions are kept in the model's own map.
    auto announce = [this](const auto&, const auto&) { publishChannelChange(); };
    std::vector<Subscription> subs;
    subs.push_back(c->sdkChannelID.observe(announce));
    subs.push_back(c->participants.observe(announce));
    subs.push_back(c->memberStatus.observe(announce));
    subs.push_back(c->announcements.observe(announce));
    // Assigning under the channel's id replaces subscriptions made earlier for it, so observing a
    // channel twice does not double the notices.
    channelSubscriptions_[c->id] = std::move(subs);

    // Level edits settle for 300 ms; a channel ducked now takes the new level at once.
    auto watch = std::make_unique<DuckingWatch>();
    std::weak_ptr<TalkbackModel> weak = weak_from_this();
    std::weak_ptr<TalkbackChannel> weakChannel = c;
    const QUuid id = c->id;
    // The watch is found by id each time instead of being held by pointer:
    // dropChannelSubscriptions destroys it, and a callback that comes later must find nothing and
    // return.
    auto watchOf = [id](TalkbackModel& self) -> DuckingWatch* {
        const auto it = self.duckingWatches_.find(id);
        return it == self.duckingWatches_.end() ? nullptr : it->second.get();
    };
    watch->subscription = c->duckingVolume.observe([weak, weakChannel, watchOf](float v, float) {
        auto self = weak.lock();
        DuckingWatch* w = self ? watchOf(*self) : nullptr;
        if (!w)
            return;
        // Each edit overwrites the value, and the timer reads it only when it fires. Edits to 0.8
        // and then 0.5 within the quiet time store 0.5 alone.
        w->value = v;
        w->settle.start(kDuckingEditQuietTime, false, [weak, weakChannel, watchOf] {
            auto self = weak.lock();
            auto channel = weakChannel.lock();
            DuckingWatch* w = self ? watchOf(*self) : nullptr;
            if (!self || !channel || !w)
                return;
            // What is stored is what is sent: a level beyond 0...1 is held to it.
            const float level = clampLevel(w->value, kDefaultDuckingLevel);
            auto levels = self->channelDuckingVolumes.get();
            // The level is stored under the output's id, not the channel's, so it does not depend
            // on which channel object serves the output.
            levels[channel->stream->id] = level;
            self->channelDuckingVolumes = std::move(levels);
            const auto& sdk = channel->sdkChannelID.get();
            // A channel is open when it is latched itself or when the operator talks to all. The
            // level is sent now only if the channel also has an SDK id and is ducked at this
            // moment; otherwise it is just stored, and a background that is not ducked keeps its
            // volume.
            const bool open = self->activeChannelIDs.get().contains(channel->id) || self->isTalkingToAll.get();
            if (sdk && open && self->duckingManager_ && self->duckingManager_->duckedChannelIDs().contains(*sdk))
                self->queueSetChannelBackgroundVolume(level, *sdk);
        });
    });
    duckingWatches_[c->id] = std::move(watch);
}

// Ends the change notices and the level watch together. A level edit still settling is not stored,
// because its callback no longer finds the watch.
void TalkbackModel::dropChannelSubscriptions(const QUuid& channelID)
{
    channelSubscriptions_.erase(channelID);
    duckingWatches_.erase(channelID);
}

void TalkbackModel::queueSetChannelBackgroundVolume(float level, const QString& sdkChannelID)
{
    // The command may run after this method returns, so it carries its own copies of the level and
    // the id and looks up the controller when it runs. It does not refer to the model.
    MOSCManager::shared().queueSDKComand(
        [level, sdkChannelID]() -> int {
            auto* ms = MivoSDK::sharedSDK().getMeetingService();
            // Without a controller the call cannot be made: a failure, not a success.
            auto* tc = ms ? ms->getTalkbackController() : nullptr;
            if (!tc)
                return MivoSDKError_WrongUsage;
            return tc->setChannelBackgroundVolume(sdkChannelID, level);
        },
        std::nullopt, QStringLiteral("Talkback: failed to set channel background volume"));
}

} // namespace mivo
