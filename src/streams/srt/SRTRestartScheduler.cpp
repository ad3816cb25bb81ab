/*
 * Delays and filters restarts of SRT channels. Each call to schedule starts the channel's timer
 * again; when it runs out, fire removes the entry and hands the channel to restartNow, which
 * decides by the channel's state at that moment whether to restart it.
 */
#include "streams/srt/SRTRestartScheduler.h"

#include "misolib/SRTEntryChecks.h"
#include "misolib/SRTSender.h"

#include "streams/StreamManagerModel.h"

#include "core/UserDefaults.h"

namespace mivo {

namespace {

bool usedByAnOutput(const MISOLibSRTOutput& channel)
{
    if (!StreamManagerModel::sharedPtr())
        return false;
    // Streams hold the output object and not the channel, so the match is made on the output's
    // address.
    for (const auto& stream : StreamManagerModel::shared().streams.get())
        if (stream->outputStream().get() == &channel.output())
            return true;
    return false;
}

} // namespace

int storedSRTEncodingPreset()
{
    return int(UserDefaults::shared().integerForKey(QString::fromLatin1(kSRTEncodingPresetKey)));
}

SRTRestartScheduler::SRTRestartScheduler()
    : isLive([](const MISOLibSRTOutput& c) { return c.output().amRunning() || usedByAnOutput(c); }),
      restart([](MISOLibSRTOutput& c) { c.output().restartStream(); })
{
}

SRTRestartScheduler::~SRTRestartScheduler() = default;

bool SRTRestartScheduler::canWork(const MISOLibSRTOutput& channel)
{
    // The preset is read on each call, so a pending restart is judged by the profile stored when
    // it fires.
    return !srtChannelProblem(channel.settings(), srtPresetUsesStreamKey(storedSRTEncodingPreset()));
}

void SRTRestartScheduler::schedule(const MISOLibSRTOutputPtr& channel)
{
    if (!channel)
        return;
    const MISOLibSRTOutput* key = channel.get();
    // The first edit creates the entry and later ones reuse its timer: edits at 0 s and 1 s give a
    // single restart at 2.5 s.
    Pending& p = pending_[key];
    p.channel = channel;
    if (!p.timer)
        p.timer = std::make_unique<Timer>();
    p.timer->start(kDelay, false, [this, key] { fire(key); });
}

void SRTRestartScheduler::fire(const MISOLibSRTOutput* key)
{
    const auto it = pending_.find(key);
    if (it == pending_.end())
        return;
    // The entry is removed before the restart runs, so a restart that schedules the same channel
    // again creates a new entry that is not erased afterwards.
    const MISOLibSRTOutputPtr channel = it->second.channel.lock();
    pending_.erase(it); // a fired one-shot timer may go while its call runs

    if (channel)
        restartNow(channel);
}

void SRTRestartScheduler::restartNow(const MISOLibSRTOutputPtr& channel)
{
    if (!channel || channel->output().isDestroyed() || !isLive(*channel) || !canWork(*channel))
        return;
    restart(*channel);
}

void SRTRestartScheduler::cancel(const MISOLibSRTOutput* channel) { pending_.erase(channel); }

bool SRTRestartScheduler::isPending(const MISOLibSRTOutput* channel) const { return pending_.contains(channel); }

} // namespace mivo
