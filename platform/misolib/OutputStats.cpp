#include "misolib/OutputStats.h"

#include "misolib/OutputLane.h"
#include "misolib/OutputSink.h"

namespace mivo {

MISOLibOutputStats collectOutputStats(const MISOLibOutputLane& lane, const MISOLibDestinationSink* destination,
                                      const EmbeddedAudioRing::Counters& audio, std::uint64_t previewPictures)
{
    const rt::MediaStats& in = lane.stats();
    const auto laneCounts = lane.counters();
    MISOLibOutputStats s;
    s.framesIn = in.in.load();
    s.framesProcessed = laneCounts.framesProcessed;
    s.picturesMade = laneCounts.picturesMade;
    s.ticks = laneCounts.ticks;
    s.lateTicks = laneCounts.lateTicks;
    s.supersededByJitter = laneCounts.supersededByJitter;
    s.phaseMoves = laneCounts.phaseMoves;
    s.lateWaits = laneCounts.lateWaits;
    s.lateFramesCaught = laneCounts.lateFramesCaught;
    s.droppedMalformed = in.refused(rt::RefuseCause::Malformed);
    s.droppedNotRunning = in.refused(rt::RefuseCause::NotRunning);
    s.droppedBusy = in.refused(rt::RefuseCause::Busy);
    s.droppedOversize = in.refused(rt::RefuseCause::Oversize);
    s.droppedPool = in.dropped(rt::DropCause::PoolExhausted);
    s.droppedSuperseded = in.dropped(rt::DropCause::Superseded);
    if (destination) {
        s.framesSent = destination->taken();
        s.lossFrames = destination->lossTaken();
        s.droppedSinkBacklog = destination->stats().dropped(rt::DropCause::SinkBacklog);
        s.droppedSinkNotReady = destination->stats().refused(rt::RefuseCause::NotRunning);
        s.destinationCopies = destination->sink().picturesCopied();
    }
    s.audioPacketsIn = audio.pushed;
    s.audioPacketsDropped = audio.droppedFull + audio.droppedBusy + audio.droppedMalformed;
    s.audioPacketsOut = audio.consumed;
    s.previewPictures = previewPictures;
    s.processingMsLast = double(in.processing.last().count()) / 1e6;
    s.processingMsMax = double(in.processing.max().count()) / 1e6;
    s.processingMsTotal = double(in.processing.total().count()) / 1e6;
    s.inLoss = lane.inLoss();
    return s;
}

} // namespace mivo
