/*
 * Produces the meeting's raw media, generated pictures and voices as well as the program's own
 * camera pictures, and delivers it to renderers and the audio delegate. syncRoster turns the
 * meeting's state into a SimMediaRoster that is replaced and not edited; runPass takes that roster
 * with a snapshot of the renderers and works through a Timeline of frames and audio blocks. Passes
 * come from the pump thread, or from stepOnce in manual mode, and showLocalCamera claims a pass of
 * its own. passMutex_ guards roster_, live_ and the pass marks, while passThread_ keeps passes
 * apart as callbacks run unlocked.
 */
#include "mivosdk/sim/media/SimMedia.h"
#include "mivosdk/sim/media/SimMediaHandles.h"
#include "mivosdk/sim/media/SimMicSource.h"
#include "mivosdk/sim/media/SimCameraSource.h"

#include "mivosdk/sim/DelegateSlot.h"
#include "mivosdk/sim/SimCore.h"
#include "mivosdk/sim/SimMeeting.h"
#include "mivosdk/sim/media/SimPicture.h"
#include "mivosdk/sim/media/SimVoice.h"

#include "core/rt/ReleasePool.h"

#include <QColor>

#include <algorithm>
#include <array>

namespace mivosdk::sim {

using mivo::rt::MediaCadence;
using mivo::rt::MediaDuration;

namespace {

// Hashes UTF-16 units in the manner of FNV-1a, with the seed folded into the start value and a
// final mixing of the bits. The same seed and text give the same value in every run, which keeps
// colours and voices repeatable.
std::uint32_t hashOf(std::uint32_t seed, const QString& text)
{
    std::uint32_t h = 2166136261u ^ seed;
    for (QChar c : text) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// It does not matter who did the unmuting; a status outside these three counts as muted.
bool unmutedStatus(MivoSDKAudioStatus s)
{
    return s == MivoSDKAudioStatus_Audio_UnMuted || s == MivoSDKAudioStatus_Audio_UnMuted_ByHost ||
           s == MivoSDKAudioStatus_Audio_UnMutedAll_ByHost;
}

// The fixed seed leaves the meeting's seed out, so a key has the same colour in every meeting. The
// remainder, 0 to 359, is the hue range QColor::fromHsv takes.
QRgb colourFor(const QString& key) { return QColor::fromHsv(int(hashOf(7, key) % 360), 150, 225).rgb(); }

} // namespace

// ---------------------------------------------------------------- timeline

// Frame n and block k are due at fixed offsets from the start; a change of
// frame rate starts a new cadence at the next frame's due time.
struct SimMedia::Timeline {
    // frame and block are the next ones to deliver, not the last ones delivered.
    std::int64_t frame = 0;
    std::int64_t block = 0;
    // Frame frameBaseIndex is due at frameBase and later frames count from there.
    std::int64_t frameBaseIndex = 0;
    MediaDuration frameBase{0};
    // The rate that `frames` was built from; applyFrameRate compares the wanted rate with it.
    int rateNum = 30, rateDen = 1;
    MediaCadence frames = MediaCadence::frames(30);
    MediaCadence blocks = MediaCadence::audioBlocks(kBlockSamples, kSampleRate);

    MediaDuration frameDue(std::int64_t index) const { return frameBase + frames.offset(index - frameBaseIndex); }
    MediaDuration blockDue(std::int64_t index) const { return blocks.offset(index); }

