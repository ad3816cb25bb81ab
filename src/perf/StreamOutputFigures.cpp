// The output monitor's figures from the outputs of the stream manager's list:
// texts from the stream, the format from the output object's model, and the
// per-second figures from the differences of two readings of the output
// object's statistics.

#include "perf/OutputFigures.h"

#include "streams/StreamManagerModel.h"

#include "misolib/StreamOutput.h"

#include <QHash>

namespace mivo::perf {

namespace {

struct Previous {
    const MISOLibStreamOutput* output = nullptr; // a new output object starts afresh
    MISOLibOutputStats stats;
};

class StreamOutputFigures final : public OutputFiguresSource {
public:
    explicit StreamOutputFigures(std::shared_ptr<StreamManagerModel> model) : model_(std::move(model)) {}

    std::vector<OutputFigures> read() override
    {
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
                const MISOLibOutputStats now = output->stats();
                const auto it = previous_.constFind(f.id);
                if (it != previous_.constEnd() && it->output == output.get())
                    fillPerSecond(f, it->stats, now);
                next.insert(f.id, Previous{output.get(), now});
            }
            out.push_back(std::move(f));
        }
        previous_ = std::move(next);
        return out;
    }

private:
    static void fillPerSecond(OutputFigures& f, const MISOLibOutputStats& a, const MISOLibOutputStats& b)
    {
        if (b.ticks > a.ticks && b.processingMsTotal >= a.processingMsTotal)
            f.engineCycleTime = (b.processingMsTotal - a.processingMsTotal) / double(b.ticks - a.ticks);
        const std::pair<const char*, std::uint64_t MISOLibOutputStats::*> causes[] = {
            {"malformed frame", &MISOLibOutputStats::droppedMalformed},
            {"output not running", &MISOLibOutputStats::droppedNotRunning},
            {"hand-over busy", &MISOLibOutputStats::droppedBusy},
            {"no free buffer", &MISOLibOutputStats::droppedPool},
            {"frame larger than the buffers", &MISOLibOutputStats::droppedOversize},
            {"superseded by a newer frame", &MISOLibOutputStats::droppedSuperseded},
            {"destination fell behind", &MISOLibOutputStats::droppedSinkBacklog},
            {"destination not ready", &MISOLibOutputStats::droppedSinkNotReady},
        };
        for (const auto& [cause, field] : causes)
            if (b.*field > a.*field)
                f.drops.push_back({QString::fromLatin1(cause), b.*field - a.*field});
    }

    std::shared_ptr<StreamManagerModel> model_;
    QHash<QUuid, Previous> previous_;
};

} // namespace

std::shared_ptr<OutputFiguresSource> streamOutputFigures()
{
    return std::make_shared<StreamOutputFigures>(StreamManagerModel::sharedPtr());
}

} // namespace mivo::perf
