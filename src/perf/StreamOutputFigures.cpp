// The output monitor's figures from the outputs of the stream manager's list:
// texts from the stream, the format from the output object's model, and the
// per-second figures from the differences of two readings of the media
// core's figures registry: the output's lane endpoint (what it was handed,
// refused and dropped, its processing time per cycle) and its destination's
// (what fell behind or was refused there).

#include "perf/OutputFigures.h"

#include "streams/StreamManagerModel.h"

#include "misolib/StreamOutput.h"

#include "core/media/MediaCore.h"

#include <QHash>

#include <algorithm>

namespace mivo::perf {

namespace {

// What the monitor keeps of one output between two passes.
struct Figures {
    media::EndpointReading lane;
    media::EndpointReading destination; // no id: the output had no running destination
};

struct Previous {
    const MISOLibStreamOutput* output = nullptr; // a new output object starts afresh
    Figures figures;
};

class StreamOutputFigures final : public OutputFiguresSource {
public:
    explicit StreamOutputFigures(std::shared_ptr<StreamManagerModel> model) : model_(std::move(model)) {}

    std::vector<OutputFigures> read() override
    {
        media::MediaCore::shared().read(readings_);
        std::vector<OutputFigures> out;
        QHash<QUuid, Previous> next;
        for (const MISOStreamPtr& stream : model_->streams.get()) {
            if (!stream)
                continue;
            OutputFigures f;
            f.id = stream->id;
            f.name = stream->name.get();
            f.receiveStatus = stream->recieveStatus();
            const MISOLibStreamOutputPtr& output = stream->outputStream();
            if (output) {
                const MISOLibStreamResolution res = output->model().resolution.get();
                f.outgoingWidth = res.width;
                f.outgoingHeight = res.height;
                f.outgoingDisplayName = res.displayName;
                f.targetFramerate = float(res.targetFramerate);
                f.engineLatency = double(output->model().frameProcessTime.get());
                const Figures now{find(output->routes().laneEndpoint()), find(output->routes().destinationEndpoint())};
                const auto it = previous_.constFind(f.id);
                if (it != previous_.constEnd() && it->output == output.get())
                    fillPerSecond(f, it->figures, now);
                next.insert(f.id, Previous{output.get(), now});
            }
            out.push_back(std::move(f));
        }
        previous_ = std::move(next);
        return out;
    }

    void startOver() override { previous_.clear(); }

private:
    // The reading of `id` in this pass (an empty one when the core has none).
    media::EndpointReading find(media::EndpointId id) const
    {
        if (!id)
            return {};
        // Readings come in the order endpoints were added, not by handle.
        const auto it = std::find_if(readings_.begin(), readings_.end(),
                                     [id](const media::EndpointReading& r) { return r.id == id; });
        return it != readings_.end() ? *it : media::EndpointReading{};
    }

    static void fillPerSecond(OutputFigures& f, const Figures& a, const Figures& b)
    {
        // The lane's mean processing time per cycle since the last pass.
        f.engineCycleTime = std::chrono::duration<double, std::milli>(b.lane.processingMeanSince(a.lane)).count();
        using Lane = std::uint64_t (*)(const media::EndpointReading&);
        const std::pair<const char*, Lane> laneCauses[] = {
            {"malformed frame", [](const media::EndpointReading& r) { return r.refused(rt::RefuseCause::Malformed); }},
            {"output not running",
             [](const media::EndpointReading& r) { return r.refused(rt::RefuseCause::NotRunning); }},
            {"hand-over busy", [](const media::EndpointReading& r) { return r.refused(rt::RefuseCause::Busy); }},
            {"no free buffer",
             [](const media::EndpointReading& r) { return r.dropped(rt::DropCause::PoolExhausted); }},
            {"frame larger than the buffers",
             [](const media::EndpointReading& r) { return r.refused(rt::RefuseCause::Oversize); }},
            {"superseded by a newer frame",
             [](const media::EndpointReading& r) { return r.dropped(rt::DropCause::Superseded); }},
        };
        for (const auto& [cause, count] : laneCauses)
            addDrops(f, cause, count(a.lane), count(b.lane));
        // A destination counts from its own start: compared only with a reading of the same one.
        if (b.destination.id && a.destination.id == b.destination.id) {
            addDrops(f, "destination fell behind", a.destination.dropped(rt::DropCause::SinkBacklog),
                     b.destination.dropped(rt::DropCause::SinkBacklog));
            addDrops(f, "destination not ready", a.destination.refused(rt::RefuseCause::NotRunning),
                     b.destination.refused(rt::RefuseCause::NotRunning));
        }
    }

    static void addDrops(OutputFigures& f, const char* cause, std::uint64_t before, std::uint64_t now)
    {
        if (now > before)
            f.drops.push_back({QString::fromLatin1(cause), now - before});
    }

    std::shared_ptr<StreamManagerModel> model_;
    QHash<QUuid, Previous> previous_;
    std::vector<media::EndpointReading> readings_; // reused pass after pass
};

} // namespace

std::shared_ptr<OutputFiguresSource> streamOutputFigures()
{
    return streamOutputFigures(StreamManagerModel::sharedPtr());
}

std::shared_ptr<OutputFiguresSource> streamOutputFigures(std::shared_ptr<StreamManagerModel> model)
{
    return std::make_shared<StreamOutputFigures>(std::move(model));
}

} // namespace mivo::perf