    // Audio and pictures for one block, preallocated.
    std::array<std::int16_t, kBlockSamples> mono{};
    std::array<std::int16_t, kBlockSamples> scratch{};
    // 32 bits wide, so the 16-bit voices can be added up before the mix is clamped.
    std::array<std::int32_t, kBlockSamples> sum{};
    std::array<std::int16_t, 2 * kBlockSamples> stereo{};
    // The renderers of the running pass, copied from live_ under passMutex_. The cap in
    // createRender keeps the copy within the array.
    std::array<SimRenderer*, kMaxRenderers> list{};
};

// ---------------------------------------------------------------- SimMedia

SimMedia::SimMedia(SimMeeting& meeting)
    : meeting_(meeting),
      audio_(std::make_unique<SimAudioHelper>(*this, meeting)),
      mic_(std::make_unique<SimMicSource>(meeting)),
      camera_(std::make_unique<SimCameraSource>(meeting, *this)),
      clock_(std::make_shared<mivo::rt::SystemMediaClock>()),
      timeline_(std::make_unique<Timeline>())
{
    // createRender stops at this number, so its push_back under passMutex_ does not have to
    // allocate.
    live_.reserve(kMaxRenderers);
}

SimMedia::~SimMedia()
{
    shutdown();
    // Renderers are built with a reference to this object, so they are destroyed here, while its
    // members still exist.
    owned_.clear();
    doomed_.clear();
}

void SimMedia::shutdown()
{
    // The pump is joined before anything is taken apart, so no pump pass walks the renderers or
    // reads the microphone below.
    stopPump();
    for (auto& r : owned_) {
        r->unSubscribe();
        r->delegate_ = nullptr;
    }
    audio_->drop();
    mic_->shutdown();
    camera_->shutdown();
    std::shared_ptr<const SimMediaRoster> old;
    {
        std::lock_guard lock(passMutex_);
        old = std::move(roster_);
    }
    mivo::ReleasePool::shared().retire(std::move(old));
}

MivoSDKError SimMedia::createRender(MivoSDKRenderer** renderer, MivoSDKRendererDelegate* delegate)
{
    if (!renderer)
        return MivoSDKError_InvalidParameter;
    *renderer = nullptr;
    if (!meeting_.isInitialized())
        return MivoSDKError_Uninitialize;
    if (int(owned_.size()) >= kMaxRenderers)
        return MivoSDKError_Malloc_Failed;
    auto r = std::make_unique<SimRenderer>(*this);
    r->delegate_ = delegate;
    {
        std::lock_guard lock(passMutex_);
        live_.push_back(r.get());
    }
    *renderer = r.get();
    owned_.push_back(std::move(r));
    return MivoSDKError_Success;
}

MivoSDKError SimMedia::destroyRender(MivoSDKRenderer* renderer)
{
    auto it = std::find_if(owned_.begin(), owned_.end(), [&](const auto& r) { return r.get() == renderer; });
    if (!renderer || it == owned_.end())
        return MivoSDKError_InvalidParameter;
    // The pump thread may not free what it is walking through.
    if (std::this_thread::get_id() == pumpId_.load())
        return MivoSDKError_WrongUsage;
    SimRenderer& r = **it;
    // The order matters: the subscription ends, the renderer leaves live_ so later passes do not
    // see it, and only then is a running pass waited for. removed_ covers a pass that has already
    // copied the pointer into its list.
    r.unSubscribe();
    bool deferred = false;
    {
        std::unique_lock lock(passMutex_);
        std::erase(live_, &r);
        r.removed_ = true;
        const auto me = std::this_thread::get_id();
        if (passThread_ == me) {
            deferred = true; // a stepped delivery on this thread: freed when the step ends
        } else if (passThread_ != std::thread::id()) {
            // Waits for the serial to change and not for passThread_ to clear, because the pump
            // could claim its next pass before this thread wakes. If the serial is 41, reaching 42
            // means the pass that may hold the pointer is over, and the next one copied live_
            // without it.
            const auto serial = passSerial_;
            passDone_.wait(lock, [&] { return passSerial_ != serial; });
        }
    }
    // Cleared before the call, so the destruction is announced once.
    if (auto* d = std::exchange(r.delegate_, nullptr))
        d->onRendererBeDestroyed();
    std::unique_ptr<SimRenderer> owned = std::move(*it);
    owned_.erase(it);
    if (deferred)
        doomed_.push_back(std::move(owned));
    return MivoSDKError_Success;
}

// The out pointer is emptied before the later checks, so a caller that gets an error finds null.
// The helper stays owned by this object.
MivoSDKError SimMedia::getAudioRawDataHelper(MivoSDKAudioRawDataHelper** helper)
{
    if (!helper)
        return MivoSDKError_InvalidParameter;
    *helper = nullptr;
    if (!meeting_.isInitialized())
        return MivoSDKError_Uninitialize;
    if (!audioHelperAvailable_)
        return MivoSDKError_NoAudioData;
    *helper = audio_.get();
    return MivoSDKError_Success;
}

MivoSDKError SimMedia::getRawDataAudioSourceHelper(MivoSDKRawDataAudioSourceHelper** helper)
{
    if (!helper)
        return MivoSDKError_InvalidParameter;
    *helper = nullptr;
    if (!meeting_.isInitialized())
        return MivoSDKError_Uninitialize;
    *helper = mic_.get();
    return MivoSDKError_Success;
}

MivoSDKError SimMedia::getRawDataVideoSourceHelper(MivoSDKRawDataVideoSourceHelper** helper)
{
    if (!helper)
        return MivoSDKError_InvalidParameter;
    *helper = nullptr;
    if (!meeting_.isInitialized())
        return MivoSDKError_Uninitialize;
    *helper = camera_.get();
    return MivoSDKError_Success;
}

int SimMedia::audioSubscribeCalls() const { return audio_->subscribeCalls_; }

// All refusals come before the first change to r, so this method leaves an existing subscription
// untouched when it refuses.
MivoSDKError SimMedia::subscribeRenderer(SimRenderer& r, MivoSDKUserID id, MivoSDKRawDataType type)
{
    if (!meeting_.isInitialized())
        return MivoSDKError_Uninitialize;
    // A scripted result is used up only when the SDK is initialised, and it wins over the meeting
    // and type checks below. The code is returned without subscribing, whatever it is.
    if (injectedCount_ > 0) {
        --injectedCount_;
        return injectedCode_;
    }
    if (meeting_.status() != MivoSDKMeetingStatus_InMeeting)
        return MivoSDKError_NotInMeeting;
    if (type != MivoSDKRawDataType_Video && type != MivoSDKRawDataType_Share)
        return MivoSDKError_InvalidParameter;
    // A share can be named by its share source ID or by the sharer's user ID. The source ID is
    // tried first, and the !user test in the loop keeps that match.
    SimUserPtr user = type == MivoSDKRawDataType_Share ? shareOwner(id) : nullptr;
    for (const auto& u : meeting_.participants())
        if (!user && u->userID == id)
            user = u;
    if (type == MivoSDKRawDataType_Video) {
        if (!user)
            return MivoSDKError_InvalidParameter;
    } else {
        if (!user || !user->sharing)
            return MivoSDKError_NoShareData;
        if (user->isSelf)
            return MivoSDKError_ShareCannotSubscribeMyself;
        // r itself is not counted, so with a limit of 1 the only share renderer can still move to
        // another share.
        int shares = 0;
        for (const auto& o : owned_)
            if (o.get() != &r && o->subscribed_ && o->type_.load() == MivoSDKRawDataType_Share)
                ++shares;
        if (shares >= shareLimit_)
            return MivoSDKError_NoLicense;
    }
    // Quiet first, so no picture of an earlier subscription follows this call.
    r.active_.set(nullptr);
    // The new serial makes the next pass reset dataOn_, so the delegate gets
    // onSubscribedUserDataOn again even if data was on before.
    r.serial_.fetch_add(1);
    r.type_.store(type);
    r.subID_.store(id);
    r.subscribed_ = true;
    syncRoster();
    // syncRoster returns early when the meeting looks the same and then refreshes no picture, so
    // this renderer's picture is asked for here.
    refreshPicture(r);
    // The delegate is set last, once the IDs and the picture are in place; a pass in between finds
    // nobody to call.
    r.active_.set(r.delegate_);
    ensurePump();
    return MivoSDKError_Success;
}

void SimMedia::rendererChanged(SimRenderer& r)
{
    if (r.subscribed_)
        refreshPicture(r);
}

void SimMedia::audioSubscribed()
{
    // The roster is brought up to date first, so a pump started here does not begin with an old
    // one.
    syncRoster();
    ensurePump();
}

void SimMedia::refreshPictures()
{
    for (auto& r : owned_)
        if (r->subscribed_)
            refreshPicture(*r);
}

SimUserPtr SimMedia::shareOwner(MivoSDKUserID shareSourceID) const
{
    // A source ID of 0 means no match: without that test, asking for ID 0 would find a sharer
    // whose ID is not set.
    for (const auto& u : meeting_.participants())
        if (u->sharing && u->shareSourceID != 0 && u->shareSourceID == shareSourceID)
            return u;
    return nullptr;
}

// Describes the picture r should show as a Key of type, ID, name, colour and size. A new picture
// is looked for only when that key differs from the last one or none has been requested yet.
void SimMedia::refreshPicture(SimRenderer& r)
{
    const MivoSDKUserID id = r.subID_.load();
    const auto type = r.type_.load();
    const bool share = type == MivoSDKRawDataType_Share;
    SimUserPtr user = share ? shareOwner(id) : nullptr;
    for (const auto& u : meeting_.participants())
        if (!user && u->userID == id)
            user = u;
    if (!user) {
        r.collectPictures();
        return; // keeps its last picture; the source sends nothing now
    }
    MivoSDKResolution code = r.resolution_;
    // A limit lowers the size and never raises it, judged by height: with a limit of 360 lines a
    // request for 720 becomes 360, and one for 180 stays 180. Shares are not limited.
    if (auto it = resolutionLimit_.find(id); it != resolutionLimit_.end() && !share) {
        int wl, hl, wr, hr;
        simPictureSize(it->second, false, &wl, &hl);
        simPictureSize(code, false, &wr, &hr);
        if (hl < hr)
            code = it->second;
    }
    SimRenderer::Key key;
    key.type = type;
    key.id = id;
    key.name = user->name.value_or(QString());
    // The persistent ID, where there is one, decides the colour, so a new name changes the key but
    // not the colour.
    key.colour = colourFor(user->persistentId.value_or(key.name));
    simPictureSize(code, share, &key.width, &key.height);
    if (key == r.key_ && r.requested_.load()) {
        r.collectPictures();
        return;
    }
    r.key_ = key;
    // Renderers of one source at one size (outputs following the same
    // speaker) show one picture: the same pixels, made and held once.
    std::shared_ptr<SimPicture> picture;
    for (const auto& other : owned_)
        if (other.get() != &r && other->subscribed_ && other->key_ == key)
            if ((picture = other->requestedPicture()))
                break;
    if (!picture)
        picture = share ? SimPicture::makeShare(key.width, key.height, key.name, key.colour)
                        : SimPicture::makeVideo(key.width, key.height, key.name, key.colour,
                                                hashOf(meeting_.config().seed, user->persistentId.value_or(key.name)));
    r.offerPicture(std::move(picture));
}

void SimMedia::syncRoster()
{
    // What the roster and the pictures are made of: while it stays the same
    // (most of the timer's looks), neither is made again.
    RosterLook look;
    // When live is false, deliverAudio sends nothing and deliverFrame treats the sources as not
    // producing.
    look.live = meeting_.isInitialized() && meeting_.status() == MivoSDKMeetingStatus_InMeeting && rightHeld_;
    look.languages = languages_;
    // What the roster or refreshPicture reads from a participant belongs in this list too, or a
    // change to it alone goes unnoticed. Testing count before the [] lookup keeps the maps from
    // gaining entries.
    for (const auto& u : meeting_.participants())
        look.users.push_back({u->userID, u->isSelf, u->videoOn, u->talking, u->sharing, unmutedStatus(u->audioStatus),
                              u->shareSourceID,
                              u->sharing && shareAudio_.count(u->userID) && shareAudio_[u->userID],
                              dataOff_.count(u->userID) && dataOff_[u->userID], u->persistentId, u->name});
    if (lastLook_ && *lastLook_ == look)
        return;
    lastLook_ = std::move(look);

    auto roster = std::make_shared<SimMediaRoster>();
    roster->live = lastLook_->live;
    const std::uint32_t seed = meeting_.config().seed;
    std::map<QString, std::shared_ptr<SimVoice>> used;
    // Takes the voice over from the last roster when the key is the same, so it carries on instead
    // of starting afresh. The roster's keep list owns the voice while the sources hold plain
    // pointers. The key prefixes keep speech, share and interpreter voices apart.
    auto voice = [&](const QString& key, std::uint32_t voiceSeed, SimVoice::Style style) {
        std::shared_ptr<SimVoice> v;
        if (auto it = voices_.find(key); it != voices_.end())
            v = it->second;
        else
            v = std::make_shared<SimVoice>(voiceSeed, style);
        used[key] = v;
        roster->keep.push_back(v);
        return v.get();
    };
    std::map<MivoSDKUserID, std::shared_ptr<SimVoiceFeed>> feedsUsed;
    for (const auto& u : meeting_.participants()) {
        SimMediaSource s;
        s.id = u->userID;
        s.isSelf = u->isSelf;
        s.videoOn = u->videoOn;
        s.talking = u->talking;
        s.unmuted = unmutedStatus(u->audioStatus);
        s.sharing = u->sharing;
        s.shareSourceID = u->shareSourceID;
        s.shareAudio = u->sharing && shareAudio_.count(s.id) && shareAudio_[s.id];
        s.dataOff = dataOff_.count(s.id) && dataOff_[s.id];
        // The voice's seed follows the person: someone who comes back under a new user ID but with
        // the same persistent ID gets a voice from the same seed.
        const QString who = u->persistentId.value_or(u->name.value_or(QString::number(s.id)));
        const QString idText = QString::number(s.id);
        s.voice = voice(QStringLiteral("v:") + idText, hashOf(seed, who), SimVoice::Style::Speech);
        if (s.shareAudio)
            s.shareVoice = voice(QStringLiteral("s:") + idText, hashOf(seed + 1, who), SimVoice::Style::Music);
        if (u->microphone && openFeed_ && !u->isSelf) {
            // Opened once per presence; a device that could not be opened is not asked again.
            auto it = feeds_.find(s.id);
            auto feed = it != feeds_.end() ? it->second : openFeed_(*u->microphone);
            s.feed = feed.get();
            if (feed)
                roster->keepFeeds.push_back(feed);
            // The null of a failed opening is stored as well, since finding that entry is what
            // prevents another try. Someone absent from this pass over the participants gets no
            // entry, so coming back opens the device anew.
            feedsUsed[s.id] = std::move(feed);
        }
        roster->sources.push_back(s);
    }
    for (const auto& lang : languages_)
        roster->interpreters.emplace_back(lang, voice(QStringLiteral("i:") + lang, hashOf(seed + 2, lang), SimVoice::Style::Speech));
    // Voices of people who left drop out of the map here; the old roster still keeps them alive
    // for a pass that is using it.
    voices_ = std::move(used);
    feeds_ = std::move(feedsUsed);

    std::shared_ptr<const SimMediaRoster> old;
    {
        std::lock_guard lock(passMutex_);
        // Only the pointer swap happens under the lock. A pass in progress goes on with the roster
        // it took, and the next one picks up the new one.
        old = std::exchange(roster_, std::move(roster));
    }
    // The pump may still hold the old roster: the pool makes sure it dies here.
    mivo::ReleasePool::shared().retire(std::move(old));
    refreshPictures();
}

void SimMedia::setRawDataRightHeld(bool held)
{
    rightHeld_ = held;
    // The roster changes before the microphone and camera sources hear of it, so a pass that
    // starts after a loss already finds it not live.
    syncRoster();
    mic_->rawDataRightChanged(held);
    camera_->rawDataRightChanged(held);
}

void SimMedia::setMediaClock(std::shared_ptr<mivo::rt::MediaClock> clock)
{
    // ensurePump captures its own copy of the clock, so a new one takes effect when the pump next
    // starts. Null keeps the present clock.
    if (clock)
        clock_ = std::move(clock);
}

void SimMedia::setManualStepping(bool manual)
{
    // Set before the pump stops, so ensurePump cannot start another. With the pump joined, the
    // timeline belongs to the thread that calls stepOnce; the two never advance it together.
    manual_ = manual;
    if (manual)
        stopPump();
    else
        ensurePump();
}

bool SimMedia::setFrameRate(int rate, int den)
{
    // Accepts 1 to 240 frames a second, written as a fraction: 30000/1001 passes, while 1/2 and
    // 241/1 are refused. The pair takes effect at the next pass or step.
    if (rate <= 0 || den <= 0 || rate < den || rate > 240 * den)
        return false;
    frameRateNum_ = rate;
    frameRateDen_ = den;
    return true;
}

void SimMedia::setShareAudio(MivoSDKUserID userID, bool withAudio)
{
    shareAudio_[userID] = withAudio;
    syncRoster();
}

void SimMedia::setInterpretationLanguages(const QStringList& languages)
{
    // Only going from no languages to some raises the epoch. deliverAudio sends interpreter audio
    // while the helper's epoch_ equals this one, so a restart after an empty list ends an older
    // match, and swapping languages does not.
    if (languages_.isEmpty() && !languages.isEmpty())
        interpretationEpoch_.fetch_add(1);
    languages_ = languages;
    syncRoster();
}

void SimMedia::dropFrames(MivoSDKUserID userID, int count)
{
    if (count <= 0)
        return;
    // A userID of 0 picks every renderer. Counts add to what is still to be dropped, and a
    // renderer created later is not affected.
    for (auto& r : owned_)
        if (userID == 0 || r->subID_.load() == userID)
            r->dropRemaining_.fetch_add(count);
}

void SimMedia::setSourceResolutionLimit(MivoSDKUserID userID, std::optional<MivoSDKResolution> limit)
{
    int w, h;
    // A code that simPictureSize does not accept is treated like no limit and removes an earlier
    // one.
    if (limit && simPictureSize(*limit, false, &w, &h))
        resolutionLimit_[userID] = *limit;
    else
        resolutionLimit_.erase(userID);
    // The limit is not part of the look that syncRoster compares, so the pictures are refreshed
    // directly.
    refreshPictures();
}

void SimMedia::setDataOff(MivoSDKUserID userID, bool off)
{
    dataOff_[userID] = off;
    syncRoster();
}

void SimMedia::injectSubscribeResult(MivoSDKError code, int count)
{
    injectedCode_ = code;
    // Replaces what is left of an earlier injection; a count of 0 or less cancels it.
    injectedCount_ = std::max(0, count);
}

// Gaps add up, and a negative count adds nothing.
void SimMedia::injectAudioGap(int blocks) { audioGap_.fetch_add(std::max(0, blocks)); }

bool SimMedia::pumpRunning() const { return pumpId_.load() != std::thread::id(); }

std::thread::id SimMedia::pumpThreadId() const { return pumpId_.load(); }

// Counts finished passes, those that showLocalCamera claims included.
std::uint64_t SimMedia::passes() const
{
    std::lock_guard lock(passMutex_);
    return passSerial_;
}

bool SimMedia::waitForPasses(std::uint64_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(passMutex_);
    // A pass already under way counts when it ends: with passSerial_ at 10 and a count of 1, that
    // pass reaches the target of 11. Ask for 2 to be sure of a pass that began after the call.
    // False means the limit ran out first.
    const auto target = passSerial_ + count;
    return passDone_.wait_for(lock, limit, [&] { return passSerial_ >= target; });
}

bool SimMedia::inPassOnThisThread() const
{
    std::lock_guard lock(passMutex_);
    return passThread_ == std::this_thread::get_id();
}

// ---------------------------------------------------------------- pump

void SimMedia::ensurePump()
{
    // Does nothing while a pump exists, so each new subscription can call it. Past this test no
    // pump thread is left that could be using the timeline reset below.
    if (manual_ || pump_.joinable() || !meeting_.isInitialized())
        return;
    *timeline_ = Timeline{};
    auto clock = clock_;
    pump_ = std::jthread([this, clock](std::stop_token stop) {
        pumpId_ = std::this_thread::get_id();
        // Due times are offsets from this one moment, so a late wake-up does not push back the
        // frames that follow.
        const auto t0 = clock->now();
        while (!stop.stop_requested()) {
            runPass(clock->now() - t0, true);
            const auto next = std::min(timeline_->frameDue(timeline_->frame), timeline_->blockDue(timeline_->block));
            if (!clock->sleepUntil(t0 + next, stop))
                break;
        }
    });
    // Meeting changes that no method here announces reach the roster through this look every 50
    // ms.
    rosterTimer_.start(std::chrono::milliseconds(50), true, [this] { syncRoster(); });
}

void SimMedia::stopPump()
{
    rosterTimer_.stop();
    if (!pump_.joinable())
        return;
    pump_.request_stop();
    pump_.join();
    pump_ = std::jthread();
    // Cleared after the join, so pumpRunning turns false only when no further pump pass can come.
    pumpId_ = std::thread::id();
}

void SimMedia::applyFrameRate()
{
    Timeline& t = *timeline_;
    const int num = frameRateNum_.load(), den = frameRateDen_.load();
    if (num == t.rateNum && den == t.rateDen)
        return;
    // The new base must come from the old cadence, before the fields below change. Going from 30
    // to 60 frames a second with frame 30 next, the base becomes 1000 ms at index 30, and frame 31
    // is due at about 1016.7 ms.
    t.frameBase = t.frameDue(t.frame);
    t.frameBaseIndex = t.frame;
    t.rateNum = num;
    t.rateDen = den;
    t.frames = MediaCadence::frames(num, den);
}

bool SimMedia::stepOnce(int frames)
{
    // A step from inside a callback is refused: runPass would wait for passThread_ to clear, and
    // this thread is the one holding it.
    if (!manual_ || frames <= 0 || inPassOnThisThread())
        return false;
    syncRoster();
    applyFrameRate();
    // Up to (not including) the time of the frame after the last one.
    const Timeline& t = *timeline_;
    // runPass includes its end time, hence one tick less. From the start at 30 frames a second,
    // stepOnce(1) delivers frame 0 and the audio blocks due before frame 1 at 33.3 ms.
    runPass(t.frameDue(t.frame + frames) - MediaDuration(1), false);
    doomed_.clear();
    return true;
}

void SimMedia::runPass(MediaDuration upTo, bool catchUp)
{
    Timeline& t = *timeline_;
    std::shared_ptr<const SimMediaRoster> roster;
    int count = 0;
    {
        // A picture of the program's camera may be on its way to a renderer.
        std::unique_lock lock(passMutex_);
        passDone_.wait(lock, [&] { return passThread_ == std::thread::id(); });
        roster = roster_;
        for (SimRenderer* r : live_)
            t.list[std::size_t(count++)] = r;
        // Claiming the pass lets callbacks run without passMutex_, while destroyRender and
        // showLocalCamera can still tell that the copied list is in use.
        passThread_ = std::this_thread::get_id();
    }
    applyFrameRate();
    // Far behind (a stalled machine): skip to the newest frame and block
    // rather than racing through the backlog.
    constexpr MediaDuration kMaxLate = std::chrono::milliseconds(200);
    // With frame 12 due at 400 ms and the clock at 1010 ms, the pump is 610 ms late: at 30 frames
    // a second it goes on at frame 30 and counts 18 as dropped. Steps pass catchUp as false, so
    // they deliver each frame however many are asked for.
    if (catchUp && upTo - t.frameDue(t.frame) > kMaxLate) {
        const std::int64_t last = t.frameBaseIndex + t.frames.indexAt(upTo - t.frameBase);
        framesDropped_.fetch_add(std::uint64_t(std::max<std::int64_t>(0, last - t.frame)), std::memory_order_relaxed);
        t.frame = std::max(t.frame, last);
    }
    if (catchUp && upTo - t.blockDue(t.block) > kMaxLate)
        t.block = std::max(t.block, t.blocks.indexAt(upTo));

    // Without a roster there are no sources to find, so renderers whose data was on are told that
    // it is off.
    static const SimMediaRoster kEmpty;
    const SimMediaRoster& r = roster ? *roster : kEmpty;
    for (;;) {
        const auto fd = t.frameDue(t.frame), bd = t.blockDue(t.block);
        if (std::min(fd, bd) > upTo)
            break;
        // Audio goes first on a tie: at time 0, block 0 is delivered before frame 0.
        if (bd <= fd) {
            deliverAudio(t.block, r);
            ++t.block;
        } else {
            // The time stamp is the frame's due time and not the clock's: frame 1 at 30 frames a
            // second carries 33 however late it is sent.
            deliverFrame(t.frame, std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(fd).count()), r,
                         t.list.data(), count);
            ++t.frame;
        }
    }
    {
        std::lock_guard lock(passMutex_);
        passThread_ = std::thread::id();
        ++passSerial_;
        // Dropping the roster here never frees it: a replaced roster sits in the release pool.
        roster.reset();
    }
    passDone_.notify_all();
}

void SimMedia::deliverFrame(std::int64_t index, std::uint64_t timeStampMs, const SimMediaRoster& roster,
                            SimRenderer* const* list, int count)
{
    for (int i = 0; i < count; ++i) {
        SimRenderer& r = *list[i];
        if (r.removed_.load())
            continue;
        const MivoSDKUserID id = r.subID_.load();
        if (id == 0)
            continue;
        // seenSerial_ and dataOn_ are changed here and in showLocalCamera by the thread that holds
        // the pass, so passes excluding one another is what protects them.
        if (const auto serial = r.serial_.load(); serial != r.seenSerial_) {
            r.seenSerial_ = serial;
            r.dataOn_ = false;
        }
        const bool share = r.type_.load() == MivoSDKRawDataType_Share;
        const SimMediaSource* src = share ? roster.findShare(id) : roster.find(id);
        // The local user's camera is the program's while it is registered (showLocalCamera).
        if (!share && src && src->isSelf && camera_->inUse())
            continue;
        const bool producing = roster.live && src && !src->dataOff && (share ? src->sharing : src->videoOn);
        if (!producing) {
            if (r.dataOn_) {
                r.dataOn_ = false;
                r.active_.deliver([](MivoSDKRendererDelegate& d) { d.onSubscribedUserDataOff(); });
            }
            continue;
        }
        // Data on reaches the delegate before its first picture; without a
        // delegate it waits for one.
        if (!r.dataOn_) {
            if (!r.active_.deliver([](MivoSDKRendererDelegate& d) { d.onSubscribedUserDataOn(); }))
                continue;
            r.dataOn_ = true;
        }
        // Tested after the data-on step, so only a frame that was due for a producing source uses
        // up the count.
        if (r.dropRemaining_.load() > 0) {
            r.dropRemaining_.fetch_sub(1);
            framesDropped_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        SimPicture* pic = r.takePicture();
        // With no picture ready the frame is left out but not counted as dropped.
        if (!pic)
            continue;
        pic->compose(index);
        const SimI420& f = pic->frame();
        MivoSDKYUVRawDataI420 frame;
        frame.setPicture(std::uint32_t(f.width), std::uint32_t(f.height), f.y(), f.u(), f.v());
        frame.setTimeStamp(timeStampMs);
        frame.setSourceID(id);
        if (share) {
            const MivoSDKShareCursorData cursor{id, pic->cursorX(), pic->cursorY()};
            r.active_.deliver([&](MivoSDKRendererDelegate& d) { d.onShareCursorDataReceived(cursor); });
        } else {
            frame.addFaceRegion(pic->face());
        }
        if (r.active_.deliver([&](MivoSDKRendererDelegate& d) { d.onRawDataReceived(&frame); }))
            framesDelivered_.fetch_add(1, std::memory_order_relaxed);
    }
}

void SimMedia::deliverAudio(std::int64_t index, const SimMediaRoster& roster)
{
    if (!audio_->subscribed_.load() || !roster.live)
        return;
    // The block is swallowed whole, but runPass still moves on to the next index, so the time
    // stamps show the gap. Blocks without a subscriber do not use the gap up.
    if (audioGap_.load() > 0) {
        audioGap_.fetch_sub(1);
        return;
    }
    Timeline& t = *timeline_;
    // Multiplying before dividing rounds each stamp once from the block number, so no error builds
    // up from block to block.
    const auto ts = std::uint64_t(index) * 1000 * kBlockSamples / kSampleRate;
    auto& slot = audio_->active_;
    t.sum.fill(0);
    bool anyoneTalks = false;
    for (const auto& s : roster.sources) {
        // The program's microphone, while registered, is the local user's
        // voice; a participant with a device talks into it (heard while unmuted).
        if (s.feed) {
            // The feed is read even while its owner is muted, and the block is then replaced by
            // silence.
            s.feed->read(t.mono.data(), kBlockSamples);
            if (!s.unmuted)
                t.mono.fill(0);
        } else if (!s.isSelf || !mic_->takeBlock(t.mono.data(), kBlockSamples, s.unmuted)) {
            s.voice->render(t.mono.data(), kBlockSamples, s.talking);
        }
        // The local user's voice goes out as a one-way block but stays out of the mix and does not
        // set anyoneTalks.
        if (!s.isSelf) {
            anyoneTalks |= s.talking;
            for (int i = 0; i < kBlockSamples; ++i)
                t.sum[std::size_t(i)] += t.mono[std::size_t(i)];
        }
        MivoSDKAudioRawData data(t.mono.data(), kBlockSamples * 2, kSampleRate, 1, ts);
        const MivoSDKUserID id = s.id;
        slot.deliver([&](MivoSDKAudioRawDataDelegate& d) { d.onOneWayAudioRawDataReceived(&data, id); });
    }
    // The mix: the other participants' voices added, held at the 16-bit limits.
    for (int i = 0; i < kBlockSamples; ++i) {
        // Two voices at 30000 and 10000 add up to 40000 and leave as 32767 in both channels.
        const auto v = std::int16_t(std::clamp<std::int32_t>(t.sum[std::size_t(i)], -32768, 32767));
        t.stereo[std::size_t(2 * i)] = v;
        t.stereo[std::size_t(2 * i + 1)] = v;
    }
    {
        MivoSDKAudioRawData data(t.stereo.data(), kBlockSamples * 4, kSampleRate, 2, ts);
        slot.deliver([&](MivoSDKAudioRawDataDelegate& d) { d.onMixedAudioRawDataReceived(&data); });
    }
    for (const auto& s : roster.sources) {
        if (!s.shareVoice || !s.sharing)
            continue;
        s.shareVoice->render(t.scratch.data(), kBlockSamples, true);
        for (int i = 0; i < kBlockSamples; ++i) {
            // The right channel gets half the level, so a sample of 1000 goes out as 1000 and 500
            // and a swap of the channels can be told.
            t.stereo[std::size_t(2 * i)] = t.scratch[std::size_t(i)];
            t.stereo[std::size_t(2 * i + 1)] = std::int16_t(t.scratch[std::size_t(i)] / 2);
        }
        MivoSDKAudioRawData data(t.stereo.data(), kBlockSamples * 4, kSampleRate, 2, ts);
        const MivoSDKUserID id = s.id;
        slot.deliver([&](MivoSDKAudioRawDataDelegate& d) { d.onShareAudioRawDataReceived(&data, id); });
    }
    if (audio_->interpreters_.load() && audio_->epoch_.load() == interpretationEpoch_.load()) {
        for (const auto& [lang, voice] : roster.interpreters) {
            // An interpreter speaks while some participant other than the local user is marked as
            // talking.
            voice->render(t.scratch.data(), kBlockSamples, anyoneTalks);
            MivoSDKAudioRawData data(t.scratch.data(), kBlockSamples * 2, kSampleRate, 1, ts);
            const QString& name = lang;
            slot.deliver([&](MivoSDKAudioRawDataDelegate& d) { d.onOneWayInterpreterAudioRawDataReceived(&data, name); });
        }
    }
    blocksDelivered_.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- the program's camera

bool SimMedia::showLocalCamera(const std::uint8_t* packed, std::uint32_t width, std::uint32_t height, int rotation)
{
    std::shared_ptr<const SimMediaRoster> roster;
    std::array<SimRenderer*, kMaxRenderers> list{};
    int count = 0;
    {
        std::unique_lock lock(passMutex_);
        // Waits for a pump pass or another thread's picture to end. The calling thread must not be
        // inside a pass itself, since the wait ends only when passThread_ is cleared.
        passDone_.wait(lock, [&] { return passThread_ == std::thread::id(); });
        roster = roster_;
        for (SimRenderer* r : live_)
            list[std::size_t(count++)] = r;
        passThread_ = std::this_thread::get_id();
    }
    // Points into the roster, which the local shared pointer keeps alive until the pass is given
    // up.
    const SimMediaSource* self = nullptr;
    if (roster && roster->live)
        for (const auto& s : roster->sources)
            if (s.isSelf && s.videoOn && !s.dataOff)
                self = &s;
    bool shown = false;
    if (self) {
        const std::uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
        MivoSDKYUVRawDataI420 frame;
        // The planes lie one after another: for 1280 x 720, U starts at byte 921600 and V at
        // 1152000. The length is not tested here; sendRawData has matched it to the size before.
        frame.setPicture(width, height, packed, packed + std::size_t(width) * height,
                         packed + std::size_t(width) * height + std::size_t(cw) * ch);
        frame.setRotation(std::uint32_t(rotation));
        frame.setSourceID(self->id);
        for (int i = 0; i < count; ++i) {
            SimRenderer& r = *list[std::size_t(i)];
            // The list was copied earlier, so a renderer may since have been removed or moved to
            // another source.
            if (r.removed_.load() || r.subID_.load() != self->id || r.type_.load() != MivoSDKRawDataType_Video)
                continue;
            if (const auto serial = r.serial_.load(); serial != r.seenSerial_) {
                r.seenSerial_ = serial;
                r.dataOn_ = false;
            }
            if (!r.dataOn_) {
                // As in deliverFrame, data on goes before the first picture, and a renderer
                // without a delegate is tried again with the next one.
                if (!r.active_.deliver([](MivoSDKRendererDelegate& d) { d.onSubscribedUserDataOn(); }))
                    continue;
                r.dataOn_ = true;
            }
            if (r.active_.deliver([&](MivoSDKRendererDelegate& d) { d.onRawDataReceived(&frame); })) {
                framesDelivered_.fetch_add(1, std::memory_order_relaxed);
                shown = true;
            }
        }
    }
    {
        std::lock_guard lock(passMutex_);
        passThread_ = std::thread::id();
        ++passSerial_;
        roster.reset(); // a replaced roster sits in the release pool: never freed here
    }
    passDone_.notify_all();
    // True when at least one delegate received the picture.
    return shown;
}

} // namespace mivosdk::sim
