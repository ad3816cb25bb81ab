/*
 * Answers talkback calls in place of the meeting service: channel and membership calls are logged,
 * checked by enter(), and answered later by delegate callbacks put on the meeting's script
 * schedule. channels_ is the full state and has no lock, so the audio path stays away from it.
 * publishMembers() copies the joined members into joined_ under audioMutex_, and
 * sendAudioDataToChannel() works from that copy to fill the audio records and tapes. reset() and
 * the destructor write the tapes out.
 */
#include "mivosdk/sim/SimTalkback.h"

#include "mivosdk/sim/SimCore.h"
#include "mivosdk/sim/SimMeeting.h"
#include "mivosdk/sim/SimRoster.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>

namespace mivosdk::sim {

namespace {

QString idList(const MivoSDKUserIDList& ids)
{
    QStringList out;
    for (auto id : ids)
        out << QString::number(id);
    return out.join(QLatin1Char(','));
}

} // namespace

namespace {

// The limit counts samples, not time: 2,880,000 samples are 60 s at 48 kHz but 180 s at 16 kHz,
// and take 5,760,000 bytes per listener.
constexpr std::size_t kTapeSamples = 60 * 48000;

std::int64_t nanoseconds(mivo::TimePoint t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

} // namespace

SimTalkback::SimTalkback(SimMeeting& m) : m_(m) { setTapeFolder(qEnvironmentVariable("MIVO_SIM_TALKBACK_TAPES")); }

SimTalkback::~SimTalkback()
{
    // Posted callbacks use this object's slot, so the worker stops before the rest is torn down.
    worker_.stop();
    writeTapes();
}

void SimTalkback::setTapeFolder(const QString& folder)
{
    tapeFolder_ = folder;
    if (!folder.isEmpty())
        QDir().mkpath(folder);
}

void SimTalkback::note(const QString& line) const
{
    QFile file(QDir(tapeFolder_).filePath(QStringLiteral("talkback.txt")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

// Takes the tapes away as it writes them, so the destructor's call after reset() does not write
// the same audio again.
void SimTalkback::writeTapes()
{
    if (tapeFolder_.isEmpty())
        return;
    std::map<MivoSDKUserID, std::vector<std::int16_t>> tapes;
    std::map<MivoSDKUserID, SimTalkbackAudio> heard;
    {
        // The lock covers only the swap and the copy; disk writes happen after it, so a sending
        // thread does not wait for them.
        std::lock_guard lock(audioMutex_);
        tapes.swap(tapes_);
        heard = userAudio_;
    }
    for (const auto& [id, samples] : tapes) {
        const auto user = m_.user(id);
        const QString name = user && user->name ? *user->name : QString::number(id);
        QFile raw(QDir(tapeFolder_).filePath(name + QStringLiteral(".raw")));
        if (raw.open(QIODevice::WriteOnly | QIODevice::Truncate))
            raw.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2));
        const SimTalkbackAudio& a = heard[id];
        // The sample count is what the tape holds, so it stops at kTapeSamples. A member who
        // joined but heard nothing gets samples=0 and first=-1.
        note(QStringLiteral("heard %1 rate=%2 samples=%3 first=%4")
                 .arg(name, QString::number(a.sampleRate), QString::number(samples.size()),
                      QString::number(a.first ? nanoseconds(*a.first) : -1)));
    }
}

bool SimTalkback::available() const
{
    const SimCore& core = m_.core();
    if (!core.live())
        return false;
    const UserRole role = core.me->role;
    return role == UserRole_Host || role == UserRole_CoHost || role == UserRole_BreakoutRoom_Moderator;
}

// Gate for the controller calls other than audio sends: nullopt means go on, anything else is the
// answer to return. An error from precheck() wins over NoPermission.
std::optional<MivoSDKError> SimTalkback::enter(const char* call)
{
    if (auto err = m_.core().precheck(call, true, true))
        return err;
    if (!available())
        return MivoSDKError_NoPermission;
    return std::nullopt;
}

// Queues one delegate callback after the response delay. A drop is counted at the call, and then
// fn never runs, so a state change inside it is lost too: a dropped join answer leaves the member
// merely invited.
void SimTalkback::respond(std::function<void(MivoSDKTalkbackControllerDelegate&)> fn)
{
    if (dropResponses_ > 0) {
        --dropResponses_;
        return;
    }
    const bool onSimThread = onSimThread_;
    m_.scheduleScript(responseDelay_, [this, onSimThread, fn = std::move(fn)]() {
        if (!onSimThread) {
            slot.deliver(fn);
            return;
        }
        // The worker never waits for the main thread; the delegate hops there itself.
        worker_.post([this, fn]() { slot.deliver(fn); });
    });
}

// The pointer goes into the channels_ vector, so adding or erasing a channel can invalidate it;
// callbacks that run later must search again by id.
SimTalkback::Channel* SimTalkback::find(const QString& id)
{
    auto it = std::find_if(channels_.begin(), channels_.end(), [&](const Channel& c) { return c.id == id; });
    return it == channels_.end() ? nullptr : &*it;
}

const SimTalkback::Channel* SimTalkback::find(const QString& id) const
{
    return const_cast<SimTalkback*>(this)->find(id);
}

// Replaces the channel's whole listener list with its joined members: {42: true, 43: false}
// publishes just 42. Without this call after a membership change, senders keep using the old list.
void SimTalkback::publishMembers(const Channel& c)
{
    std::vector<MivoSDKUserID> joined;
    for (const auto& [id, isJoined] : c.members)
        if (isJoined)
            joined.push_back(id);
    std::lock_guard lock(audioMutex_);
    // Records and tapes are made here, not on the sending thread: a send
    // only finds them (the first packet costs what any packet does).
    channelAudio_.try_emplace(c.id);
    for (auto id : joined)
        userAudio_.try_emplace(id);
    // Sending appends only up to a tape's capacity, so the full room is reserved here; without it
    // a new tape would take no samples.
    if (!tapeFolder_.isEmpty())
        for (auto id : joined)
            if (tapes_[id].capacity() < kTapeSamples)
                tapes_[id].reserve(kTapeSamples);
    joined_[c.id] = std::move(joined);
}

// Success means only that the request was accepted; the outcomes come later, one response per
// requested channel unless dropped. Logging precedes the checks, so refused calls show in calls()
// too.
MivoSDKError SimTalkback::createChannel(std::uint32_t count)
{
    calls_ << QStringLiteral("createChannel %1").arg(count);
    if (auto err = enter("createChannel"))
        return *err;
    if (count == 0)
        return MivoSDKError_InvalidParameter;
    // The channels exist once the server answers, in request order.
    for (std::uint32_t k = 0; k < count; ++k) {
        std::optional<MivoSDKTalkbackError> scripted;
        // One scripted error is used up per requested channel: with one queued, createChannel(3)
        // fails the first and lets the other two through.
        if (!createScript_.empty()) {
            scripted = createScript_.front();
            createScript_.pop_front();
        }
        // Counted here instead of in respond(), because the channel is made in the scheduled step:
        // a dropped request makes no channel, though it has used up its scripted error.
        if (dropResponses_ > 0) {
            --dropResponses_;
            continue;
        }
        m_.scheduleScript(responseDelay_, [this, scripted]() {
            QString id;
            MivoSDKTalkbackError error = scripted.value_or(MivoSDKTalkbackError_Success);
            if (!scripted) {
                // The limit is tested as each answer falls due: with 15 channels open, a request
                // for 3 creates one, and the other two answer ChannelLimitReached with an empty
                // id.
                if (int(channels_.size()) >= kChannelLimit) {
                    error = MivoSDKTalkbackError_ChannelLimitReached;
                } else {
                    // The number only goes up, also across reset(), so an id is not handed out
                    // twice and a late answer cannot match a newer channel.
                    id = QStringLiteral("talkback-%1").arg(nextChannel_++);
                    channels_.push_back(Channel{id, {}, std::nullopt});
                    publishMembers(channels_.back());
                }
            }
            auto fn = [id, error](MivoSDKTalkbackControllerDelegate& d) { d.onCreateChannelResponse(id, error); };
            if (onSimThread_)
                worker_.post([this, fn]() { slot.deliver(fn); });
            else
                slot.deliver(fn);
        });
    }
    return MivoSDKError_Success;
}

// Channels go at once and only the answers are delayed. An unknown id does not fail the call; its
// response carries DoesNotExist, as does the second of two equal ids.
MivoSDKError SimTalkback::destroyChannels(const QStringList& channelIDs)
{
    calls_ << QStringLiteral("destroyChannels ") + channelIDs.join(QLatin1Char(','));
    if (auto err = enter("destroyChannels"))
        return *err;
    for (const QString& id : channelIDs) {
        MivoSDKTalkbackError error = MivoSDKTalkbackError_DoesNotExist;
        if (find(id)) {
            std::erase_if(channels_, [&](const Channel& c) { return c.id == id; });
            std::lock_guard lock(audioMutex_);
            joined_.erase(id);
            error = MivoSDKTalkbackError_Success;
        }
        respond([id, error](MivoSDKTalkbackControllerDelegate& d) { d.onDestroyChannelResponse(id, error); });
    }
    return MivoSDKError_Success;
}

MivoSDKError SimTalkback::inviteUsersToChannel(const QString& channelID, const MivoSDKUserIDList& userIDs)
{
    calls_ << QStringLiteral("inviteUsersToChannel %1 %2").arg(channelID, idList(userIDs));
    if (auto err = enter("inviteUsersToChannel"))
        return *err;
    if (!find(channelID) || userIDs.empty())
        return MivoSDKError_InvalidParameter;
    for (auto userID : userIDs) {
        MivoSDKTalkbackError error = MivoSDKTalkbackError_Success;
        // A scripted result replaces the checks below, so a scripted Success lets in even an
        // unknown user.
        if (!joinScript_.empty()) {
            error = joinScript_.front();
            joinScript_.pop_front();
        } else {
            const auto user = m_.user(userID);
            if (!user || user->inWaitingRoom)
                error = MivoSDKTalkbackError_DoesNotExist;
            else if (!user->supportTalkback)
                error = MivoSDKTalkbackError_OperationDenied;
        }
        Channel* c = find(channelID);
        if (error == MivoSDKTalkbackError_Success)
            c->members[userID] = false; // invited; joined when the answer goes out
        // The channel is looked up again since it, or the member, may have gone during the delay;
        // then nobody is marked joined, though the response keeps the result decided at the call.
        respond([this, channelID, userID, error](MivoSDKTalkbackControllerDelegate& d) {
            if (error == MivoSDKTalkbackError_Success)
                if (Channel* ch = find(channelID); ch && ch->members.count(userID)) {
                    ch->members[userID] = true;
                    publishMembers(*ch);
                }
            d.onChannelUserJoinResponse(channelID, userID, error);
        });
    }
    return MivoSDKError_Success;
}

// Members leave at once, before their responses. An invited user counts as a member too, and a
// join answer still pending for them then marks nobody as joined.
MivoSDKError SimTalkback::removeUsersFromChannel(const QString& channelID, const MivoSDKUserIDList& userIDs)
{
    calls_ << QStringLiteral("removeUsersFromChannel %1 %2").arg(channelID, idList(userIDs));
    if (auto err = enter("removeUsersFromChannel"))
        return *err;
    Channel* c = find(channelID);
    if (!c)
        return MivoSDKError_InvalidParameter;
    for (auto userID : userIDs) {
        const bool wasMember = c->members.erase(userID) > 0;
        const MivoSDKTalkbackError error = wasMember ? MivoSDKTalkbackError_Success : MivoSDKTalkbackError_DoesNotExist;
        respond([channelID, userID, error](MivoSDKTalkbackControllerDelegate& d) {
            d.onChannelUserLeaveResponse(channelID, userID, error);
        });
    }
    publishMembers(*c);
    return MivoSDKError_Success;
}

MivoSDKError SimTalkback::setChannelBackgroundVolume(const QString& channelID, float backgroundVolume)
{
    lastBackgroundVolumeCall_ = mivo::Clock::currentTime();
    calls_ << QStringLiteral("setChannelBackgroundVolume %1 %2").arg(channelID,
                                                                     QString::number(double(backgroundVolume)));
    if (auto err = enter("setChannelBackgroundVolume"))
        return *err;
    Channel* c = find(channelID);
    // The range test is negated so that NaN, which fails both comparisons, is refused; 0 and 1
    // themselves are accepted.
    if (!c || !(backgroundVolume >= 0.0f && backgroundVolume <= 1.0f))
        return MivoSDKError_InvalidParameter;
    c->backgroundVolume = backgroundVolume;
    if (!tapeFolder_.isEmpty()) {
        QStringList names;
        for (const auto& [id, joined] : c->members)
            if (const auto user = m_.user(id); user && user->name && joined)
                names << *user->name;
        note(QStringLiteral("volume %1 %2 %3").arg(QString::number(nanoseconds(mivo::Clock::currentTime())),
                                                   QString::number(double(backgroundVolume)),
                                                   names.join(QLatin1Char(','))));
    }
    return MivoSDKError_Success;
}

// May run off the main thread, so it keeps away from channels_, calls_ and enter() and relies on
// what publishMembers() stored under the lock. The last parameter is ignored.
MivoSDKError SimTalkback::sendAudioDataToChannel(const QString& channelID, const void* audioData, std::uint32_t dataLength,
                                                 std::uint32_t sampleRate, std::uint32_t)
{
    if (!audioData || dataLength < 2 || sampleRate == 0)
        return MivoSDKError_InvalidParameter;
    // The packet has reached the controller now; what follows is the record's keeping.
    const mivo::TimePoint now = mivo::Clock::currentTime();
    const auto* samples = static_cast<const std::int16_t*>(audioData);
    double sum = 0;
    // Summed before the lock is taken, which keeps the locked part short. Widening to int lets
    // -32768 become 32768; samples 100 and -300 add 400.
    for (std::uint32_t k = 0; k < dataLength / 2; ++k)
        sum += std::abs(int(samples[k]));
    auto add = [&](SimTalkbackAudio& a) {
        ++a.packets;
        a.bytes += dataLength;
        a.absSum += sum;
        a.sampleRate = sampleRate;
        if (!a.first)
            a.first = now;
        a.last = now;
    };
    std::lock_guard lock(audioMutex_);
    const auto members = joined_.find(channelID);
    if (members == joined_.end())
        return MivoSDKError_InvalidParameter;
    const auto channel = channelAudio_.find(channelID);
    if (channel != channelAudio_.end())
        add(channel->second);
    for (auto userID : members->second) {
        if (const auto user = userAudio_.find(userID); user != userAudio_.end())
            add(user->second);
        if (const auto tape = tapes_.find(userID); tape != tapes_.end()) {
            auto& t = tape->second;
            // Takes what still fits: with room for 100 samples, a 480-sample packet stores 100 and
            // later ones none. Staying within capacity also means insert() never reallocates under
            // the lock.
            const std::size_t n = std::min<std::size_t>(dataLength / 2, t.capacity() - t.size());
            t.insert(t.end(), samples, samples + n);
        }
    }
    return MivoSDKError_Success;
}

void SimTalkback::scriptCreateResponses(MivoSDKTalkbackError error, int count)
{
    for (int k = 0; k < count; ++k)
        createScript_.push_back(error);
}

void SimTalkback::scriptJoinResponses(MivoSDKTalkbackError error, int count)
{
    for (int k = 0; k < count; ++k)
        joinScript_.push_back(error);
}

// Goes through respond(), so the delay, drop count and thread choice apply, but channels_ is not
// touched even when error is Success.
void SimTalkback::sendCreateResponse(const QString& channelID, MivoSDKTalkbackError error)
{
    respond([channelID, error](MivoSDKTalkbackControllerDelegate& d) { d.onCreateChannelResponse(channelID, error); });
}

void SimTalkback::sendDestroyResponse(const QString& channelID, MivoSDKTalkbackError error)
{
    respond([channelID, error](MivoSDKTalkbackControllerDelegate& d) { d.onDestroyChannelResponse(channelID, error); });
}

void SimTalkback::sendJoinResponse(const QString& channelID, MivoSDKUserID userID, MivoSDKTalkbackError error)
{
    respond([channelID, userID, error](MivoSDKTalkbackControllerDelegate& d) {
        d.onChannelUserJoinResponse(channelID, userID, error);
    });
}

void SimTalkback::localUserJoined(MivoSDKUserID inviterID)
{
    respond([inviterID](MivoSDKTalkbackControllerDelegate& d) { d.onJoinTalkbackChannel(inviterID); });
    respond([inviterID](MivoSDKTalkbackControllerDelegate& d) { d.onInviterAudioLevel(inviterID, 5); });
}

void SimTalkback::localUserLeft(MivoSDKUserID inviterID)
{
    respond([inviterID](MivoSDKTalkbackControllerDelegate& d) { d.onLeaveTalkbackChannel(inviterID); });
}

void SimTalkback::reset()
{
    // Must run before the lock below, since writeTapes() locks the same non-recursive mutex.
    writeTapes();
    channels_.clear();
    createScript_.clear();
    joinScript_.clear();
    std::lock_guard lock(audioMutex_);
    joined_.clear();
}

QStringList SimTalkback::channelIDs() const
{
    QStringList out;
    for (const auto& c : channels_)
        out << c.id;
    return out;
}

std::map<MivoSDKUserID, bool> SimTalkback::members(const QString& channelID) const
{
    const Channel* c = find(channelID);
    return c ? c->members : std::map<MivoSDKUserID, bool>{};
}

// nullopt stands for an unknown channel as well as for one whose volume was never set.
std::optional<float> SimTalkback::backgroundVolume(const QString& channelID) const
{
    const Channel* c = find(channelID);
    return c ? c->backgroundVolume : std::nullopt;
}

SimTalkbackAudio SimTalkback::audioOf(const QString& channelID) const
{
    std::lock_guard lock(audioMutex_);
    const auto it = channelAudio_.find(channelID);
    return it == channelAudio_.end() ? SimTalkbackAudio{} : it->second;
}

SimTalkbackAudio SimTalkback::heardBy(MivoSDKUserID userID) const
{
    std::lock_guard lock(audioMutex_);
    const auto it = userAudio_.find(userID);
    return it == userAudio_.end() ? SimTalkbackAudio{} : it->second;
}

void SimTalkback::forgetAudio()
{
    std::lock_guard lock(audioMutex_);
    // Emptied, not erased: the sending thread finds its records without allocating.
    for (auto& [id, audio] : channelAudio_)
        audio = {};
    for (auto& [id, audio] : userAudio_)
        audio = {};
}

} // namespace mivosdk::sim
